// The kernels of the pass over a frame: the plain definition, and on x86-64
// the same sums 4 and 8 doubles a step, compiled for AVX2 and AVX-512F one
// function at a time and chosen by what the processor reports at run time.
// The wide kernels read the frame as it lies, x, y, z interleaved, sort the
// axes apart in registers and reduce the lanes there; the reference is
// stored axis by axis.
#include "batch_sums.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lanes.h"

#if defined(TARNWICK_X86_KERNELS)
// GCC's AVX-512 headers hand their builtins a deliberately undefined
// register, which its own warnings report once the intrinsics are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace tarnwick
{

namespace batch
{

namespace
{

template <bool b_weighted>
void Sums_Baseline(const CBatchReference &r_reference, const float *p_frame, const double *p_origin,
                   double (&r_sum)[n_sum_num])
{
	const size_t n = r_reference.n_Point_Num();
	const double *p_axis[3] = {r_reference.p_Axis(0), r_reference.p_Axis(1), r_reference.p_Axis(2)};
	const double *p_weight = r_reference.p_Weight();
	double p_partial[n_sum_num][n_lane_num] = {};
	// A block of n_lane_num points at a time, lane l for point i0 + l; the
	// lanes of one sum are independent, which lets the compiler vectorise.
	for (size_t i0 = 0; i0 < n; i0 += n_lane_num)
	{
		double p_d[3][n_lane_num]; // zero beyond the frame's points, as the padded reference
		for (int l = 0; l < n_lane_num; ++l)
			for (int c = 0; c < 3; ++c)
				p_d[c][l] = (i0 + l < n) ? double(p_frame[3 * (i0 + l) + c]) - p_origin[c] : 0.0;
		for (int r = 0; r < 3; ++r)
			for (int c = 0; c < 3; ++c)
				for (int l = 0; l < n_lane_num; ++l)
					p_partial[n_cross + 3 * r + c][l] += p_axis[r][i0 + l] * p_d[c][l];
		for (int c = 0; c < 3; ++c)
		{
			for (int l = 0; l < n_lane_num; ++l)
			{
				const double f_d = b_weighted ? p_weight[i0 + l] * p_d[c][l] : p_d[c][l];
				p_partial[n_sum + c][l] += f_d;
				p_partial[n_square + c][l] += f_d * p_d[c][l];
			}
		}
	}
	for (int e = 0; e < n_sum_num; ++e)
	{
		const double(&l)[n_lane_num] = p_partial[e];
		r_sum[e] = ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
	}
}

#if defined(TARNWICK_X86_KERNELS)

using lanes::Double4;
using lanes::Double8;

// How far ahead of the point in hand the wide kernels ask for the frames:
// without it a frame streams from memory at a sixth of the bandwidth that
// a plain read of it reaches.
constexpr int n_prefetch_bytes = 12 << 10;

// The accumulators of one group of lanes, and the sums of one group of points
// added to them: d holds the points' axes relative to the origin, i the
// reference's first point of the group. One text for every width.
template <class Vector>
struct LaneSums
{
	Vector p_sum[n_sum_num];

	TARNWICK_INLINE void Zero()
	{
		for (Vector &r_v : p_sum)
			r_v = Vector{};
	}

	// The reference's doubles from point i of an array (no vector is passed
	// by value: outside the kernels' targets that changes the ABI). One load
	// of a vector aligned as a double: a memcpy was copied in halves through
	// the stack, and the whole load then stalled on the halves' stores.
	static TARNWICK_INLINE void Load(Vector &r_v, const double *p_array, size_t i)
	{
		typedef Vector Unaligned __attribute__((aligned(8), may_alias));
		r_v = *reinterpret_cast<const Unaligned *>(p_array + i);
	}

	template <bool b_weighted>
	TARNWICK_INLINE void Add(const CBatchReference &r_reference, size_t i, const Vector (&d)[3])
	{
		Vector a[3], v_weight;
		for (int r = 0; r < 3; ++r)
			Load(a[r], r_reference.p_Axis(r), i);
		if (b_weighted)
			Load(v_weight, r_reference.p_Weight(), i);
		for (int r = 0; r < 3; ++r)
			for (int c = 0; c < 3; ++c)
				p_sum[n_cross + 3 * r + c] += a[r] * d[c];
		for (int c = 0; c < 3; ++c)
		{
			const Vector v_d = b_weighted ? v_weight * d[c] : d[c];
			p_sum[n_sum + c] += v_d;
			p_sum[n_square + c] += v_d * d[c];
		}
	}
};

// Eight points, x, y, z interleaved in three registers, apart by axis, in
// double relative to the origin, points 0 to 3 in r_low and 4 to 7 in
// r_high; points from n_point_num on are zero. Each axis is blended together
// from the three registers (lane k then holds the axis of point 3 k mod 8)
// and put in order.
__attribute__((target("avx2"))) TARNWICK_INLINE void
Deinterleave8(__m256 v0, __m256 v1, __m256 v2, const __m256d (&r_origin)[3], int n_point_num,
              Double4 (&r_low)[3], Double4 (&r_high)[3])
{
	const __m256 p_axis[3] = {
	    _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x92), v2, 0x24),
	                             _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5)),
	    _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x24), v2, 0x49),
	                             _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6)),
	    _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(v0, v1, 0x49), v2, 0x92),
	                             _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7))};
	__m256d v_low_mask = _mm256_setzero_pd(), v_high_mask = _mm256_setzero_pd();
	if (n_point_num < 8)
	{
		const __m256i v_lane = _mm256_setr_epi64x(0, 1, 2, 3);
		const __m256i v_num = _mm256_set1_epi64x(n_point_num);
		v_low_mask = _mm256_castsi256_pd(_mm256_cmpgt_epi64(v_num, v_lane));
		v_high_mask = _mm256_castsi256_pd(
		    _mm256_cmpgt_epi64(v_num, _mm256_add_epi64(v_lane, _mm256_set1_epi64x(4))));
	}
	for (int c = 0; c < 3; ++c)
	{
		__m256d v_low =
		    _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(p_axis[c])), r_origin[c]);
		__m256d v_high =
		    _mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(p_axis[c], 1)), r_origin[c]);
		if (n_point_num < 8)
		{
			v_low = _mm256_and_pd(v_low, v_low_mask);
			v_high = _mm256_and_pd(v_high, v_high_mask);
		}
		r_low[c] = v_low;
		r_high[c] = v_high;
	}
}

