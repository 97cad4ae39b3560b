// The point reader over a table of good and bad texts, each error with its
// place; then the same through a file, blocks and all.
#include <clocale>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnwick/text_points.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

// Runs CPointReader over in-memory texts, then t_ReadPointList over files on disk, and compares
// points, header, style and the full text of errors. ReadAll is the common path: it pulls points
// with b_Next until that returns false, and a PointFileError passes through it to the test's own
// catch. Each table is made of a parameter struct, a PrintTo overload, an empty fixture class and
// a list of rows whose labels name the tests. Columns, style and decimal commas are set on a
// reader before its first b_Next. The last tests check the column parser, the memory estimate, the
// locale and the file errors directly.
std::vector<Vector3<double>> ReadAll(CPointReader &r_reader)
{
	std::vector<Vector3<double>> points;
	Vector3<double> v_point;
	while (r_reader.b_Next(v_point))
		points.push_back(v_point);
	return points;
}

struct GoodCase
{
	// Becomes part of the test's name, so it has to be unique within its table and hold only
	// letters, digits and underscores.
	const char *p_s_label;
	std::string s_text;
	std::vector<Vector3<double>> points;
	// The style the reader should report once the text is read; an empty text reports Spaces.
	PointFileStyle t_style;
	// The header line as it stands in the text, blanks and quotes included, but without its line
	// end or a byte order mark; empty when the first line of content is data.
	const char *p_s_header;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay in the same
// namespace as the struct. Without it a failing case would be shown as raw bytes instead of its
// label.
void PrintTo(const GoodCase &r_case, std::ostream *p_out)
{
	*p_out << r_case.p_s_label;
}

class GoodText : public testing::TestWithParam<GoodCase>
{
};

TEST_P(GoodText, GivesItsPoints)
{
	const GoodCase &r_case = GetParam();
	CPointReader t_reader("in.txt", r_case.s_text);
	const std::vector<Vector3<double>> points = ReadAll(t_reader);
	// Must be an ASSERT: the loop below indexes the expected points by the number read, so a
	// surplus point would run past their end.
	ASSERT_EQ(points.size(), r_case.points.size());
	for (size_t i = 0; i < points.size(); ++i)
	{
		// The comparison is exact, with no tolerance: 0.1 in the text has to become the same
		// double the compiler makes of the literal 0.1. A zero equals a zero of either sign.
		for (int k = 0; k < 3; ++k)
			EXPECT_EQ(points[i][k], r_case.points[i][k]) << "point " << i << " component " << k;
	}
	// Asked only after ReadAll, since style and header are taken from the text itself.
	EXPECT_EQ(t_reader.t_Style(), r_case.t_style);
	EXPECT_EQ(t_reader.s_Header(), r_case.p_s_header);
}

using V = Vector3<double>;
const PointFileStyle S = PointFileStyle::Spaces, C = PointFileStyle::Commas,
                     SC = PointFileStyle::Semicolons;

// Blanks around a separator are dropped from the numbers but kept in the header: "4 ; -5.5;6e1"
// gives (4, -5.5, 60), while "x; y ;z" comes back unchanged. Comments and blank lines may precede
// the header. A zero with a huge exponent, 0e999, is plain 0 and no overflow, and subnormals such
// as 1e-310 are accepted. A text with only a header, or with nothing, gives no points and no error
// at this level.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodText,
    testing::Values(
        GoodCase{"spaces", "1 2 3\n4 5 6\n", {V(1, 2, 3), V(4, 5, 6)}, S, ""},
        GoodCase{"tabs_and_runs", "\t1\t 2   3  \n", {V(1, 2, 3)}, S, ""},
        GoodCase{"no_final_newline", "1 2 3\n4 5 6", {V(1, 2, 3), V(4, 5, 6)}, S, ""},
        GoodCase{"crlf", "1 2 3\r\n4 5 6\r\n", {V(1, 2, 3), V(4, 5, 6)}, S, ""},
        GoodCase{"commas", "1,2,3\n4, 5 ,6\n", {V(1, 2, 3), V(4, 5, 6)}, C, ""},
        GoodCase{"csv_header_crlf", "x,y,z\r\n1.5,-2,3e2\r\n", {V(1.5, -2, 300)}, C, "x,y,z"},
        // Past the first line the fast path reads, with the semicolon as its separator.
        GoodCase{"semicolons",
                 "x; y ;z\n1;2;3\n4 ; -5.5;6e1\n",
                 {V(1, 2, 3), V(4, -5.5, 60)},
                 SC,
                 "x; y ;z"},
        // A semicolon inside quotes is a name's, not a separator.
        GoodCase{"quoted_semicolon_in_csv", "\"x;1\",y,z\n1,2,3\n", {V(1, 2, 3)}, C, "\"x;1\",y,z"},
        GoodCase{
            "header_after_comments", "# made by hand\n\nX Y Z\n1 2 3\n", {V(1, 2, 3)}, S, "X Y Z"},
        GoodCase{"comments_blank_lines", "# a\n  # b\n\n   \n1 2 3\n#c\n\n", {V(1, 2, 3)}, S, ""},
        GoodCase{"exponents_and_signs",
                 "1e3 -2.5E-2 +.5\n+7 1E+2 -0\n",
                 {V(1000, -0.025, 0.5), V(7, 100, -0.0)},
                 S,
                 ""},
        GoodCase{"exact_decimal", "0.1 0.2 0.3\n", {V(0.1, 0.2, 0.3)}, S, ""},
        GoodCase{"byte_order_mark", "\xef\xbb\xbfx y z\n1 2 3\n", {V(1, 2, 3)}, S, "x y z"},
        // The shortest text of FLT_MAX, and the largest double still rounding to it.
        GoodCase{"rounds_to_largest_float",
                 "3.4028235e38 -3.4028235677973362e38 1\n",
                 {V(3.4028235e38, -3.4028235677973362e38, 1)},
                 S,
                 ""},
        // Zeros and subnormals past the first line, where the fast path reads.
        GoodCase{"zeros_and_tiny_after_first_line",
                 "1 2 3\n0 -0.0 0e999\n1e-310 4.9e-324 0.000\n",
                 {V(1, 2, 3), V(0, -0.0, 0), V(1e-310, 4.9e-324, 0)},
                 S,
                 ""},
        GoodCase{"only_header", "x y z\n", {}, S, "x y z"}, GoodCase{"empty", "", {}, S, ""}),
    [](const testing::TestParamInfo<GoodCase> &r_info) { return r_info.param.p_s_label; });

