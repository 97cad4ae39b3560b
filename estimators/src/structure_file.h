// Structures, PDB and mmCIF, through gemmi: the reader (formats.h) and the
// writers of a moved structure. Private to the library; the only file that
// includes gemmi, whose headers are slow to compile.
#pragma once

#include <ostream>
#include <string_view>

#include "tarnwick/motion.h"

// The PDB text once more, every ATOM and HETATM record's coordinates moved and
// its ANISOU record turned with it; every other byte as it was. Throws
// PointFileError naming the record where a moved number does not fit its columns.
void WriteMovedPDB(std::ostream &r_out, const std::string &s_name, std::string_view s_text,
                   const Motion &r_t_motion);
// The mmCIF document once more through gemmi's writer, _atom_site's
// coordinates moved and _atom_site_anisotrop turned with them, each number
// with the decimals it had; every other item as it was.
void WriteMovedMMCIF(std::ostream &r_out, const std::string &s_name, std::string_view s_text,
                     const Motion &r_t_motion);