// Points i to i + 7 (those below i + n_point_num) into lanes 0 to 3 and 4 to 7.
template <bool b_weighted>
__attribute__((target("avx2"))) TARNWICK_INLINE void
AddBlock8(const CBatchReference &r_reference, size_t i, __m256 v0, __m256 v1, __m256 v2,
          const __m256d (&r_origin)[3], int n_point_num, LaneSums<Double4> (&r_half)[2])
{
	Double4 p_low[3], p_high[3];
	Deinterleave8(v0, v1, v2, r_origin, n_point_num, p_low, p_high);
	r_half[0].template Add<b_weighted>(r_reference, i, p_low);
	r_half[1].template Add<b_weighted>(r_reference, i + 4, p_high);
}

// The tree over lanes 0 to 3 of four sums, one a register: the pairs of
// lanes first (unpacking two registers pairs their lanes 0 with 1 and 2 with
// 3), then the halves.
__attribute__((target("avx2"))) TARNWICK_INLINE __m256d v_Reduce4(__m256d a, __m256d b, __m256d c,
                                                                  __m256d d)
{
	const __m256d v_ab = _mm256_add_pd(_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b));
	const __m256d v_cd = _mm256_add_pd(_mm256_unpacklo_pd(c, d), _mm256_unpackhi_pd(c, d));
	return _mm256_add_pd(_mm256_permute2f128_pd(v_ab, v_cd, 0x20),
	                     _mm256_permute2f128_pd(v_ab, v_cd, 0x31));
}