struct BadCase
{
	const char *p_s_label;
	std::string s_text;
	// File name, line and column, both counted from 1, then the reason. The whole string is
	// compared, so any change of wording in the reader has to be made here too.
	const char *p_s_message; // what() in full
};

void PrintTo(const BadCase &r_case, std::ostream *p_out)
{
	*p_out << r_case.p_s_label;
}

class BadText : public testing::TestWithParam<BadCase>
{
};

TEST_P(BadText, NamesTheLineAndColumn)
{
	const BadCase &r_case = GetParam();
	CPointReader t_reader("A.txt", r_case.s_text);
	try
	{
		ReadAll(t_reader);
		// Reached only if the whole text was read without an exception; otherwise a reader that
		// accepts the bad text would pass unnoticed.
		ADD_FAILURE() << "no error";
	}
	catch (const PointFileError &r_error)
	{
		EXPECT_STREQ(r_error.what(), r_case.p_s_message);
	}
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadText,
    testing::Values(
        BadCase{"word", "1 2 3\n1 two 3\n", "A.txt:2:3: expected a number, found \"two\""},
        BadCase{"decimal_comma", "1 2 3\n\n1,5e 2 3\n",
                "A.txt:3:1: expected a number, found \"1,5e\""},
        BadCase{"two_fields", "1 2 3\n4 5\n", "A.txt:2:4: expected 3 numbers, found 2"},
        BadCase{"four_fields", "1 2 3\n4 5 6 7\n", "A.txt:2:7: expected 3 numbers, found 4"},
        BadCase{"four_fields_csv", "1,2,3\n4,5,6,7\n", "A.txt:2:7: expected 3 numbers, found 4"},
        BadCase{"empty_csv_field", "1,2,3\n4,,6\n",
                "A.txt:2:3: expected a number, found an empty field"},
        BadCase{"nan", "1 2 3\n1 nan 3\n", "A.txt:2:3: expected a finite number, found \"nan\""},
        BadCase{"infinity", "-inf 2 3\n", "A.txt:1:1: expected a finite number, found \"-inf\""},
        BadCase{"beyond_double", "1 1e400 3\n",
                "A.txt:1:3: number out of the range of double: \"1e400\""},
        BadCase{"beyond_float", "1 2 -4e38\n",
                "A.txt:1:5: number out of the range of float: \"-4e38\""},
        // Half way between FLT_MAX and the next power of two rounds to infinity.
        BadCase{"rounds_to_float_infinity", "1 2 3\n1 2 3.4028235677973366e38\n",
                "A.txt:2:5: number out of the range of float: \"3.4028235677973366e38\""},
        BadCase{"underflow_after_first_line", "1 2 3\n1 1e-400 3\n",
                "A.txt:2:3: number out of the range of double: \"1e-400\""},
        BadCase{"overflow_after_first_line", "1 2 3\n1e400 2 3\n",
                "A.txt:2:1: number out of the range of double: \"1e400\""},
        BadCase{"mark_not_at_start",
                "1 2 3\n\xef\xbb\xbf"
                "1 2 3\n",
                "A.txt:2:1: expected a number, found \"\\xef\\xbb\\xbf1\""},
        BadCase{"trailing_garbage", "1 2 3x\n", "A.txt:1:5: expected a number, found \"3x\""},
        BadCase{"second_header", "x,y,z\nx,y,z\n", "A.txt:2:1: expected a number, found \"x\""},
        BadCase{"header_after_data", "1 2 3\nx y z\n", "A.txt:2:1: expected a number, found \"x\""},
        BadCase{"plus_minus", "+-1 2 3\n", "A.txt:1:1: expected a number, found \"+-1\""},
        BadCase{"hex", "0x10 2 3\n", "A.txt:1:1: expected a number, found \"0x10\""},
        BadCase{"control_bytes", "1 2 \x01\xff\n",
                "A.txt:1:5: expected a number, found \"\\x01\\xff\""}),
    [](const testing::TestParamInfo<BadCase> &r_info) { return r_info.param.p_s_label; });

