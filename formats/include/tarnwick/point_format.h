// The formats points are read from and written back to, and their names as
// options take them. What each format is (its names, extensions, first bytes,
// reader and writer) is one line of the library's table of formats.
// Thread safety: the names are constant; every function may run on several threads at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "tarnwick/formats_export.h"

namespace tarnwick
{

enum class PointFormat
{
	Text,   // three numbers a line, or three columns of a table (text_points.h)
	XYZ,    // atom count, comment line, then "symbol x y z" lines; frame after frame
	PLY,    // the vertices of a polygon file, ASCII or binary of either byte order
	PDB,    // the ATOM and HETATM records of a Protein Data Bank file; models are frames
	MMCIF,  // the _atom_site table of an mmCIF file; models are frames
	NPY,    // a NumPy array of float32 or float64, shape (n, 3) or (frames, n, 3)
	DCD,    // CHARMM, NAMD and X-PLOR trajectories, Ångström, either byte order
	XTC,    // compressed trajectories, nm at the file's precision
	TRR,    // full-precision trajectories (positions), nm, float or double
	NetCDF, // AMBER NetCDF trajectories, Ångström
	GRO,    // structures and trajectories with atom names, nm in fixed columns
	// Not a format: the number of those above. A new format goes above this
	// line, and the library does not build until the table has its line.
	n_Count
};

constexpr size_t n_format_num = size_t(PointFormat::n_Count);

// The format's name as options take it: "text", "xyz", "ply", "pdb", "mmcif",
// "npy", "dcd", "xtc", "trr", "netcdf", "gro".
TARNWICK_FORMATS_EXPORT const char *p_s_FormatName(PointFormat t_format);
// A format by that name, or by "csv" (text), "cif" (mmCIF) or "nc" (NetCDF);
// nullopt for any other.
TARNWICK_FORMATS_EXPORT std::optional<PointFormat> t_FormatNamed(std::string_view s_name);
// The names t_FormatNamed takes, for help texts: "text, csv, xyz, ...".
TARNWICK_FORMATS_EXPORT const char *p_s_FormatNames();

} // namespace tarnwick