template <bool b_weighted>
__attribute__((target("avx2"))) void Sums_Avx2(const CBatchReference &r_reference,
                                               const float *p_frame, const double *p_origin,
                                               double (&r_sum)[n_sum_num])
{
	const size_t n = r_reference.n_Point_Num();
	const __m256d p_origin4[3] = {_mm256_set1_pd(p_origin[0]), _mm256_set1_pd(p_origin[1]),
	                              _mm256_set1_pd(p_origin[2])};
	LaneSums<Double4> p_half[2];
	p_half[0].Zero();
	p_half[1].Zero();
	size_t i = 0;
	for (; i + 8 <= n; i += 8)
	{
		const float *p = p_frame + 3 * i;
		for (int k = 0; k < 96; k += 64)
			_mm_prefetch(reinterpret_cast<const char *>(p) + n_prefetch_bytes + k, _MM_HINT_T0);
		AddBlock8<b_weighted>(r_reference, i, _mm256_loadu_ps(p), _mm256_loadu_ps(p + 8),
		                      _mm256_loadu_ps(p + 16), p_origin4, 8, p_half);
	}
	if (i < n)
	{
		// The last points, masked: nothing past the frame is read.
		const float *p = p_frame + 3 * i;
		const __m256i v_float_num = _mm256_set1_epi32(int(3 * (n - i)));
		const __m256i v_lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
		const __m256i v_eight = _mm256_set1_epi32(8), v_sixteen = _mm256_set1_epi32(16);
		const __m256i v_mask0 = _mm256_cmpgt_epi32(v_float_num, v_lane);
		const __m256i v_mask1 = _mm256_cmpgt_epi32(v_float_num, _mm256_add_epi32(v_lane, v_eight));
		const __m256i v_mask2 =
		    _mm256_cmpgt_epi32(v_float_num, _mm256_add_epi32(v_lane, v_sixteen));
		AddBlock8<b_weighted>(r_reference, i, _mm256_maskload_ps(p, v_mask0),
		                      _mm256_maskload_ps(p + 8, v_mask1),
		                      _mm256_maskload_ps(p + 16, v_mask2), p_origin4, int(n - i), p_half);
	}
	// Lanes 0 to 3 and 4 to 7 each as a tree of four, then the two added.
	alignas(32) double p_reduced[16];
	for (int e = 0; e < n_sum_num; e += 4)
	{
		__m256d p_tree[2];
		for (int h = 0; h < 2; ++h)
		{
			const Double4 *p_v = p_half[h].p_sum;
			const Double4 v_zero{};
			p_tree[h] = v_Reduce4(p_v[e], p_v[e + 1], p_v[e + 2],
			                      (e + 3 < n_sum_num) ? p_v[e + 3] : v_zero);
		}
		_mm256_store_pd(p_reduced + e, _mm256_add_pd(p_tree[0], p_tree[1]));
	}
	std::memcpy(r_sum, p_reduced, sizeof(r_sum));
}

// Sixteen points, x, y, z interleaved in three registers, apart by axis, in
// double relative to the origin, points 0 to 7 in r_low and 8 to 15 in
// r_high; points from n_point_num on are zero. Two two-source permutations
// an axis: the first from the first two registers (points 0 to 10 for x and
// y, 0 to 9 for z), the second adding the rest from the third.
__attribute__((target("avx512f"))) TARNWICK_INLINE void
Deinterleave16(__m512 v0, __m512 v1, __m512 v2, const __m512d (&r_origin)[3], int n_point_num,
               Double8 (&r_low)[3], Double8 (&r_high)[3])
{
	alignas(64) static const int32_t p_first[3][16] = {
	    {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0},
	    {1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 0, 0, 0, 0, 0},
	    {2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 0, 0, 0, 0, 0, 0}};
	alignas(64) static const int32_t p_second[3][16] = {
	    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 20, 23, 26, 29},
	    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 21, 24, 27, 30},
	    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 19, 22, 25, 28, 31}};
	const __mmask8 t_low_mask = __mmask8((1u << std::min(n_point_num, 8)) - 1u);
	const __mmask8 t_high_mask = __mmask8((1u << std::max(n_point_num - 8, 0)) - 1u);
	for (int c = 0; c < 3; ++c)
	{
		const __m512 v_first = _mm512_permutex2var_ps(v0, _mm512_load_si512(p_first[c]), v1);
		const __m512 v_axis = _mm512_permutex2var_ps(v_first, _mm512_load_si512(p_second[c]), v2);
		const __m512d v_low =
		    _mm512_sub_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(v_axis)), r_origin[c]);
		const __m512d v_high = _mm512_sub_pd(
		    _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v_axis), 1))),
		    r_origin[c]);
		r_low[c] = (n_point_num < 16) ? _mm512_maskz_mov_pd(t_low_mask, v_low) : v_low;
		r_high[c] = (n_point_num < 16) ? _mm512_maskz_mov_pd(t_high_mask, v_high) : v_high;
	}
}

