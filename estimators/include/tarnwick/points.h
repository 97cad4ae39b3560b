// Read-only views of 3-D points that the caller holds: a pointer, a count and
// a stride, so that a packed list, numpy's n x 3 or n x 4 arrays, Eigen's
// column-major 3 x n and one frame of a trajectory all pass without a copy.
// A view owns nothing and knows nothing of pairs, weights or units.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "feldspar/check.h"
#include "feldspar/vector.h"

namespace tarnwick
{

// n points of float or double; point i starts at p_first + i * n_stride
// elements, its x, y and z adjacent there. Stride 3 is a packed list (numpy's
// n x 3 in C order, Eigen's Matrix3Xf); 4 an n x 4 array; a frame of a
// trajectory is a view of its first point. The points must outlive the view.
template <class T>
class PointView
{
	static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>,
	              "points are float or double");
	static_assert(sizeof(feldspar::Vector3<T>) == 3 * sizeof(T),
	              "Vector3 must be 3 packed numbers");

public:
	PointView() = default; // no points

	// The debug configuration checks the stride and that the pointer exists
	// whenever points do.
	PointView(const T *p_first, size_t n_point_num, size_t n_stride = 3)
	    : m_p_first(p_first), m_n_point_num(n_point_num), m_n_stride(n_stride)
	{
		if constexpr (feldspar::detail::b_checked)
		{
			feldspar::detail::Check(n_stride >= 3, "n_stride >= 3", __LINE__, __FILE__);
			feldspar::detail::Check(p_first != nullptr || n_point_num == 0,
			                        "p_first != nullptr || n_point_num == 0", __LINE__, __FILE__);
		}
	}

	// n packed vectors, as a PointList or a C array of them holds them.
	PointView(const feldspar::Vector3<T> *p_point, size_t n_point_num)
	    : PointView(n_point_num ? &p_point->x : nullptr, n_point_num)
	{
	}

	// Implicit, as std::span is from a vector: every PointList is a view.
	PointView(const std::vector<feldspar::Vector3<T>> &r_list)
	    : PointView(r_list.data(), r_list.size())
	{
	}

	size_t n_Point_Num() const { return m_n_point_num; }
	size_t n_Stride() const { return m_n_stride; } // in elements, not bytes
	bool b_Empty() const { return m_n_point_num == 0; }

	// x, y and z of point n_index at [0], [1] and [2]; no bounds check.
	const T *p_Point(size_t n_index) const { return m_p_first + n_index * m_n_stride; }

	// A copy of point n_index.
	feldspar::Vector3<T> operator[](size_t n_index) const
	{
		const T *p = p_Point(n_index);
		return feldspar::Vector3<T>(p[0], p[1], p[2]);
	}

private:
	const T *m_p_first = nullptr;
	size_t m_n_point_num = 0;
	size_t m_n_stride = 3;
};

} // namespace tarnwick
