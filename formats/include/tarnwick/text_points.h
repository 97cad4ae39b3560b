// Reading lists of 3-D points from text: one point a line, three numbers
// separated by white space, commas or semicolons, or three chosen columns of a wider
// table. Streams the text in blocks and splits lines in place; knows nothing of
// what the points are for.
// Thread safety: the functions may run on several threads at once; a CPointReader is one thread's
// at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "feldspar/vector.h"
#include "tarnwick/formats_export.h"
#include "tarnwick/point_file_error.h"
#include "tarnwick/point_list.h"

namespace tarnwick
{

// How the file separates its numbers, given by the caller or taken from its
// first line that is not blank or a comment (a semicolon outside quotes there
// gives Semicolons, else a comma Commas, else Spaces); a file written back in
// the same style reads the same.
enum class PointFileStyle
{
	Spaces,    // spaces or tabs, any number of them
	Commas,    // one comma between fields, white space around them ignored
	Semicolons // one semicolon between fields, as commas are otherwise
};

// Which three fields of a table line hold x, y and z: by the exact names of the
// header's fields, or by 1-based field numbers.
struct TARNWICK_FORMATS_EXPORT ColumnChoice
{
	std::string p_s_name[3];          // all empty when chosen by number
	size_t p_n_number[3] = {0, 0, 0}; // all 0 when chosen by name

	bool b_ByName() const { return !p_s_name[0].empty(); }
};

// "x,y,z" (names) or "2,3,4" (numbers from 1); throws std::invalid_argument
// with a message for anything else.
TARNWICK_FORMATS_EXPORT ColumnChoice t_ParseColumns(const std::string &s_columns);

class CTextLines;

// The grammar, line by line: a line that is blank or whose first non-blank
// character is '#' is skipped; the first other line may be a header whose
// fields are all words (not numbers), once; every other line holds exactly
// three finite numbers, each rounding to a finite float, in the forms
// std::from_chars reads (locale-independent), with an optional leading '+'.
// CR before the line end is ignored, and so is a UTF-8 byte-order mark before
// the first line. Every violation throws PointFileError.
//
// With chosen columns (SelectColumns) a line may hold any number of fields,
// only the three chosen ones are numbers and the others are not looked at; in
// the comma and semicolon styles a field may be quoted ("a, b" with "" for a
// quote). Columns chosen by name require the header line.
//
// With decimal commas (ReadDecimalCommas) a number is written with a comma
// where the forms above have a point ("4123456,789"), and a point makes it no
// number; the comma style, whose separator that would be, cannot have them.
class TARNWICK_FORMATS_EXPORT CPointReader
{
public:
	// Opens the file ("-": standard input); throws PointFileError naming it when that fails.
	explicit CPointReader(const std::string &s_path);
	// Reads text held by the caller, which outlives the reader; s_name names it in errors.
	CPointReader(const std::string &s_name, std::string_view s_text);
	// Reads lines another part of the library has opened.
	explicit CPointReader(std::unique_ptr<CTextLines> p_lines);
	~CPointReader();

	CPointReader(const CPointReader &) = delete; // sole owner of the file and its buffer
	CPointReader &operator=(const CPointReader &) = delete;

	// Before the first point: read x, y and z from these fields of each line.
	void SelectColumns(const ColumnChoice &r_t_columns);
	// Before the first point, with columns chosen by name: the field of the
	// header's column of this name is each point's id (s_Id).
	void SelectIdColumn(const std::string &s_name);
	// Before the first point: the fields are separated in this style, whatever the first line holds.
	void SetStyle(PointFileStyle t_style);
	// Before the first point: numbers have a decimal comma. Throws
	// std::invalid_argument with the comma style given (SetStyle); taken from
	// the first line, the style is then never the comma style (a first line
	// with commas and no semicolon is of blanks).
	void ReadDecimalCommas();
	bool b_DecimalComma() const { return m_b_decimal_comma; }
	// The id of the last point (SelectIdColumn), unquoted; empty without one.
	std::string s_Id() const;

	// The next point, as the file writes it in double; false at the end of the text.
	bool b_Next(feldspar::Vector3<double> &r_v_point);

	const std::string &s_Name() const;
	size_t n_Line() const;                               // of the last line read
	size_t n_Point_Num() const { return m_n_point_num; } // read so far
	PointFileStyle t_Style() const { return m_t_style; }
	const std::string &s_Header() const { return m_s_header; } // empty when there is none
	// The text of coordinate k (0 to 2) of the last point, a view into the
	// line, valid until the next call of b_Next.
	std::string_view s_Field(int k) const { return m_p_s_field[k]; }
	// The bytes of the input the lines so far took, and the size of a regular
	// file (0 for anything else): together an estimate of the points to come.
	size_t n_Consumed() const;
	size_t n_RegularSize() const;

private:
	void ReadTableLine(std::string_view s_line, double (&p_value)[3]);
	void FindNamedColumns(std::string_view s_line);

	std::unique_ptr<CTextLines> m_p_lines;
	size_t m_n_point_num = 0;
	bool m_b_content_seen = false; // a header or a point has been read
	PointFileStyle m_t_style = PointFileStyle::Spaces;
	bool m_b_style_given = false;
	bool m_b_decimal_comma = false;
	std::string m_s_header;
	std::string_view m_p_s_field[3];
	ColumnChoice m_t_columns;
	bool m_b_table = false;
	size_t m_p_n_field_index[3] = {0, 1, 2}; // 0-based, once the columns are known
	std::string m_s_id_name;                 // the id column's name, empty for none
	size_t m_n_id_index = 0;                 // 0-based, once the header is read
	std::string_view m_s_id;                 // of the last point, a view into its line
	std::vector<std::string_view> m_fields;  // of a table line; kept to reuse its memory
};

// How many points to reserve for a text that has taken n_consumed of its
// n_size bytes for n_point_num points: the rest at the same density, and
// never more than the rest could hold at its densest ("0 0 0\n"). Nothing
// before the first point or without a size.
TARNWICK_FORMATS_EXPORT size_t n_PointEstimate(size_t n_size, size_t n_consumed,
                                               size_t n_point_num);

// Every point of the file, rounded to float as the estimators hold points; a file
// without points is an error.
TARNWICK_FORMATS_EXPORT PointList t_ReadPointList(const std::string &s_path);

// Every point of the file as it writes it; a file without points is an error.
TARNWICK_FORMATS_EXPORT std::vector<feldspar::Vector3<double>>
t_ReadPoints(const std::string &s_path);

// Throws PointFileError, naming both files and both counts, unless the lists
// are equally long: "B.txt: 99 points, but A.txt has 100".
TARNWICK_FORMATS_EXPORT void CheckPairCount(const std::string &s_name_A, size_t n_point_num_A,
                                            const std::string &s_name_B, size_t n_point_num_B);

} // namespace tarnwick
