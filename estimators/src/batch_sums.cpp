// The kernels of the pass over a frame: the plain definition, and on x86-64
// the same sums four doubles a step, compiled for AVX2 (16 registers) and for
// AVX-512 (32, which hold every partial sum) one function at a time and
// chosen by what the processor reports at run time. A block's twelve floats
// are three vectors of four as they lie, each multiplied by the reference's
// values spread over the slots to match, so that no kernel sorts the frame.
#include "batch_sums.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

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
TARNWICK_INLINE void Sums_Baseline(const CBatchReference &r_reference, const float *p_frame,
                                   const double *p_origin, double (&r_sum)[n_sum_num])
{
	const size_t n_float_num = 3 * r_reference.n_Point_Num();
	const double *p_axis[3] = {r_reference.p_Axis(0), r_reference.p_Axis(1), r_reference.p_Axis(2)};
	const double *p_weight = r_reference.p_Weight();
	SlotSums p_partial = {};
	for (size_t n_first = 0; n_first < n_float_num; n_first += n_slot_num)
	{
		for (int s = 0; s < n_slot_num; ++s)
		{
			const size_t i = (n_first + size_t(s)) /
			                 3; // zero beyond the frame's points, as the padded reference
			const double f_d =
			    (n_first + s < n_float_num) ? double(p_frame[n_first + s]) - p_origin[s % 3] : 0.0;
			for (int r = 0; r < 3; ++r)
				p_partial[r][s] = std::fma(p_axis[r][i], f_d, p_partial[r][s]);
			const double f_wd = b_weighted ? p_weight[i] * f_d : f_d;
			p_partial[3][s] += f_wd;
			p_partial[4][s] = std::fma(f_wd, f_d, p_partial[4][s]);
		}
	}
	ReduceSlots(p_partial, r_sum);
}

#if defined(TARNWICK_X86_KERNELS)

// How far ahead of the block in hand the wide kernels ask for the frame:
// without it a frame streams from memory at a sixth of the bandwidth that
// a plain read of it reaches.
constexpr int n_prefetch_bytes = 12 << 10;

// The three vectors of a block, one a third of its slots, for every sum.
struct BlockSums
{
	__m256d p_v[n_row_num][3];
};

// The reference's values of a block's four points, a_0 to a_3 from p_value,
// spread over the slots of the block's vector j: (a0 a0 a0 a1), (a1 a1 a2 a2)
// or (a2 a3 a3 a3).
template <int j>
__attribute__((target("avx2,fma"))) TARNWICK_INLINE __m256d v_Spread(const double *p_value)
{
	constexpr int n_order = (j == 0)   ? _MM_SHUFFLE(1, 0, 0, 0)
	                        : (j == 1) ? _MM_SHUFFLE(2, 2, 1, 1)
	                                   : _MM_SHUFFLE(3, 3, 3, 2);
	return _mm256_permute4x64_pd(_mm256_load_pd(p_value), n_order);
}

__attribute__((target("avx2,fma"))) TARNWICK_INLINE void SpreadOverSlots(const double *p_value,
                                                                         __m256d (&r_v)[3])
{
	r_v[0] = v_Spread<0>(p_value);
	r_v[1] = v_Spread<1>(p_value);
	r_v[2] = v_Spread<2>(p_value);
}

// The origin laid over the slots of a block's three vectors.
__attribute__((target("avx2,fma"))) TARNWICK_INLINE void OriginSlots(const double *p_origin,
                                                                     __m256d (&r_v)[3])
{
	const double o_x = p_origin[0], o_y = p_origin[1], o_z = p_origin[2];
	r_v[0] = _mm256_setr_pd(o_x, o_y, o_z, o_x);
	r_v[1] = _mm256_setr_pd(o_y, o_z, o_x, o_y);
	r_v[2] = _mm256_setr_pd(o_z, o_x, o_y, o_z);
}

// Four floats from p less the origin's slots, in double.
__attribute__((target("avx2,fma"))) TARNWICK_INLINE __m256d v_Slots(const float *p,
                                                                    const __m256d &v_origin)
{
	return _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(p)), v_origin);
}

// The same of the last block, whose frame holds n_left floats from p (any
// number, none included): nothing past them is read, and their slots are zero.
__attribute__((target("avx2,fma"))) TARNWICK_INLINE __m256d v_LastSlots(const float *p, int n_left,
                                                                        const __m256d &v_origin)
{
	const __m128i v_float_mask =
	    _mm_cmpgt_epi32(_mm_set1_epi32(n_left), _mm_setr_epi32(0, 1, 2, 3));
	const __m256d v_mask = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(v_float_mask));
	return _mm256_and_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm_maskload_ps(p, v_float_mask)), v_origin),
	                     v_mask);
}

