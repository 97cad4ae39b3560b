// The .npy header's dict, parsed by a small scanner of the few Python
// literals it holds, and the reader of the array's values.
#include "npy_file.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "binary_values.h"
#include "byte_cursor.h"
#include "formats.h"
#include "text_fields.h"

namespace tarnwick
{

using namespace feldspar;

namespace
{

// The literals of the header: strings, True and False, tuples of integers.
class CDictScanner
{
public:
	// The name and the text are borrowed, not copied: both must outlive the scanner, and the
	// buffer behind the text must not be resized while it runs.
	CDictScanner(const std::string &s_name, std::string_view s_text, size_t n_offset)
	    : m_s_name(s_name), m_s_text(s_text), m_n_offset(n_offset)
	{
	}

	[[noreturn]] void Fail(const std::string &s_problem) const
	{
		// m_n_at counts from the start of the dict, so the offset is added to name a byte of the
		// file: 25 characters into a dict that starts at byte 10 is reported as byte 35.
		FailAtByte(m_s_name, m_n_offset + m_n_at, s_problem);
	}
	size_t n_At() const { return m_n_at; }
	void SkipBlanks()
	{
		while (m_n_at < m_s_text.size() &&
		       (b_IsBlank(m_s_text[m_n_at]) || m_s_text[m_n_at] == '\n'))
			++m_n_at;
	}
	// A miss still passes over the blanks but leaves the next character in place, so the caller
	// can go on to try something else there.
	bool b_Take(char c)
	{
		SkipBlanks();
		if (m_n_at < m_s_text.size() && m_s_text[m_n_at] == c)
		{
			++m_n_at;
			return true;
		}
		return false;
	}
	void Expect(char c, const char *p_s_what)
	{
		if (!b_Take(c))
			Fail(std::string("the header's dict: expected ") + p_s_what);
	}
	std::string s_String()
	{
		SkipBlanks();
		// At the end of the text the 0 stands in for a character; it is no quote, so the test
		// below fails there too.
		const char c_quote = (m_n_at < m_s_text.size()) ? m_s_text[m_n_at] : 0;
		if (c_quote != '\'' && c_quote != '"')
			Fail("the header's dict: expected a quoted string");
		// The string runs to the next quote of the kind that opened it; a backslash counts as a
		// plain character.
		const size_t n_end = m_s_text.find(c_quote, m_n_at + 1);
		if (n_end == std::string_view::npos)
			Fail("the header's dict: an unterminated string");
		const std::string s_value(m_s_text.substr(m_n_at + 1, n_end - m_n_at - 1));
		m_n_at = n_end + 1;
		return s_value;
	}
	bool b_Bool()
	{
		SkipBlanks();
		for (const bool b_value : {true, false})
		{
			const std::string_view s_word = b_value ? "True" : "False";
			// SkipBlanks stops at the text's end at the latest, so substr yields a short or empty
			// piece there rather than throwing.
			if (m_s_text.substr(m_n_at, s_word.size()) == s_word)
			{
				m_n_at += s_word.size();
				return b_value;
			}
		}
		Fail("the header's dict: expected True or False");
	}
	// Takes "(8, 3)", "(8,)" and "()": after each comma the loop first tries for the closing
	// parenthesis, which is what lets a trailing comma through.
	std::vector<uint64_t> t_Tuple()
	{
		Expect('(', "a tuple");
		std::vector<uint64_t> values;
		while (!b_Take(')'))
		{
			SkipBlanks();
			uint64_t n_value = 0;
			const char *p_first = m_s_text.data() + m_n_at;
			// For an unsigned type from_chars accepts no sign, so "-1" stops at its first
			// character. A number beyond 64 bits does move ptr but sets ec, so the error code has
			// to be checked as well.
			const std::from_chars_result t_result =
			    std::from_chars(p_first, m_s_text.data() + m_s_text.size(), n_value);
			if (t_result.ptr == p_first || t_result.ec != std::errc())
				Fail("the header's dict: expected a dimension");
			m_n_at += size_t(t_result.ptr - p_first);
			values.push_back(n_value);
			if (!b_Take(','))
			{
				Expect(')', "',' or ')' in the shape");
				break;
			}
		}
		return values;
	}

private:
	const std::string &m_s_name;
	std::string_view m_s_text;
	size_t m_n_offset; // of the text in the file
	size_t m_n_at = 0;
};

// A single dimension gets Python's trailing comma, "(8,)"; without it the message would show a
// number in parentheses.
std::string s_ShapeText(const std::vector<uint64_t> &shape)
{
	std::string s_text = "(";
	for (size_t i = 0; i < shape.size(); ++i)
		s_text += (i ? ", " : "") + std::to_string(shape[i]);
	return s_text + (shape.size() == 1 ? ",)" : ")");
}

} // namespace

NpyHeader t_ReadNpyHeader(CInputBytes &r_bytes, std::string &r_s_prefix)
{
	const std::string &s_name = r_bytes.s_Name();
	char p_start[12];
	// Ten bytes are the magic (6), the version (2) and the length's first two bytes, which every
	// accepted version has.
	const size_t n_start = r_bytes.n_Read(p_start, 10);
	if (n_start < 10 || std::string_view(p_start, 6) != "\x93NUMPY")
		FailAtByte(s_name, 0, "not a NumPy .npy file (no \\x93NUMPY magic)");
	const int n_major = static_cast<unsigned char>(p_start[6]);
	const int n_minor = static_cast<unsigned char>(p_start[7]);
	if (n_major < 1 || n_major > 3 || n_minor != 0)
		FailAtByte(s_name, 6,
		           "NumPy format version " + std::to_string(n_major) + "." +
		               std::to_string(n_minor) + " is not read (1.0, 2.0 and 3.0 are)");
	// The length is little-endian whatever the host, so it is put together byte by byte: 0x76 0x00
	// is 118, and the data then start at 10 + 118 = 128. Versions 2 and 3 add two higher bytes
	// below.
	size_t n_header_size = uint8_t(p_start[8]) | size_t(uint8_t(p_start[9])) << 8;
	size_t n_length_size = 2;
	if (n_major > 1)
	{
		if (r_bytes.n_Read(p_start + 10, 2) < 2)
			FailAtByte(s_name, 10, "the file ends inside the header");
		n_header_size |= size_t(uint8_t(p_start[10])) << 16 | size_t(uint8_t(p_start[11])) << 24;
		n_length_size = 4;
	}
	const size_t n_text_offset = 8 + n_length_size;
	// NumPy writes a few hundred bytes; more than a megabyte is no header.
	if (n_header_size > (size_t(1) << 20))
		FailAtByte(s_name, 8, "a header of " + std::to_string(n_header_size) + " bytes");
	// The bytes already taken off the input go in first, since a pipe cannot be read again; the
	// header's text is then read in behind them.
	r_s_prefix.assign(p_start, n_text_offset);
	r_s_prefix.resize(n_text_offset + n_header_size);
	if (r_bytes.n_Read(&r_s_prefix[n_text_offset], n_header_size) < n_header_size)
		FailAtByte(s_name, r_bytes.n_Offset(), "the file ends inside the header");

	CDictScanner t_scan(s_name, std::string_view(r_s_prefix).substr(n_text_offset), n_text_offset);
	std::string s_descr;
	std::vector<uint64_t> shape;
	bool b_fortran = false, b_descr = false, b_order = false, b_shape = false;
	t_scan.Expect('{', "'{'");
	// Keys may come in any order, and a repeated one replaces the earlier value. A comma before
	// the closing brace is accepted, as NumPy writes one. Scanning stops at the brace, so the
	// padding after it is not looked at.
	while (!t_scan.b_Take('}'))
	{
		const size_t n_key_at = t_scan.n_At();
		const std::string s_key = t_scan.s_String();
		t_scan.Expect(':', "':'");
		if (s_key == "descr")
		{
			t_scan.SkipBlanks();
			const size_t n_value_at = t_scan.n_At();
			if (t_scan.b_Take('['))
				FailAtByte(s_name, n_text_offset + n_value_at,
				           "a structured dtype is not read; float32 or float64 ('<f4', '<f8')");
			s_descr = t_scan.s_String();
			b_descr = true;
		}
		else if (s_key == "fortran_order")
		{
			b_fortran = t_scan.b_Bool();
			b_order = true;
		}
		else if (s_key == "shape")
		{
			shape = t_scan.t_Tuple();
			b_shape = true;
		}
		else
			FailAtByte(s_name, n_text_offset + n_key_at,
			           "unknown key '" + s_key + "' in the header");
		if (!t_scan.b_Take(','))
		{
			t_scan.Expect('}', "',' or '}'");
			break;
		}
	}
	if (!b_descr || !b_order || !b_shape)
		FailAtByte(s_name, n_text_offset,
		           "the header lacks one of 'descr', 'fortran_order' and 'shape'");

	NpyHeader t_header;
	const bool b_big = s_descr.size() == 3 && s_descr[0] == '>';
	if (s_descr.size() != 3 || (s_descr[0] != '<' && s_descr[0] != '>' && s_descr[0] != '=') ||
	    s_descr[1] != 'f' || (s_descr[2] != '4' && s_descr[2] != '8'))
		FailAtByte(s_name, n_text_offset,
		           "dtype '" + s_descr +
		               "' is not read; float32 or float64 of either byte order ('<f4', '>f4', "
		               "'<f8', '>f8')");
	t_header.b_float64 = s_descr[2] == '8';
	// '=' means the host's own order. Otherwise the bytes are swapped when file and host differ:
	// on a little-endian host '>' gives true == true, a swap, and '<' gives false == true, none.
	t_header.b_swap = (s_descr[0] != '=') && (b_big == b_host_little_endian);
	if (b_fortran)
		FailAtByte(s_name, n_text_offset,
		           "the array is in Fortran order; save it in C order "
		           "(numpy.ascontiguousarray)");
	// The count of dimensions is tested first, so back() is not reached for an empty shape.
	if ((shape.size() != 2 && shape.size() != 3) || shape.back() != 3)
		FailAtByte(s_name, n_text_offset,
		           "shape " + s_ShapeText(shape) + " is not read; (n, 3) or (frames, n, 3)");
	t_header.b_frames = shape.size() == 3;
	t_header.n_frame_num = t_header.b_frames ? size_t(shape[0]) : 1;
	// The last but one dimension is n in both shapes: 50 in (50, 3) and in (10, 50, 3).
	t_header.n_point_num = size_t(shape[shape.size() - 2]);
	// The array's bytes must fit in memory's addresses, and so must its doubles.
	if (t_header.n_point_num &&
	    t_header.n_frame_num > (uint64_t(1) << 60) / 24 / t_header.n_point_num)
		FailAtByte(s_name, n_text_offset, "shape " + s_ShapeText(shape) + " is too large");
	t_header.n_data_offset = r_s_prefix.size();
	return t_header;
}

void ReadNPY(CInputBytes &r_bytes, PointInput &r_input)
{
	std::string s_prefix;
	const NpyHeader t_header = t_ReadNpyHeader(r_bytes, s_prefix);
	const size_t n_value_size = t_header.n_ValueSize();
	// These products cannot overflow: t_ReadNpyHeader has limited frames times points times 24
	// bytes to 2^60. Either count may be zero, which leaves no data to read.
	const uint64_t n_value_num = uint64_t(t_header.n_frame_num) * t_header.n_point_num * 3;
	const uint64_t n_data_size = n_value_num * n_value_size;
	// A regular file says at once whether the data are all there, before any memory is taken.
	if (r_bytes.b_Regular())
	{
		// The min keeps the unsigned difference at zero should the size be less than the data's
		// offset.
		const uint64_t n_have = r_bytes.n_RegularSize() -
		                        std::min<uint64_t>(r_bytes.n_RegularSize(), t_header.n_data_offset);
		if (n_have < n_data_size)
			FailAtByte(r_input.s_name, r_bytes.n_RegularSize(),
			           "the file ends after " + std::to_string(n_have) + " of the " +
			               std::to_string(n_data_size) + " bytes of data the shape declares");
		if (n_have > n_data_size)
			FailAtByte(r_input.s_name, t_header.n_data_offset + n_data_size,
			           std::to_string(n_have - n_data_size) + " bytes after the data");
	}
	// Without a regular file's size the shape is only a claim, so at most 2^20 points are reserved
	// ahead and the vector grows as data arrive.
	r_input.points.reserve(size_t(
	    r_bytes.b_Regular() ? n_value_num / 3 : std::min<uint64_t>(n_value_num / 3, 1 << 20)));
	CByteCursor t_cursor(r_bytes);
	const size_t n_point_size = 3 * n_value_size;
	uint64_t n_done = 0;
	const uint64_t n_point_total = n_value_num / 3;
	while (n_done < n_point_total)
	{
		if (!t_cursor.b_Need(n_point_size))
			FailAtByte(r_input.s_name, t_cursor.n_Offset() + t_cursor.n_Available(),
			           "the file ends after " +
			               std::to_string(n_done * n_point_size + t_cursor.n_Available()) +
			               " of the " + std::to_string(n_data_size) +
			               " bytes of data the shape declares");
		// Only whole points are taken: with 100 bytes at hand and 24 to a point, 4 are converted
		// and 4 bytes stay for the next round.
		const uint64_t n_here =
		    std::min<uint64_t>(n_point_total - n_done, t_cursor.n_Available() / n_point_size);
		const char *p = t_cursor.p_Here();
		constexpr size_t p_n_offset_4[3] = {0, 4, 8}, p_n_offset_8[3] = {0, 8, 16};
		if (!b_AppendXYZ(t_header.b_float64, t_header.b_swap, p, size_t(n_here), n_point_size,
		                 t_header.b_float64 ? p_n_offset_8 : p_n_offset_4, r_input.points))
		{
			// Which value float cannot hold, for the message.
			const Vector3<double> *p_point = r_input.points.data() + r_input.points.size() - n_here;
			// The loop has no bound of its own and ends by FailAtByte's throw. It relies on
			// b_AppendXYZ having appended the n_here points even when it returns false, and on
			// s_BadCoordinate finding fault with at least one of them.
			for (uint64_t i = 0;; ++i)
			{
				const double p_value[3] = {p_point[i].x, p_point[i].y, p_point[i].z};
				int n_axis;
				const std::string s_problem = s_BadCoordinate(p_value, n_axis);
				if (s_problem.empty())
					continue;
				const uint64_t n_point = n_done + i;
				// Points are counted through the whole array: with 100 to a frame, number 250 is
				// point 50 of frame 2, both from zero.
				std::string s_where = "point " + std::to_string(n_point % t_header.n_point_num);
				if (t_header.b_frames)
					s_where =
					    "frame " + std::to_string(n_point / t_header.n_point_num) + ", " + s_where;
				// The cursor still stands at the batch's first point, as Skip comes after: for i =
				// 2 and y in float64 the value lies (2 * 3 + 1) * 8 = 56 bytes further on.
				FailAtByte(r_input.s_name, t_cursor.n_Offset() + (i * 3 + n_axis) * n_value_size,
				           s_where + ": " + s_problem);
			}
		}
		t_cursor.Skip(size_t(n_here * n_point_size));
		n_done += n_here;
	}
	if (t_cursor.b_Need(1))
	{
		// Counted as a regular file's are, to the end of the stream.
		const uint64_t n_at = t_cursor.n_Offset();
		uint64_t n_after = 0;
		do
		{
			n_after += t_cursor.n_Available();
			t_cursor.Skip(t_cursor.n_Available());
		} while (t_cursor.b_Need(1));
		FailAtByte(r_input.s_name, n_at, std::to_string(n_after) + " bytes after the data");
	}
	// The counts are set last, once the data have proved to be exactly as long as the shape
	// declares.
	r_input.n_point_num = t_header.n_point_num;
	r_input.n_frame_num = t_header.n_frame_num;
}

} // namespace tarnwick