// Points i to i + n_point_num - 1, n_point_num at most 16, in one or two blocks of 8.
template <bool b_weighted>
__attribute__((target("avx512f"))) TARNWICK_INLINE void
AddBlocks16(const CBatchReference &r_reference, size_t i, __m512 v0, __m512 v1, __m512 v2,
            const __m512d (&r_origin)[3], int n_point_num, LaneSums<Double8> &r_sums)
{
	Double8 p_low[3], p_high[3];
	Deinterleave16(v0, v1, v2, r_origin, n_point_num, p_low, p_high);
	r_sums.template Add<b_weighted>(r_reference, i, p_low);
	if (n_point_num > 8)
		r_sums.template Add<b_weighted>(r_reference, i + 8, p_high);
}

// The mask of the lanes of floats n_first to n_first + 15 below n_float_num.
inline __mmask16 t_FloatMask(int n_float_num, int n_first)
{
	const int n_lane_num = std::min(std::max(n_float_num - n_first, 0), 16);
	return __mmask16((1u << n_lane_num) - 1u);
}

// Of each 128-bit quarter of x, y, z, w: x0, y0, z0, w0 and x1, y1, z1, w1.
__attribute__((target("avx512f"))) TARNWICK_INLINE __m512d v_Even(__m512d x, __m512d y)
{
	return _mm512_shuffle_f64x2(x, y, _MM_SHUFFLE(2, 0, 2, 0));
}
__attribute__((target("avx512f"))) TARNWICK_INLINE __m512d v_Odd(__m512d x, __m512d y)
{
	return _mm512_shuffle_f64x2(x, y, _MM_SHUFFLE(3, 1, 3, 1));
}

// The tree over the lanes of eight sums, one a register, into one register
// holding the eight totals in order: unpacking two registers pairs their
// lanes 0 with 1, 2 with 3 and so on, then the quarters of 128 bits pair up
// twice.
__attribute__((target("avx512f"))) TARNWICK_INLINE __m512d v_Reduce8(const Double8 *p_v)
{
	__m512d p_pair[4], p_quad[2];
	for (int k = 0; k < 4; ++k)
		p_pair[k] = _mm512_add_pd(_mm512_unpacklo_pd(p_v[2 * k], p_v[2 * k + 1]),
		                          _mm512_unpackhi_pd(p_v[2 * k], p_v[2 * k + 1]));
	for (int k = 0; k < 2; ++k)
		p_quad[k] = _mm512_add_pd(v_Even(p_pair[2 * k], p_pair[2 * k + 1]),
		                          v_Odd(p_pair[2 * k], p_pair[2 * k + 1]));
	return _mm512_add_pd(v_Even(p_quad[0], p_quad[1]), v_Odd(p_quad[0], p_quad[1]));
}

template <bool b_weighted>
__attribute__((target("avx512f"))) void Sums_Avx512(const CBatchReference &r_reference,
                                                    const float *p_frame, const double *p_origin,
                                                    double (&r_sum)[n_sum_num])
{
	const size_t n = r_reference.n_Point_Num();
	const __m512d p_origin8[3] = {_mm512_set1_pd(p_origin[0]), _mm512_set1_pd(p_origin[1]),
	                              _mm512_set1_pd(p_origin[2])};
	LaneSums<Double8> t_sums;
	t_sums.Zero();
	size_t i = 0;
	for (; i + 16 <= n; i += 16)
	{
		const float *p = p_frame + 3 * i;
		for (int k = 0; k < 192; k += 64)
			_mm_prefetch(reinterpret_cast<const char *>(p) + n_prefetch_bytes + k, _MM_HINT_T0);
		AddBlocks16<b_weighted>(r_reference, i, _mm512_loadu_ps(p), _mm512_loadu_ps(p + 16),
		                        _mm512_loadu_ps(p + 32), p_origin8, 16, t_sums);
	}
	if (i < n)
	{
		// The last 1 to 15 points, masked as in the AVX2 kernel.
		const float *p = p_frame + 3 * i;
		const int n_float_num = int(3 * (n - i));
		AddBlocks16<b_weighted>(r_reference, i,
		                        _mm512_maskz_loadu_ps(t_FloatMask(n_float_num, 0), p),
		                        _mm512_maskz_loadu_ps(t_FloatMask(n_float_num, 16), p + 16),
		                        _mm512_maskz_loadu_ps(t_FloatMask(n_float_num, 32), p + 32),
		                        p_origin8, int(n - i), t_sums);
	}
	Double8 p_all[16];
	std::copy(t_sums.p_sum, t_sums.p_sum + n_sum_num, p_all);
	p_all[15] = Double8{};
	alignas(64) double p_reduced[16];
	_mm512_store_pd(p_reduced, v_Reduce8(p_all));
	_mm512_store_pd(p_reduced + 8, v_Reduce8(p_all + 8));
	std::memcpy(r_sum, p_reduced, sizeof(r_sum));
}

