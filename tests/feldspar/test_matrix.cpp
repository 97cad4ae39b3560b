// The fixed-size matrices: column-major layout, the directions of the rotation
// builders, product order and its fixed accumulation, the post-multiplying
// builders, the projections and the determinant.
#include <cmath>
#include <ostream>

#include <gtest/gtest.h>

#include "test_names.h"

#include "feldspar/matrix.h"

using namespace feldspar;

// Printers for the failure messages, where GoogleTest looks for them.
namespace feldspar
{

std::ostream &operator<<(std::ostream &r_stream, const Vector3<float> &r_v)
{
	return r_stream << "(" << r_v.x << ", " << r_v.y << ", " << r_v.z << ")";
}

} // namespace feldspar

namespace
{

using Vec3 = Vector3<float>;
using Vec4 = Vector4<float>;

// As a float this is slightly more than pi, so the cosine of f_pi / 2 is about -4e-8 instead of 0.
// Quarter turns are therefore compared with a tolerance.
const float f_pi = 3.14159265f;

// Written as rows for the reader, stored as columns.
template <class TMatrix, int n_size>
TMatrix t_FromRows(const float (&p_rows)[n_size][n_size])
{
	// The subscripts change places here: p_rows[0][3], the end of the first written row, goes to
	// t_result[3][0], the top of the last column.
	TMatrix t_result;
	for (int r = 0; r < n_size; ++r)
		for (int c = 0; c < n_size; ++c)
			t_result[c][r] = p_rows[r][c];
	return t_result;
}

// The fixed bounds let a caller pass a nested braced list directly. Numbers left out of such a
// list would become zeros without an error.
Matrix4f t_Rows4(const float (&p_rows)[4][4])
{
	return t_FromRows<Matrix4f, 4>(p_rows);
}
Matrix3f t_Rows3(const float (&p_rows)[3][3])
{
	return t_FromRows<Matrix3f, 3>(p_rows);
}

// Comparison is by value, so -0 equals 0 and a NaN fails. It suits results that are exactly
// representable, or two computations that must round alike.
template <class TMatrix>
void ExpectMatrixExactly(const TMatrix &r_t_actual, const TMatrix &r_t_expected)
{
	for (int c = 0; c < TMatrix::n_column_num; ++c)
		for (int r = 0; r < TMatrix::n_row_num; ++r)
			EXPECT_EQ(r_t_actual[c][r], r_t_expected[c][r]) << "row " << r << ", column " << c;
}

// The tolerance is absolute and applies to each element separately, so it has to fit the magnitude
// of the entries.
template <class TMatrix>
void ExpectMatrixNear(const TMatrix &r_t_actual, const TMatrix &r_t_expected, float f_tolerance)
{
	for (int c = 0; c < TMatrix::n_column_num; ++c)
		for (int r = 0; r < TMatrix::n_row_num; ++r)
			EXPECT_NEAR(r_t_actual[c][r], r_t_expected[c][r], f_tolerance)
			    << "row " << r << ", column " << c;
}

// One bound covers the length of the difference, not each component. Since the comparison is <=, a
// tolerance of 0 is allowed and demands a difference of length zero.
void ExpectVectorNear(const Vec3 &r_v_actual, const Vec3 &r_v_expected, float f_tolerance)
{
	EXPECT_LE((r_v_actual - r_v_expected).f_Length(), f_tolerance)
	    << r_v_actual << " expected " << r_v_expected;
}

Matrix3f t_Block(const Matrix4f &r_t_matrix)
{
	Matrix3f t_block;
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			t_block[c][r] = r_t_matrix[c][r];
	return t_block;
}

// Translation overwrites the whole matrix, as the layout test checks, so t_result needs no
// Identity first. Translate, by contrast, multiplies onto what is already there.
Matrix4f t_Translation(const Vec3 &r_v_offset)
{
	Matrix4f t_result;
	t_result.Translation(r_v_offset);
	return t_result;
}

Matrix4f t_RotationX(float f_angle)
{
	Matrix4f t_result;
	t_result.RotationX(f_angle);
	return t_result;
}

Matrix4f t_RotationY(float f_angle)
{
	Matrix4f t_result;
	t_result.RotationY(f_angle);
	return t_result;
}

// The axis must have unit length; callers with another vector divide it first, as in Vec3(1, 1, 1)
// / std::sqrt(3.0f).
Matrix4f t_Rotation(float f_angle, const Vec3 &r_v_axis)
{
	Matrix4f t_result;
	t_result.Rotation(f_angle, r_v_axis);
	return t_result;
}

TEST(MatrixLayout, Matrix4fIsSixteenColumnMajorFloatsWithTranslationAt12)
{
	// These are checked at compile time, and the comparison helpers above take their loop bounds
	// from the same constants.
	static_assert(Matrix4f::n_column_num == 4 && Matrix4f::n_row_num == 4);
	static_assert(Matrix3f::n_column_num == 3 && Matrix3f::n_row_num == 3);

	Matrix4f t_matrix;
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			t_matrix[c][r] = float(10 * r + c);
	// What glLoadMatrixf receives.
	const float *p_gl = &t_matrix[0][0];
	for (int c = 0; c < 4; ++c)
	{
		// Subscripting with a column yields a pointer into the same sixteen floats, so column 2
		// must begin at p_gl + 8.
		EXPECT_EQ(t_matrix[c], p_gl + 4 * c);
		for (int r = 0; r < 4; ++r)
			EXPECT_EQ(p_gl[c * 4 + r], float(10 * r + c)) << "row " << r << ", column " << c;
	}

	// The matrix still holds the values from the loop above, so this also shows that Translation
	// replaces them all. p_gl stays valid because the storage is inside t_matrix.
	t_matrix.Translation(Vec3(1, 2, 3));
	EXPECT_EQ(p_gl[12], 1);
	EXPECT_EQ(p_gl[13], 2);
	EXPECT_EQ(p_gl[14], 3);
	EXPECT_EQ(p_gl[15], 1);
	// Among indices 0 to 11 the multiples of five, 0, 5 and 10, are the diagonal. The rest must be
	// 0, including 3, 7 and 11 of the bottom row.
	for (int n_index = 0; n_index < 12; ++n_index)
		EXPECT_EQ(p_gl[n_index], (n_index % 5 == 0) ? 1 : 0) << "index " << n_index;
}

TEST(MatrixLayout, Matrix3fIsNineColumnMajorFloats)
{
	const Matrix3f t_matrix = t_Rows3({{0, 1, 2}, {10, 11, 12}, {20, 21, 22}});
	// With three floats to a column, index 5 is column 1, row 2 and must hold 21.
	const float *p_first = &t_matrix[0][0];
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			EXPECT_EQ(p_first[c * 3 + r], float(10 * r + c)) << "row " << r << ", column " << c;
}

struct TransformCase
{
	// This becomes part of the test's name, so it must be unique within the suite and limited to
	// letters, digits and underscores.
	const char *p_s_name;
	// A plain function pointer is enough because the lambdas in the table capture nothing. The
	// matrix is thus built while the test runs, not when the table is set up.
	Matrix4f (*p_build)();
	bool b_position; // v_Transform_Pos, otherwise v_Transform_Dir
	Vec3 v_input, v_expected;
};

class MatrixTransform : public testing::TestWithParam<TransformCase>
{
};

TEST_P(MatrixTransform, MapsAsTheBuilderPromises)
{
	const TransformCase &r_case = GetParam();
	const Matrix4f t_matrix = r_case.p_build();
	const Vec3 v_result = r_case.b_position ? t_matrix.v_Transform_Pos(r_case.v_input)
	                                        : t_matrix.v_Transform_Dir(r_case.v_input);
	ExpectVectorNear(v_result, r_case.v_expected, 1e-6f);

	// The homogeneous product agrees: w = 1 for a position, 0 for a direction.
	const Vec4 v_homogeneous = t_matrix * Vec4(r_case.v_input, r_case.b_position ? 1.0f : 0.0f);
	ExpectVectorNear(v_homogeneous.v_xyz(), r_case.v_expected, 1e-6f);
	// The comparison is exact: the bottom row of these matrices is (0, 0, 0, 1), so w passes
	// through without rounding.
	EXPECT_EQ(v_homogeneous.w, r_case.b_position ? 1.0f : 0.0f);
}

// Position and direction cases are paired so that the offset must count for one and not for the
// other. In the last case (0, 1, 0) is turned to (0, 0, 1) first and then moved by (7, 8, 9),
// giving (7, 8, 10); the opposite order would turn the offset as well.
INSTANTIATE_TEST_SUITE_P(
    Builders, MatrixTransform,
    testing::Values(
        TransformCase{"TranslationMovesTheOrigin", [] { return t_Translation(Vec3(1, 2, 3)); },
                      true, Vec3(0, 0, 0), Vec3(1, 2, 3)},
        TransformCase{"TranslationLeavesDirections", [] { return t_Translation(Vec3(1, 2, 3)); },
                      false, Vec3(4, -5, 6), Vec3(4, -5, 6)},
        TransformCase{"RotationXTurnsYToZ", [] { return t_RotationX(f_pi / 2); }, false,
                      Vec3(0, 1, 0), Vec3(0, 0, 1)},
        TransformCase{"RotationYTurnsZToX", [] { return t_RotationY(f_pi / 2); }, false,
                      Vec3(0, 0, 1), Vec3(1, 0, 0)},
        TransformCase{"RotationAboutZTurnsXToY", [] { return t_Rotation(f_pi / 2, Vec3(0, 0, 1)); },
                      false, Vec3(1, 0, 0), Vec3(0, 1, 0)},
        TransformCase{"RotationAboutXTurnsYToZ", [] { return t_Rotation(f_pi / 2, Vec3(1, 0, 0)); },
                      false, Vec3(0, 1, 0), Vec3(0, 0, 1)},
        TransformCase{"RotationAboutYTurnsZToX", [] { return t_Rotation(f_pi / 2, Vec3(0, 1, 0)); },
                      false, Vec3(0, 0, 1), Vec3(1, 0, 0)},
        TransformCase{"RotationAboutDiagonalCyclesAxes",
                      [] { return t_Rotation(2 * f_pi / 3, Vec3(1, 1, 1) / std::sqrt(3.0f)); },
                      false, Vec3(1, 0, 0), Vec3(0, 1, 0)},
        TransformCase{"RotationOffsetLeavesDirections",
                      [] { return t_Translation(Vec3(7, 8, 9)) * t_RotationX(f_pi / 2); }, false,
                      Vec3(0, 1, 0), Vec3(0, 0, 1)},
        TransformCase{"RotationThenOffsetMovesPositions",
                      [] { return t_Translation(Vec3(7, 8, 9)) * t_RotationX(f_pi / 2); }, true,
                      Vec3(0, 1, 0), Vec3(7, 8, 10)}),
    [](const testing::TestParamInfo<TransformCase> &r_info) { return r_info.param.p_s_name; });

TEST(Matrix4f, OffsetIsColumnThree)
{
	// With the translation on the right, its offset is turned by the rotation before it reaches
	// column 3. Expecting the plain (1, 2, 3) here would be wrong.
	const Vec3 v_offset = (t_RotationY(0.3f) * t_Translation(Vec3(1, 2, 3))).v_Offset();
	ExpectVectorNear(v_offset, t_RotationY(0.3f).v_Transform_Dir(Vec3(1, 2, 3)), 1e-6f);
	const Vec3 v_exact = t_Translation(Vec3(1, 2, 3)).v_Offset();
	// A pure translation involves no rounding, so the offset must come back exactly.
	EXPECT_TRUE(v_exact.x == 1 && v_exact.y == 2 && v_exact.z == 3) << v_exact;
}

struct RotationCase
{
	float f_angle;
	Vec3 v_axis; // unit length
};

class MatrixRotation : public testing::TestWithParam<RotationCase>
{
};

TEST_P(MatrixRotation, IsTheRightHandedRotationAboutTheAxis)
{
	const RotationCase &r_case = GetParam();
	const Vec3 &u = r_case.v_axis;
	const float c = std::cos(r_case.f_angle), s = std::sin(r_case.f_angle);
	const Matrix4f t_rotation = t_Rotation(r_case.f_angle, u);

	// Rodrigues' formula, independent of how the matrix is assembled.
	for (const Vec3 &v : {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0.3f, -2, 1.5f), u})
	{
		// The terms are v cos a, (u x v) sin a and u (u·v)(1 - cos a). For v = u the cross product
		// vanishes and the rest adds up to u, so the axis stays fixed. The sign of the sine term
		// decides the handedness.
		const Vec3 v_expected = v * c + u.v_Cross(v) * s + u * (u.f_Dot(v) * (1 - c));
		ExpectVectorNear(t_rotation.v_Transform_Dir(v), v_expected, 1e-5f);
	}

