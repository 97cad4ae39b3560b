// The weight reader: lines split in place into their fields.
#include "tarnwick/weight_file.h"

#include <cmath>
#include <memory>

#include "tarnwick/point_file_error.h"
#include "text_fields.h"
#include "text_lines.h"

namespace tarnwick
{

namespace
{

bool b_Separates(char c)
{
	return b_IsBlank(c) || c == ',';
}

} // namespace

// Line breaks only separate fields, so weights may stand one or many to a line and are returned in
// file order.
std::vector<double> t_ReadWeights(const std::string &s_path, size_t n_pair_num)
{
	CTextLines t_lines(std::make_unique<CInputBytes>(s_path));
	std::vector<double> weights;
	bool b_header_allowed = true;
	std::string_view s_line;
	while (t_lines.b_Next(s_line))
	{
		// Without a '#', find gives npos and substr keeps the whole line; a line that is only a
		// comment becomes empty and is skipped, leaving a header still possible.
		s_line = s_line.substr(0, s_line.find('#'));
		const size_t n = s_line.size();
		size_t n_begin = 0;
		while (n_begin < n && b_Separates(s_line[n_begin]))
			++n_begin;
		if (n_begin == n)
			continue;
		for (size_t n_end; n_begin < n; n_begin = n_end)
		{
			n_end = n_begin;
			while (n_end < n && !b_Separates(s_line[n_end]))
				++n_end;
			const std::string_view s_field = s_line.substr(n_begin, n_end - n_begin);
			const size_t n_column = n_begin + 1;
			// Runs of separators count as one, so "1,,2" gives two weights, and n_end == n below
			// marks the line's last field even with trailing blanks.
			while (n_end < n && b_Separates(s_line[n_end]))
				++n_end;
			double f_weight = 0;
			const NumberStatus t_status = t_ParseNumber(s_field, f_weight);
			// A header must be the sole field of the first line that has any: "weight" passes, "1
			// weight" and "a b" fail.
			if (t_status == NumberStatus::NotANumber && b_header_allowed && n_end == n)
				break; // the header word
			b_header_allowed = false;
			switch (t_status)
			{
				case NumberStatus::Ok:
					break;
				case NumberStatus::NotANumber:
					t_lines.Fail(n_column, "expected a number, found " + s_Quoted(s_field));
				case NumberStatus::OutOfRange:
					t_lines.Fail(n_column,
					             "number out of the range of double: " + s_Quoted(s_field));
				case NumberStatus::NotFinite:
					t_lines.Fail(n_column, "expected a finite number, found " + s_Quoted(s_field));
			}
			if (f_weight < 0)
				t_lines.Fail(n_column, "a weight must not be negative, found " + s_Quoted(s_field));
			weights.push_back(f_weight + 0.0); // -0 becomes 0
		}
		b_header_allowed = false;
	}
	auto Fail = [&](const std::string &s_problem)
	{ throw PointFileError(t_lines.s_Name(), 0, 0, s_problem); };
	// Checked before the count, so an empty file fails even for zero pairs.
	if (weights.empty())
		Fail("no weights");
	if (weights.size() != n_pair_num)
		Fail(std::to_string(weights.size()) + " weights, but there are " +
		     std::to_string(n_pair_num) + " pairs");
	double f_sum = 0;
	for (const double f_weight : weights)
		f_sum += f_weight;
	// No weight is negative, so nothing cancels and a zero sum means all are zero.
	if (f_sum == 0)
		Fail("every weight is zero");
	// Finite weights can still overflow together, as two of 1e308 do.
	if (!std::isfinite(f_sum))
		Fail("the weights' sum is beyond the range of double");
	return weights;
}

} // namespace tarnwick
