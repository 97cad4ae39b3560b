// The passes over the point pairs: both centroids, which every method needs,
// then the cross-covariance of the centred pairs with the spread of list B,
// which Kabsch and Coutsias share. They read points through views, so any
// stride passes without a copy.
// Each pass has a plain form, which is the definition and the only one that
// weighs the pairs, and a fast form that gives the same bits: its SSE2 lanes
// hold different sums, never parts of one, so every sum is accumulated in list
// order with the plain roundings.
#pragma once

#include <cstddef>
#include <cstring>

#include "feldspar/matrix.h"
#include "feldspar/vector.h"
#include "tarnwick/points.h"
#include "tarnwick/registration.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick
{

// The weight of pair i, 1 without weights. A pair of weight 0 is skipped, so
// that it is exactly as if dropped; with every weight 1 each product by the
// weight is exact and each sum of the weights is n, so the weighted forms give
// the unweighted bits.
inline float f_Weight(const float *p_weight, size_t i)
{
	return p_weight ? p_weight[i] : 1.0f;
}

// The centroid of points with a positive total weight: the float sum of w * p
// in list order times the float of 1 / (the sum of the weights in double).
// Unweighted, the float sum times the float of 1/n (reciprocal once, then products).
inline feldspar::Vector3<float> v_Centroid_Plain(PointView<float> t_points,
                                                 const float *p_weight = nullptr)
{
	feldspar::Vector3<float> v_sum(0, 0, 0);
	double f_weight_sum = 0;
	for (size_t i = 0, n = t_points.n_Point_Num(); i < n; ++i)
	{
		const float f_weight = f_Weight(p_weight, i);
		if (f_weight == 0)
			continue;
		v_sum += t_points[i] * f_weight;
		f_weight_sum += double(f_weight);
	}
	return v_sum * float(1.0 / f_weight_sum);
}

inline void Centroids_Plain(PointView<float> t_A, PointView<float> t_B,
                            feldspar::Vector3<float> &r_v_average_A,
                            feldspar::Vector3<float> &r_v_average_B)
{
	r_v_average_A = v_Centroid_Plain(t_A);
	r_v_average_B = v_Centroid_Plain(t_B);
}

// The sums about the given centres, which it copies into the result; with
// weights, w * a enters the products and w * |b|^2 (in double) the spread.
// With b_with_b2_sum false, f_b2_sum is left 0. At least one pair.
template <bool b_with_b2_sum>
PairSums t_PairSums_Plain(PointView<float> t_A, PointView<float> t_B,
                          const feldspar::Vector3<float> &v_average_A,
                          const feldspar::Vector3<float> &v_average_B,
                          const float *p_weight = nullptr)
{
	PairSums t_sums;
	t_sums.v_average_A = v_average_A;
	t_sums.v_average_B = v_average_B;
	t_sums.t_R.SetZero();
	t_sums.f_b2_sum = 0;
	float(&R)[3][3] = t_sums.t_R.m_p_column;
	for (size_t i = 0, n = t_A.n_Point_Num(); i < n; ++i)
	{
		const float f_weight = f_Weight(p_weight, i);
		if (f_weight == 0)
			continue;
		const feldspar::Vector3<float> a = (t_A[i] - v_average_A) * f_weight,
		                               b = t_B[i] - v_average_B;
		if (b_with_b2_sum)
			t_sums.f_b2_sum += double(f_weight) * double(b.f_Length2());
		for (int c = 0; c < 3; ++c)
		{
			R[c][0] += a.x * b[c];
			R[c][1] += a.y * b[c];
			R[c][2] += a.z * b[c];
		}
	}
	return t_sums;
}

#if defined(__SSE2__)

namespace pair_sums_sse2
{

// (x, y, z, 0) of the point at p, reading no element beyond it.
inline __m128 v_Load3(const float *p)
{
	double f_xy; // x and y as one 8-byte load; the point is only 4-byte aligned
	std::memcpy(&f_xy, p, sizeof(f_xy));
	return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(f_xy)), _mm_load_ss(p + 2));
}

// (x, y, z, the next element) of the point at p, which must not be the last of
// its view: with stride 3 the element is the next point's x, with a longer one
// a component after z, and lane 3 is never read.
inline __m128 v_Load4(const float *p)
{
	return _mm_loadu_ps(p);
}

inline feldspar::Vector3<float> v_Lanes012(__m128 v)
{
	float p_lane[4];
	_mm_storeu_ps(p_lane, v);
	return feldspar::Vector3<float>(p_lane[0], p_lane[1], p_lane[2]);
}