	// Row 3 and column 3 are those of the identity.
	for (int n_index = 0; n_index < 3; ++n_index)
	{
		// The first subscript is the column, so this line walks down column 3 and the next one
		// along row 3.
		EXPECT_EQ(t_rotation[3][n_index], 0);
		EXPECT_EQ(t_rotation[n_index][3], 0);
	}
	EXPECT_EQ(t_rotation[3][3], 1);

	// Orthonormal with determinant +1; the transpose is the inverse.
	Matrix4f t_identity;
	t_identity.Identity();
	// Each order of the product is checked, one testing the rows for orthonormality and the other
	// the columns.
	ExpectMatrixNear(t_rotation * t_rotation.t_Transpose(), t_identity, 1e-6f);
	ExpectMatrixNear(t_rotation.t_Transpose() * t_rotation, t_identity, 1e-6f);
	// Orthonormality alone would also admit a reflection, whose determinant is -1.
	EXPECT_NEAR(t_Block(t_rotation).f_Determinant(), 1.0f, 1e-5f);

	// The axis-aligned builders are the same rotations.
	if (u.x == 1)
		ExpectMatrixNear(t_RotationX(r_case.f_angle), t_rotation, 1e-6f);
	// The exact comparison picks out the cases whose axis is precisely y. A tilted axis such as
	// (0.48, 0.6, 0.64) matches neither condition.
	if (u.y == 1)
		ExpectMatrixNear(t_RotationY(r_case.f_angle), t_rotation, 1e-6f);
}