// Block k into the partial sums: d the frame's twelve floats less the
// origin (those past the frame zero), by vectors of four slots.
template <bool b_weighted>
__attribute__((target("avx2,fma"))) TARNWICK_INLINE void
AddBlock(const CBatchReference &r_reference, size_t k, const __m256d (&d)[3], BlockSums &r_sums)
{
	const size_t i = k * n_block_point_num;
	for (int r = 0; r < 3; ++r)
	{
		__m256d a[3];
		SpreadOverSlots(r_reference.p_Axis(r) + i, a);
		for (int j = 0; j < 3; ++j)
			r_sums.p_v[r][j] = _mm256_fmadd_pd(a[j], d[j], r_sums.p_v[r][j]);
	}
	__m256d v_wd[3] = {d[0], d[1], d[2]};
	if (b_weighted)
	{
		__m256d w[3];
		SpreadOverSlots(r_reference.p_Weight() + i, w);
		for (int j = 0; j < 3; ++j)
			v_wd[j] = _mm256_mul_pd(w[j], d[j]);
	}
	for (int j = 0; j < 3; ++j)
	{
		r_sums.p_v[3][j] = _mm256_add_pd(r_sums.p_v[3][j], v_wd[j]);
		r_sums.p_v[4][j] = _mm256_fmadd_pd(v_wd[j], d[j], r_sums.p_v[4][j]);
	}
}

// The whole pass, written once for both targets: each caller's target
// decides how many of the fifteen vectors stay in registers.
template <bool b_weighted>
__attribute__((target("avx2,fma"))) TARNWICK_INLINE void
Sums_Wide(const CBatchReference &r_reference, const float *p_frame, const double *p_origin,
          double (&r_sum)[n_sum_num])
{
	const size_t n_block_num =
	    (r_reference.n_Point_Num() + n_block_point_num - 1) / n_block_point_num;
	const size_t n_float_num = 3 * r_reference.n_Point_Num();
	__m256d p_origin4[3];
	OriginSlots(p_origin, p_origin4);
	BlockSums t_sums;
	for (auto &r_row : t_sums.p_v)
		for (__m256d &r_v : r_row)
			r_v = _mm256_setzero_pd();
	const size_t n_whole_num = n_float_num / n_slot_num;
	for (size_t k = 0; k < n_whole_num; ++k)
	{
		const float *p = p_frame + k * n_slot_num;
		_mm_prefetch(reinterpret_cast<const char *>(p) + n_prefetch_bytes, _MM_HINT_T0);
		__m256d d[3];
		for (int j = 0; j < 3; ++j)
			d[j] = v_Slots(p + 4 * j, p_origin4[j]);
		AddBlock<b_weighted>(r_reference, k, d, t_sums);
	}
	if (n_whole_num < n_block_num)
	{
		const float *p = p_frame + n_whole_num * n_slot_num;
		const int n_left = int(n_float_num - n_whole_num * n_slot_num);
		__m256d d[3];
		for (int j = 0; j < 3; ++j)
			d[j] = v_LastSlots(p + 4 * j, n_left - 4 * j, p_origin4[j]);
		AddBlock<b_weighted>(r_reference, n_whole_num, d, t_sums);
	}
	alignas(32) SlotSums p_partial;
	for (int q = 0; q < n_row_num; ++q)
		for (int j = 0; j < 3; ++j)
			_mm256_store_pd(&p_partial[q][4 * j], t_sums.p_v[q][j]);
	ReduceSlots(p_partial, r_sum);
}

// Vector j of block k of each frame into its cross-covariance, the
// reference's values spread once for them all; b_last masks the frames'
// floats from n_left on.
template <int n_frame_num, int j, bool b_last>
__attribute__((target("avx2,fma"))) TARNWICK_INLINE void
AddCrossVector(const double *const (&p_axis)[3], size_t k, const float *const *p_frame,
               const __m256d (&p_origin4)[n_frame_num][3], int n_left,
               __m256d (&r_sum)[n_frame_num][3][3])
{
	const size_t i = k * n_block_point_num;
	__m256d a[3];
	for (int r = 0; r < 3; ++r)
		a[r] = v_Spread<j>(p_axis[r] + i);
	for (int f = 0; f < n_frame_num; ++f)
	{
		const float *p = p_frame[f] + k * n_slot_num + 4 * j;
		const __m256d d =
		    b_last ? v_LastSlots(p, n_left - 4 * j, p_origin4[f][j]) : v_Slots(p, p_origin4[f][j]);
		for (int r = 0; r < 3; ++r)
			r_sum[f][r][j] = _mm256_fmadd_pd(a[r], d, r_sum[f][r][j]);
	}
}

