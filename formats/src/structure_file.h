// Structures, PDB and mmCIF, through gemmi: the reader (formats.h) and the
// writers of a moved structure. Private to the library; the only file that
// includes gemmi, whose headers are slow to compile.
#pragma once

#include <ostream>
#include <string_view>

#include "frame_motions.h"

namespace tarnwick
{

// The PDB text once more, the coordinates of every ATOM and HETATM record of
// model k (counted from 0 in the file's order; MODEL records begin models,
// and so does an atom record outside one) moved by r_motions.r_Of(k) and its
// ANISOU record turned with them; every other byte as it was. Throws
// PointFileError naming the record where a moved number does not fit its columns.
void WriteMovedPDB(std::ostream &r_out, const std::string &s_name, std::string_view s_text,
                   const CFrameMotions &r_motions);
// The mmCIF document once more through gemmi's writer, the coordinates of
// _atom_site's rows of model k (counted from 0 in the order of first
// appearance of pdbx_PDB_model_num, as the reader counts them) moved by
// r_motions.r_Of(k) and _atom_site_anisotrop turned with them, each number
// with the decimals it had; every other item as it was.
void WriteMovedMMCIF(std::ostream &r_out, const std::string &s_name, std::string_view s_text,
                     const CFrameMotions &r_motions);

} // namespace tarnwick
