// The debug checks and their report: the exact five-line text on standard
// error, exit status 255, the call-stack line, and that release builds neither
// report nor evaluate a check.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "feldspar/debug.h"
#include "feldspar/matrix.h"
#include "feldspar/quaternion.h"
#include "feldspar/vector.h"

using namespace feldspar;

namespace
{

using Vec3 = Vector3<float>;

std::string s_Report(const std::string &r_s_expression, const std::string &r_s_file, int n_line,
                     const std::string &r_s_call_stack)
{
	return "=== Assertion failed ===\nexpression: '" + r_s_expression + "'\nfile: '" + r_s_file +
	       "'\nline: " + std::to_string(n_line) + "\ncall stack: " + r_s_call_stack + "\n";
}

testing::Matcher<const std::string &> Is(const std::string &r_s_expected)
{
	return testing::Matcher<const std::string &>(r_s_expected);
}

#ifndef NDEBUG
// Everything up to the matching #endif concerns the checks themselves, which
// exist only in the debug configuration.

// Keeps a read from being dropped.
volatile float f_sink;
void Use(float f_value)
{
	f_sink = f_value;
}

bool b_EndsWith(const std::string &r_s_text, const std::string &r_s_suffix)
{
	return r_s_text.size() >= r_s_suffix.size() &&
	       r_s_text.compare(r_s_text.size() - r_s_suffix.size(), r_s_suffix.size(), r_s_suffix) ==
	           0;
}

// The 1-based number of the first line containing r_s_needle after the first
// line containing r_s_anchor (from the top if the anchor is empty); 0 if the
// file cannot be read or has no such line.
int n_LineOf(const std::string &r_s_path, const std::string &r_s_anchor,
             const std::string &r_s_needle)
{
	std::ifstream t_file(r_s_path);
	std::string s_line;
	bool b_anchored = r_s_anchor.empty();
	for (int n_line = 1; std::getline(t_file, s_line); ++n_line)
	{
		if (!b_anchored)
			b_anchored = s_line.find(r_s_anchor) != std::string::npos;
		else if (s_line.find(r_s_needle) != std::string::npos)
			return n_line;
	}
	return 0;
}

// The report of a failed check of the library. The file path depends on the
// build tree, so it is taken from the report itself, and must then name an
// existing file that ends in r_s_file_suffix and holds the check at the
// reported line. Everything else must match exactly, call stack empty.
class ReportOfCheck : public testing::MatcherInterface<const std::string &>
{
public:
	ReportOfCheck(std::string s_expression, std::string s_file_suffix, std::string s_anchor)
	    : m_s_expression(std::move(s_expression)), m_s_file_suffix(std::move(s_file_suffix)),
	      m_s_anchor(std::move(s_anchor))
	{
	}

	bool MatchAndExplain(const std::string &r_s_output,
	                     testing::MatchResultListener *p_listener) const override
	{
		const std::string s_before_file =
		    "=== Assertion failed ===\nexpression: '" + m_s_expression + "'\nfile: '";
		const size_t n_file_end = r_s_output.find("'\nline: ", s_before_file.size());
		if (r_s_output.compare(0, s_before_file.size(), s_before_file) != 0 ||
		    n_file_end == std::string::npos)
		{
			*p_listener << "does not start with the header, the expression and a file line";
			return false;
		}
		const std::string s_file =
		    r_s_output.substr(s_before_file.size(), n_file_end - s_before_file.size());
		if (!b_EndsWith(s_file, m_s_file_suffix))
		{
			*p_listener << "names the file '" << s_file << "'";
			return false;
		}
		// The headers' checks quote their condition beside the line they report.
		const int n_line = n_LineOf(s_file, m_s_anchor, "\"" + m_s_expression + "\", __LINE__");
		if (!n_line)
		{
			*p_listener << "names '" << s_file << "', which cannot be read or lacks the check";
			return false;
		}
		const std::string s_expected = s_Report(m_s_expression, s_file, n_line, "");
		if (r_s_output != s_expected)
		{
			*p_listener << "differs from the expected\n" << s_expected;
			return false;
		}
		return true;
	}

