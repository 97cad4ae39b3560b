// The writers of new points: one frame of each text format, DCD and TRR from
// nothing but its points and their atoms (XTC and NetCDF beside their
// readers). Numbers as std::to_chars writes them shortest, so that they read
// back to the same doubles, where the format leaves the width free; in fixed
// columns (PDB, GRO) as wide as the columns hold.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "binary_values.h"
#include "formats.h"

namespace tarnwick
{

namespace
{

std::string s_Shortest(double f_value)
{
	char p_s_buffer[32];
	const std::to_chars_result t_result =
	    std::to_chars(p_s_buffer, p_s_buffer + sizeof(p_s_buffer), f_value);
	return std::string(p_s_buffer, t_result.ptr);
}

// The note on one line.
std::string s_Line(std::string s_note)
{
	for (char &c : s_note)
		c = (c == '\n' || c == '\r') ? ' ' : c;
	return s_note;
}

// The atom of point i: its own, or for points without atoms an atom "X" of
// its own residue, so that every point keeps an identity of its own.
AtomId t_AtomOf(const NewPoints &r_points, size_t i)
{
	if (!r_points.r_atoms.empty())
		return r_points.r_atoms[i];
	AtomId t_atom;
	t_atom.s_chain = "A";
	t_atom.n_residue = int(i + 1);
	t_atom.s_atom = "X";
	t_atom.s_residue_name = "UNK";
	t_atom.s_element = "X";
	return t_atom;
}

std::string s_Element(const AtomId &r_t_atom)
{
	return r_t_atom.s_element.empty() ? std::string("X") : r_t_atom.s_element;
}

// f_value: the coordinate in the unit of s_where.
[[noreturn]] void FailToFit(const NewPoints &r_points, size_t i, int k, double f_value,
                            const std::string &s_where)
{
	throw std::runtime_error(r_points.s_name + ": point " + std::to_string(i) + "'s " + "xyz"[k] +
	                         " (" + s_Shortest(f_value) + ") does not fit " + s_where);
}

// "%*.*f" of a number that must fit its n_width columns.
bool b_Fixed(std::string &r_s_out, size_t n_width, int n_decimals, double f_value)
{
	char p_s_buffer[64];
	const int n_length =
	    std::snprintf(p_s_buffer, sizeof(p_s_buffer), "%*.*f", int(n_width), n_decimals, f_value);
	if (n_length < 0 || size_t(n_length) > n_width)
		return false;
	r_s_out.append(p_s_buffer, size_t(n_length));
	return true;
}

// An mmCIF value: bare when it may be, else in the quotes it does not hold.
std::string s_CifValue(const std::string &s_value)
{
	if (s_value.empty())
		return ".";
	const bool b_bare = s_value.find_first_of(" \t'\"") == std::string::npos &&
	                    std::strchr("_#$;[]", s_value[0]) == nullptr && s_value != "." &&
	                    s_value != "?" && s_value.compare(0, 5, "data_") != 0 &&
	                    s_value.compare(0, 5, "save_") != 0 && s_value.compare(0, 5, "loop_") != 0 &&
	                    s_value.compare(0, 5, "stop_") != 0 && s_value.compare(0, 7, "global_") != 0;
	if (b_bare)
		return s_value;
	return s_value.find('\'') == std::string::npos ? '\'' + s_value + '\'' : '"' + s_value + '"';
}

// The points as float32, in nm when b_nm; a point of float's range otherwise fails.
std::vector<float> v_Floats(const NewPoints &r_points, bool b_nm, const char *p_s_format)
{
	std::vector<float> values(3 * r_points.n_point_num);
	for (size_t i = 0; i < r_points.n_point_num; ++i)
		for (int k = 0; k < 3; ++k)
		{
			const double f_value = r_points.p_point[i][k] / (b_nm ? 10.0 : 1.0);
			if (!(std::fabs(f_value) < f_float_bound))
				FailToFit(r_points, i, k, f_value, std::string(p_s_format) + "'s float32");
			values[3 * i + k] = float(f_value);
		}
	return values;
}

template <class T>
void Put(std::string &r_s, T t_value, bool b_big_endian)
{
	char p[sizeof(T)];
	StoreBinary<T>(p, t_value, b_big_endian == b_host_little_endian);
	r_s.append(p, sizeof(T));
}

} // namespace

void WriteNewText(std::ostream &r_out, const NewPoints &r_points)
{
	// A comma table has a header, which its readers take for one; a plain
	// text a comment line, which ours passes over as numpy.loadtxt does.
	const char c_separator = r_points.c_separator;
	if (c_separator == ' ')
		r_out << "# " << s_Line(r_points.s_note) << '\n';
	else
		r_out << 'x' << c_separator << 'y' << c_separator << 'z' << '\n';
	for (size_t i = 0; i < r_points.n_point_num; ++i)
	{
		const Eigen::Vector3d &v = r_points.p_point[i];
		r_out << s_Shortest(v.x()) << c_separator << s_Shortest(v.y()) << c_separator
		      << s_Shortest(v.z()) << '\n';
	}
}

void WriteNewXYZ(std::ostream &r_out, const NewPoints &r_points)
{
	r_out << r_points.n_point_num << '\n' << s_Line(r_points.s_note) << '\n';
	for (size_t i = 0; i < r_points.n_point_num; ++i)
	{
		const Eigen::Vector3d &v = r_points.p_point[i];
		r_out << s_Element(t_AtomOf(r_points, i)) << ' ' << s_Shortest(v.x()) << ' '
		      << s_Shortest(v.y()) << ' ' << s_Shortest(v.z()) << '\n';
	}
}

void WriteNewPLY(std::ostream &r_out, const NewPoints &r_points)
{
	r_out << "ply\nformat ascii 1.0\ncomment " << s_Line(r_points.s_note) << "\nelement vertex "
	      << r_points.n_point_num
	      << "\nproperty double x\nproperty double y\nproperty double z\nend_header\n";
	for (size_t i = 0; i < r_points.n_point_num; ++i)
	{
		const Eigen::Vector3d &v = r_points.p_point[i];
		r_out << s_Shortest(v.x()) << ' ' << s_Shortest(v.y()) << ' ' << s_Shortest(v.z())
		      << '\n';
	}
}

void WriteNewNPY(std::ostream &r_out, const NewPoints &r_points)
{
	// float64 of shape (n, 3), the header padded to a multiple of 64 bytes.
	std::string s_header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" +
	                       std::to_string(r_points.n_point_num) + ", 3), }";
	const size_t n_total = 10 + s_header.size() + 1;
	s_header.append((64 - n_total % 64) % 64, ' ');
	s_header += '\n';
	r_out.write("\x93NUMPY\x01\x00", 8);
	const char p_n_length[2] = {char(s_header.size() & 0xff), char(s_header.size() >> 8)};
	r_out.write(p_n_length, 2);
	r_out << s_header;
	for (size_t i = 0; i < r_points.n_point_num; ++i)
	{
		char p_bytes[24];
		for (int k = 0; k < 3; ++k)
			StoreBinary<double>(p_bytes + 8 * k, r_points.p_point[i][k], !b_host_little_endian);
		r_out.write(p_bytes, sizeof(p_bytes));
	}
}

void WriteNewPDB(std::ostream &r_out, const NewPoints &r_points)
{
	r_out << "REMARK   1 " << s_Line(r_points.s_note).substr(0, 69) << '\n';
	std::string s_line;
	for (size_t i = 0; i < r_points.n_point_num; ++i)
	{
		const AtomId t_atom = t_AtomOf(r_points, i);
		// Names shorter than four characters start in the second column of
		// their field, unless a two-letter element fills the first two.
		const std::string s_name = t_atom.s_atom.size() >= 4 || t_atom.s_element.size() == 2
		                               ? t_atom.s_atom.substr(0, 4)
		                               : ' ' + t_atom.s_atom;
		char p_s_head[32];
		std::snprintf(p_s_head, sizeof(p_s_head), "ATOM  %5zu %-4.4s %3.3s%2.2s%4d%c   ",
		              (i + 1) % 100000, s_name.c_str(), t_atom.s_residue_name.c_str(),
		              t_atom.s_chain.c_str(), t_atom.n_residue % 10000, t_atom.c_insertion);
		s_line = p_s_head;
		for (int k = 0; k < 3; ++k)
			if (!b_Fixed(s_line, 8, 3, r_points.p_point[i][k]))
				FailToFit(r_points, i, k, r_points.p_point[i][k], "PDB's 8 columns");
		char p_s_tail[32];
		std::string s_element = s_Element(t_atom);
		for (char &c : s_element)
			c = char(std::toupper(static_cast<unsigned char>(c)));
		std::snprintf(p_s_tail, sizeof(p_s_tail), "  1.00  0.00          %2.2s\n",
		              s_element.c_str());
		r_out << s_line << p_s_tail;
	}
	r_out << "END\n";
}

void WriteNewMMCIF(std::ostream &r_out, const NewPoints &r_points)
{
	r_out << "data_mean\n_struct.title " << s_CifValue(s_Line(r_points.s_note))
	      << "\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
	         "_atom_site.label_atom_id\n_atom_site.label_alt_id\n_atom_site.label_comp_id\n"
	         "_atom_site.label_asym_id\n_atom_site.label_entity_id\n_atom_site.label_seq_id\n"
	         "_atom_site.pdbx_PDB_ins_code\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
	         "_atom_site.Cartn_z\n_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n"
	         "_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n";
	for (size_t i = 0; i < r_points.n_point_num; ++i)
	{
		const AtomId t_atom = t_AtomOf(r_points, i);
		const Eigen::Vector3d &v = r_points.p_point[i];
		const std::string s_chain = s_CifValue(t_atom.s_chain);
		const std::string s_residue = std::to_string(t_atom.n_residue);
		r_out << "ATOM " << i + 1 << ' ' << s_CifValue(s_Element(t_atom)) << ' '
		      << s_CifValue(t_atom.s_atom) << " . " << s_CifValue(t_atom.s_residue_name) << ' '
		      << s_chain << " 1 " << s_residue << ' '
		      << (t_atom.c_insertion == ' ' ? std::string("?") : std::string(1, t_atom.c_insertion))
		      << ' ' << s_Shortest(v.x()) << ' ' << s_Shortest(v.y()) << ' ' << s_Shortest(v.z())
		      << " 1 0 " << s_residue << ' ' << s_chain << " 1\n";
	}
}

void WriteNewGRO(std::ostream &r_out, const NewPoints &r_points)
{
	// nm in GROMACS's columns, and no box: a mean structure has none.
	r_out << s_Line(r_points.s_note) << '\n' << r_points.n_point_num << '\n';
	std::string s_line;
	for (size_t i = 0; i < r_points.n_point_num; ++i)
	{
		const AtomId t_atom = t_AtomOf(r_points, i);
		char p_s_head[32];
		std::snprintf(p_s_head, sizeof(p_s_head), "%5d%-5.5s%5.5s%5zu",
		              t_atom.n_residue % 100000, t_atom.s_residue_name.c_str(),
		              t_atom.s_atom.c_str(), (i + 1) % 100000);
		s_line = p_s_head;
		for (int k = 0; k < 3; ++k)
			if (!b_Fixed(s_line, 8, 3, r_points.p_point[i][k] / 10.0))
				FailToFit(r_points, i, k, r_points.p_point[i][k] / 10.0, "GRO's 8 columns of nm");
		r_out << s_line << '\n';
	}
	r_out << "   0.00000   0.00000   0.00000\n";
}

void WriteNewDCD(std::ostream &r_out, const NewPoints &r_points)
{
	// CHARMM's layout in the host's byte order: the control record (one
	// frame, no unit cell, version 24), one title line, the atom count, then
	// the x, y and z records.
	const std::vector<float> values = v_Floats(r_points, false, "DCD");
	const int32_t n_atom_num = int32_t(r_points.n_point_num);
	std::string s;
	Put<int32_t>(s, 84, false);
	s += "CORD";
	int32_t p_n_control[20] = {1, 0, 1, 1};
	p_n_control[19] = 24;
	for (const int32_t n : p_n_control)
		Put<int32_t>(s, n, false);
	Put<int32_t>(s, 84, false);
	std::string s_title = s_Line(r_points.s_note).substr(0, 80);
	s_title.resize(80, ' ');
	Put<int32_t>(s, 84, false);
	Put<int32_t>(s, 1, false);
	s += s_title;
	Put<int32_t>(s, 84, false);
	Put<int32_t>(s, 4, false);
	Put<int32_t>(s, n_atom_num, false);
	Put<int32_t>(s, 4, false);
	for (int k = 0; k < 3; ++k)
	{
		Put<int32_t>(s, 4 * n_atom_num, false);
		for (size_t i = 0; i < r_points.n_point_num; ++i)
			Put<float>(s, values[3 * i + size_t(k)], false);
		Put<int32_t>(s, 4 * n_atom_num, false);
	}
	r_out << s;
}

void WriteNewTRR(std::ostream &r_out, const NewPoints &r_points)
{
	// XDR, float: the header (version string, block sizes, atom count, step
	// 0, time and lambda 0), a zero box and the positions in nm.
	const std::vector<float> values = v_Floats(r_points, true, "TRR");
	const int32_t n_atom_num = int32_t(r_points.n_point_num);
	std::string s;
	Put<int32_t>(s, 1993, true);
	Put<int32_t>(s, 13, true);
	Put<int32_t>(s, 12, true);
	s += "GMX_trn_file";
	const int32_t p_n_size[10] = {0, 0, 36, 0, 0, 0, 0, 12 * n_atom_num, 0, 0};
	for (const int32_t n : p_n_size)
		Put<int32_t>(s, n, true);
	for (const int32_t n : {n_atom_num, 0, 0})
		Put<int32_t>(s, n, true);
	for (int i = 0; i < 2 + 9; ++i)
		Put<float>(s, 0.0f, true);
	for (const float f : values)
		Put<float>(s, f, true);
	r_out << s;
}

} // namespace tarnwick