void FrameSums_Avx2(const CBatchReference &r_reference, const float *p_frame,
                    const double *p_origin, double (&r_sum)[n_sum_num])
{
	if (r_reference.b_Weighted())
		Sums_Avx2<true>(r_reference, p_frame, p_origin, r_sum);
	else
		Sums_Avx2<false>(r_reference, p_frame, p_origin, r_sum);
}

void FrameSums_Avx512(const CBatchReference &r_reference, const float *p_frame,
                      const double *p_origin, double (&r_sum)[n_sum_num])
{
	if (r_reference.b_Weighted())
		Sums_Avx512<true>(r_reference, p_frame, p_origin, r_sum);
	else
		Sums_Avx512<false>(r_reference, p_frame, p_origin, r_sum);
}

#endif // TARNWICK_X86_KERNELS

} // namespace

FrameSums t_FrameSums(const double (&r_sum)[n_sum_num])
{
	FrameSums t_sums;
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			t_sums.t_cross(r, c) = r_sum[n_cross + 3 * r + c];
	for (int c = 0; c < 3; ++c)
		t_sums.v_sum(c) = r_sum[n_sum + c];
	t_sums.f_square_sum = (r_sum[n_square] + r_sum[n_square + 1]) + r_sum[n_square + 2];
	return t_sums;
}

void FrameSums_Baseline(const CBatchReference &r_reference, const float *p_frame,
                        const double *p_origin, double (&r_sum)[n_sum_num])
{
	if (r_reference.b_Weighted())
		Sums_Baseline<true>(r_reference, p_frame, p_origin, r_sum);
	else
		Sums_Baseline<false>(r_reference, p_frame, p_origin, r_sum);
}

FrameSumsKernel p_Kernel(BatchKernel t_kernel)
{
	if (t_kernel == BatchKernel::Automatic)
		t_kernel = t_AutomaticKernel();
	if (t_kernel == BatchKernel::Baseline)
		return &FrameSums_Baseline;
	if (!b_KernelAvailable(t_kernel))
		return nullptr;
#if defined(TARNWICK_X86_KERNELS)
	if (t_kernel == BatchKernel::Avx2)
		return &FrameSums_Avx2;
	if (t_kernel == BatchKernel::Avx512)
		return &FrameSums_Avx512;
#endif
	return nullptr;
}

} // namespace batch

bool b_KernelAvailable(BatchKernel t_kernel) noexcept
{
	switch (t_kernel)
	{
		case BatchKernel::Automatic:
		case BatchKernel::Baseline:
			return true;
#if defined(TARNWICK_X86_KERNELS)
		// The processor's report, which includes the system's saving of the
		// wide registers.
		case BatchKernel::Avx2:
			return __builtin_cpu_supports("avx2");
		case BatchKernel::Avx512:
			return __builtin_cpu_supports("avx512f");
#else
		case BatchKernel::Avx2:
		case BatchKernel::Avx512:
			return false;
#endif
	}
	return false;
}

BatchKernel t_AutomaticKernel() noexcept
{
	static const BatchKernel t_kernel = b_KernelAvailable(BatchKernel::Avx512) ? BatchKernel::Avx512
	                                    : b_KernelAvailable(BatchKernel::Avx2)
	                                        ? BatchKernel::Avx2
	                                        : BatchKernel::Baseline;
	return t_kernel;
}

} // namespace tarnwick
