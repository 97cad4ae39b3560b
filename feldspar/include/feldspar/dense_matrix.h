// The run-time-sized dense matrix. Storage is column-major, like the fixed-size
// matrices of matrix.h, so whole columns copy between the two; no arithmetic
// beyond the transpose lives here.
#pragma once

#include <cstddef>
#include <memory>

#include "feldspar/check.h"

namespace feldspar
{

// Owns one heap block of n_column_num * n_row_num elements; element (row r,
// column c) lies at c * n_row_num + r. The constructors take the column count
// first.
template <class T>
class CDenseMatrix
{
private:
	int m_n_column_num;
	int m_n_row_num;
	std::unique_ptr<T[]> m_p_data; // frees the block even when a later constructor step throws

public:
	// The elements are left uninitialised. Throws std::bad_alloc (also for
	// negative sizes, as std::bad_array_new_length).
	CDenseMatrix(int n_column_num, int n_row_num)
	    : m_n_column_num(n_column_num), m_n_row_num(n_row_num),
	      m_p_data(new T[std::ptrdiff_t(n_column_num) * n_row_num])
	{
	}

	CDenseMatrix(const CDenseMatrix &r_t_other)
	    : CDenseMatrix(r_t_other.m_n_column_num, r_t_other.m_n_row_num)
	{
		const std::ptrdiff_t n_size = std::ptrdiff_t(m_n_column_num) * m_n_row_num;
		for (std::ptrdiff_t i = 0; i < n_size; ++i)
			m_p_data[i] = r_t_other.m_p_data[i];
	}

	// Copies a fixed-size matrix column by column. CDerived needs only the
	// compile-time sizes n_column_num and n_row_num and a subscript that yields
	// a column, so that r_t_matrix[c][r] is row r, column c.
	template <class CDerived>
	explicit CDenseMatrix(const CDerived &r_t_matrix)
	    : CDenseMatrix(CDerived::n_column_num, CDerived::n_row_num)
	{
		for (int c = 0; c < m_n_column_num; ++c)
		{
			T *p_column = m_p_data.get() + std::ptrdiff_t(c) * m_n_row_num;
			for (int r = 0; r < m_n_row_num; ++r)
				p_column[r] = r_t_matrix[c][r];
		}
	}

	CDenseMatrix &operator=(const CDenseMatrix &r_t_other) = delete;

	int n_Column_Num() const { return m_n_column_num; }

	int n_Row_Num() const { return m_n_row_num; }

	// Row 0 of column n_column; the column's rows follow contiguously.
	T *p_Column(int n_column)
	{
		if constexpr (detail::b_checked)
			detail::Check(n_column >= 0 && n_column < m_n_column_num,
			              "n_column >= 0 && n_column < m_n_column_num", __LINE__, __FILE__);
		return m_p_data.get() + std::ptrdiff_t(n_column) * m_n_row_num;
	}

	const T *p_Column(int n_column) const
	{
		if constexpr (detail::b_checked)
			detail::Check(n_column >= 0 && n_column < m_n_column_num,
			              "n_column >= 0 && n_column < m_n_column_num", __LINE__, __FILE__);
		return m_p_data.get() + std::ptrdiff_t(n_column) * m_n_row_num;
	}

	// A new matrix of n_row_num columns and n_column_num rows.
	CDenseMatrix t_Transpose() const
	{
		CDenseMatrix t_result(m_n_row_num, m_n_column_num);
		for (int c = 0; c < m_n_column_num; ++c)
		{
			const T *p_column = p_Column(c);
			for (int r = 0; r < m_n_row_num; ++r)
				t_result.m_p_data[std::ptrdiff_t(r) * m_n_column_num + c] = p_column[r];
		}
		return t_result;
	}

	// The shapes must agree; only the debug configuration checks that.
	template <class CDerived>
	CDerived t_ToFixed() const
	{
		if constexpr (detail::b_checked)
			detail::Check(
			    CDerived::n_column_num == m_n_column_num && CDerived::n_row_num == m_n_row_num,
			    "CDerived::n_column_num == m_n_column_num && CDerived::n_row_num == m_n_row_num",
			    __LINE__, __FILE__);
		CDerived t_result;
		for (int c = 0; c < CDerived::n_column_num; ++c)
		{
			const T *p_column = m_p_data.get() + std::ptrdiff_t(c) * m_n_row_num;
			for (int r = 0; r < CDerived::n_row_num; ++r)
				t_result[c][r] = p_column[r];
		}
		return t_result;
	}
};

} // namespace feldspar
