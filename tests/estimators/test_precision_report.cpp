// Method 3's precision report on sets without spread: a line that says so, never nan.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "report_fixtures.h"
#include "tarnwick/registration.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

// One pair, and lists whose points all sit in one place: the cross-covariance
// and the key matrix are zero in float and in double.
TEST(PrecisionReport, NoSpreadGivesTheNormsInsteadOfAQuotient)
{
	const PointList one = {{1.5f, -2, 3}}, other = {{-7, 0.25f, 1e3f}};
	const PointList stacked(5, Vector3<float>(4, 5, 6)), moved(5, Vector3<float>(-1, 0, 2));
	for (const auto &[r_A, r_B] :
	     {std::pair{one, one}, std::pair{one, other}, std::pair{stacked, moved}})
	{
		const std::vector<std::string> lines = v_PrecisionReportLines(r_A, r_B);
		ASSERT_EQ(lines.size(), 4u);
		EXPECT_EQ(lines[0], "no spread: norm 0 in float, 0 in double\n");
		EXPECT_EQ(lines[1], "no spread: norm 0 in float, 0 in double\n");
		for (const std::string &s_line : lines)
			EXPECT_EQ(s_line.find("nan"), std::string::npos) << s_line;
	}
}

// With spread the lines are the four numbers as before.
TEST(PrecisionReport, SpreadGivesFourNumbers)
{
	const PointList A = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
	EXPECT_EQ(v_PrecisionReportNumbers(A, A).size(), 4u);
}

} // namespace
