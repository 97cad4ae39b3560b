// Small inputs of every format, made by the tests: packed numbers, a PLY
// builder, .npy files by their documented header, and a hand-made protein as
// PDB and as mmCIF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "feldspar/vector.h"

// Builds whole input files as byte strings in memory, so that a test knows beforehand which points
// a reader must give back. Binary numbers go through AppendPacked, which the array and PLY
// builders share for both byte orders. The structure builders take one list of FixtureAtom and
// shift it per model through v_InModel; t_Positions applies the same shift, so its result is the
// answer to expect from either text. Nothing is kept between calls.
template <class T>
void AppendPacked(std::string &r_s_bytes, T t_value, bool b_big)
{
	char p_byte[sizeof(T)];
	std::memcpy(p_byte, &t_value, sizeof(T));
	// The bytes are copied as they lie in memory, so the reversal gives big-endian only on a
	// little-endian host. A uint16_t of 118 lies as 76 00 and becomes 00 76.
	if (b_big)
	{
		for (size_t i = 0; i < sizeof(T) / 2; ++i)
			std::swap(p_byte[i], p_byte[sizeof(T) - 1 - i]);
	}
	r_s_bytes.append(p_byte, sizeof(T));
}

inline std::string s_Floats(const std::vector<float> &values, bool b_big = false)
{
	std::string s_bytes;
	for (const float f : values)
		AppendPacked(s_bytes, f, b_big);
	return s_bytes;
}

inline std::string s_Doubles(const std::vector<double> &values, bool b_big = false)
{
	std::string s_bytes;
	for (const double f : values)
		AppendPacked(s_bytes, f, b_big);
	return s_bytes;
}

// Version 1.0: magic, version, a little-endian header length, the dict padded
// with spaces and a newline to a multiple of 64 bytes, then the data.
inline std::string s_Npy(const std::string &s_descr, bool b_fortran, const std::string &s_shape,
                         const std::string &s_data)
{
	std::string s_dict = "{'descr': '" + s_descr +
	                     "', 'fortran_order': " + (b_fortran ? "True" : "False") +
	                     ", 'shape': " + s_shape + ", }";
	// 10 is the magic (6), the version (2) and the length field (2); the 1 is the newline still to
	// come. For '<f8' and (2, 3) the dict has 59 characters, so 58 spaces follow and the data
	// starts at byte 128.
	while ((10 + s_dict.size() + 1) % 64)
		s_dict += ' ';
	s_dict += '\n';
	std::string s_bytes = "\x93NUMPY\x01";
	// Added on its own because a literal passed as a C string ends at its first NUL.
	s_bytes += '\0';
	AppendPacked(s_bytes, uint16_t(s_dict.size()), false);
	return s_bytes + s_dict + s_data;
}

// A vertex element of x (float), red (uchar), y (double), z (float) and a
// face element with one triangle, in the given encoding.
inline std::string s_Ply(const char *p_s_format,
                         const std::vector<feldspar::Vector3<double>> &points)
{
	std::string s_bytes = std::string("ply\nformat ") + p_s_format +
	                      " 1.0\ncomment made by the tests\nelement vertex " +
	                      std::to_string(points.size()) +
	                      "\nproperty float x\nproperty uchar red\nproperty double y\nproperty "
	                      "float z\nelement face 1\nproperty list uchar int vertex_indices\n"
	                      "end_header\n";
	const bool b_ascii = !std::strcmp(p_s_format, "ascii");
	const bool b_big = !std::strcmp(p_s_format, "binary_big_endian");
	for (size_t i = 0; i < points.size(); ++i)
	{
		const feldspar::Vector3<double> &v = points[i];
		if (b_ascii)
		{
			char p_s_line[128];
			std::snprintf(p_s_line, sizeof(p_s_line), "%.17g %d %.17g %.17g\n", v.x, int(i % 256),
			              v.y, v.z);
			s_bytes += p_s_line;
			continue;
		}
		// x and z are narrowed to float here but printed as doubles in the ascii branch, so the
		// encodings agree only for points whose x and z are float values. One row takes 4 + 1 + 8
		// + 4 = 17 bytes.
		AppendPacked(s_bytes, float(v.x), b_big);
		s_bytes += char(i % 256);
		AppendPacked(s_bytes, v.y, b_big);
		AppendPacked(s_bytes, float(v.z), b_big);
	}
	if (b_ascii)
		return s_bytes + "3 0 1 2\n";
	// The face is written whatever the number of points, so its indices can exceed a one-vertex
	// mesh.
	s_bytes += char(3);
	for (int32_t n : {0, 1, 2})
		AppendPacked(s_bytes, n, b_big);
	return s_bytes;
}

struct FixtureAtom
{
	const char *p_s_record;
	const char *p_s_name; // as columns 13-16 write it: " CA " C-alpha, "CA  " calcium
	char c_altloc;        // ' ' for none
	const char *p_s_residue;
	char c_chain;
	int n_residue;
	char c_insertion; // ' ' for none
	double x, y, z;   // multiples of 1/8, so that three decimals hold them exactly
	const char *p_s_element;
};

// Blanks separate values in mmCIF, so the padding of a PDB name has to go. " CA " and "CA  " both
// become "CA"; from then on only the element and the residue tell C-alpha from calcium.
inline std::string s_Trim(const char *p_s_text)
{
	std::string s_text = p_s_text;
	while (!s_text.empty() && s_text.front() == ' ')
		s_text.erase(0, 1);
	while (!s_text.empty() && s_text.back() == ' ')
		s_text.pop_back();
	return s_text;
}