// The reader gives these points exactly, or (none expected) fails with this message.
void ExpectPointsOrError(CPointReader &r_reader, const std::vector<Vector3<double>> &expected,
                         const char *p_s_message)
{
	try
	{
		const std::vector<Vector3<double>> points = ReadAll(r_reader);
		// An empty list of expected points stands for an expected error, so reading to the end is
		// itself the failure here. A table using this helper therefore cannot state that a text
		// gives no points and no error.
		ASSERT_FALSE(expected.empty()) << "no error; expected " << p_s_message;
		// Stops before the loop could index past the expected points.
		ASSERT_EQ(points.size(), expected.size());
		for (size_t i = 0; i < points.size(); ++i)
		{
			for (int k = 0; k < 3; ++k)
				EXPECT_EQ(points[i][k], expected[i][k]) << "point " << i << " component " << k;
		}
	}
	catch (const PointFileError &r_error)
	{
		// When points were expected, this prints the error that came instead; the next check
		// compares the message in full.
		EXPECT_TRUE(expected.empty()) << r_error.what();
		EXPECT_STREQ(r_error.what(), p_s_message);
	}
}

struct TableCase
{
	const char *p_s_label;
	// Three names or three numbers counted from 1, separated by commas whatever separates the
	// fields of the text. Their order decides which column becomes x, y and z.
	const char *p_s_columns;
	std::string s_text;
	std::vector<Vector3<double>> points; // empty: s_message is the error
	const char *p_s_message;
};

void PrintTo(const TableCase &r_case, std::ostream *p_out)
{
	*p_out << r_case.p_s_label;
}

class Table : public testing::TestWithParam<TableCase>
{
};

TEST_P(Table, ReadsTheChosenColumns)
{
	const TableCase &r_case = GetParam();
	CPointReader t_reader("B.csv", r_case.s_text);
	// Comes before the first read, because names have to be matched against the header line.
	t_reader.SelectColumns(t_ParseColumns(r_case.p_s_columns));
	ExpectPointsOrError(t_reader, r_case.points, r_case.p_s_message);
}

