// The singular value decomposition: exact factors of small diagonal inputs,
// the factorisation properties over a table of random and awkward matrices,
// the iteration limit, and the overflow-safe hypotenuse.
#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "feldspar/svd.h"

using namespace feldspar;

namespace
{

const float f_epsilon = std::numeric_limits<float>::epsilon();

// Row-major lists read like the matrices they describe.
CDenseMatrix<float> t_FromRows(int n_row_num, int n_column_num, const std::vector<float> &r_v_rows)
{
	CDenseMatrix<float> t_matrix(n_column_num, n_row_num);
	for (int r = 0; r < n_row_num; ++r)
		for (int c = 0; c < n_column_num; ++c)
			t_matrix.p_Column(c)[r] = r_v_rows[r * n_column_num + c];
	return t_matrix;
}

float f_At(const CDenseMatrix<float> &r_t_matrix, int r, int c)
{
	return r_t_matrix.p_Column(c)[r];
}

double f_FrobeniusNorm(const CDenseMatrix<float> &r_t_matrix)
{
	double f_sum = 0;
	for (int c = 0; c < r_t_matrix.n_Column_Num(); ++c)
		for (int r = 0; r < r_t_matrix.n_Row_Num(); ++r)
			f_sum += double(f_At(r_t_matrix, r, c)) * f_At(r_t_matrix, r, c);
	return std::sqrt(f_sum);
}

// Largest |(X^T X)(i, j) - I(i, j)| over the first n_column_num columns, in double.
double f_OrthonormalityError(const CDenseMatrix<float> &r_t_matrix, int n_column_num)
{
	double f_error = 0;
	for (int i = 0; i < n_column_num; ++i)
	{
		for (int j = 0; j < n_column_num; ++j)
		{
			double f_dot = 0;
			for (int r = 0; r < r_t_matrix.n_Row_Num(); ++r)
				f_dot += double(f_At(r_t_matrix, r, i)) * f_At(r_t_matrix, r, j);
			f_error = std::max(f_error, std::fabs(f_dot - (i == j ? 1 : 0)));
		}
	}
	return f_error;
}

// ---------------------------------------------------------------------------
// Exact factors. These inputs involve no rounding, so every element of U,
// w and V is pinned, signs included: they show the Householder sign choice,
// the negation of V's columns for negative values, the sort and the sign
// normalisation.

struct ExactCase
{
	const char *p_s_name;
	int n_row_num, n_column_num;
	std::vector<float> v_a, v_w, v_u, v_v; // matrices row-major
};

std::ostream &operator<<(std::ostream &r_stream, const ExactCase &r_t_case)
{
	return r_stream << r_t_case.p_s_name;
}

class SvdExact : public testing::TestWithParam<ExactCase>
{
};

void ExpectElements(const CDenseMatrix<float> &r_t_matrix, const std::vector<float> &r_v_rows,
                    const char *p_s_what)
{
	const int n_column_num = r_t_matrix.n_Column_Num();
	for (int r = 0; r < r_t_matrix.n_Row_Num(); ++r)
		for (int c = 0; c < n_column_num; ++c)
			EXPECT_EQ(f_At(r_t_matrix, r, c), r_v_rows[r * n_column_num + c])
			    << p_s_what << "(" << r << ", " << c << ")";
}

TEST_P(SvdExact, GivesTheExactFactors)
{
	const ExactCase &r_t_case = GetParam();
	const int m = r_t_case.n_row_num, n = r_t_case.n_column_num;
	const CSVD t_svd(t_FromRows(m, n, r_t_case.v_a), 30);

	ASSERT_EQ(t_svd.r_U().n_Row_Num(), m);
	ASSERT_EQ(t_svd.r_U().n_Column_Num(), n);
	ASSERT_EQ(t_svd.r_V().n_Row_Num(), n);
	ASSERT_EQ(t_svd.r_V().n_Column_Num(), n);
	for (int k = 0; k < n; ++k)
		EXPECT_EQ(t_svd.f_SingularValue(k), r_t_case.v_w[k]) << "w[" << k << "]";
	ExpectElements(t_svd.r_U(), r_t_case.v_u, "U");
	ExpectElements(t_svd.r_V(), r_t_case.v_v, "V");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Exact, SvdExact, testing::Values(
	ExactCase{"Zero", 3, 3,
		{0, 0, 0,  0, 0, 0,  0, 0, 0},
		{0, 0, 0},
		{1, 0, 0,  0, 1, 0,  0, 0, 1},
		{1, 0, 0,  0, 1, 0,  0, 0, 1}},
	ExactCase{"Identity", 3, 3,
		{1, 0, 0,  0, 1, 0,  0, 0, 1},
		{1, 1, 1},
		{-1, 0, 0,  0, -1, 0,  0, 0, -1},
		{-1, 0, 0,  0, -1, 0,  0, 0, -1}},
	// Columns of U and V: -e_y, -e_z, -e_x.
	ExactCase{"Diag_1_3_2", 3, 3,
		{1, 0, 0,  0, 3, 0,  0, 0, 2},
		{3, 2, 1},
		{0, 0, -1,  -1, 0, 0,  0, -1, 0},
		{0, 0, -1,  -1, 0, 0,  0, -1, 0}},
	ExactCase{"Diag_m2_1_1", 3, 3,
		{-2, 0, 0,  0, 1, 0,  0, 0, 1},
		{2, 1, 1},
		{-1, 0, 0,  0, -1, 0,  0, 0, -1},
		{1, 0, 0,  0, -1, 0,  0, 0, -1}},
	ExactCase{"MinusIdentity", 3, 3,
		{-1, 0, 0,  0, -1, 0,  0, 0, -1},
		{1, 1, 1},
		{-1, 0, 0,  0, -1, 0,  0, 0, -1},
		{1, 0, 0,  0, 1, 0,  0, 0, 1}},
	// Equal singular values keep their order: e_x stays before e_z.
	ExactCase{"EqualKeepOrder_1_3_1", 3, 3,
		{1, 0, 0,  0, 3, 0,  0, 0, 1},
		{3, 1, 1},
		{0, -1, 0,  -1, 0, 0,  0, 0, -1},
		{0, -1, 0,  -1, 0, 0,  0, 0, -1}},
	// The 3 passes both 2s without swapping them: e_x stays before e_z.
	ExactCase{"EqualKeepOrder_2_1_2_3", 4, 4,
		{2, 0, 0, 0,  0, 1, 0, 0,  0, 0, 2, 0,  0, 0, 0, 3},
		{3, 2, 2, 1},
		{0, -1, 0, 0,  0, 0, 0, -1,  0, 0, -1, 0,  -1, 0, 0, 0},
		{0, -1, 0, 0,  0, 0, 0, -1,  0, 0, -1, 0,  -1, 0, 0, 0}},
	// Zero pivots: a zero f takes g = -sqrt(s), as a positive one does.
	ExactCase{"Permutation", 3, 3,
		{0, 1, 0,  0, 0, 2,  3, 0, 0},
		{3, 2, 1},
		{0, 0, -1,  0, -1, 0,  -1, 0, 0},
		{-1, 0, 0,  0, 0, -1,  0, -1, 0}},
	// A pair with more negative than non-negative entries is flipped.
	ExactCase{"ColumnOfMinusFours_SignFlipped", 4, 1,
		{-4, -4, -4, -4},
		{8},
		{0.5f, 0.5f, 0.5f, 0.5f},
		{-1}}),
	[](const testing::TestParamInfo<ExactCase> &r_t_info) { return std::string(r_t_info.param.p_s_name); });
// clang-format on

// ---------------------------------------------------------------------------
// Factorisation properties. Tolerances are in units of float epsilon, scaled
// by the dimensions and, for the reconstruction, by the Frobenius norm of A;
// the worst cases seen over a few hundred seeds per shape reach 60% of them.

enum class EKind
{
	Random,
	LowRank,         // B * C with inner dimension n_rank: rank deficient up to rounding
	DuplicateColumn, // the last column repeats the first: exactly rank deficient
	ZeroColumn,      // the middle column is zero
	Huge,            // entries near 1e18: the shift squares singular values unscaled, so
	                 // the usable range ends not far above
	Tiny,            // entries near 1e-20: their squares underflow without the scaling
	Graded           // column c scaled by 1e-15 * 10^-c
};

struct PropertyCase
{
	int n_row_num, n_column_num;
	EKind n_kind;
	unsigned int n_seed;
	int n_rank; // LowRank only
};

std::ostream &operator<<(std::ostream &r_stream, const PropertyCase &r_t_case)
{
	return r_stream << r_t_case.n_row_num << "x" << r_t_case.n_column_num << " kind "
	                << int(r_t_case.n_kind) << " seed " << r_t_case.n_seed;
}

// Uniform in [-1, 1) from the raw generator, so the inputs do not depend on
// the standard library's distributions.
float f_Uniform(std::mt19937 &r_generator)
{
	return float(r_generator() >> 8) * (2.0f / 16777216.0f) - 1.0f;
}

CDenseMatrix<float> t_MakeMatrix(const PropertyCase &r_t_case)
{
	const int m = r_t_case.n_row_num, n = r_t_case.n_column_num;
	std::mt19937 t_generator(r_t_case.n_seed);
	CDenseMatrix<float> t_matrix(n, m);
	std::vector<float> v_left, v_right;
	if (r_t_case.n_kind == EKind::LowRank)
	{
		for (int i = 0; i < m * r_t_case.n_rank; ++i)
			v_left.push_back(f_Uniform(t_generator));
		for (int i = 0; i < r_t_case.n_rank * n; ++i)
			v_right.push_back(f_Uniform(t_generator));
	}
	for (int c = 0; c < n; ++c)
	{
		for (int r = 0; r < m; ++r)
		{
			float &r_f_element = t_matrix.p_Column(c)[r];
			switch (r_t_case.n_kind)
			{
				case EKind::Random:
					r_f_element = f_Uniform(t_generator);
					break;
				case EKind::LowRank:
					r_f_element = 0;
					for (int k = 0; k < r_t_case.n_rank; ++k)
						r_f_element += v_left[r * r_t_case.n_rank + k] * v_right[k * n + c];
					break;
				case EKind::DuplicateColumn:
					r_f_element = (c == n - 1) ? t_matrix.p_Column(0)[r] : f_Uniform(t_generator);
					break;
				case EKind::ZeroColumn:
					r_f_element = (c == n / 2) ? 0 : f_Uniform(t_generator);
					break;
				case EKind::Huge:
					r_f_element = 1e18f * f_Uniform(t_generator);
					break;
				case EKind::Tiny:
					r_f_element = 1e-20f * f_Uniform(t_generator);
					break;
				case EKind::Graded:
					r_f_element = 1e-15f * std::pow(10.0f, -float(c)) * f_Uniform(t_generator);
					break;
			}
		}
	}
	return t_matrix;
}

class SvdProperties : public testing::TestWithParam<PropertyCase>
{
};

TEST_P(SvdProperties, FactorsReconstructWithOrthonormalVectorsAndSortedValues)
{
	const PropertyCase &r_t_case = GetParam();
	const int m = r_t_case.n_row_num, n = r_t_case.n_column_num;
	const CDenseMatrix<float> t_a = t_MakeMatrix(r_t_case);
	const CSVD t_svd(t_a, 30);
	const CDenseMatrix<float> &r_t_u = t_svd.r_U(), &r_t_v = t_svd.r_V();
	const double f_norm = f_FrobeniusNorm(t_a);
	const double f_tolerance = 4.0 * (m + n) * f_epsilon;

	for (int k = 0; k < n; ++k)
	{
		EXPECT_GE(t_svd.f_SingularValue(k), 0) << "w[" << k << "]";
		if (k > 0)
		{
			EXPECT_GE(t_svd.f_SingularValue(k - 1), t_svd.f_SingularValue(k)) << "w[" << k << "]";
		}
	}

	double f_reconstruction_error = 0;
	for (int r = 0; r < m; ++r)
	{
		for (int c = 0; c < n; ++c)
		{
			double f_sum = 0;
			for (int k = 0; k < n; ++k)
				f_sum += double(f_At(r_t_u, r, k)) * t_svd.f_SingularValue(k) * f_At(r_t_v, c, k);
			f_reconstruction_error =
			    std::max(f_reconstruction_error, std::fabs(f_sum - f_At(t_a, r, c)));
		}
	}
	EXPECT_LE(f_reconstruction_error, f_tolerance * f_norm);

	EXPECT_LE(f_OrthonormalityError(r_t_v, n), f_tolerance);
	// Also with rank deficiency every column of U stays a unit vector orthogonal
	// to the others; a wide matrix has only m of them, the rest belong to
	// values that are zero up to rounding.
	EXPECT_LE(f_OrthonormalityError(r_t_u, std::min(m, n)), f_tolerance);
	for (int k = m; k < n; ++k)
		EXPECT_LE(t_svd.f_SingularValue(k), f_tolerance * f_norm) << "w[" << k << "]";

	for (int k = 0; k < n; ++k)
	{
		int n_negative_num = 0;
		for (int r = 0; r < m; ++r)
			n_negative_num += (f_At(r_t_u, r, k) < 0) ? 1 : 0;
		for (int r = 0; r < n; ++r)
			n_negative_num += (f_At(r_t_v, r, k) < 0) ? 1 : 0;
		EXPECT_LE(n_negative_num, (m + n) / 2) << "pair " << k;
	}
}

std::vector<PropertyCase> v_PropertyCases()
{
	std::vector<PropertyCase> v_case_list;
	const int p_shape[][2] = {{1, 1}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {3, 3},
	                          {4, 4}, {5, 2}, {5, 5}, {6, 4}, {7, 7}, {8, 1},
	                          {8, 5}, {8, 8}, {1, 4}, {2, 3}, {3, 8}, {7, 8}};
	unsigned int n_seed = 1;
	for (const auto &r_shape : p_shape)
	{
		const int m = r_shape[0], n = r_shape[1];
		for (int i = 0; i < 3; ++i)
			v_case_list.push_back({m, n, EKind::Random, n_seed++, 0});
		if (std::min(m, n) > 1)
		{
			v_case_list.push_back({m, n, EKind::LowRank, n_seed++, 1});
			v_case_list.push_back({m, n, EKind::LowRank, n_seed++, std::min(m, n) - 1});
		}
		if (n > 1)
			v_case_list.push_back({m, n, EKind::DuplicateColumn, n_seed++, 0});
		v_case_list.push_back({m, n, EKind::ZeroColumn, n_seed++, 0});
		v_case_list.push_back({m, n, EKind::Huge, n_seed++, 0});
		v_case_list.push_back({m, n, EKind::Tiny, n_seed++, 0});
		v_case_list.push_back({m, n, EKind::Graded, n_seed++, 0});
	}
	return v_case_list;
}

// "4x3LowRank2Seed7": the shape, the kind and the seed.
std::string s_PropertyCaseName(const testing::TestParamInfo<PropertyCase> &r_info)
{
	static const char *const p_s_kind[] = {"Random", "LowRank", "DuplicateColumn", "ZeroColumn",
	                                       "Huge",   "Tiny",    "Graded"};
	const PropertyCase &r = r_info.param;
	return std::to_string(r.n_row_num) + "x" + std::to_string(r.n_column_num) +
	       p_s_kind[int(r.n_kind)] +
	       (r.n_kind == EKind::LowRank ? std::to_string(r.n_rank) : std::string()) + "Seed" +
	       std::to_string(r.n_seed);
}

INSTANTIATE_TEST_SUITE_P(Table, SvdProperties, testing::ValuesIn(v_PropertyCases()),
                         s_PropertyCaseName);

// ---------------------------------------------------------------------------
// Entries below the normal float range: a column or row made only of them is
// taken as zero instead of reflected, so the factors stay finite and
// orthonormal, and the product misses A by no more than those entries.

TEST(SvdSubnormal, EntriesBelowTheNormalRangeGiveFiniteFactors)
{
	const float f_min_normal = std::numeric_limits<float>::min();
	for (const float f_tiny : {1e-38f, 2e-39f, 1e-40f, 1e-45f})
	{
		const std::vector<std::vector<float>> v_case_list = {
		    {0, 0, 0, 0, 0, 0, f_tiny, 0, 0.5f}, // the cross-covariance of a Kabsch input
		    {0.5f, f_tiny, 0, 0, 1, 0, 0, 0, 2},
		    {1, 2, 0, 3, f_tiny, f_tiny, 0, -f_tiny, 7},
		    {f_tiny, f_tiny, 0, 0, -f_tiny, 0, 0, 0, f_tiny},
		    // Rows near 1e-36 whose rotation in the QR sweep has a length
		    // below the normal range: its reciprocal overflowed.
		    {0x1.0ep-7f, 0x1.1fc28p+8f, -0x1.0cd634p-127f, 0x1.d038p-134f, -0x1.b5869ep-120f, 0,
		     0x1.2f2p-137f, -0x1.aeb784p-124f, 0}};
		for (const std::vector<float> &r_v_rows : v_case_list)
		{
			const CDenseMatrix<float> t_a = t_FromRows(3, 3, r_v_rows);
			const CSVD t_svd(t_a, 30);
			for (int k = 0; k < 3; ++k)
			{
				ASSERT_TRUE(std::isfinite(t_svd.f_SingularValue(k))) << f_tiny;
				for (int r = 0; r < 3; ++r)
				{
					ASSERT_TRUE(std::isfinite(f_At(t_svd.r_U(), r, k))) << f_tiny;
					ASSERT_TRUE(std::isfinite(f_At(t_svd.r_V(), r, k))) << f_tiny;
				}
			}
			EXPECT_LT(f_OrthonormalityError(t_svd.r_U(), 3), 1e-6) << f_tiny;
			EXPECT_LT(f_OrthonormalityError(t_svd.r_V(), 3), 1e-6) << f_tiny;
			for (int r = 0; r < 3; ++r)
			{
				for (int c = 0; c < 3; ++c)
				{
					double f_product = 0;
					for (int k = 0; k < 3; ++k)
						f_product += double(f_At(t_svd.r_U(), r, k)) * t_svd.f_SingularValue(k) *
						             f_At(t_svd.r_V(), c, k);
					EXPECT_NEAR(f_product, f_At(t_a, r, c),
					            1e-6 * f_FrobeniusNorm(t_a) + 3 * f_min_normal)
					    << "(" << r << ", " << c << ") of a case with " << f_tiny;
				}
			}
		}
	}
}

// ---------------------------------------------------------------------------
// The iteration limit.

void ExpectNoConvergence(const CDenseMatrix<float> &r_t_a, int n_max_iteration_num)
{
	try
	{
		CSVD t_svd(r_t_a, n_max_iteration_num);
		ADD_FAILURE() << "no exception";
	}
	catch (const std::runtime_error &r_t_error)
	{
		EXPECT_STREQ(r_t_error.what(), "SVD does not converge");
	}
}

TEST(SvdIterationLimit, OneIterationFailsOnANonDiagonalMatrix)
{
	ExpectNoConvergence(t_FromRows(3, 3, {1, 2, 0, 3, 4, 5, 0, 6, 7}), 1);
	// A 2x2 converges after one sweep, but the limit counts split tests: a limit
	// of 1 allows none.
	const CDenseMatrix<float> t_two = t_FromRows(2, 2, {2, 1, 0, 1});
	ExpectNoConvergence(t_two, 1);
	EXPECT_NO_THROW(CSVD(t_two, 2));
}

TEST(SvdIterationLimit, OneIterationSufficesForDiagonalMatrices)
{
	EXPECT_NO_THROW(CSVD(t_FromRows(3, 3, {1, 0, 0, 0, 3, 0, 0, 0, 2}), 1));
	EXPECT_NO_THROW(CSVD(t_FromRows(4, 2, {-5, 0, 0, 2, 0, 0, 0, 0}), 1));
}

// ---------------------------------------------------------------------------
// f_Pythag.

TEST(Pythag, IsTheNonNegativeHypotenuseWithoutOverflowOrUnderflow)
{
	EXPECT_FLOAT_EQ(f_Pythag(3, 4), 5);
	EXPECT_FLOAT_EQ(f_Pythag(-4, 3), 5);
	EXPECT_FLOAT_EQ(f_Pythag(3, -4), 5);
	EXPECT_FLOAT_EQ(f_Pythag(-2, 0), 2);
	EXPECT_FLOAT_EQ(f_Pythag(0, -2), 2);
	EXPECT_FLOAT_EQ(f_Pythag(1, 1), std::sqrt(2.0f));
	EXPECT_EQ(f_Pythag(0, 0), 0);
	EXPECT_EQ(f_Pythag(-0.0f, -0.0f), 0);
	EXPECT_FLOAT_EQ(f_Pythag(3e30f, 4e30f), 5e30f);
	EXPECT_FLOAT_EQ(f_Pythag(3e-30f, -4e-30f), 5e-30f);
}

} // namespace
