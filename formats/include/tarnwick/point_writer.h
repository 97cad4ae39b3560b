// Writing an input once more with its points moved, in the input's own
// format; the bytes go to a stream the caller gives. How a file is committed
// is the caller's.
// Thread safety: the writers may run on several threads at once, each on its own stream.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tarnwick/formats_export.h"
#include "tarnwick/motion.h"
#include "tarnwick/point_input.h"

namespace tarnwick
{

// Every point of every frame of r_input (read with b_keep_source) moved by
// t_motion, written to r_out in the input's format, everything else kept:
// - text: its lines, comments and header as they were, the three coordinate
//   fields of each point replaced, with as many decimals as the input's
//   coordinates had at most (in exponent form, as many significant digits, if
//   one of them used it);
//   a first line "# s_note" comes before them, unless the text is a table
//   with a header and no comment line, whose readers would take it for data;
// - XYZ: the same for the three numbers of each atom line, without a note;
// - PLY: the header with "comment s_note" after its format line; ASCII
//   coordinates as for text, binary ones in their own type and byte order,
//   integer types taking the nearest whole number; the vertex's directions
//   (nx ny nz, and any properties a stem and x, y, z name) turned by the
//   rotation alone, each at its length; every other property and element
//   byte for byte;
// - NPY: the header as it was, the values in the array's type and byte order;
// - PDB: the coordinates of every ATOM and HETATM record (selected or not)
//   and the ANISOU tensors turned with them; every other byte as it was;
// - mmCIF: the document through gemmi's writer with _atom_site's coordinates
//   and _atom_site_anisotrop's tensors moved.
// Throws PointFileError where a moved number does not fit where it goes (PDB
// columns, a PLY integer type, float32), and std::runtime_error when r_out
// has failed by the end. Adds to *p_warnings what the output's type loses of
// the input's resolution (float32 moved far from where it was), once.
TARNWICK_FORMATS_EXPORT void WriteMoved(std::ostream &r_out, const PointInput &r_input,
                                        const Motion &r_t_motion, const std::string &s_note,
                                        std::vector<std::string> *p_warnings = nullptr);

// The same with a motion for each frame: frame f of r_input moved by
// p_motion[f], r_input.n_frame_num of them. The frames of XYZ and NPY are
// those of the file; a structure's are its models that were read, and a
// model the selection left out is written as it was.
TARNWICK_FORMATS_EXPORT void WriteMovedFrames(std::ostream &r_out, const PointInput &r_input,
                                              const Motion *p_motion, const std::string &s_note,
                                              std::vector<std::string> *p_warnings = nullptr);

// Whether WriteNewPoints writes the format.
TARNWICK_FORMATS_EXPORT bool b_WritesNewPoints(PointFormat t_format);

// One frame of points written anew in t_format, not from an input: each point
// the atom of the same index in atoms (empty for point lists: each point then
// an atom X of a residue UNK of its own, numbered from 1), the note where the
// format has a place for one. Text: "# s_note" and "x y z" lines, or with
// c_separator ',' or '\t' a header "x,y,z" and rows; XYZ the atoms' element
// symbols; PLY ASCII doubles; NPY float64 of shape (n, 3); PDB ATOM records
// after "REMARK   1 s_note"; mmCIF an _atom_site table; GRO nm in GROMACS's
// columns without a box; DCD (CHARMM, float32 Å, the note its title), XTC
// (1e-3 nm), TRR (float32 nm) and AMBER NetCDF (float32 Å) one frame, no cell. Numbers read back to the same doubles where the
// format's width is free, and to its columns' decimals in PDB and GRO. Throws
// std::runtime_error (naming s_name) for a number its columns cannot hold,
// std::logic_error for a format b_WritesNewPoints refuses.
TARNWICK_FORMATS_EXPORT void WriteNewPoints(std::ostream &r_out, const std::string &s_name,
                                            PointFormat t_format,
                                            const std::vector<Eigen::Vector3d> &points,
                                            const std::vector<AtomId> &atoms,
                                            const std::string &s_note, char c_separator = ' ');

} // namespace tarnwick
