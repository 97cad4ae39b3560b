// The reader of each format behind t_ReadInput, and what the writers keep of
// an input. Private to the library.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "input_bytes.h"
#include "tarnwick/point_input.h"

namespace tarnwick
{

struct InputSource
{
	std::string s_bytes; // the whole input as read
	ReadOptions t_options;
};

// Notes that the last point of r_input came from line n_line, extending the
// current run of consecutive lines or starting a new one.
inline void NoteLine(PointInput &r_input, size_t n_line)
{
	const size_t n_point = r_input.points.size() - 1;
	if (!r_input.run_first_point.empty() &&
	    r_input.run_first_line.back() + (n_point - r_input.run_first_point.back()) == n_line)
		return;
	r_input.run_first_point.push_back(n_point);
	r_input.run_first_line.push_back(n_line);
}

// What identifies an atom in a model and in pairing: chain, residue number,
// insertion code and atom name, in one string.
inline std::string s_IdentityKey(const std::string &s_chain, int n_residue, char c_insertion,
                                 const std::string &s_atom)
{
	std::string s_key = s_chain;
	s_key += '\0';
	s_key += std::to_string(n_residue);
	s_key += c_insertion;
	s_key += s_atom;
	return s_key;
}

// Each fills points, the frame and point counts and the lines (or atoms) of
// r_input, whose s_name and t_format are set; "no points" and the frames'
// sizes are theirs to check.
void ReadText(std::unique_ptr<CInputBytes> p_bytes, const ReadOptions &r_t_options,
              PointInput &r_input);
void ReadXYZ(std::unique_ptr<CInputBytes> p_bytes, PointInput &r_input);
void ReadPLY(std::unique_ptr<CInputBytes> p_bytes, PointInput &r_input);
void ReadNPY(CInputBytes &r_bytes, PointInput &r_input);
// PDB or mmCIF, as r_input.t_format says, from the whole input.
void ReadStructure(std::string_view s_bytes, const ReadOptions &r_t_options, PointInput &r_input);
// Throws std::invalid_argument for a selection gemmi cannot parse.
void CheckSelection(const std::string &s_select);

} // namespace tarnwick
