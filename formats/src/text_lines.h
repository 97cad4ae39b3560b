// The lines of a text, one at a time and in place: from an input read in
// blocks, or from bytes the caller holds. A UTF-8 byte-order mark before the
// first line is dropped; a CR before a line's LF is no part of the line.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input_bytes.h"

namespace tarnwick
{

class CTextLines
{
public:
	// A line longer than this is no point list; it is refused rather than buffered whole.
	static constexpr size_t n_max_line_length = size_t(1) << 20;

	// Reads the input in blocks as lines are asked for.
	explicit CTextLines(std::unique_ptr<CInputBytes> p_input);
	// Splits text held by the caller, which outlives this; s_name names it in errors.
	CTextLines(const std::string &s_name, std::string_view s_text);
	~CTextLines();

	// The text is the rest of a file whose first n_line lines are read already:
	// lines count on from there, and no byte-order mark is looked for.
	void ContinueAfter(size_t n_line)
	{
		m_n_line = n_line;
		m_b_started = true;
	}

	// The next line, valid until the next call; false at the end of the text.
	bool b_Next(std::string_view &r_s_line);

	// The text not yet split into lines, once the first line has been given:
	// a caller that reads a whole line from its start passes it with PassLine.
	std::string_view s_Rest() const
	{
		return std::string_view(m_p_begin, size_t(m_p_end - m_p_begin));
	}
	// Counts the first n_size bytes of s_Rest(), its line end included, as the next line.
	void PassLine(size_t n_size)
	{
		m_p_begin += n_size;
		++m_n_line;
	}

	const std::string &s_Name() const { return m_s_name; }
	size_t n_Line() const { return m_n_line; } // of the last line given, from 1
	// Bytes of the input before the next line: what the lines so far took.
	size_t n_Consumed() const { return m_n_consumed_before + size_t(m_p_begin - m_p_origin); }
	// The size of a regular file (0 otherwise), to reserve memory from.
	size_t n_RegularSize() const { return m_n_regular_size; }

	// Throws PointFileError at n_column of the last line given.
	[[noreturn]] void Fail(size_t n_column, const std::string &s_problem) const;

private:
	bool b_Refill();

	std::string m_s_name;
	std::unique_ptr<CInputBytes> m_p_input;              // nullptr when splitting caller's text
	std::vector<char> m_buffer;                          // input blocks; unused for caller's text
	const char *m_p_begin = nullptr, *m_p_end = nullptr; // the text not yet split into lines
	const char *m_p_origin = nullptr;                    // the byte n_consumed_before of the input
	size_t m_n_consumed_before = 0;
	size_t m_n_regular_size = 0;
	bool m_b_at_eof = false;
	bool m_b_started = false; // the byte-order mark has been looked for
	size_t m_n_line = 0;
};

} // namespace tarnwick
