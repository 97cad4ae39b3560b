// A table aligned for people to read: each column as wide as its widest cell
// (or a minimum), text left-aligned, numbers right-aligned so that their
// digits line up, two spaces between columns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct TableColumn
{
	bool b_left = false;    // text; numbers are right-aligned
	size_t n_min_width = 0; // in bytes; cells are ASCII
};

using TableRow = std::vector<std::string>;

// One line a row, each ending in '\n', without trailing spaces. Every row has
// one cell a column.
std::string s_AlignedTable(const std::vector<TableColumn> &r_columns,
                           const std::vector<TableRow> &r_rows);
