// Lines split in place: blocks of the input, the unsplit rest moved to the
// front before the next block; no copy of a line.
#include "text_lines.h"

#include <cstring>

#include "tarnwick/point_file_error.h"

namespace tarnwick
{

namespace
{

// Room kept free behind the longest unsplit rest, so that a refill can still ask for at least this
// much.
constexpr size_t n_block_size = size_t(1) << 20;

} // namespace

CTextLines::CTextLines(std::unique_ptr<CInputBytes> p_input)
    : m_s_name(p_input->s_Name()), m_p_input(std::move(p_input))
{
	m_n_regular_size = m_p_input->n_RegularSize();
	m_buffer.resize(n_max_line_length + n_block_size);
	m_p_begin = m_p_end = m_p_origin = m_buffer.data();
}

// With m_b_at_eof set from the start, b_Refill returns before it touches m_p_input or m_buffer,
// which stay empty here.
CTextLines::CTextLines(const std::string &s_name, std::string_view s_text)
    : m_s_name(s_name), m_p_begin(s_text.data()), m_p_end(s_text.data() + s_text.size()),
      m_p_origin(s_text.data()), m_n_regular_size(s_text.size()), m_b_at_eof(true)
{
}

CTextLines::~CTextLines() = default;

void CTextLines::Fail(size_t n_column, const std::string &s_problem) const
{
	throw PointFileError(m_s_name, m_n_line, n_column, s_problem);
}

bool CTextLines::b_Refill()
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
	// Must come before m_p_origin is reset below, or n_Consumed() would lose the bytes already
	// split off.
	m_n_consumed_before += size_t(m_p_begin - m_p_origin);
	std::memmove(p_buffer, m_p_begin, n_rest);
	const size_t n_read = m_p_input->n_Read(p_buffer + n_rest, m_buffer.size() - n_rest);
	// A short read counts as the end of the input, so n_Read has to fill the request whenever more
	// bytes follow.
	m_b_at_eof = n_read < m_buffer.size() - n_rest;
	m_p_begin = m_p_origin = p_buffer;
	m_p_end = p_buffer + n_rest + n_read;
	return n_read != 0;
}

bool CTextLines::b_Next(std::string_view &r_s_line)
{
	for (;;)
	{
		const size_t n_rest = size_t(m_p_end - m_p_begin);
		// The mark can be judged only with three bytes at hand or at the end of the input; until
		// then no line is split.
		if (!m_b_started && (n_rest >= 3 || m_b_at_eof))
		{
			m_b_started = true;
			if (n_rest >= 3 && !std::memcmp(m_p_begin, "\xef\xbb\xbf", 3))
				m_p_begin += 3;
			continue;
		}
		const char *p_newline =
		    (m_b_started && n_rest)
		        ? static_cast<const char *>(std::memchr(m_p_begin, '\n', n_rest))
		        : nullptr;
		if (p_newline || (m_b_at_eof && n_rest))
		{
			const char *p_line_end = p_newline ? p_newline : m_p_end;
			r_s_line = std::string_view(m_p_begin, size_t(p_line_end - m_p_begin));
			m_p_begin = p_newline ? p_newline + 1 : m_p_end;
			++m_n_line;
			if (!r_s_line.empty() && r_s_line.back() == '\r')
				r_s_line.remove_suffix(1);
			return true;
		}
		// A refill that reads nothing may leave a last line without LF: m_b_at_eof is now set, so
		// the next pass returns it.
		if (!b_Refill() && m_p_begin == m_p_end)
			return false;
	}
}

} // namespace tarnwick
