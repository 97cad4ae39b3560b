// Reading lists of 3-D points from text: one point a line, three numbers
// separated by white space or by commas. Streams the text in blocks and splits
// lines in place; knows nothing of what the points are for.
#pragma once

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/point_list.h"
#include "feldspar/vector.h"

// Bad input, placed as compilers place it: "A.txt:17:9: expected a number, found "1,5e"".
// n_line and n_column count from 1 (columns in bytes); both 0 when the error
// concerns the whole file (it cannot be opened or read, or holds no points).
struct PointFileError : std::runtime_error
{
	PointFileError(const std::string &s_name, size_t n_line, size_t n_column,
	               const std::string &s_problem);

	std::string s_name;
	size_t n_line, n_column;
	std::string s_problem; // the message without its place
};

// How the file separates its numbers, taken from its first line that is not
// blank or a comment; a file written back in the same style reads the same.
enum class PointFileStyle
{
	Spaces, // spaces or tabs, any number of them
	Commas  // one comma between fields, white space around them ignored
};

// The grammar, line by line: a line that is blank or whose first non-blank
// character is '#' is skipped; the first other line may be a header whose
// fields are all words (not numbers), once; every other line holds exactly
// three finite numbers within the range of float, in the forms std::from_chars
// reads (locale-independent), with an optional leading '+'. CR before the line
// end is ignored. Every violation throws PointFileError.
class CPointReader
{
public:
	// Opens the file; throws PointFileError naming it when that fails.
	explicit CPointReader(const std::string &s_path);
	// Reads text held by the caller, which outlives the reader; s_name names it in errors.
	CPointReader(const std::string &s_name, std::string_view s_text);
	~CPointReader();

	CPointReader(const CPointReader &) = delete; // sole owner of the file and its buffer
	CPointReader &operator=(const CPointReader &) = delete;

	// The next point, as the file writes it in double; false at the end of the text.
	bool b_Next(Vector3<double> &r_v_point);

	const std::string &s_Name() const { return m_s_name; }
	size_t n_Line() const { return m_n_line; }           // of the last line read
	size_t n_Point_Num() const { return m_n_point_num; } // read so far
	PointFileStyle t_Style() const { return m_t_style; }
	const std::string &s_Header() const { return m_s_header; } // empty when there is none

private:
	bool b_NextLine(std::string_view &r_s_line);
	bool b_Refill();
	[[noreturn]] void Fail(size_t n_column, const std::string &s_problem) const;

	std::string m_s_name;
	std::FILE *m_p_file = nullptr; // owned; nullptr when reading caller's text
	std::vector<char> m_buffer;    // file blocks; unused for caller's text
	const char *m_p_begin = nullptr, *m_p_end = nullptr; // the text not yet split into lines
	bool m_b_at_eof = false;
	size_t m_n_line = 0;
	size_t m_n_point_num = 0;
	bool m_b_content_seen = false; // a header or a point has been read
	PointFileStyle m_t_style = PointFileStyle::Spaces;
	std::string m_s_header;
};

// An upper bound of the points in a file, its count of lines (0 when it cannot
// be read): reserving that keeps a list from growing by copies, which would
// briefly need half as much memory again and cost a page fault per page.
size_t n_LineBound(const std::string &s_path);

// Every point of the file, rounded to float as the estimators hold points; a file
// without points is an error.
PointList t_ReadPointList(const std::string &s_path);

// Every point of the file as it writes it; a file without points is an error.
std::vector<Vector3<double>> t_ReadPoints(const std::string &s_path);

// Throws PointFileError, naming both files and both counts, unless the lists
// are equally long: "B.txt: 99 points, but A.txt has 100".
void CheckPairCount(const std::string &s_name_A, size_t n_point_num_A, const std::string &s_name_B,
                    size_t n_point_num_B);
