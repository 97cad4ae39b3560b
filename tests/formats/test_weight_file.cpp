// The weight reader over a table of files: what a header may be, tiny and
// huge weights, and every refusal with its place.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnwick/point_file_error.h"
#include "tarnwick/weight_file.h"

using namespace tarnwick;

namespace
{

struct WeightCase
{
	const char *p_s_label;
	std::string s_text;
	size_t n_pair_num;
	std::vector<double> weights; // empty: refused with p_s_message
	const char *p_s_message;     // what() after the path
};

void PrintTo(const WeightCase &r_case, std::ostream *p_out)
{
	*p_out << r_case.p_s_label;
}

class WeightFile : public testing::TestWithParam<WeightCase>
{
};

TEST_P(WeightFile, ReadsOrSaysWhere)
{
	const WeightCase &r_case = GetParam();
	const std::string s_path = testing::TempDir() + "weights_" + r_case.p_s_label + ".txt";
	std::ofstream(s_path, std::ios::binary) << r_case.s_text;
	try
	{
		const std::vector<double> weights = t_ReadWeights(s_path, r_case.n_pair_num);
		EXPECT_EQ(weights, r_case.weights);
		EXPECT_FALSE(r_case.weights.empty()) << "read, but should be refused";
	}
	catch (const PointFileError &r_error)
	{
		EXPECT_TRUE(r_case.weights.empty()) << r_error.what();
		EXPECT_EQ(r_error.what(), s_path + r_case.p_s_message);
	}
	std::remove(s_path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Table, WeightFile,
    testing::Values(
        WeightCase{"one_a_line", "1\n2.5\n0\n", 3, {1, 2.5, 0}, ""},
        WeightCase{"csv_row_and_comments", "# w\n1, 2,3 # three\n\n", 3, {1, 2, 3}, ""},
        WeightCase{"header_word", "weight\r\n5\r\n6\r\n", 2, {5, 6}, ""},
        // A word with a number beside it is no header: the number is never dropped.
        WeightCase{"word_and_number", "w 5\n6\n", 2, {}, ":1:1: expected a number, found \"w\""},
        WeightCase{"second_header", "w\nv\n", 1, {}, ":2:1: expected a number, found \"v\""},
        // Tiny and huge weights are weights; only what double cannot hold is refused.
        WeightCase{"tiny", "1e-30\n1e-300\n2.5e-308\n", 3, {1e-30, 1e-300, 2.5e-308}, ""},
        WeightCase{"huge", "1e300\n1e300\n", 2, {1e300, 1e300}, ""},
        WeightCase{"negative_zero", "-0\n1\n", 2, {0, 1}, ""},
        WeightCase{"beyond_double",
                   "1\n1e400\n",
                   2,
                   {},
                   ":2:1: number out of the range of double: \"1e400\""},
        WeightCase{"infinite", "inf\n", 1, {}, ":1:1: expected a finite number, found \"inf\""},
        WeightCase{
            "negative", "1\n-2\n", 2, {}, ":2:1: a weight must not be negative, found \"-2\""},
        WeightCase{"count", "1 2\n", 3, {}, ": 2 weights, but there are 3 pairs"},
        WeightCase{"all_zero", "0 0\n", 2, {}, ": every weight is zero"},
        WeightCase{"sum_overflows",
                   "1e308 1e308\n",
                   2,
                   {},
                   ": the weights' sum is beyond the range of double"},
        WeightCase{"empty", "# nothing\n", 1, {}, ": no weights"}),
    [](const testing::TestParamInfo<WeightCase> &r_info) { return r_info.param.p_s_label; });

} // namespace