// "E,N,H" under the header "N E H" turns 1 2 3 into (2, 1, 3). Names are matched by case, so "Z"
// does not serve for "z". Fields beyond the chosen ones are ignored, but a line must reach the
// highest chosen column: "1,2,3" lacks a fourth field and is reported at column 6, just past its
// end. A doubled quote inside a quoted field does not end it, so the columns after it keep their
// places. An open quote is an error even in a column nobody chose.
INSTANTIATE_TEST_SUITE_P(
    Cases, Table,
    testing::Values(
        TableCase{"named_with_ids_and_labels",
                  "x,y,z",
                  "id,x,y,z,code\n1,10.5,20,30,fence\n2,11,21,31,\"corner, north\"\n",
                  {V(10.5, 20, 30), V(11, 21, 31)},
                  ""},
        TableCase{"named_out_of_order", "E,N,H", "N E H\n1 2 3\n", {V(2, 1, 3)}, ""},
        TableCase{"quoted_header_and_numbers",
                  "x,y,z",
                  "\"name\",\"x\",\"y\",\"z\"\n\"a \"\"b\"\"\",\"1\",2,3\n",
                  {V(1, 2, 3)},
                  ""},
        TableCase{"numbered_without_header",
                  "2,3,4",
                  "7 1 2 3 extra\n8 4 5 6\n",
                  {V(1, 2, 3), V(4, 5, 6)},
                  ""},
        TableCase{"numbered_under_a_header", "3,1,2", "a,b,c\n1,2,3\n", {V(3, 1, 2)}, ""},
        TableCase{"absent_name",
                  "x,y,z",
                  "id,x,y,Z\n1,2,3,4\n",
                  {},
                  "B.csv:1:1: no column named \"z\" in the header (\"id\", \"x\", \"y\", \"Z\")"},
        TableCase{
            "name_twice", "x,y,z", "x,y,z,x\n1,2,3,4\n", {}, "B.csv:1:7: two columns named \"x\""},
        TableCase{"too_few_fields",
                  "2,3,4",
                  "1,2,3,4\n1,2,3\n",
                  {},
                  "B.csv:2:6: expected at least 4 fields, found 3"},
        TableCase{"bad_number_in_a_chosen_column",
                  "x,y,z",
                  "x,y,z\n1,2,3\n1,2m,3\n",
                  {},
                  "B.csv:3:3: expected a number, found \"2m\""},
        TableCase{"unterminated_quote",
                  "1,2,3",
                  "1,2,3,\"open\n",
                  {},
                  "B.csv:1:7: unterminated quoted field"}),
    [](const testing::TestParamInfo<TableCase> &r_info) { return r_info.param.p_s_label; });

// A style given or taken from the first line, and decimal commas.
struct SeparatedCase
{
	const char *p_s_label;
	// A given style wins over what the first line suggests.
	std::optional<PointFileStyle> t_style; // nullopt: from the first line
	// Makes the comma the only decimal mark: 2.5 is then refused, just as 5,5 is refused without
	// it.
	bool b_decimal_comma;
	const char *p_s_columns; // empty: three numbers a line
	std::string s_text;
	std::vector<Vector3<double>> points; // empty: s_message is the error
	const char *p_s_message;
};

void PrintTo(const SeparatedCase &r_case, std::ostream *p_out)
{
	*p_out << r_case.p_s_label;
}

class Separated : public testing::TestWithParam<SeparatedCase>
{
};

TEST_P(Separated, ReadsInItsStyle)
{
	const SeparatedCase &r_case = GetParam();
	CPointReader t_reader("B.csv", r_case.s_text);
	// Tests the first character: an empty string leaves the reader at three numbers a line.
	if (*r_case.p_s_columns)
		t_reader.SelectColumns(t_ParseColumns(r_case.p_s_columns));
	// Style and decimal commas can contradict each other, so both are set before reading; no row
	// here combines Commas with decimal commas.
	if (r_case.t_style)
		t_reader.SetStyle(*r_case.t_style);
	if (r_case.b_decimal_comma)
		t_reader.ReadDecimalCommas();
	ExpectPointsOrError(t_reader, r_case.points, r_case.p_s_message);
}

