// Read-only views of 3-D points that the caller holds: a pointer, a count, a
// stride between points and one between the coordinates of a point, so that a
// packed list, numpy's n x 3 or 3 x n arrays, Eigen's matrices of either shape
// and storage order, and one frame of a trajectory all pass without a copy.
// A view owns nothing and knows nothing of pairs, weights or units.
#pragma once

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <Eigen/Core>

#include "feldspar/vector.h"

namespace tarnwick
{

// n points of float or double: coordinate k (0 x, 1 y, 2 z) of point i is
// p_first[i * n_point_stride + k * n_coordinate_stride], strides in elements.
// Strides (3, 1) are a packed list (numpy's n x 3 in C order, Eigen's
// Matrix3Xd); (4, 1) an n x 4 array; (1, n) numpy's n x 3 in Fortran order or
// Eigen's MatrixX3d; (1, m) the columns of a 3 x m array in C order; a frame of
// a trajectory is a view of its first point. The points must outlive the view.
// Thread-safe: a view is a value that only reads.
template <class T>
class PointView
{
	static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>,
	              "points are float or double");
	static_assert(sizeof(feldspar::Vector3<T>) == 3 * sizeof(T),
	              "Vector3 must be 3 packed numbers");

public:
	PointView() noexcept = default; // no points

	// Throws std::invalid_argument, whatever NDEBUG says, for a null pointer
	// with points, for strides under which two coordinates of the view would
	// be one element (a zero stride, a point stride of 2 with packed
	// coordinates), and for a last element beyond the address space.
	PointView(const T *p_first, size_t n_point_num, size_t n_point_stride = 3,
	          size_t n_coordinate_stride = 1)
	    : m_p_first(p_first), m_n_point_num(n_point_num), m_n_stride(n_point_stride),
	      m_n_coordinate_stride(n_coordinate_stride)
	{
		if (!p_first && n_point_num)
			throw std::invalid_argument("a point view of " + std::to_string(n_point_num) +
			                            " points without a pointer");
		if (b_Overlapping(n_point_num, n_point_stride, n_coordinate_stride))
			throw std::invalid_argument(
			    "a point view of " + std::to_string(n_point_num) + " points with strides " +
			    std::to_string(n_point_stride) + " between points and " +
			    std::to_string(n_coordinate_stride) +
			    " between coordinates, which make two coordinates one element");
	}

	// n packed vectors, as a PointList or a C array of them holds them.
	PointView(const feldspar::Vector3<T> *p_point, size_t n_point_num)
	    : PointView(n_point_num ? &p_point->x : nullptr, n_point_num)
	{
	}

	// Implicit, as std::span is from a vector: every PointList is a view.
	PointView(const std::vector<feldspar::Vector3<T>> &r_list) noexcept
	    : m_p_first(r_list.empty() ? nullptr : &r_list.front().x), m_n_point_num(r_list.size())
	{
	}

	size_t n_Point_Num() const noexcept { return m_n_point_num; }
	size_t n_Stride() const noexcept { return m_n_stride; } // between points, in elements
	size_t n_Coordinate_Stride() const noexcept { return m_n_coordinate_stride; } // in elements
	bool b_Empty() const noexcept { return m_n_point_num == 0; }
	// x, y and z of each point adjacent, as the vectorised passes read them.
	bool b_Packed_Coordinates() const noexcept { return m_n_coordinate_stride == 1; }

	// x of point n_index; y and z follow n_Coordinate_Stride() elements apart.
	// No bounds check.
	const T *p_Point(size_t n_index) const noexcept { return m_p_first + n_index * m_n_stride; }

	// Coordinate n_axis (0, 1 or 2) of point n_index; no bounds check.
	T f_Coordinate(size_t n_index, int n_axis) const noexcept
	{
		return p_Point(n_index)[size_t(n_axis) * m_n_coordinate_stride];
	}