// Three residues of chain A and a calcium ion.
inline std::vector<FixtureAtom> t_Protein()
{
	// Three of the eight atoms are C-alphas; the calcium has the same letters in other columns, so
	// a C-alpha filter has to leave it out.
	return {{"ATOM", " N  ", ' ', "ALA", 'A', 1, ' ', 0, 0, 0, "N"},
	        {"ATOM", " CA ", ' ', "ALA", 'A', 1, ' ', 1.5, 0.125, -0.25, "C"},
	        {"ATOM", " C  ", ' ', "ALA", 'A', 1, ' ', 2, 1.25, 0.5, "C"},
	        {"ATOM", " N  ", ' ', "GLY", 'A', 2, ' ', 3, 0, 0.5, "N"},
	        {"ATOM", " CA ", ' ', "GLY", 'A', 2, ' ', 4.5, -0.375, 1, "C"},
	        {"ATOM", " N  ", ' ', "SER", 'A', 3, ' ', 6, 0, 1, "N"},
	        {"ATOM", " CA ", ' ', "SER", 'A', 3, ' ', 7.5, 0.625, 1.5, "C"},
	        {"HETATM", "CA  ", ' ', "CA", 'A', 101, ' ', 10, 10, -10, "CA"}};
}

// Model m (from 0) is the atoms shifted by m times (1/8, -1/4, 1/2).
inline feldspar::Vector3<double> v_InModel(const FixtureAtom &r_atom, int n_model)
{
	// The steps are multiples of 1/8 as well, so every sum stays exact. The C-alpha of ALA 1 at
	// (1.5, 0.125, -0.25) is at (1.625, -0.125, 0.25) in model 1.
	return feldspar::Vector3<double>(r_atom.x + 0.125 * n_model, r_atom.y - 0.25 * n_model,
	                                 r_atom.z + 0.5 * n_model);
}

inline std::string s_Pdb(const std::vector<FixtureAtom> &atoms, int n_model_num)
{
	std::string s_text = "HEADER    MADE BY HAND                            01-JAN-00   1TST\n"
	                     "REMARK   1 A FIXTURE OF THE TESTS\n";
	char p_s_line[100];
	for (int n_model = 0; n_model < n_model_num; ++n_model)
	{
		if (n_model_num > 1)
		{
			std::snprintf(p_s_line, sizeof(p_s_line), "MODEL     %4d\n", n_model + 1);
			s_text += p_s_line;
		}
		// Serials start again in each model, unlike the ids in s_Cif.
		int n_serial = 1;
		for (const FixtureAtom &r_atom : atoms)
		{
			const feldspar::Vector3<double> v = v_InModel(r_atom, n_model);
			// PDB fields are found by column: the coordinates fill columns 31-54 only while the
			// widths before them add up to 30. A value wider than its field would push the rest of
			// the line to the right.
			std::snprintf(p_s_line, sizeof(p_s_line),
			              "%-6s%5d %-4s%c%-3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n",
			              r_atom.p_s_record, n_serial++, r_atom.p_s_name, r_atom.c_altloc,
			              r_atom.p_s_residue, r_atom.c_chain, r_atom.n_residue, r_atom.c_insertion,
			              v.x, v.y, v.z, 1.0, 10.0, r_atom.p_s_element);
			s_text += p_s_line;
		}
		if (n_model_num > 1)
			s_text += "ENDMDL\n";
	}
	return s_text + "END\n";
}

inline std::string s_Cif(const std::vector<FixtureAtom> &atoms, int n_model_num)
{
	std::string s_text = "data_1TST\n_entry.id 1TST\nloop_\n";
	// These 17 tags stand in the order of the 17 values in the row format below; a change to one
	// needs the same change to the other.
	for (const char *p_s_tag :
	     {"group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
	      "label_asym_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x", "Cartn_y", "Cartn_z",
	      "occupancy", "B_iso_or_equiv", "auth_seq_id", "auth_asym_id", "pdbx_PDB_model_num"})
		s_text += std::string("_atom_site.") + p_s_tag + "\n";
	char p_s_line[200];
	int n_serial = 1;
	for (int n_model = 0; n_model < n_model_num; ++n_model)
	{
		for (const FixtureAtom &r_atom : atoms)
		{
			const feldspar::Vector3<double> v = v_InModel(r_atom, n_model);
			// A blank would vanish among the separators and leave the row one value short, hence
			// '.' and '?' for an absent altloc and insertion code.
			std::snprintf(
			    p_s_line, sizeof(p_s_line),
			    "%s %d %s %s %c %s %c %d %c %.3f %.3f %.3f 1.00 10.00 %d %c %d\n",
			    r_atom.p_s_record, n_serial++, r_atom.p_s_element, s_Trim(r_atom.p_s_name).c_str(),
			    r_atom.c_altloc == ' ' ? '.' : r_atom.c_altloc, r_atom.p_s_residue, r_atom.c_chain,
			    r_atom.n_residue, r_atom.c_insertion == ' ' ? '?' : r_atom.c_insertion, v.x, v.y,
			    v.z, r_atom.n_residue, r_atom.c_chain, n_model + 1);
			s_text += p_s_line;
		}
	}
	return s_text + "#\n";
}

// The positions of the atoms that pass, model after model.
inline std::vector<feldspar::Vector3<double>> t_Positions(
    const std::vector<FixtureAtom> &atoms, int n_model_num,
    const std::function<bool(const FixtureAtom &)> &b_Take = [](const FixtureAtom &)
    { return true; })
{
	std::vector<feldspar::Vector3<double>> points;
	for (int n_model = 0; n_model < n_model_num; ++n_model)
	{
		for (const FixtureAtom &r_atom : atoms)
		{
			if (b_Take(r_atom))
				points.push_back(v_InModel(r_atom, n_model));
		}
	}
	return points;
}