// In the survey export "-0,25e1" is -2.5, and the semicolon in "P;2" belongs to the quoted name,
// so the numbers stay in columns 2 to 4. With Spaces given, "a;b c d" is a header of three fields,
// the semicolon being an ordinary character. In the last row the quoted field ends at column 3 and
// the stray b stands at column 5, which is the place reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, Separated,
    testing::Values(
        SeparatedCase{
            "survey_export",
            std::nullopt,
            true,
            "Rechtswert,Hochwert,H\xc3\xb6he",
            "Punkt;Rechtswert;Hochwert;H\xc3\xb6he\r\nP1;4123456,789;5612345,123;101,50\r\n"
            "\"P;2\"; 4123466,7 ;5612345;-0,25e1\r\n",
            {V(4123456.789, 5612345.123, 101.5), V(4123466.7, 5612345, -2.5)},
            ""},
        // A first line of commas is of blanks when the commas are decimal.
        SeparatedCase{"blanks_and_decimal_commas",
                      std::nullopt,
                      true,
                      "",
                      "1,5 2,25 -3\n4 5e1 6,5E-1\n",
                      {V(1.5, 2.25, -3), V(4, 50, 0.65)},
                      ""},
        // Numbers with decimal commas are numbers, not a header's words.
        SeparatedCase{"first_line_of_decimal_commas_is_data",
                      std::nullopt,
                      true,
                      "",
                      "1,5;2,5;3,5\n",
                      {V(1.5, 2.5, 3.5)},
                      ""},
        SeparatedCase{"given_style_over_the_first_line",
                      PointFileStyle::Spaces,
                      false,
                      "",
                      "a;b c d\n1 2 3\n",
                      {V(1, 2, 3)},
                      ""},
        SeparatedCase{"point_where_a_comma_belongs",
                      std::nullopt,
                      true,
                      "",
                      "1,5;2;3\n4;2.5;6\n",
                      {},
                      "B.csv:2:3: expected a number, found \"2.5\""},
        SeparatedCase{"decimal_comma_without_the_option",
                      PointFileStyle::Semicolons,
                      false,
                      "",
                      "1;2;3\n4;5,5;6\n",
                      {},
                      "B.csv:2:3: expected a number, found \"5,5\""},
        SeparatedCase{"bad_field_of_a_table",
                      std::nullopt,
                      true,
                      "E,N,H",
                      "Punkt;E;N;H\nP1;1,5;2,5x;3\n",
                      {},
                      "B.csv:2:8: expected a number, found \"2,5x\""},
        SeparatedCase{"quote_then_no_semicolon",
                      std::nullopt,
                      false,
                      "2,3,4",
                      "\"a\" b;1;2;3\n",
                      {},
                      "B.csv:1:5: expected a semicolon after the quoted field"}),
    [](const testing::TestParamInfo<SeparatedCase> &r_info) { return r_info.param.p_s_label; });

TEST(PointFile, DecimalCommasAreRefusedWhereCommasSeparate)
{
	// The two readers take the conflicting calls in opposite orders. Each setter has to check for
	// the other's choice, and the refusal comes from the call itself, before any line is read.
	CPointReader t_first("B.csv", "1 2 3\n");
	t_first.SetStyle(PointFileStyle::Commas);
	EXPECT_THROW(t_first.ReadDecimalCommas(), std::invalid_argument);
	CPointReader t_second("B.csv", "1 2 3\n");
	t_second.ReadDecimalCommas();
	EXPECT_THROW(t_second.SetStyle(PointFileStyle::Commas), std::invalid_argument);
}

TEST(PointFile, ColumnChoices)
{
	const ColumnChoice t_names = t_ParseColumns("x,y,z");
	EXPECT_TRUE(t_names.b_ByName());
	EXPECT_EQ(t_names.p_s_name[2], "z");
	const ColumnChoice t_numbers = t_ParseColumns("2,3,14");
	EXPECT_FALSE(t_numbers.b_ByName());
	// Numbers are kept as written, counted from 1, and may have several digits.
	EXPECT_EQ(t_numbers.p_n_number[2], 14u);
	// In turn: nothing, too few, too many, a name mixed with numbers, a column 0, and an empty
	// name.
	for (const char *p_s_bad : {"", "x,y", "x,y,z,w", "1,y,3", "0,1,2", "x,,z"})
		EXPECT_THROW(t_ParseColumns(p_s_bad), std::invalid_argument) << p_s_bad;
}

// Memory is reserved from what the text holds, never from its size alone: a
// file of blank lines reserves nothing, a dense one no more than it can hold.
TEST(PointFile, ReservesFromTheDensityOfTheFirstBlock)
{
	// The arguments are the file's size, the bytes read so far and the points found in them.
	EXPECT_EQ(n_PointEstimate(200000000, 1 << 20, 0), 0u); // blank lines so far
	EXPECT_EQ(n_PointEstimate(0, 1 << 20, 4096), 4096u);   // a pipe: no size to go by
	EXPECT_EQ(n_PointEstimate(1000, 1000, 40), 40u);       // all read
	// 4096 points in 100 kB of a 10 MB file: 100 times as many, and a 16th more.
	const size_t n_estimate = n_PointEstimate(10240000, 102400, 4096);
	// The file is 10240000 / 102400 = 100 times the part read, so at least 409600 points.
	EXPECT_GE(n_estimate, 4096u * 100);
	// The ceiling is 409600 * 17 / 16 = 435200, and 4096 more as slack: 439296.
	EXPECT_LE(n_estimate, 4096u * 100 * 17 / 16 + 4096);
	// The rest can hold no more than a point per 6 bytes, "0 0 0\n".
	EXPECT_LE(n_PointEstimate(600000006, 6, 1), 1u + 100000001u);
}

