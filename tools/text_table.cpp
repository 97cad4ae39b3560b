// Widths first, then one padded line a row.
#include "tools/text_table.h"

#include <algorithm>

// Measures every cell before writing any line, since a late row can widen a column; cells beyond
// the last column are ignored.
std::string s_AlignedTable(const std::vector<TableColumn> &r_columns,
                           const std::vector<TableRow> &r_rows)
{
	std::vector<size_t> widths;
	for (const TableColumn &r_t_column : r_columns)
		widths.push_back(r_t_column.n_min_width);
	for (const TableRow &r_row : r_rows)
		for (size_t c = 0; c < r_row.size() && c < widths.size(); ++c)
			widths[c] = std::max(widths[c], r_row[c].size());
	std::string s_text;
	for (const TableRow &r_row : r_rows)
	{
		std::string s_line;
		for (size_t c = 0; c < r_row.size() && c < widths.size(); ++c)
		{
			// Cannot underflow: the first pass made each width at least this cell's size.
			const std::string s_pad(widths[c] - r_row[c].size(), ' ');
			s_line += (c ? "  " : "") + (r_columns[c].b_left ? r_row[c] + s_pad : s_pad + r_row[c]);
		}
		// Padding after a left-aligned last cell is dropped here.
		while (!s_line.empty() && s_line.back() == ' ')
			s_line.pop_back();
		s_text += s_line + '\n';
	}
	return s_text;
}
