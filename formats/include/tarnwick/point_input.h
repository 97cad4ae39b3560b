// One reading layer for the formats users hold points in: text tables, XYZ,
// PLY, PDB, mmCIF and NumPy arrays. An input (a path, or "-" for standard
// input) is read once, front to back, with no second pass and no seek, so that
// pipes, FIFOs and process substitution work as files do. Yields the points in
// double, frame after frame, with where each came from; pairs nothing and
// writes nothing (point_pairing.h, point_writer.h).
// Thread safety: every function may run on several threads at once, on different files or the same.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feldspar/vector.h"
#include "tarnwick/formats_export.h"
#include "tarnwick/point_file_error.h"
#include "tarnwick/point_format.h"
#include "tarnwick/text_points.h" // the columns a table's points are read from

namespace tarnwick
{

struct TARNWICK_FORMATS_EXPORT ReadOptions
{
	// Empty: by the path's extension (.txt .csv .tsv .dat .xyz .ply .pdb .ent
	// .cif .mmcif .npy .dcd .xtc .trr .nc .ncdf .gro, any case, a last .gz
	// passed over); a path without one of these, and "-", by the first bytes
	// (the magic of NumPy, PLY, DCD, XTC, TRR and NetCDF), else text. Any
	// input may be compressed with gzip, which is found by its bytes.
	std::optional<PointFormat> t_format;
	std::string
	    s_columns; // text: "x,y,z" by header name or "2,3,4" by number; empty: 3 numbers a line
	std::string s_select; // structures: gemmi's selection syntax, e.g. "//A/10-50/CA"; empty: all
	// Text tables with columns chosen by name: the column holding each point's id.
	std::string s_id_column;
	// Text: how the fields are separated; nullopt: from the first line (text_points.h).
	std::optional<PointFileStyle> t_style;
	bool b_decimal_comma = false; // text: "4123456,789"; not with the comma style

	bool b_ca = false;      // structures: only C-alpha atoms (named CA, element carbon)
	bool b_polymer = false; // structures: only amino acids and nucleotides (no water, no ligand)
	// Structures: of an atom's alternate locations, "first" (or empty), "occupancy"
	// (the most occupied) or the location of one letter ("B"; else the first).
	std::string s_altloc;
	bool b_keep_source = false; // keep the input's bytes, for t_WriteMoved (point_writer.h)
};

// Throws std::invalid_argument, with a message naming the option's value, when
// the columns or the selection cannot be parsed; before anything is read.
TARNWICK_FORMATS_EXPORT void CheckReadOptions(const ReadOptions &r_t_options);

// The identity of a structure's atom, as pairing by identity compares it.
struct TARNWICK_FORMATS_EXPORT AtomId
{
	std::string s_chain;        // the author's chain name
	int n_residue = 0;          // the author's residue number
	char c_insertion = ' ';     // insertion code, ' ' when none
	std::string s_atom;         // atom name
	std::string s_residue_name; // not compared by pairing: a point mutation keeps its pair
	std::string s_element;      // "C", "Fe"; "X" when unknown
	double f_mass = 0;          // of the element, in daltons; 0 when unknown
};

// "A/10/CA", "A/52B/N": chain, residue number and insertion code, atom name.
TARNWICK_FORMATS_EXPORT std::string s_AtomLabel(const AtomId &r_t_atom);
// The same with the residue's name, as gemmi writes an atom: "A/ALA 10/CA", "A/GLY 52B/N".
TARNWICK_FORMATS_EXPORT std::string s_AtomText(const AtomId &r_t_atom);

struct InputSource; // what a writer needs of the input, kept with b_keep_source

// Every frame of one input.
struct TARNWICK_FORMATS_EXPORT PointInput
{
	std::string s_name; // as messages name it: the path, or "<stdin>"
	PointFormat t_format = PointFormat::Text;
	size_t n_point_num = 0; // in each frame, at least 1
	size_t n_frame_num = 0; // at least 1
	std::vector<feldspar::Vector3<double>>
	    points;                   // frame after frame, n_point_num each, as written
	std::vector<AtomId> atoms;    // structures: the atom of each point of a frame
	std::vector<std::string> ids; // tables with an id column: each point's id
	// Structures: the model each frame holds, counted from 0 in the file's
	// order (a selection of models leaves some out). Empty for the other
	// formats, whose frame f is the file's f-th.
	std::vector<size_t> frame_models;
	std::vector<std::string> warnings; // what the reader let pass, one sentence each

	// Runs of points on consecutive lines: point first_point[i] (counted over
	// all frames) is on line first_line[i], the next one on the next line, and
	// so on up to the next run. Empty for binary formats.
	std::vector<size_t> run_first_point, run_first_line;

	std::shared_ptr<const InputSource> p_source; // with b_keep_source only

	const feldspar::Vector3<double> *p_Frame(size_t n_frame) const
	{
		return points.data() + n_frame * n_point_num;
	}
	// The line of a point of a frame, 0 for a binary format.
	size_t n_Line(size_t n_frame, size_t n_point) const;
	// The name of a point: its atom (s_AtomText) or its id; empty when it has none.
	std::string s_PointName(size_t n_point) const;
	// Where a point came from, for messages: "A.txt:17", "A.csv: N12" (by its
	// id), "A.pdb: A/ALA 10/CA",
	// "A.npy: point 17 of frame 2" (points and frames counted from 0).
	std::string s_Origin(size_t n_frame, size_t n_point) const;
};

// The format the options or the path name, or nullopt when the first bytes must decide.
TARNWICK_FORMATS_EXPORT std::optional<PointFormat> t_FormatFor(const std::string &s_path,
                                                               const ReadOptions &r_t_options);

// The format the options or the path name, else the one the input's first
// bytes show (inflated when gzip), for a regular file or standard input:
// standard input looked at so is read again from its first byte by the next
// reader of it. nullopt for a named pipe or a device, which only a reading
// can tell. Throws PointFileError when the input cannot be opened or read.
TARNWICK_FORMATS_EXPORT std::optional<PointFormat> t_SniffedFormat(const std::string &s_path,
                                                                   const ReadOptions &r_t_options);

// Reads every frame of the input; throws PointFileError (the file, and the
// line and column, the byte or the record) on bad input, and on an input
// without points or with frames of different sizes.
TARNWICK_FORMATS_EXPORT PointInput t_ReadInput(const std::string &s_path,
                                               const ReadOptions &r_t_options);
// The same for bytes held by the caller, named s_name in messages and, for
// the format, as a path would be.
TARNWICK_FORMATS_EXPORT PointInput t_ReadBytes(const std::string &s_name, std::string_view s_bytes,
                                               const ReadOptions &r_t_options);

} // namespace tarnwick
