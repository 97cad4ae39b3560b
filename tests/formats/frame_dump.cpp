// Reads an input through the frame sources and writes what they give as a
// float64 .npy array (frames, n, 3), in chunks of K frames (float32 unless
// --double), and the atoms' "residue number, residue name, atom name" one a
// line when there are any. For the process tests, which judge it against
// MDTraj and MDAnalysis.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tarnwick/frame_source.h"

using namespace tarnwick;

int main(int n_arg_num, char **p_s_arg)
{
	if (n_arg_num < 4)
	{
		std::fprintf(stderr, "usage: frame_dump INPUT OUT.npy K [--double] [--atoms FILE]\n");
		return 2;
	}
	try
	{
		const std::string s_input = p_s_arg[1], s_out = p_s_arg[2];
		const size_t n_chunk = std::stoul(p_s_arg[3]);
		bool b_double = false;
		std::string s_atoms;
		for (int i = 4; i < n_arg_num; ++i)
		{
			if (!std::strcmp(p_s_arg[i], "--double"))
				b_double = true;
			else if (!std::strcmp(p_s_arg[i], "--atoms") && i + 1 < n_arg_num)
				s_atoms = p_s_arg[++i];
		}
		auto p_frames = p_OpenFrames(s_input, ReadOptions());
		const size_t n = p_frames->n_PointNum();
		std::vector<double> all, chunk_d(3 * n * n_chunk);
		std::vector<float> chunk_f(3 * n * n_chunk);
		for (;;)
		{
			const size_t n_got = b_double ? p_frames->n_Read(chunk_d.data(), n_chunk)
			                              : p_frames->n_Read(chunk_f.data(), n_chunk);
			if (!n_got)
				break;
			for (size_t i = 0; i < 3 * n * n_got; ++i)
				all.push_back(b_double ? chunk_d[i] : double(chunk_f[i]));
		}
		const size_t n_frames = p_frames->n_FramesRead();
		if (p_frames->t_FrameNum() && *p_frames->t_FrameNum() != n_frames)
		{
			std::fprintf(stderr, "announced %zu frames, read %zu\n", *p_frames->t_FrameNum(), n_frames);
			return 1;
		}
		std::string s_header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" +
		                       std::to_string(n_frames) + ", " + std::to_string(n) + ", 3), }";
		s_header.append(63 - (10 + s_header.size()) % 64, ' ');
		s_header += '\n';
		std::ofstream t_out(s_out, std::ios::binary);
		t_out.write("\x93NUMPY\x01\x00", 8);
		const char p_length[2] = {char(s_header.size() & 0xff), char(s_header.size() >> 8)};
		t_out.write(p_length, 2);
		t_out << s_header;
		t_out.write(reinterpret_cast<const char *>(all.data()), std::streamsize(all.size() * 8));
		if (!s_atoms.empty())
		{
			std::ofstream t_atoms(s_atoms);
			for (const AtomId &r_atom : p_frames->r_Atoms())
				t_atoms << r_atom.n_residue << ' ' << r_atom.s_residue_name << ' ' << r_atom.s_atom << '\n';
		}
		return t_out ? 0 : 1;
	}
	catch (const std::exception &r_error)
	{
		std::fprintf(stderr, "%s\n", r_error.what());
		return 1;
	}
}