// The angles include zero, negative values and a half turn. The last axis has unit length because
// 4 + 1 + 4 = 9, the square of the divisor 3.
INSTANTIATE_TEST_SUITE_P(
    Axes, MatrixRotation,
    testing::Values(RotationCase{0.7f, Vec3(1, 0, 0)}, RotationCase{-2.9f, Vec3(1, 0, 0)},
                    RotationCase{1.2f, Vec3(0, 1, 0)}, RotationCase{f_pi, Vec3(0, 1, 0)},
                    RotationCase{0.4f, Vec3(0, 0, 1)}, RotationCase{0, Vec3(0.6f, 0, 0.8f)},
                    RotationCase{2.5f, Vec3(0.48f, 0.6f, 0.64f)},
                    RotationCase{-1.1f, Vec3(-2, 1, 2) / 3.0f}),
    [](const testing::TestParamInfo<RotationCase> &r_info)
    {
	    const RotationCase &r = r_info.param;
	    // Angle and axis together form the name, so two entries with the same numbers would
	    // collide, and GoogleTest rejects duplicate names.
	    return "Angle" + s_NumberName(r.f_angle) + "About" +
	           s_NumbersName({r.v_axis.x, r.v_axis.y, r.v_axis.z});
    });

TEST(MatrixProduct, ThreeByThreeMultipliesRowsByColumns)
{
	const Matrix3f t_a = t_Rows3({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}});
	const Matrix3f t_b = t_Rows3({{1, 0, 2}, {0, 1, 0}, {3, 0, 1}});
	// Small integers keep the products exact. The top left element is 1*1 + 2*0 + 3*3 = 10, while
	// the reversed order below gives 15, so swapped operands cannot pass.
	ExpectMatrixExactly(t_a * t_b, t_Rows3({{10, 2, 5}, {22, 5, 14}, {37, 8, 24}}));
	ExpectMatrixExactly(t_b * t_a, t_Rows3({{15, 18, 23}, {4, 5, 6}, {10, 14, 19}}));
}