// The cross-covariance of n_frame_num frames in one pass over the
// reference: each frame's sums are those of the whole pass, slot by slot.
template <int n_frame_num>
__attribute__((target("avx2,fma"))) TARNWICK_INLINE void
Cross_Wide(const CBatchReference &r_reference, const float *const *p_frame,
           const double (*p_origin)[3], double (*r_cross)[9])
{
	const size_t n_float_num = 3 * r_reference.n_Point_Num();
	const size_t n_whole_num = n_float_num / n_slot_num;
	const int n_left = int(n_float_num - n_whole_num * n_slot_num);
	const double *const p_axis[3] = {r_reference.p_Axis(0), r_reference.p_Axis(1),
	                                 r_reference.p_Axis(2)};
	__m256d p_origin4[n_frame_num][3], p_sum[n_frame_num][3][3];
	for (int f = 0; f < n_frame_num; ++f)
	{
		OriginSlots(p_origin[f], p_origin4[f]);
		for (auto &r_row : p_sum[f])
			for (__m256d &r_v : r_row)
				r_v = _mm256_setzero_pd();
	}
	for (size_t k = 0; k < n_whole_num; ++k)
	{
		for (int f = 0; f < n_frame_num; ++f)
			_mm_prefetch(reinterpret_cast<const char *>(p_frame[f] + k * n_slot_num) +
			                 n_prefetch_bytes,
			             _MM_HINT_T0);
		AddCrossVector<n_frame_num, 0, false>(p_axis, k, p_frame, p_origin4, 0, p_sum);
		AddCrossVector<n_frame_num, 1, false>(p_axis, k, p_frame, p_origin4, 0, p_sum);
		AddCrossVector<n_frame_num, 2, false>(p_axis, k, p_frame, p_origin4, 0, p_sum);
	}
	if (n_left > 0)
	{
		AddCrossVector<n_frame_num, 0, true>(p_axis, n_whole_num, p_frame, p_origin4, n_left,
		                                     p_sum);
		AddCrossVector<n_frame_num, 1, true>(p_axis, n_whole_num, p_frame, p_origin4, n_left,
		                                     p_sum);
		AddCrossVector<n_frame_num, 2, true>(p_axis, n_whole_num, p_frame, p_origin4, n_left,
		                                     p_sum);
	}
	for (int f = 0; f < n_frame_num; ++f)
	{
		alignas(32) SlotSums p_partial = {};
		for (int r = 0; r < 3; ++r)
			for (int j = 0; j < 3; ++j)
				_mm256_store_pd(&p_partial[r][4 * j], p_sum[f][r][j]);
		double p_all[n_sum_num];
		ReduceSlots(p_partial, p_all);
		std::memcpy(r_cross[f], p_all + n_cross, sizeof(r_cross[f]));
	}
}

__attribute__((target("avx2,fma"))) void CrossSums_Avx2(const CBatchReference &r_reference,
                                                        const float *const *p_frame,
                                                        const double (*p_origin)[3],
                                                        int n_frame_num, double (*r_cross)[9])
{
	for (int f = 0; f < n_frame_num; ++f)
		Cross_Wide<1>(r_reference, p_frame + f, p_origin + f, r_cross + f);
}

__attribute__((target("avx512f,avx512vl,avx2,fma"))) void
CrossSums_Avx512(const CBatchReference &r_reference, const float *const *p_frame,
                 const double (*p_origin)[3], int n_frame_num, double (*r_cross)[9])
{
	// Two frames a pass: their 18 vectors of sums stay in the 32 registers
	// beside the reference's; three spill.
	static_assert(n_cross_frame_max == 2, "two frames a pass");
	if (n_frame_num == 2)
		return Cross_Wide<2>(r_reference, p_frame, p_origin, r_cross);
	for (int f = 0; f < n_frame_num; ++f)
		Cross_Wide<1>(r_reference, p_frame + f, p_origin + f, r_cross + f);
}

__attribute__((target("avx2,fma"))) void FrameSums_Avx2(const CBatchReference &r_reference,
                                                        const float *p_frame,
                                                        const double *p_origin,
                                                        double (&r_sum)[n_sum_num])
{
	if (r_reference.b_Weighted())
		Sums_Wide<true>(r_reference, p_frame, p_origin, r_sum);
	else
		Sums_Wide<false>(r_reference, p_frame, p_origin, r_sum);
}