	void DescribeTo(std::ostream *p_stream) const override
	{
		*p_stream << "is the report of '" << m_s_expression << "' in ..." << m_s_file_suffix;
	}

private:
	std::string m_s_expression, m_s_file_suffix, m_s_anchor;
};

testing::Matcher<const std::string &> IsReportOf(const std::string &r_s_expression,
                                                 const std::string &r_s_file_suffix,
                                                 const std::string &r_s_anchor)
{
	return testing::MakeMatcher(new ReportOfCheck(r_s_expression, r_s_file_suffix, r_s_anchor));
}

// One violation of each check of the library.
void IndexVector3PastTheEnd()
{
	Vec3 v(1, 2, 3);
	Use(v[3]);
}

void IndexConstVector3Negative()
{
	const Vec3 v(1, 2, 3);
	Use(v[static_cast<unsigned int>(-1)]);
}

void IndexVector4PastTheEnd()
{
	Vector4<float> v(1, 2, 3, 4);
	Use(v[4]);
}

void IndexMatrixColumnPastTheEnd()
{
	Matrix4f t_matrix;
	t_matrix.Identity();
	Use(t_matrix[4][0]);
}

void MultiplyIntoLeftOperand()
{
	Matrix3f t_a, t_b;
	t_a.Identity();
	t_b.Identity();
	t_a.ProductOf(t_a, t_b);
}

void MultiplyIntoRightOperand()
{
	Matrix4f t_a, t_b;
	t_a.Identity();
	t_b.Identity();
	t_b.ProductOf(t_a, t_b);
}

void ArcFromNonUnitVector()
{
	Use(Quatf(Vec3(2, 0, 0), Vec3(0, 1, 0)).w);
}

void ArcOntoNonUnitVector()
{
	Use(Quatf(Vec3(1, 0, 0), Vec3(0, 1.002f, 0)).w);
}

struct CheckCase
{
	const char *p_s_name;
	void (*p_violate)();
	const char *p_s_expression;
	const char *p_s_file_suffix;
	// The check is the first one after this text; "" for the first in the file.
	const char *p_s_anchor;
};

class LibraryCheck : public testing::TestWithParam<CheckCase>
{
};

TEST_P(LibraryCheck, ReportsExactlyAndExitsWith255)
{
	const CheckCase &r_case = GetParam();
	EXPECT_EXIT(r_case.p_violate(), testing::ExitedWithCode(255),
	            IsReportOf(r_case.p_s_expression, r_case.p_s_file_suffix, r_case.p_s_anchor));
}

INSTANTIATE_TEST_SUITE_P(
    Library, LibraryCheck,
    testing::Values(CheckCase{"Vector3IndexPastTheEnd", IndexVector3PastTheEnd, "n_index < n_dim",
                              "feldspar/vector.h", "struct Vector3"},
                    CheckCase{"Vector3ConstIndexNegative", IndexConstVector3Negative,
                              "n_index < n_dim", "feldspar/vector.h", "struct Vector3"},
                    CheckCase{"Vector4IndexPastTheEnd", IndexVector4PastTheEnd, "n_index < n_dim",
                              "feldspar/vector.h", "struct Vector4"},
                    CheckCase{"MatrixColumnPastTheEnd", IndexMatrixColumnPastTheEnd,
                              "n_column < n_column_num", "feldspar/matrix.h", ""},
                    CheckCase{"ProductIntoLeftOperand", MultiplyIntoLeftOperand,
                              "(Derived*)this != &r_t_mat1", "feldspar/matrix.h", ""},
                    CheckCase{"ProductIntoRightOperand", MultiplyIntoRightOperand,
                              "(Derived*)this != &r_t_mat2", "feldspar/matrix.h", ""},
                    CheckCase{"ArcFromNonUnitVector", ArcFromNonUnitVector,
                              "fabs(v_original.f_Length() - 1) < f_epsilon",
                              "feldspar/quaternion.h", ""},
                    CheckCase{"ArcOntoNonUnitVector", ArcOntoNonUnitVector,
                              "fabs(v_align_to.f_Length() - 1) < f_epsilon",
                              "feldspar/quaternion.h", ""}),
    [](const testing::TestParamInfo<CheckCase> &r_info) { return r_info.param.p_s_name; });

TEST(LibraryCheck, UnitLengthToleranceIsOneThousandth)
{
	// Within 0.001 of unit length passes the checks of the debug configuration.
	const Quatf q(Vec3(0.9991f, 0, 0), Vec3(0, 1.0009f, 0));
	EXPECT_NEAR(q.w, std::sqrt(0.5f), 2e-3f);
}

// Announces on standard error that it ran, so that the report shows how often.
bool b_Evaluated(bool b_value)
{
	std::fputs("evaluated\n", stderr);
	return b_value;
}

void FailLocalCheck()
{
	const int n_value = 1;
	DEBUG_ASSERT(b_Evaluated(n_value == 2));
}

TEST(DebugAssert, ReportsTheConditionAsWrittenAfterOneEvaluation)
{
	// This file is known under __FILE__, so the expected text is exact.
	const int n_line = n_LineOf(__FILE__, "void FailLocalCheck()", "DEBUG_ASSERT(b_Evaluated(");
	ASSERT_NE(n_line, 0);
	EXPECT_EXIT(FailLocalCheck(), testing::ExitedWithCode(255),
	            Is("evaluated\n" + s_Report("b_Evaluated(n_value == 2)", __FILE__, n_line, "")));
}

#else // NDEBUG

TEST(DebugAssert, ReleaseIndexPastTheEndIsSilentAndGivesTheLastComponent)
{
	const auto Access = []
	{
		Vec3 v_three(1, 2, 3);
		const Vector4<float> v_four(1, 2, 3, 4);
		const bool b_last =
		    v_three[3] == 3 && v_three[static_cast<unsigned int>(-1)] == 3 && v_four[4] == 4;
		std::exit(b_last ? 0 : 1);
	};
	EXPECT_EXIT(Access(), testing::ExitedWithCode(0), Is(""));
}

#endif // NDEBUG

TEST(DebugAssert, EvaluatesOnceInDebugAndNeverInRelease)
{
	int n_evaluations = 0;
	DEBUG_ASSERT(++n_evaluations == 1);
#ifdef NDEBUG
	EXPECT_EQ(n_evaluations, 0);
	DEBUG_ASSERT(++n_evaluations < 0); // false, but compiled out with its side effect
	EXPECT_EQ(n_evaluations, 0);
#else
	EXPECT_EQ(n_evaluations, 1);
#endif
}

struct CallStackCase
{
	const char *p_s_name;
	std::vector<std::pair<int, const char *>> t_entries;
	const char *p_s_printed;
};

class AssertionReport : public testing::TestWithParam<CallStackCase>
{
};

// The report itself exists in both configurations.
TEST_P(AssertionReport, JoinsTheCallStackNamesInOrder)
{
	const CallStackCase &r_case = GetParam();
	const auto Fail = [&r_case]
	{
		g_call_stack = r_case.t_entries;
		AssertionFailed("b_ready && n_count > 0", 42, "app/scene.cpp");
	};
	EXPECT_EXIT(Fail(), testing::ExitedWithCode(255),
	            Is(s_Report("b_ready && n_count > 0", "app/scene.cpp", 42, r_case.p_s_printed)));
}

INSTANTIATE_TEST_SUITE_P(
    Stacks, AssertionReport,
    testing::Values(CallStackCase{"Empty", {}, ""}, CallStackCase{"One", {{7, "main"}}, "main"},
                    CallStackCase{"Three",
                                  {{7, "main"}, {-1, "OnDisplay"}, {3, "Register"}},
                                  "main -> OnDisplay -> Register"}),
    [](const testing::TestParamInfo<CallStackCase> &r_info) { return r_info.param.p_s_name; });

} // namespace