TEST(MatrixProduct, InPlaceProductEqualsTheProductOfGeneralMatrices)
{
	const Matrix4f t_a =
	    t_Rows4({{1, 2, 3, 4}, {-5, 6, 7, 8}, {9, -10, 11, 12}, {13, 14, 15, -16}});
	const Matrix4f t_b = t_Rows4({{2, 0, 1, -1}, {3, 1, 0, 2}, {0, -2, 5, 1}, {1, 4, 0, 3}});
	Matrix4f t_in_place = t_a;
	// The operator must return its left operand itself, not a copy, hence the comparison of
	// addresses.
	EXPECT_EQ(&(t_in_place *= t_b), &t_in_place);
	ExpectMatrixExactly(t_in_place, t_a * t_b);
	// Row 0 worked out by hand: (1,2,3,4) times the columns of t_b.
	EXPECT_EQ(t_in_place[0][0], 12);
	// The elements of row 0 lie in successive columns, so the first subscript moves. This one is
	// 1*0 + 2*1 + 3*(-2) + 4*4 = 12.
	EXPECT_EQ(t_in_place[1][0], 12);
	EXPECT_EQ(t_in_place[2][0], 16);
	EXPECT_EQ(t_in_place[3][0], 18);
}

// Against an all-ones right operand every element is the sum of a row of the
// left one; 1e8 + 1 rounds back to 1e8, so only k = 0, 1, 2, ... in order gives
// 0 for the first row and 1 for the second.
TEST(MatrixProduct, AccumulatesFromTheFirstTermToTheLast)
{
	// Row 0 runs 1 + 1e8 = 1e8, then -1e8 gives 0; row 1 cancels first and keeps its 1. Summed
	// from the last term to the first, the two results would be 1 and 0 instead.
	const Matrix4f t_left4 =
	    t_Rows4({{1, 1e8f, -1e8f, 0}, {1e8f, -1e8f, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
	const Matrix4f t_ones4 = t_Rows4({{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}});
	Matrix4f t_in_place = t_left4;
	t_in_place *= t_ones4;
	const Matrix4f t_product = t_left4 * t_ones4;
	// The matrix-vector product has its own checks below, as it must add its terms in the same
	// order as the matrix products.
	const Vec4 v_product = t_left4 * Vec4(1, 1, 1, 1);
	for (int c = 0; c < 4; ++c)
	{
		EXPECT_EQ(t_product[c][0], 0) << "column " << c;
		EXPECT_EQ(t_product[c][1], 1) << "column " << c;
		EXPECT_EQ(t_in_place[c][0], 0) << "column " << c;
		EXPECT_EQ(t_in_place[c][1], 1) << "column " << c;
	}
	EXPECT_EQ(v_product.x, 0);
	EXPECT_EQ(v_product.y, 1);

	// The three terms of each row are those of the larger matrix without the trailing zero, so the
	// same 0 and 1 are expected.
	const Matrix3f t_left3 = t_Rows3({{1, 1e8f, -1e8f}, {1e8f, -1e8f, 1}, {0, 0, 0}});
	const Matrix3f t_product3 = t_left3 * t_Rows3({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
	for (int c = 0; c < 3; ++c)
	{
		EXPECT_EQ(t_product3[c][0], 0) << "column " << c;
		EXPECT_EQ(t_product3[c][1], 1) << "column " << c;
	}
}

TEST(MatrixProduct, RightOperandActsFirstAndBuildersPostMultiply)
{
	const Vec3 v_t1(1, 2, 3), v_t2(-4, 0.5f, 2);
	const float f_a = 0.6f, f_b = -1.3f;

	// A = T(t), B = Rx(a): A·B applied to p is t + Rx(a)·p.
	const Matrix4f t_ab = t_Translation(v_t1) * t_RotationX(f_a);
	const Vec3 v_p(0.5f, -1, 2);
	ExpectVectorNear(t_ab.v_Transform_Pos(v_p), v_t1 + t_RotationX(f_a).v_Transform_Dir(v_p),
	                 1e-6f);
	// The tolerance is 0 because column 3 of the rotation is (0, 0, 0, 1), which picks the offset
	// out of the left operand without rounding.
	ExpectVectorNear(t_ab.v_Offset(), v_t1, 0);

	Matrix4f t_built;
	// Translate and RotateX multiply onto the current contents, so the matrix has to start as the
	// identity.
	t_built.Identity();
	t_built.Translate(v_t1);
	t_built.RotateX(f_a);
	// Equality is exact, so a builder must round just as the full product does. A shortcut that
	// sums differently could fail here although it is mathematically equal.
	ExpectMatrixExactly(t_built, t_ab);

	// A longer chain: every builder composes on the side nearest the vector.
	t_built.Translate(v_t2);
	t_built.RotateY(f_b);
	ExpectMatrixExactly(t_built, t_ab * t_Translation(v_t2) * t_RotationY(f_b));
	// Read from the inside out: the point is turned about y by f_b, moved by v_t2, turned about x
	// by f_a and finally moved by v_t1.
	const Vec3 v_expected =
	    v_t1 + t_RotationX(f_a).v_Transform_Dir(v_t2 + t_RotationY(f_b).v_Transform_Dir(v_p));
	ExpectVectorNear(t_built.v_Transform_Pos(v_p), v_expected, 1e-5f);
}

TEST(Projection, PerspectiveNinetyDegreesHasExactEntries)
{
	Matrix4f t_projection;
	t_projection.Identity();
	Perspective(t_projection, 90, 1, 1, 3);
	// With near 1 and far 3 the depth entries are -(3 + 1) / (3 - 1) = -2 and -2 * 3 * 1 / (3 - 1)
	// = -3. The tangent of 45 degrees makes both scales 1.
	ExpectMatrixExactly(t_projection,
	                    t_Rows4({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -2, -3}, {0, 0, -1, 0}}));

	// The aspect ratio widens the horizontal extent only.
	Perspective(t_projection, 90, 2, 1, 3);
	// This call ran on the matrix left by the first one, so Perspective has to replace the
	// contents, not multiply onto them. Aspect 2 gives a right edge of 2 and a scale of 2 * 1 / 4
	// = 0.5.
	ExpectMatrixExactly(t_projection,
	                    t_Rows4({{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -2, -3}, {0, 0, -1, 0}}));
}

TEST(Projection, PerspectiveRoundsTheTangentBeforeScalingByNear)
{
	// For a 10° field of view and near 3, the double tangent rounded to float
	// and then multiplied by near differs from both the rounded double product
	// and the tangent of the float angle; the difference shows in (1,1).
	const double f_tan = std::tan(10 * 3.14159265358979323846 / 180 * 0.5);
	// The cast comes before the multiplication, so there are two roundings, one of the tangent and
	// one of the product.
	const float f_top = float(f_tan) * 3.0f;
	// These assertions guard the chosen input: if the formulas happened to round to the same
	// float, the exact checks below would prove nothing about the order.
	ASSERT_NE(f_top, float(f_tan * 3.0f)) << "input does not tell the two apart";
	ASSERT_NE(f_top, std::tan(float(10 * 3.14159265358979323846 / 180 * 0.5)) * 3.0f)
	    << "input does not tell the two apart";

	Matrix4f t_projection;
	Perspective(t_projection, 10, 1.5f, 3, 100);
	const float f_right = f_top * 1.5f;
	// The divisor is top minus bottom with bottom = -f_top, written out in the same form so that
	// it rounds the same way.
	EXPECT_EQ(t_projection[1][1], 2 * 3.0f / (f_top - -f_top));
	EXPECT_EQ(t_projection[0][0], 2 * 3.0f / (f_right - -f_right));
	// Near cancels out, leaving the cotangent of 5 degrees. The constant checks the size of the
	// result independently of f_top.
	EXPECT_NEAR(t_projection[1][1], 11.430052f, 1e-5f);
	EXPECT_NEAR(t_projection[0][0], 11.430052f / 1.5f, 1e-5f);
}

TEST(Projection, FrustumMapsItsCornersOntoTheClipCube)
{
	// The window is off centre, 4 wide and 6 high, so the terms that vanish for a symmetric
	// frustum are tested too.
	const float f_left = -1, f_right = 3, f_bottom = -2, f_top = 4, f_near = 1, f_far = 3;
	Matrix4f t_frustum;
	t_frustum.Identity();
	Frustum(t_frustum, f_left, f_right, f_bottom, f_top, f_near, f_far);

	// A far corner lies on the ray from the eye through the near corner, so all its coordinates
	// grow by 3: (-1, 4, -1) becomes (-3, 12, -3).
	const float f_depth_scale = f_far / f_near;
	struct Corner
	{
		Vec3 v_eye, v_ndc;
	} p_corner[] = {
	    {Vec3(f_left, f_bottom, -f_near), Vec3(-1, -1, -1)},
	    {Vec3(f_right, f_top, -f_near), Vec3(1, 1, -1)},
	    {Vec3(f_right, f_bottom, -f_near), Vec3(1, -1, -1)},
	    {Vec3(f_left, f_top, -f_near) * f_depth_scale, Vec3(-1, 1, 1)},
	    {Vec3(f_right, f_bottom, -f_near) * f_depth_scale, Vec3(1, -1, 1)},
	};
	for (const Corner &r_corner : p_corner)
	{
		const Vec4 v_clip = t_frustum * Vec4(r_corner.v_eye, 1);
		EXPECT_EQ(v_clip.w, -r_corner.v_eye.z) << "w is the distance in front of the eye";
		// Dividing by w is what brings the corners to -1 or 1: near corners have w = 1, far
		// corners w = 3.
		ExpectVectorNear(v_clip.v_xyz() / v_clip.w, r_corner.v_ndc, 1e-6f);
	}
	// An affine matrix has 1 here. With 0, w depends on the eye-space z alone.
	EXPECT_EQ(t_frustum[3][3], 0);
}

struct DeterminantCase
{
	const char *p_s_name;
	// The numbers are given as rows and pass through t_Rows3, so the table reads like the matrix
	// on paper.
	float p_rows[3][3];
	float f_expected;
};

class Matrix3fDeterminant : public testing::TestWithParam<DeterminantCase>
{
};

TEST_P(Matrix3fDeterminant, HasTheExpectedValue)
{
	const DeterminantCase &r_case = GetParam();
	// Exact comparison is possible because the table's terms are integers that float holds
	// exactly; the case about term order relies on a rounded partial sum.
	EXPECT_EQ(t_Rows3(r_case.p_rows).f_Determinant(), r_case.f_expected);
}

// For the general case, 1 * (0 - 24) - 2 * (0 - 20) + 3 * (0 - 5) = 1, and exchanging its first
// two rows flips the sign. In the last case the terms that matter are 1e4 * 1e4 = 1e8, 128 / 128 =
// 1 and 78.125 * 1e4 * 128 = 1e8.
INSTANTIATE_TEST_SUITE_P(
    Cases, Matrix3fDeterminant,
    testing::Values(DeterminantCase{"Identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
                    DeterminantCase{"OneColumnNegated", {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, -1},
                    DeterminantCase{"General", {{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}, 1},
                    DeterminantCase{"RowsSwapped", {{0, 1, 4}, {1, 2, 3}, {5, 6, 0}}, -1},
                    DeterminantCase{"ReflectedRotation", {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, -1},
                    DeterminantCase{"Singular", {{1, 2, 3}, {2, 4, 6}, {1, 1, 1}}, 0},
                    // The six terms are summed left to right: 1e8 + 1 rounds to 1e8 before
                    // the cancelling 1e8 is subtracted, so the exact value 1 becomes 0.
                    DeterminantCase{
                        "TermOrder", {{1e4f, 1.0f / 128, 78.125f}, {0, 1e4f, 1}, {128, 0, 1}}, 0}),
    [](const testing::TestParamInfo<DeterminantCase> &r_info) { return r_info.param.p_s_name; });

TEST(Matrix4f, Set3x3ReplacesTheBlockOnly)
{
	Matrix4f t_matrix;
	// Values from 100 upwards cannot be mistaken for the block's 1 to 9, so an element wrongly
	// kept or overwritten is visible.
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			t_matrix[c][r] = float(100 + 10 * r + c);
	const Matrix3f t_block = t_Rows3({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
	t_matrix.Set3x3(t_block);
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			EXPECT_EQ(t_matrix[c][r], (r < 3 && c < 3) ? t_block[c][r] : float(100 + 10 * r + c))
			    << "row " << r << ", column " << c;

	// On a rigid transformation: the rotation changes, the translation stays.
	Matrix4f t_rigid = t_Translation(Vec3(1, 2, 3));
	// Placing the rotation in the block of a translation gives T * R, with the offset unturned.
	// The other order, R * T, would have a rotated offset in column 3.
	t_rigid.Set3x3(t_Block(t_RotationY(0.5f)));
	ExpectMatrixExactly(t_rigid, t_Translation(Vec3(1, 2, 3)) * t_RotationY(0.5f));
}

TEST(MatrixElementWise, TransposeDifferenceScaleAndNorm)
{
	const Matrix4f t_a = t_Rows4({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
	const Matrix4f t_transposed = t_a.t_Transpose();
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			EXPECT_EQ(t_transposed[c][r], t_a[r][c]) << "row " << r << ", column " << c;

	// A matrix minus its transpose is antisymmetric, so the sign shows which operand was
	// subtracted: row 0, column 3 is 4 - 13 = -9.
	ExpectMatrixExactly(t_a - t_transposed,
	                    t_Rows4({{0, -3, -6, -9}, {3, 0, -3, -6}, {6, 3, 0, -3}, {9, 6, 3, 0}}));
	const Matrix3f t_b = t_Rows3({{1, 2, 2}, {0, 0, 0}, {0, 0, 0}});
	ExpectMatrixExactly(t_b * 3.0f, t_Rows3({{3, 6, 6}, {0, 0, 0}, {0, 0, 0}}));
	ExpectMatrixExactly(t_b - t_b * 2.0f, t_Rows3({{-1, -2, -2}, {0, 0, 0}, {0, 0, 0}}));

	// The squared norm adds the squares of all elements, 1 + 4 + 4 = 9, whose root is exactly 3.
	EXPECT_EQ(t_b.f_Norm2(), 9);
	EXPECT_EQ(t_b.f_Norm(), 3);
	EXPECT_EQ(t_a.f_Norm2(), 1496); // 1² + 2² + ... + 16²
	EXPECT_EQ(t_a.f_Norm(), std::sqrt(1496.0f));
}

TEST(MatrixElementWise, DivisionMultipliesByTheReciprocal)
{
	// 5 / 3 and 5 * (1 / 3) are different floats.
	const volatile float f_reciprocal = 1.0f / 3.0f;
	// The volatile reciprocal is read as a float already rounded, which prevents the expression
	// from being folded into a single division. The result differs from 5 / 3 in the last bit.
	const float f_expected = 5 * f_reciprocal;
	ASSERT_NE(f_expected, 5.0f / 3.0f) << "input does not tell the two apart";

	Matrix4f t_matrix;
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			t_matrix[c][r] = 5;
	const Matrix4f t_quotient = t_matrix / 3.0f;
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			EXPECT_EQ(t_quotient[c][r], f_expected) << "row " << r << ", column " << c;
}

} // namespace
