// The run-time-sized matrix: column-major layout, deep copies, the transpose
// and the conversions to and from fixed-size matrices.
#include <new>

#include <gtest/gtest.h>

#include "feldspar/dense_matrix.h"
#include "feldspar/matrix.h"

using namespace feldspar;

namespace
{

// The least a fixed-size matrix offers: sizes as constants and a column
// subscript. Not square, so that swapped sizes cannot go unnoticed.
struct Fixed2x3
{
	// The sizes are compile-time members because ExpectRoundTrip reads them from the type as
	// CFixed::n_column_num and CFixed::n_row_num.
	static constexpr int n_column_num = 2;
	static constexpr int n_row_num = 3;
	float m_p_column[n_column_num][n_row_num];

	float *operator[](int n_column) { return m_p_column[n_column]; }
	const float *operator[](int n_column) const { return m_p_column[n_column]; }
};

// Element (row r, column c) gets 10 * r + c, so a misplaced element shows
// where it came from.
void Fill(CDenseMatrix<float> &r_t_matrix)
{
	// The loops take their bounds from the matrix, so any shape can be filled: column 1, row 2
	// gets 21. The two digits stay readable while r and c are below 10.
	for (int c = 0; c < r_t_matrix.n_Column_Num(); ++c)
		for (int r = 0; r < r_t_matrix.n_Row_Num(); ++r)
			r_t_matrix.p_Column(c)[r] = float(10 * r + c);
}

TEST(DenseMatrix, SizedConstructorTakesColumnsFirstAndStoresColumnsContiguously)
{
	// Three columns of two rows put column starts 2 floats apart. Were the arguments taken as rows
	// first, the step would be 3 and the pointer checks would fail.
	CDenseMatrix<float> t_matrix(3, 2);
	EXPECT_EQ(t_matrix.n_Column_Num(), 3);
	EXPECT_EQ(t_matrix.n_Row_Num(), 2);
	EXPECT_EQ(t_matrix.p_Column(1), t_matrix.p_Column(0) + 2);
	EXPECT_EQ(t_matrix.p_Column(2), t_matrix.p_Column(0) + 4);
	const CDenseMatrix<float> &r_t_const = t_matrix;
	EXPECT_EQ(r_t_const.p_Column(2), t_matrix.p_Column(2));
}

TEST(DenseMatrix, CopyIsDeep)
{
	CDenseMatrix<float> t_original(2, 3);
	Fill(t_original);
	const CDenseMatrix<float> t_copy(t_original);
	// The write comes after the copy, so shared storage would show up as -1 in t_copy where 21 is
	// expected.
	t_original.p_Column(1)[2] = -1;

	// The shape is asserted rather than expected, because the loops below would read outside a
	// copy of the wrong size.
	ASSERT_EQ(t_copy.n_Column_Num(), 2);
	ASSERT_EQ(t_copy.n_Row_Num(), 3);
	EXPECT_NE(t_copy.p_Column(0), t_original.p_Column(0));
	for (int c = 0; c < 2; ++c)
		for (int r = 0; r < 3; ++r)
			EXPECT_EQ(t_copy.p_Column(c)[r], float(10 * r + c)) << "row " << r << ", column " << c;
}

TEST(DenseMatrix, TransposeSwapsShapeAndElements)
{
	CDenseMatrix<float> t_matrix(3, 2);
	Fill(t_matrix);
	const CDenseMatrix<float> t_transpose = t_matrix.t_Transpose();

	ASSERT_EQ(t_transpose.n_Column_Num(), 2);
	ASSERT_EQ(t_transpose.n_Row_Num(), 3);
	// Row r, column c of the transpose comes from row c, column r of the source, hence 10 * c + r.
	// Column 1, row 2 must hold 12, not 21.
	for (int c = 0; c < 2; ++c)
		for (int r = 0; r < 3; ++r)
			EXPECT_EQ(t_transpose.p_Column(c)[r], float(10 * c + r))
			    << "row " << r << ", column " << c;
}

TEST(DenseMatrix, NegativeSizeThrowsBadAlloc)
{
	// EXPECT_THROW also accepts classes derived from std::bad_alloc, such as
	// std::bad_array_new_length.
	EXPECT_THROW(CDenseMatrix<float>(-1, 3), std::bad_alloc);
}

template <class CFixed>
void ExpectRoundTrip(const CFixed &r_t_fixed)
{
	// A failed ASSERT returns from this helper alone, which skips the element loops but lets the
	// calling test continue.
	const CDenseMatrix<float> t_dense(r_t_fixed);
	ASSERT_EQ(t_dense.n_Column_Num(), CFixed::n_column_num);
	ASSERT_EQ(t_dense.n_Row_Num(), CFixed::n_row_num);
	for (int c = 0; c < CFixed::n_column_num; ++c)
		for (int r = 0; r < CFixed::n_row_num; ++r)
			EXPECT_EQ(t_dense.p_Column(c)[r], r_t_fixed[c][r]) << "row " << r << ", column " << c;

	// The way back is compared with the original fixed matrix, not with t_dense.
	const CFixed t_back = t_dense.t_ToFixed<CFixed>();
	for (int c = 0; c < CFixed::n_column_num; ++c)
		for (int r = 0; r < CFixed::n_row_num; ++r)
			EXPECT_EQ(t_back[c][r], r_t_fixed[c][r]) << "row " << r << ", column " << c;
}

TEST(DenseMatrix, ConvertsANonSquareFixedMatrixBothWays)
{
	// The elements start out indeterminate, so the loops must set all six before the matrix is
	// handed on.
	Fixed2x3 t_fixed;
	for (int c = 0; c < 2; ++c)
		for (int r = 0; r < 3; ++r)
			t_fixed[c][r] = float(10 * r + c);
	ExpectRoundTrip(t_fixed);
}

TEST(DenseMatrix, ConvertsMatrix3fBothWays)
{
	// A square matrix cannot reveal swapped sizes, which Fixed2x3 does; this case covers the
	// conversion with the library's own type.
	Matrix3f t_fixed;
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			t_fixed[c][r] = float(10 * r + c);
	ExpectRoundTrip(t_fixed);
}

} // namespace