// The cross-covariance by diagonals: lane r of v_k sums a_r * b_((r + k) mod 3),
// so b is turned across its lanes twice instead of spread three times.
struct Diagonals
{
	__m128 v_0 = _mm_setzero_ps(), v_1 = _mm_setzero_ps(), v_2 = _mm_setzero_ps();

	void Add(__m128 v_a, __m128 v_b)
	{
		v_0 = _mm_add_ps(v_0, _mm_mul_ps(v_a, v_b));
		v_1 = _mm_add_ps(v_1, _mm_mul_ps(v_a, _mm_shuffle_ps(v_b, v_b, _MM_SHUFFLE(3, 0, 2, 1))));
		v_2 = _mm_add_ps(v_2, _mm_mul_ps(v_a, _mm_shuffle_ps(v_b, v_b, _MM_SHUFFLE(3, 1, 0, 2))));
	}

	feldspar::Matrix3f t_Matrix() const
	{
		const feldspar::Vector3<float> p_diagonal[3] = {v_Lanes012(v_0), v_Lanes012(v_1),
		                                                v_Lanes012(v_2)};
		feldspar::Matrix3f t_R;
		for (int k = 0; k < 3; ++k)
			for (int r = 0; r < 3; ++r)
				t_R[(r + k) % 3][r] = p_diagonal[k][r];
		return t_R;
	}
};

// (b.x^2 + b.y^2) + b.z^2 of one centred point, in float, as f_Length2 sums it.
inline float f_Length2(__m128 v_b)
{
	const __m128 v_square = _mm_mul_ps(v_b, v_b);
	const __m128 v_y = _mm_shuffle_ps(v_square, v_square, _MM_SHUFFLE(1, 1, 1, 1));
	return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(v_square, v_y), _mm_movehl_ps(v_square, v_square)));
}

// The four squared lengths of four centred points, lane k for point k, each
// summed as f_Length2 does: transposed first, the points need three products
// and two sums for all four instead of a horizontal sum each.
inline __m128 v_Length2(__m128 v_b0, __m128 v_b1, __m128 v_b2, __m128 v_b3)
{
	const __m128 v_xy01 = _mm_unpacklo_ps(v_b0, v_b1), v_xy23 = _mm_unpacklo_ps(v_b2, v_b3);
	const __m128 v_x = _mm_movelh_ps(v_xy01, v_xy23), v_y = _mm_movehl_ps(v_xy23, v_xy01);
	const __m128 v_z = _mm_movelh_ps(_mm_unpackhi_ps(v_b0, v_b1), _mm_unpackhi_ps(v_b2, v_b3));
	return _mm_add_ps(_mm_add_ps(_mm_mul_ps(v_x, v_x), _mm_mul_ps(v_y, v_y)), _mm_mul_ps(v_z, v_z));
}

} // namespace pair_sums_sse2

#endif

// The bits of Centroids_Plain; at least one pair.
inline void Centroids(PointView<float> t_A, PointView<float> t_B,
                      feldspar::Vector3<float> &r_v_average_A,
                      feldspar::Vector3<float> &r_v_average_B)
{
#if defined(__SSE2__)
	using namespace pair_sums_sse2;
	if (!t_A.b_Packed_Coordinates() || !t_B.b_Packed_Coordinates())
		return Centroids_Plain(t_A, t_B, r_v_average_A, r_v_average_B);
	const size_t n = t_A.n_Point_Num();
	__m128 v_sum_A = _mm_setzero_ps(), v_sum_B = _mm_setzero_ps();
	for (size_t i = 0; i + 1 < n; ++i)
	{
		v_sum_A = _mm_add_ps(v_sum_A, v_Load4(t_A.p_Point(i)));
		v_sum_B = _mm_add_ps(v_sum_B, v_Load4(t_B.p_Point(i)));
	}
	v_sum_A = _mm_add_ps(v_sum_A, v_Load3(t_A.p_Point(n - 1)));
	v_sum_B = _mm_add_ps(v_sum_B, v_Load3(t_B.p_Point(n - 1)));
	const __m128 v_inv_n = _mm_set1_ps(float(1.0 / double(n)));
	r_v_average_A = v_Lanes012(_mm_mul_ps(v_sum_A, v_inv_n));
	r_v_average_B = v_Lanes012(_mm_mul_ps(v_sum_B, v_inv_n));
#else
	Centroids_Plain(t_A, t_B, r_v_average_A, r_v_average_B);
#endif
}

