// What tarnwick-align shows of its rows: the table people read, CSV, JSON,
// the matrix file and list B moved by a row's estimate. Knows nothing of
// where the text goes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/alignment.h"

// "pairs: N", then a header and one aligned line a row.
std::string s_AlignmentTable(const std::vector<AlignmentRow> &r_rows, size_t n_pair_num);

// A header, then one record a row, numbers in their shortest round-trip text and
// the matrix m00 to m33 row by row in the precision the row computed it.
std::string s_AlignmentCSV(const std::vector<AlignmentRow> &r_rows);

std::string s_AlignmentJSON(const std::vector<AlignmentRow> &r_rows, size_t n_pair_num,
                            const std::vector<std::string> &r_warnings);

// The 4x4 matrix, row-major, four numbers a line.
std::string s_MatrixText(const AlignmentRow &r_t_row);

// B moved by the row's motion (in double, from the points as written), in B's
// own format (B read with its bytes kept), noting for text that its points are
// now in A's frame.
void WriteMovedPoints(std::FILE *p_file, const AlignInput &r_t_input, const AlignmentRow &r_t_row);
