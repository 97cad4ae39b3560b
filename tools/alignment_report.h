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

// List B moved by the row's estimate, in the style of B's file: a method moves
// the float points as the window's bake does, the reference the numbers of
// s_path_B as written (read again).
void WriteMovedPoints(std::FILE *p_file, const std::string &s_path_B, const AlignInput &r_t_input,
                      const AlignmentRow &r_t_row);
