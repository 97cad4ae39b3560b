// The point reader: blocks of the file, lines split in place, fields parsed
// with std::from_chars; no copy of a line, no allocation per point.
#include "tarnwick/point_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace
{

// A line longer than this is no point list; it is refused rather than buffered whole.
constexpr size_t n_max_line_length = size_t(1) << 20;
constexpr size_t n_block_size = size_t(1) << 20;

std::string s_Place(const std::string &s_name, size_t n_line, size_t n_column)
{
	std::string s_place = s_name;
	if (n_line)
		s_place += ':' + std::to_string(n_line) + ':' + std::to_string(n_column);
	return s_place;
}

bool b_IsBlank(char c)
{
	return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The field as the error line quotes it: printable, at most 32 bytes.
std::string s_Quoted(std::string_view s_field)
{
	std::string s_quoted = "\"";
	for (size_t i = 0; i < s_field.size() && i < 32; ++i)
	{
		const unsigned char c = static_cast<unsigned char>(s_field[i]);
		if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
			s_quoted += char(c);
		else
		{
			char p_s_escape[8];
			std::snprintf(p_s_escape, sizeof(p_s_escape), "\\x%02x", c);
			s_quoted += p_s_escape;
		}
	}
	if (s_field.size() > 32)
		s_quoted += "...";
	return s_quoted + '"';
}

enum class NumberStatus
{
	Ok,
	NotANumber,
	OutOfRange, // beyond double, or so small that it underflows
	NotFinite
};

// The whole field must be the number; a leading '+' is accepted before a digit or a point.
NumberStatus t_ParseNumber(std::string_view s_field, double &r_f_value)
{
	const char *p_first = s_field.data(), *p_last = s_field.data() + s_field.size();
	if (p_first != p_last && *p_first == '+' && p_last - p_first > 1 &&
	    (std::isdigit(static_cast<unsigned char>(p_first[1])) || p_first[1] == '.'))
		++p_first;
	const std::from_chars_result t_result = std::from_chars(p_first, p_last, r_f_value);
	if (t_result.ptr != p_last || p_first == p_last)
		return NumberStatus::NotANumber;
	if (t_result.ec == std::errc::result_out_of_range)
		return NumberStatus::OutOfRange;
	if (t_result.ec != std::errc())
		return NumberStatus::NotANumber;
	if (!std::isfinite(r_f_value))
		return NumberStatus::NotFinite;
	return NumberStatus::Ok;
}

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

Fields t_SplitFields(std::string_view s_line, PointFileStyle t_style)
{
	Fields t_fields;
	const size_t n = s_line.size();
	size_t i = 0;
	if (t_style == PointFileStyle::Spaces)
	{
		for (;;)
		{
			while (i < n && b_IsBlank(s_line[i]))
				++i;
			if (i == n)
				break;
			const size_t n_begin = i;
			while (i < n && !b_IsBlank(s_line[i]))
				++i;
			t_fields.Add(s_line.substr(n_begin, i - n_begin), i);
		}
		return t_fields;
	}
	for (;;)
	{
		size_t n_stop = i;
		while (n_stop < n && s_line[n_stop] != ',')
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

// The common line in one sweep: three numbers and their separators, each
// number parsed where it stands. Anything unusual (a blank or comment line, a
// bad field, a '+') returns false and goes to the careful path, which either
// skips the line or reports what is wrong with it.
bool b_ParseFast(std::string_view s_line, PointFileStyle t_style, double (&p_value)[3])
{
	const char *p = s_line.data(), *p_end = p + s_line.size();
	for (int k = 0; k < 3; ++k)
	{
		while (p != p_end && b_IsBlank(*p))
			++p;
		if (k && t_style == PointFileStyle::Commas)
		{
			if (p == p_end || *p != ',')
				return false;
			++p;
			while (p != p_end && b_IsBlank(*p))
				++p;
		}
		const std::from_chars_result t_result = std::from_chars(p, p_end, p_value[k]);
		// One comparison refuses NaN, infinity and what float cannot hold.
		if (t_result.ec != std::errc() || !(std::fabs(p_value[k]) <= double(FLT_MAX)))
			return false;
		p = t_result.ptr;
		if (p != p_end && !b_IsBlank(*p) && !(t_style == PointFileStyle::Commas && *p == ','))
			return false;
	}
	while (p != p_end && b_IsBlank(*p))
		++p;
	return p == p_end;
}

// The 1-based column of a field that is a view into the line.
size_t n_ColumnOf(std::string_view s_line, std::string_view s_field)
{
	return size_t(s_field.data() - s_line.data()) + 1;
}

} // namespace

PointFileError::PointFileError(const std::string &s_name, size_t n_line, size_t n_column,
                               const std::string &s_problem)
    : std::runtime_error(s_Place(s_name, n_line, n_column) + ": " + s_problem), s_name(s_name),
      n_line(n_line), n_column(n_column), s_problem(s_problem)
{
}

CPointReader::CPointReader(const std::string &s_path) : m_s_name(s_path)
{
	m_p_file = std::fopen(s_path.c_str(), "rb");
	if (!m_p_file)
		throw PointFileError(s_path, 0, 0, std::string("cannot open: ") + std::strerror(errno));
	m_buffer.resize(n_max_line_length + n_block_size);
	m_p_begin = m_p_end = m_buffer.data();
}

CPointReader::CPointReader(const std::string &s_name, std::string_view s_text)
    : m_s_name(s_name), m_p_begin(s_text.data()), m_p_end(s_text.data() + s_text.size()),
      m_b_at_eof(true)
{
}

CPointReader::~CPointReader()
{
	if (m_p_file)
		std::fclose(m_p_file);
}

void CPointReader::Fail(size_t n_column, const std::string &s_problem) const
{
	throw PointFileError(m_s_name, m_n_line, n_column, s_problem);
}

// Moves the unsplit rest to the front of the buffer and reads behind it.
bool CPointReader::b_Refill()
{
	if (m_b_at_eof)
		return false;
	const size_t n_rest = size_t(m_p_end - m_p_begin);
	char *p_buffer = m_buffer.data();
	if (n_rest >= n_max_line_length)
	{
		++m_n_line; // the line being read
		Fail(1, "line longer than " + std::to_string(n_max_line_length) + " bytes");
	}
	std::memmove(p_buffer, m_p_begin, n_rest);
	const size_t n_read = std::fread(p_buffer + n_rest, 1, m_buffer.size() - n_rest, m_p_file);
	if (n_read == 0)
	{
		if (std::ferror(m_p_file))
			throw PointFileError(m_s_name, 0, 0,
			                     std::string("cannot read: ") + std::strerror(errno));
		m_b_at_eof = true;
	}
	m_p_begin = p_buffer;
	m_p_end = p_buffer + n_rest + n_read;
	return n_read != 0;
}

bool CPointReader::b_NextLine(std::string_view &r_s_line)
{
	for (;;)
	{
		const char *p_newline = (m_p_begin != m_p_end)
		                            ? static_cast<const char *>(
		                                  std::memchr(m_p_begin, '\n', size_t(m_p_end - m_p_begin)))
		                            : nullptr;
		if (p_newline || (m_b_at_eof && m_p_begin != m_p_end))
		{
			const char *p_line_end = p_newline ? p_newline : m_p_end;
			r_s_line = std::string_view(m_p_begin, size_t(p_line_end - m_p_begin));
			m_p_begin = p_newline ? p_newline + 1 : m_p_end;
			++m_n_line;
			if (!r_s_line.empty() && r_s_line.back() == '\r')
				r_s_line.remove_suffix(1);
			return true;
		}
		if (!b_Refill() && m_p_begin == m_p_end)
			return false;
	}
}

bool CPointReader::b_Next(Vector3<double> &r_v_point)
{
	std::string_view s_line;
	while (b_NextLine(s_line))
	{
		double p_value[3];
		if (m_b_content_seen && b_ParseFast(s_line, m_t_style, p_value))
		{
			r_v_point = Vector3<double>(p_value[0], p_value[1], p_value[2]);
			++m_n_point_num;
			return true;
		}
		size_t n_first = 0;
		while (n_first < s_line.size() && b_IsBlank(s_line[n_first]))
			++n_first;
		if (n_first == s_line.size() || s_line[n_first] == '#')
			continue;

		if (!m_b_content_seen)
			m_t_style = (s_line.find(',') != std::string_view::npos) ? PointFileStyle::Commas
			                                                         : PointFileStyle::Spaces;
		const Fields t_fields = t_SplitFields(s_line, m_t_style);
		const size_t n_parsed_num = std::min<size_t>(t_fields.n_num, 3);

		if (!m_b_content_seen)
		{
			m_b_content_seen = true;
			// A header: every field a word. One number among them makes it a bad point line.
			bool b_header = true;
			for (size_t i = 0; i < t_fields.n_num && i < Fields::n_kept_num && b_header; ++i)
			{
				double f_ignored;
				b_header =
				    !t_fields.p_field[i].empty() &&
				    t_ParseNumber(t_fields.p_field[i], f_ignored) == NumberStatus::NotANumber;
			}
			if (b_header)
			{
				m_s_header = std::string(s_line);
				continue;
			}
		}

		for (size_t i = 0; i < n_parsed_num; ++i)
		{
			const std::string_view s_field = t_fields.p_field[i];
			const size_t n_column = n_ColumnOf(s_line, s_field);
			if (s_field.empty())
				Fail(n_column, "expected a number, found an empty field");
			switch (t_ParseNumber(s_field, p_value[i]))
			{
				case NumberStatus::Ok:
					break;
				case NumberStatus::NotANumber:
					Fail(n_column, "expected a number, found " + s_Quoted(s_field));
				case NumberStatus::OutOfRange:
					Fail(n_column, "number out of the range of double: " + s_Quoted(s_field));
				case NumberStatus::NotFinite:
					Fail(n_column, "expected a finite number, found " + s_Quoted(s_field));
			}
			if (std::fabs(p_value[i]) > double(FLT_MAX))
				Fail(n_column, "number out of the range of float: " + s_Quoted(s_field));
		}
		if (t_fields.n_num != 3)
		{
			const size_t n_column = (t_fields.n_num > 3) ? n_ColumnOf(s_line, t_fields.p_field[3])
			                                             : t_fields.n_end_column;
			Fail(n_column, "expected 3 numbers, found " + std::to_string(t_fields.n_num));
		}
		r_v_point = Vector3<double>(p_value[0], p_value[1], p_value[2]);
		++m_n_point_num;
		return true;
	}
	return false;
}

size_t n_LineBound(const std::string &s_path)
{
	std::FILE *p_file = std::fopen(s_path.c_str(), "rb");
	if (!p_file)
		return 0;
	std::vector<char> buffer(n_block_size);
	size_t n_line_num = 1, n_read;
	while ((n_read = std::fread(buffer.data(), 1, buffer.size(), p_file)) != 0)
		n_line_num += size_t(std::count(buffer.data(), buffer.data() + n_read, '\n'));
	std::fclose(p_file);
	return n_line_num;
}

namespace
{

template <class T>
std::vector<Vector3<T>> t_ReadAll(const std::string &s_path)
{
	CPointReader t_reader(s_path);
	std::vector<Vector3<T>> points;
	points.reserve(n_LineBound(s_path));
	Vector3<double> v_point;
	while (t_reader.b_Next(v_point))
		points.push_back(Vector3<T>(T(v_point.x), T(v_point.y), T(v_point.z)));
	if (points.empty())
		throw PointFileError(s_path, 0, 0, "no points");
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