	// A copy of point n_index.
	feldspar::Vector3<T> operator[](size_t n_index) const noexcept
	{
		const T *p = p_Point(n_index);
		return feldspar::Vector3<T>(p[0], p[m_n_coordinate_stride], p[2 * m_n_coordinate_stride]);
	}

private:
	// Offsets i * ps + k * cs (i < n, k < 3) repeat exactly when a * ps equals
	// cs or 2 cs for some a in [1, n), or a stride that matters is 0.
	static bool b_Overlapping(size_t n, size_t ps, size_t cs) noexcept
	{
		if (n == 0)
			return false;
		const size_t n_max = std::numeric_limits<size_t>::max();
		if (cs == 0 || cs > n_max / 2 || (n > 1 && (ps == 0 || n - 1 > (n_max - 2 * cs) / ps)))
			return true;
		for (const size_t n_distance : {cs, 2 * cs})
		{
			if (n > 1 && n_distance % ps == 0 && n_distance / ps <= n - 1)
				return true;
		}
		return false;
	}

	const T *m_p_first = nullptr;
	size_t m_n_point_num = 0;
	size_t m_n_stride = 3;
	size_t m_n_coordinate_stride = 1;
};

namespace detail
{

template <class Derived>
constexpr void CheckDirectAccess()
{
	static_assert(bool(Derived::Flags & Eigen::DirectAccessBit),
	              "points are read in place: a matrix, a Map, a Ref or a block of one, "
	              "not an expression");
	static_assert(std::is_same_v<typename Derived::Scalar, float> ||
	                  std::is_same_v<typename Derived::Scalar, double>,
	              "points are float or double");
}

template <class Derived>
size_t n_RowStride(const Eigen::DenseBase<Derived> &r_t_matrix)
{
	const Derived &r = r_t_matrix.derived();
	return size_t(Derived::IsRowMajor ? r.outerStride() : r.innerStride());
}

template <class Derived>
size_t n_ColumnStride(const Eigen::DenseBase<Derived> &r_t_matrix)
{
	const Derived &r = r_t_matrix.derived();
	return size_t(Derived::IsRowMajor ? r.innerStride() : r.outerStride());
}

} // namespace detail

// Each row of an n x 3 matrix a point: Eigen's MatrixX3d (column-major),
// Matrix<double, Dynamic, 3, RowMajor>, a Map or Ref of either, or a block of
// one, read in place. Throws std::invalid_argument unless it has 3 columns.
// The view reads the matrix's storage: keep the matrix alive and unresized.
template <class Derived>
PointView<typename Derived::Scalar> t_RowPoints(const Eigen::DenseBase<Derived> &r_t_matrix)
{
	detail::CheckDirectAccess<Derived>();
	if (r_t_matrix.cols() != 3)
		throw std::invalid_argument("t_RowPoints: a matrix of " +
		                            std::to_string(r_t_matrix.cols()) + " columns, not 3");
	return PointView<typename Derived::Scalar>(
	    r_t_matrix.derived().data(), size_t(r_t_matrix.rows()), detail::n_RowStride(r_t_matrix),
	    detail::n_ColumnStride(r_t_matrix));
}

// Each column of a 3 x n matrix a point: Eigen's Matrix3Xd, a row-major 3 x n,
// a Map or Ref of either, or a block of one, read in place. Throws
// std::invalid_argument unless it has 3 rows.
template <class Derived>
PointView<typename Derived::Scalar> t_ColumnPoints(const Eigen::DenseBase<Derived> &r_t_matrix)
{
	detail::CheckDirectAccess<Derived>();
	if (r_t_matrix.rows() != 3)
		throw std::invalid_argument("t_ColumnPoints: a matrix of " +
		                            std::to_string(r_t_matrix.rows()) + " rows, not 3");
	return PointView<typename Derived::Scalar>(
	    r_t_matrix.derived().data(), size_t(r_t_matrix.cols()), detail::n_ColumnStride(r_t_matrix),
	    detail::n_RowStride(r_t_matrix));
}

// A temporary matrix would be gone before the view is read.
template <class Derived>
void t_RowPoints(Eigen::PlainObjectBase<Derived> &&) = delete;
template <class Derived>
void t_ColumnPoints(Eigen::PlainObjectBase<Derived> &&) = delete;

} // namespace tarnwick
