// The point reader: lines split in place, the common line parsed in one sweep
// with fast_float, anything unusual by the careful path with std::from_chars;
// no copy of a line, no allocation per point.
#include "tarnwick/text_points.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <fast_float/fast_float.h>

#include "text_fields.h"
#include "text_lines.h"

namespace tarnwick
{

using namespace feldspar;

namespace
{

// The fields of one line, the first four kept (a fourth is only ever reported).
struct Fields
{
	static constexpr int n_kept_num = 4;
	std::string_view p_field[n_kept_num];
	size_t n_num = 0;
	size_t n_end_column = 0; // 1-based column just past the last field

	void Add(std::string_view s_field, size_t n_line_end_offset)
	{
		if (n_num < n_kept_num)
			p_field[n_num] = s_field;
		++n_num;
		n_end_column = n_line_end_offset + 1;
	}
};

// Calls add(field, the offset just past it) for each blank-separated field.
template <class CAdd>
void ForEachBlankField(std::string_view s_line, CAdd add)
{
	const size_t n = s_line.size();
	for (size_t i = 0;;)
	{
		while (i < n && b_IsBlank(s_line[i]))
			++i;
		if (i == n)
			return;
		const size_t n_begin = i;
		while (i < n && !b_IsBlank(s_line[i]))
			++i;
		add(s_line.substr(n_begin, i - n_begin), i);
	}
}

// The one character between fields, or '\0' for runs of blanks.
char c_Separator(PointFileStyle t_style)
{
	switch (t_style)
	{
		case PointFileStyle::Spaces:
			return '\0';
		case PointFileStyle::Commas:
			return ',';
		case PointFileStyle::Semicolons:
			return ';';
	}
	return '\0';
}

const char *p_s_SeparatorName(PointFileStyle t_style)
{
	return t_style == PointFileStyle::Semicolons ? "semicolon" : "comma";
}

// A semicolon outside quotes makes the semicolon style, else a comma the comma
// style: a quoted header name may hold either.
PointFileStyle t_StyleOf(std::string_view s_line, bool b_decimal_comma)
{
	bool b_quoted = false, b_comma = false;
	for (const char c : s_line)
	{
		if (c == '"')
			b_quoted = !b_quoted;
		else if (c == ';' && !b_quoted)
			return PointFileStyle::Semicolons;
		else if (c == ',' && !b_quoted)
			b_comma = true;
	}
	return (b_comma && !b_decimal_comma) ? PointFileStyle::Commas : PointFileStyle::Spaces;
}

Fields t_SplitFields(std::string_view s_line, PointFileStyle t_style)
{
	Fields t_fields;
	if (t_style == PointFileStyle::Spaces)
	{
		ForEachBlankField(s_line, [&](std::string_view s_field, size_t n_end)
		                  { t_fields.Add(s_field, n_end); });
		return t_fields;
	}
	const char c_separator = c_Separator(t_style);
	const size_t n = s_line.size();
	size_t i = 0;
	for (;;)
	{
		size_t n_stop = i;
		while (n_stop < n && s_line[n_stop] != c_separator)
			++n_stop;
		size_t n_begin = i, n_end = n_stop;
		while (n_begin < n_end && b_IsBlank(s_line[n_begin]))
			++n_begin;
		while (n_end > n_begin && b_IsBlank(s_line[n_end - 1]))
			--n_end;
		// An empty field keeps its place: the column where its number belongs.
		t_fields.Add(s_line.substr(n_begin, n_end - n_begin), n_end);
		if (n_stop == n)
			break;
		i = n_stop + 1;
	}
	return t_fields;
}

// A zero from fast_float is a zero only if its digits say so: it also stands
// for an underflow, which the careful path reports.
bool b_WrittenAsZero(const char *p_first, const char *p_last)
{
	for (; p_first != p_last && *p_first != 'e' && *p_first != 'E'; ++p_first)
	{
		if (*p_first >= '1' && *p_first <= '9')
			return false;
	}
	return true;
}

// The common line in one sweep: three numbers and their separators, each
// number parsed where it stands; the end of what was read, past the blanks
// after the last number. Anything unusual (a bad field, a '+', a subnormal)
// gives nullptr and goes to the careful path, which either skips the line or
// reports what is wrong with it; what this accepts, the careful path reads to
// the same bits.
const char *p_ParseFast(const char *p, const char *p_end, PointFileStyle t_style,
                        double (&p_value)[3], std::string_view (&p_s_field)[3])
{
	const char c_separator = c_Separator(t_style);
	for (int k = 0; k < 3; ++k)
	{
		while (p != p_end && b_IsBlank(*p))
			++p;
		if (k && c_separator)
		{
			if (p == p_end || *p != c_separator)
				return nullptr;
			++p;
			while (p != p_end && b_IsBlank(*p))
				++p;
		}
		const fast_float::from_chars_result t_result = fast_float::from_chars(p, p_end, p_value[k]);
		const double f_magnitude = std::fabs(p_value[k]);
		// One comparison refuses NaN, infinity and what float cannot hold.
		if (t_result.ec != std::errc() || !(f_magnitude < f_float_bound) ||
		    (f_magnitude < DBL_MIN && (f_magnitude != 0 || !b_WrittenAsZero(p, t_result.ptr))))
			return nullptr;
		p_s_field[k] = std::string_view(p, size_t(t_result.ptr - p));
		p = t_result.ptr;
		if (p != p_end && !b_IsBlank(*p) && !(c_separator && *p == c_separator))
			return (k == 2) ? p : nullptr; // the line's end is the caller's to judge
	}
	while (p != p_end && b_IsBlank(*p))
		++p;
	return p;
}

// A whole line of the fast form at the start of the unsplit text, its LF
// (or CRLF) included: the end of the line, or nullptr.
const char *p_ParseFastLine(std::string_view s_rest, PointFileStyle t_style, double (&p_value)[3],
                            std::string_view (&p_s_field)[3])
{
	const char *p_end = s_rest.data() + s_rest.size();
	const char *p = p_ParseFast(s_rest.data(), p_end, t_style, p_value, p_s_field);
	if (p && p != p_end && *p == '\r')
		++p;
	return (p && p != p_end && *p == '\n') ? p + 1 : nullptr;
}

// The 1-based column of a field that is a view into the line.
size_t n_ColumnOf(std::string_view s_line, std::string_view s_field)
{
	return size_t(s_field.data() - s_line.data()) + 1;
}

bool b_IsComment(std::string_view s_line)
{
	size_t n_first = 0;
	while (n_first < s_line.size() && b_IsBlank(s_line[n_first]))
		++n_first;
	return n_first == s_line.size() || s_line[n_first] == '#';
}

// A header: every field a word. One number among them makes it a bad point line.
bool b_IsHeader(const Fields &r_t_fields, bool b_decimal_comma)
{
	for (size_t i = 0; i < r_t_fields.n_num && i < Fields::n_kept_num; ++i)
	{
		double f_ignored;
		if (r_t_fields.p_field[i].empty() ||
		    t_ParseNumber(r_t_fields.p_field[i], f_ignored, b_decimal_comma) !=
		        NumberStatus::NotANumber)
			return false;
	}
	return true;
}

// The fields of a table line, blank-trimmed; in the comma and semicolon styles
// a quoted field is given without its quotes (a doubled quote inside is left doubled).
void SplitTable(std::string_view s_line, PointFileStyle t_style,
                std::vector<std::string_view> &r_fields, const CTextLines &r_lines)
{
	r_fields.clear();
	if (t_style == PointFileStyle::Spaces)
	{
		ForEachBlankField(s_line,
		                  [&](std::string_view s_field, size_t) { r_fields.push_back(s_field); });
		return;
	}
	const char c_separator = c_Separator(t_style);
	const size_t n = s_line.size();
	size_t i = 0;
	for (;;)
	{
		while (i < n && b_IsBlank(s_line[i]))
			++i;
		size_t n_begin = i, n_end;
		if (i < n && s_line[i] == '"')
		{
			n_begin = ++i;
			for (;; ++i)
			{
				if (i == n)
					r_lines.Fail(n_begin, "unterminated quoted field");
				if (s_line[i] == '"')
				{
					if (i + 1 < n && s_line[i + 1] == '"')
						++i;
					else
						break;
				}
			}
			n_end = i++;
			while (i < n && b_IsBlank(s_line[i]))
				++i;
			if (i < n && s_line[i] != c_separator)
				r_lines.Fail(i + 1, std::string("expected a ") + p_s_SeparatorName(t_style) +
				                        " after the quoted field");
		}
		else
		{
			while (i < n && s_line[i] != c_separator)
				++i;
			n_end = i;
			while (n_end > n_begin && b_IsBlank(s_line[n_end - 1]))
				--n_end;
		}
		r_fields.push_back(s_line.substr(n_begin, n_end - n_begin));
		if (i >= n)
			return;
		++i; // the separator
	}
}

// A header field as a name: a doubled quote inside quotes is one quote.
std::string s_Unquoted(std::string_view s_field)
{
	std::string s_name;
	for (size_t i = 0; i < s_field.size(); ++i)
	{
		s_name += s_field[i];
		if (s_field[i] == '"' && i + 1 < s_field.size() && s_field[i + 1] == '"')
			++i;
	}
	return s_name;
}

} // namespace

ColumnChoice t_ParseColumns(const std::string &s_columns)
{
	std::vector<std::string> parts;
	for (size_t n_begin = 0;;)
	{
		const size_t n_comma = s_columns.find(',', n_begin);
		parts.push_back(s_columns.substr(n_begin, n_comma - n_begin));
		if (n_comma == std::string::npos)
			break;
		n_begin = n_comma + 1;
	}
	const std::string s_usage = "three column names or numbers from 1 are expected, like x,y,z or "
	                            "2,3,4, not \"" +
	                            s_columns + "\"";
	if (parts.size() != 3)
		throw std::invalid_argument(s_usage);
	// One field is one coordinate: a moved point could not be written back otherwise.
	for (int k = 0; k < 3; ++k)
	{
		if (!parts[k].empty() && parts[k] == parts[(k + 1) % 3])
			throw std::invalid_argument("three different columns are expected, not \"" + s_columns +
			                            "\"");
	}
	ColumnChoice t_columns;
	int n_number_num = 0;
	for (int k = 0; k < 3; ++k)
	{
		const std::string &s_part = parts[k];
		if (s_part.empty())
			throw std::invalid_argument(s_usage);
		size_t n_number = 0;
		const std::from_chars_result t_result =
		    std::from_chars(s_part.data(), s_part.data() + s_part.size(), n_number);
		if (t_result.ptr == s_part.data() + s_part.size() && t_result.ec == std::errc())
		{
			if (n_number == 0)
				throw std::invalid_argument("columns count from 1: " + s_columns);
			t_columns.p_n_number[k] = n_number;
			++n_number_num;
		}
		else
			t_columns.p_s_name[k] = s_part;
	}
	if (n_number_num != 0 && n_number_num != 3)
		throw std::invalid_argument(s_usage);
	return t_columns;
}

CPointReader::CPointReader(const std::string &s_path)
    : m_p_lines(std::make_unique<CTextLines>(std::make_unique<CInputBytes>(s_path)))
{
}

CPointReader::CPointReader(const std::string &s_name, std::string_view s_text)
    : m_p_lines(std::make_unique<CTextLines>(s_name, s_text))
{
}

CPointReader::CPointReader(std::unique_ptr<CTextLines> p_lines) : m_p_lines(std::move(p_lines)) {}

CPointReader::~CPointReader() = default;

const std::string &CPointReader::s_Name() const
{
	return m_p_lines->s_Name();
}

size_t CPointReader::n_Line() const
{
	return m_p_lines->n_Line();
}

size_t CPointReader::n_Consumed() const
{
	return m_p_lines->n_Consumed();
}

size_t CPointReader::n_RegularSize() const
{
	return m_p_lines->n_RegularSize();
}

void CPointReader::SelectColumns(const ColumnChoice &r_t_columns)
{
	m_t_columns = r_t_columns;
	m_b_table = true;
	if (!r_t_columns.b_ByName())
	{
		for (int k = 0; k < 3; ++k)
			m_p_n_field_index[k] = r_t_columns.p_n_number[k] - 1;
	}
}

void CPointReader::SelectIdColumn(const std::string &s_name)
{
	m_s_id_name = s_name;
}

void CPointReader::SetStyle(PointFileStyle t_style)
{
	if (m_b_decimal_comma && t_style == PointFileStyle::Commas)
		throw std::invalid_argument(
		    "decimal commas cannot be read where commas separate the fields");
	m_t_style = t_style;
	m_b_style_given = true;
}

void CPointReader::ReadDecimalCommas()
{
	if (m_b_style_given && m_t_style == PointFileStyle::Commas)
		throw std::invalid_argument(
		    "decimal commas cannot be read where commas separate the fields");
	m_b_decimal_comma = true;
}

std::string CPointReader::s_Id() const
{
	return s_Unquoted(m_s_id);
}

void CPointReader::FindNamedColumns(std::string_view s_line)
{
	SplitTable(s_line, m_t_style, m_fields, *m_p_lines);
	for (int k = 0; k < 4; ++k)
	{
		if (k == 3 && m_s_id_name.empty())
			break;
		const std::string &s_name = (k == 3) ? m_s_id_name : m_t_columns.p_s_name[k];
		size_t n_found = m_fields.size();
		for (size_t i = 0; i < m_fields.size(); ++i)
		{
			if (s_Unquoted(m_fields[i]) != s_name)
				continue;
			if (n_found != m_fields.size())
				m_p_lines->Fail(n_ColumnOf(s_line, m_fields[i]),
				                "two columns named " + s_Quoted(s_name));
			n_found = i;
		}
		if (n_found == m_fields.size())
		{
			std::string s_names;
			for (size_t i = 0; i < m_fields.size() && s_names.size() < 200; ++i)
				s_names += (i ? ", " : "") + s_Quoted(m_fields[i]);
			m_p_lines->Fail(1, "no column named " + s_Quoted(s_name) + " in the header (" +
			                       s_names + ")");
		}
		(k == 3 ? m_n_id_index : m_p_n_field_index[k]) = n_found;
	}
}

void CPointReader::ReadTableLine(std::string_view s_line, double (&p_value)[3])
{
	SplitTable(s_line, m_t_style, m_fields, *m_p_lines);
	const size_t n_needed =
	    1 + std::max({m_p_n_field_index[0], m_p_n_field_index[1], m_p_n_field_index[2],
	                  m_s_id_name.empty() ? 0 : m_n_id_index});
	if (!m_s_id_name.empty() && m_n_id_index < m_fields.size())
		m_s_id = m_fields[m_n_id_index];
	for (int k = 0; k < 3; ++k)
	{
		if (m_p_n_field_index[k] >= m_fields.size())
			continue;
		const std::string_view s_field = m_fields[m_p_n_field_index[k]];
		const std::string s_problem = s_CoordinateProblem(s_field, p_value[k], m_b_decimal_comma);
		if (!s_problem.empty())
			m_p_lines->Fail(n_ColumnOf(s_line, s_field), s_problem);
		m_p_s_field[k] = s_field;
	}
	if (m_fields.size() < n_needed)
	{
		const size_t n_end =
		    m_fields.empty() ? 1 : n_ColumnOf(s_line, m_fields.back()) + m_fields.back().size();
		m_p_lines->Fail(n_end, "expected at least " + std::to_string(n_needed) + " fields, found " +
		                           std::to_string(m_fields.size()));
	}
}

bool CPointReader::b_Next(Vector3<double> &r_v_point)
{
	std::string_view s_line;
	double p_value[3];
	// The common line straight from the unsplit text, before it is split off;
	// decimal commas go the careful way alone.
	if (m_b_content_seen && !m_b_table && !m_b_decimal_comma)
	{
		const std::string_view s_rest = m_p_lines->s_Rest();
		if (const char *p_next = p_ParseFastLine(s_rest, m_t_style, p_value, m_p_s_field))
		{
			m_p_lines->PassLine(size_t(p_next - s_rest.data()));
			r_v_point = Vector3<double>(p_value[0], p_value[1], p_value[2]);
			++m_n_point_num;
			return true;
		}
	}
	while (m_p_lines->b_Next(s_line))
	{
		if (m_b_content_seen && !m_b_table && !m_b_decimal_comma &&
		    p_ParseFast(s_line.data(), s_line.data() + s_line.size(), m_t_style, p_value,
		                m_p_s_field) == s_line.data() + s_line.size())
		{
			r_v_point = Vector3<double>(p_value[0], p_value[1], p_value[2]);
			++m_n_point_num;
			return true;
		}
		if (b_IsComment(s_line))
			continue;

		if (!m_b_content_seen)
		{
			m_b_content_seen = true;
			if (!m_b_style_given)
				m_t_style = t_StyleOf(s_line, m_b_decimal_comma);
			if (m_b_table && m_t_columns.b_ByName())
			{
				FindNamedColumns(s_line);
				m_s_header = std::string(s_line);
				continue;
			}
			if (b_IsHeader(t_SplitFields(s_line, m_t_style), m_b_decimal_comma))
			{
				m_s_header = std::string(s_line);
				continue;
			}
		}
		if (m_b_table)
		{
			ReadTableLine(s_line, p_value);
			r_v_point = Vector3<double>(p_value[0], p_value[1], p_value[2]);
			++m_n_point_num;
			return true;
		}

		const Fields t_fields = t_SplitFields(s_line, m_t_style);
		const size_t n_parsed_num = std::min<size_t>(t_fields.n_num, 3);
		for (size_t i = 0; i < n_parsed_num; ++i)
		{
			const std::string_view s_field = t_fields.p_field[i];
			const std::string s_problem =
			    s_CoordinateProblem(s_field, p_value[i], m_b_decimal_comma);
			if (!s_problem.empty())
				m_p_lines->Fail(n_ColumnOf(s_line, s_field), s_problem);
			m_p_s_field[i] = s_field;
		}
		if (t_fields.n_num != 3)
		{
			const size_t n_column = (t_fields.n_num > 3) ? n_ColumnOf(s_line, t_fields.p_field[3])
			                                             : t_fields.n_end_column;
			m_p_lines->Fail(n_column,
			                "expected 3 numbers, found " + std::to_string(t_fields.n_num));
		}
		r_v_point = Vector3<double>(p_value[0], p_value[1], p_value[2]);
		++m_n_point_num;
		return true;
	}
	return false;
}

size_t n_PointEstimate(size_t n_size, size_t n_consumed, size_t n_point_num)
{
	if (!n_point_num || !n_consumed || n_consumed >= n_size)
		return n_point_num;
	const size_t n_rest = n_size - n_consumed;
	// 1/16 more than the density so far, against lines that grow a little.
	const double f_more = double(n_rest) * double(n_point_num) / double(n_consumed) * (17.0 / 16);
	return n_point_num + size_t(std::min(f_more, double(n_rest / 6 + 1)));
}

namespace
{

template <class T>
std::vector<Vector3<T>> t_ReadAll(const std::string &s_path)
{
	CPointReader t_reader(s_path);
	std::vector<Vector3<T>> points;
	Vector3<double> v_point;
	// Reserved once, after the first block, from the density of its points.
	constexpr size_t n_estimate_at = 4096;
	while (t_reader.b_Next(v_point))
	{
		if (points.size() == n_estimate_at)
			points.reserve(
			    n_PointEstimate(t_reader.n_RegularSize(), t_reader.n_Consumed(), points.size()));
		points.push_back(Vector3<T>(T(v_point.x), T(v_point.y), T(v_point.z)));
	}
	if (points.empty())
		throw PointFileError(t_reader.s_Name(), 0, 0, "no points");
	return points;
}

} // namespace

PointList t_ReadPointList(const std::string &s_path)
{
	return t_ReadAll<float>(s_path);
}

std::vector<Vector3<double>> t_ReadPoints(const std::string &s_path)
{
	return t_ReadAll<double>(s_path);
}

void CheckPairCount(const std::string &s_name_A, size_t n_point_num_A, const std::string &s_name_B,
                    size_t n_point_num_B)
{
	if (n_point_num_A != n_point_num_B)
		throw PointFileError(s_name_B, 0, 0,
		                     std::to_string(n_point_num_B) + " points, but " + s_name_A + " has " +
		                         std::to_string(n_point_num_A));
}

} // namespace tarnwick