// The bits of t_PairSums_Plain without weights.
template <bool b_with_b2_sum>
PairSums t_PairSums(PointView<float> t_A, PointView<float> t_B,
                    const feldspar::Vector3<float> &v_average_A,
                    const feldspar::Vector3<float> &v_average_B)
{
#if defined(__SSE2__)
	using namespace pair_sums_sse2;
	if (!t_A.b_Packed_Coordinates() || !t_B.b_Packed_Coordinates())
		return t_PairSums_Plain<b_with_b2_sum>(t_A, t_B, v_average_A, v_average_B);
	const size_t n = t_A.n_Point_Num();
	const __m128 v_centre_A = v_Load3(&v_average_A.x), v_centre_B = v_Load3(&v_average_B.x);
	Diagonals t_diagonals;
	double f_b2_sum = 0;
	size_t i = 0;
	// Four pairs a step while the fourth still has a successor to read into.
	for (; i + 4 < n; i += 4)
	{
		__m128 p_b[4];
		for (int k = 0; k < 4; ++k)
		{
			const __m128 v_a = _mm_sub_ps(v_Load4(t_A.p_Point(i + k)), v_centre_A);
			p_b[k] = _mm_sub_ps(v_Load4(t_B.p_Point(i + k)), v_centre_B);
			t_diagonals.Add(v_a, p_b[k]);
		}
		if (b_with_b2_sum)
		{
			const __m128 v_length2 = v_Length2(p_b[0], p_b[1], p_b[2], p_b[3]);
			const __m128d v_01 = _mm_cvtps_pd(v_length2);
			const __m128d v_23 = _mm_cvtps_pd(_mm_movehl_ps(v_length2, v_length2));
			f_b2_sum += _mm_cvtsd_f64(v_01);
			f_b2_sum += _mm_cvtsd_f64(_mm_unpackhi_pd(v_01, v_01));
			f_b2_sum += _mm_cvtsd_f64(v_23);
			f_b2_sum += _mm_cvtsd_f64(_mm_unpackhi_pd(v_23, v_23));
		}
	}
	for (; i < n; ++i)
	{
		const bool b_last = i + 1 == n;
		const float *p_A = t_A.p_Point(i), *p_B = t_B.p_Point(i);
		const __m128 v_point_A = b_last ? v_Load3(p_A) : v_Load4(p_A);
		const __m128 v_point_B = b_last ? v_Load3(p_B) : v_Load4(p_B);
		const __m128 v_a = _mm_sub_ps(v_point_A, v_centre_A);
		const __m128 v_b = _mm_sub_ps(v_point_B, v_centre_B);
		t_diagonals.Add(v_a, v_b);
		if (b_with_b2_sum)
			f_b2_sum += double(f_Length2(v_b));
	}
	PairSums t_sums;
	t_sums.v_average_A = v_average_A;
	t_sums.v_average_B = v_average_B;
	t_sums.t_R = t_diagonals.t_Matrix();
	t_sums.f_b2_sum = f_b2_sum;
	return t_sums;
#else
	return t_PairSums_Plain<b_with_b2_sum>(t_A, t_B, v_average_A, v_average_B);
#endif
}

// The passes over n packed points a list, as a PointList holds them.
inline void Centroids_Plain(const feldspar::Vector3<float> *p_point_A,
                            const feldspar::Vector3<float> *p_point_B, size_t n,
                            feldspar::Vector3<float> &r_v_average_A,
                            feldspar::Vector3<float> &r_v_average_B)
{
	Centroids_Plain(PointView<float>(p_point_A, n), PointView<float>(p_point_B, n), r_v_average_A,
	                r_v_average_B);
}

inline void Centroids(const feldspar::Vector3<float> *p_point_A,
                      const feldspar::Vector3<float> *p_point_B, size_t n,
                      feldspar::Vector3<float> &r_v_average_A,
                      feldspar::Vector3<float> &r_v_average_B)
{
	Centroids(PointView<float>(p_point_A, n), PointView<float>(p_point_B, n), r_v_average_A,
	          r_v_average_B);
}

template <bool b_with_b2_sum>
PairSums t_PairSums_Plain(const feldspar::Vector3<float> *p_point_A,
                          const feldspar::Vector3<float> *p_point_B, size_t n,
                          const feldspar::Vector3<float> &v_average_A,
                          const feldspar::Vector3<float> &v_average_B)
{
	return t_PairSums_Plain<b_with_b2_sum>(
	    PointView<float>(p_point_A, n), PointView<float>(p_point_B, n), v_average_A, v_average_B);
}

template <bool b_with_b2_sum>
PairSums t_PairSums(const feldspar::Vector3<float> *p_point_A,
                    const feldspar::Vector3<float> *p_point_B, size_t n,
                    const feldspar::Vector3<float> &v_average_A,
                    const feldspar::Vector3<float> &v_average_B)
{
	return t_PairSums<b_with_b2_sum>(PointView<float>(p_point_A, n), PointView<float>(p_point_B, n),
	                                 v_average_A, v_average_B);
}

} // namespace tarnwick