__attribute__((target("avx512f,avx512vl,avx2,fma"))) void
FrameSums_Avx512(const CBatchReference &r_reference, const float *p_frame, const double *p_origin,
                 double (&r_sum)[n_sum_num])
{
	if (r_reference.b_Weighted())
		Sums_Wide<true>(r_reference, p_frame, p_origin, r_sum);
	else
		Sums_Wide<false>(r_reference, p_frame, p_origin, r_sum);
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

namespace
{

void FrameSums_Plain(const CBatchReference &r_reference, const float *p_frame,
                     const double *p_origin, double (&r_sum)[n_sum_num])
{
	if (r_reference.b_Weighted())
		Sums_Baseline<true>(r_reference, p_frame, p_origin, r_sum);
	else
		Sums_Baseline<false>(r_reference, p_frame, p_origin, r_sum);
}

#if defined(TARNWICK_X86_KERNELS)
// The same text where the processor fuses a multiply-add in one instruction;
// without one std::fma is the library's exact emulation, far slower.
__attribute__((target("fma"))) void FrameSums_PlainFma(const CBatchReference &r_reference,
                                                       const float *p_frame, const double *p_origin,
                                                       double (&r_sum)[n_sum_num])
{
	if (r_reference.b_Weighted())
		Sums_Baseline<true>(r_reference, p_frame, p_origin, r_sum);
	else
		Sums_Baseline<false>(r_reference, p_frame, p_origin, r_sum);
}
#endif

} // namespace

void FrameSums_Baseline(const CBatchReference &r_reference, const float *p_frame,
                        const double *p_origin, double (&r_sum)[n_sum_num])
{
#if defined(TARNWICK_X86_KERNELS)
	static const bool b_fma = __builtin_cpu_supports("fma");
	if (b_fma)
		return FrameSums_PlainFma(r_reference, p_frame, p_origin, r_sum);
#endif
	FrameSums_Plain(r_reference, p_frame, p_origin, r_sum);
}

void CrossSums_Baseline(const CBatchReference &r_reference, const float *const *p_frame,
                        const double (*p_origin)[3], int n_frame_num, double (*r_cross)[9])
{
	for (int f = 0; f < n_frame_num; ++f)
	{
		double p_sum[n_sum_num];
		FrameSums_Baseline(r_reference, p_frame[f], p_origin[f], p_sum);
		std::memcpy(r_cross[f], p_sum + n_cross, sizeof(r_cross[f]));
	}
}

CrossKernel t_CrossKernel(BatchKernel t_kernel)
{
	if (t_kernel == BatchKernel::Automatic)
		t_kernel = t_AutomaticKernel();
	if (t_kernel == BatchKernel::Baseline)
		return {&CrossSums_Baseline, 1};
	if (!b_KernelAvailable(t_kernel))
		return {nullptr, 0};
#if defined(TARNWICK_X86_KERNELS)
	if (t_kernel == BatchKernel::Avx2)
		return {&CrossSums_Avx2, 1};
	if (t_kernel == BatchKernel::Avx512)
		return {&CrossSums_Avx512, n_cross_frame_max};
#endif
	return {nullptr, 0};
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
		// wide registers; every such processor fuses multiply-adds as well.
		case BatchKernel::Avx2:
			return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
		case BatchKernel::Avx512:
			return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
			       __builtin_cpu_supports("fma");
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
	static const BatchKernel t_kernel = []
	{
		// A kernel named in the environment, when this processor runs it:
		// every kernel gives the same bits, so only the speed can change.
		if (const char *p_s_name = std::getenv("TARNWICK_KERNEL"))
		{
			const std::pair<const char *, BatchKernel> p_named[] = {
			    {"baseline", BatchKernel::Baseline},
			    {"avx2", BatchKernel::Avx2},
			    {"avx512", BatchKernel::Avx512}};
			for (const auto &[p_s_kernel, t_named] : p_named)
				if (std::strcmp(p_s_name, p_s_kernel) == 0 && b_KernelAvailable(t_named))
					return t_named;
		}
		return b_KernelAvailable(BatchKernel::Avx512) ? BatchKernel::Avx512
		       : b_KernelAvailable(BatchKernel::Avx2) ? BatchKernel::Avx2
		                                              : BatchKernel::Baseline;
	}();
	return t_kernel;
}

} // namespace tarnwick