// A German numeric locale must read the same numbers: from_chars ignores the locale.
// scripts/lib/deps.sh generates the locale; without it the test has nothing to show.
TEST(PointFile, IgnoresTheLocale)
{
	// setlocale returns null when the locale is not installed, and the || then skips localeconv.
	// The second test makes sure the comma is really in force, as the check would prove nothing
	// otherwise.
	if (!std::setlocale(LC_ALL, "de_DE.UTF-8") || *std::localeconv()->decimal_point != ',')
	{
		// The locale belongs to the whole process, so it is put back before the test leaves, or
		// later tests would run under it.
		std::setlocale(LC_ALL, "C");
		GTEST_SKIP() << "no locale de_DE.UTF-8 with a decimal comma: scripts/lib/deps.sh makes it";
	}
	CPointReader t_reader("in.txt", "1.5 2.25 3\n");
	Vector3<double> v_point;
	ASSERT_TRUE(t_reader.b_Next(v_point));
	// Put back before the values are compared, so that a failure is also printed in the C locale.
	std::setlocale(LC_ALL, "C");
	// A parser bound to the locale would stop at the point and give 1.
	EXPECT_EQ(v_point.x, 1.5);
	EXPECT_EQ(v_point.y, 2.25);
}

// Through a file whose lines straddle the reader's blocks: every point arrives, in order.
TEST(PointFile, ReadsAFileAcrossBlocks)
{
	const std::string s_path = testing::TempDir() + "points_across_blocks.txt";
	const int n_point_num = 150000; // about 3 MB: several blocks
	{
		// The inner scope closes the stream, which writes out its buffer; without it the end of
		// the file could be missing when it is read back.
		std::ofstream t_out(s_path);
		// Line i holds the point (i, -(i + 0.5), i + 0.25), for example "997 -997.5 997.25", so
		// each value tells which line it came from.
		for (int i = 0; i < n_point_num; ++i)
			t_out << i << " -" << i << ".5 " << i << ".25\n";
	}
	const PointList vertex_list = t_ReadPointList(s_path);
	// Also guards the indexing below.
	ASSERT_EQ(vertex_list.size(), size_t(n_point_num));
	// A sample is enough: a line lost or read twice would shift every later point away from its
	// index. The values are exact in float, as halves and quarters below 150000 need fewer than 24
	// bits.
	for (int i = 0; i < n_point_num; i += 997)
	{
		EXPECT_EQ(vertex_list[i].x, float(i));
		EXPECT_EQ(vertex_list[i].y, float(-i - 0.5));
		EXPECT_EQ(vertex_list[i].z, float(i + 0.25));
	}
	std::remove(s_path.c_str());
}

TEST(PointFile, FileErrorsNameTheFile)
{
	EXPECT_THROW(
	    {
		    try
		    {
			    t_ReadPointList("/nonexistent/A.txt");
		    }
		    catch (const PointFileError &r_error)
		    {
			    EXPECT_STREQ(r_error.what(),
			                 "/nonexistent/A.txt: cannot open: No such file or directory");
			    // The inner catch checks the text and passes the exception on, since EXPECT_THROW
			    // has to see it to check the type.
			    throw;
		    }
	    },
	    PointFileError);

	const std::string s_path = testing::TempDir() + "only_comments.txt";
	// The temporary stream is closed at the end of this statement, so the file is complete before
	// it is read.
	std::ofstream(s_path) << "# nothing here\n\n";
	try
	{
		// A readable file without points is an error here, although CPointReader alone would just
		// return none.
		t_ReadPointList(s_path);
		ADD_FAILURE() << "no error";
	}
	catch (const PointFileError &r_error)
	{
		EXPECT_EQ(std::string(r_error.what()), s_path + ": no points");
	}
	std::remove(s_path.c_str());

	try
	{
		// The second file is the one named first in the message, with its own count, and measured
		// against the first.
		CheckPairCount("A.txt", 100, "B.txt", 99);
		ADD_FAILURE() << "no error";
	}
	catch (const PointFileError &r_error)
	{
		EXPECT_STREQ(r_error.what(), "B.txt: 99 points, but A.txt has 100");
	}
	EXPECT_NO_THROW(CheckPairCount("A.txt", 7, "B.txt", 7));
}

} // namespace
