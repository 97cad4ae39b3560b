// The weight reader: lines split in place, one number each.
#include "tarnwick/weight_file.h"

#include <memory>

#include "tarnwick/point_file.h"
#include "text_fields.h"
#include "text_lines.h"

namespace
{

// A comma ends a field but is not skipped as a blank is, so "1.5,2" and even "1.5," are refused
// below as holding more than one number.
bool b_EndsField(char c)
{
	return b_IsBlank(c) || c == ',';
}

} // namespace

std::vector<double> t_ReadWeights(const std::string &s_path)
{
	CTextLines t_lines(std::make_unique<CInputBytes>(s_path));
	std::vector<double> weights;
	// Cleared by the first line that is neither blank nor a comment, whether that line is a header
	// or a weight.
	bool b_header_allowed = true;
	std::string_view s_line;
	while (t_lines.b_Next(s_line))
	{
		const size_t n = s_line.size();
		size_t n_begin = 0;
		while (n_begin < n && b_IsBlank(s_line[n_begin]))
			++n_begin;
		if (n_begin == n || s_line[n_begin] == '#')
			continue;
		size_t n_end = n_begin;
		while (n_end < n && !b_EndsField(s_line[n_end]))
			++n_end;
		// Reaches n only when nothing but blanks follows the field.
		size_t n_rest = n_end;
		while (n_rest < n && b_IsBlank(s_line[n_rest]))
			++n_rest;
		const std::string_view s_field = s_line.substr(n_begin, n_end - n_begin);
		double f_weight = 0;
		const NumberStatus t_status = t_ParseNumber(s_field, f_weight);
		// A header must be a single word: "my weights" fails as not a number.
		if (t_status == NumberStatus::NotANumber && b_header_allowed && n_rest == n)
		{
			b_header_allowed = false;
			continue;
		}
		b_header_allowed = false;
		const size_t n_column = n_begin + 1;
		switch (t_status)
		{
			case NumberStatus::Ok:
				break;
			case NumberStatus::NotANumber:
				t_lines.Fail(n_column, "expected a number, found " + s_Quoted(s_field));
			case NumberStatus::OutOfRange:
				t_lines.Fail(n_column, "number out of the range of double: " + s_Quoted(s_field));
			case NumberStatus::NotFinite:
				t_lines.Fail(n_column, "expected a finite number, found " + s_Quoted(s_field));
		}
		// For "0.5 2" n_rest is 4, so the error names column 5, counted from 1.
		if (n_rest != n)
			t_lines.Fail(n_rest + 1, "expected one number a line, found more");
		if (f_weight < 0)
			t_lines.Fail(n_column, "a weight must not be negative, found " + s_Quoted(s_field));
		weights.push_back(f_weight + 0.0); // -0 becomes 0
	}
	// Reached with nothing stored when the input held only blanks, comments or a header.
	if (weights.empty())
		throw PointFileError(t_lines.s_Name(), 0, 0, "no weights");
	return weights;
}
