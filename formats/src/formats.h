// The reader and the writer of each format, which the table of formats
// (format_table.h) names, and what the writers keep of an input. Private to
// the library.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "frame_motions.h"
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

// The format of an input as t_ReadInput finds it, before its first byte is
// read; a gzip input is inflated from then on.
PointFormat t_FormatOfInput(const std::string &s_path, CInputBytes &r_bytes,
                            const ReadOptions &r_t_options);

// t_ReadInput of an input already opened (its format perhaps found already).
PointInput t_ReadBytesFrom(std::unique_ptr<CInputBytes> p_bytes, const std::string &s_path,
                           const ReadOptions &r_t_options);

// Each fills points, the frame and point counts and the lines (or atoms) of
// r_input, whose s_name and t_format are set; "no points" and the frames'
// sizes are theirs to check.
void ReadText(std::unique_ptr<CInputBytes> p_bytes, const ReadOptions &r_t_options,
              PointInput &r_input);
// The separator and the decimal comma of the options, for each reader of a text.
void SetTextStyle(CPointReader &r_reader, const ReadOptions &r_t_options);
void ReadXYZ(std::unique_ptr<CInputBytes> p_bytes, PointInput &r_input);
void ReadPLY(std::unique_ptr<CInputBytes> p_bytes, PointInput &r_input);
void ReadNPY(CInputBytes &r_bytes, PointInput &r_input);
// PDB or mmCIF, as r_input.t_format says, from the whole input.
void ReadStructure(std::string_view s_bytes, const ReadOptions &r_t_options, PointInput &r_input);
// Throws std::invalid_argument for a selection gemmi cannot parse.
void CheckSelection(const std::string &s_select);

// Each writes r_input (read with b_keep_source, its bytes in r_input.p_source)
// once more with frame f moved by r_motions.r_Of(f), as point_writer.h says
// for its format; text and PLY hold one frame. The note goes where the
// format has comments; what the output's type loses of the input's
// resolution is added to r_warnings, one sentence each.
void WriteText(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
               const std::string &s_note, std::vector<std::string> &r_warnings);
void WriteXYZ(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &s_note, std::vector<std::string> &r_warnings);
void WritePLY(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &s_note, std::vector<std::string> &r_warnings);
void WriteNPY(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &s_note, std::vector<std::string> &r_warnings);
// Model k (counted from 0 in the file's order; MODEL records begin models,
// and so does an atom record outside one) moved by r_motions.r_Of(k), every
// ATOM and HETATM record and its ANISOU record with it.
void WritePDB(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
              const std::string &s_note, std::vector<std::string> &r_warnings);
// Model k counted in the order of first appearance of pdbx_PDB_model_num, as
// the reader counts them.
void WriteMMCIF(std::ostream &r_out, const PointInput &r_input, const CFrameMotions &r_motions,
                const std::string &s_note, std::vector<std::string> &r_warnings);

// What the writers of new points are given: one frame's points, the atom of
// each (none for point lists), a note where the format has a place for one,
// and a text table's separator (' ', ',' or '\t').
struct NewPoints
{
	std::string s_name; // the output, as messages name it
	const Eigen::Vector3d *p_point;
	size_t n_point_num;
	const std::vector<AtomId> &r_atoms;
	std::string s_note;
	char c_separator;
};

// Each writes the points as one frame of a new file of its format.
void WriteNewText(std::ostream &r_out, const NewPoints &r_points);
void WriteNewXYZ(std::ostream &r_out, const NewPoints &r_points);
void WriteNewPLY(std::ostream &r_out, const NewPoints &r_points);
void WriteNewNPY(std::ostream &r_out, const NewPoints &r_points);
void WriteNewPDB(std::ostream &r_out, const NewPoints &r_points);
void WriteNewMMCIF(std::ostream &r_out, const NewPoints &r_points);
void WriteNewGRO(std::ostream &r_out, const NewPoints &r_points);
void WriteNewDCD(std::ostream &r_out, const NewPoints &r_points);
void WriteNewTRR(std::ostream &r_out, const NewPoints &r_points);
// At GROMACS's precision, 1000 a nm (0.01 Å), step and time 0, a zero box.
void WriteNewXTC(std::ostream &r_out, const NewPoints &r_points);
// AMBER's conventions: float Ångström, time 0, no cell.
void WriteNewNetCDF(std::ostream &r_out, const NewPoints &r_points);

} // namespace tarnwick
