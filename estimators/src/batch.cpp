// The batch engine: the centred reference, the frames taken in groups and
// spread over threads, and all pairs of frames. The pass over the points is
// in batch_sums.cpp, the fit of a group from its sums in batch_fit.cpp.
#include "tarnwick/batch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "batch_fit.h"
#include "thread_pool.h"
#include "weight_scale.h"

namespace tarnwick
{

namespace
{

// Blocks of 16 points keep every kernel's reads of the reference inside it.
constexpr size_t n_padding = 16;

// The sums of frame p_frame into lane k of the group.
void AddToGroup(const CBatchReference &r_reference, batch::FrameSumsKernel p_sums,
                const float *p_frame, int k, batch::FrameGroup &r_group)
{
	const double p_origin[3] = {p_frame[0], p_frame[1], p_frame[2]};
	double p_sum[batch::n_sum_num];
	p_sums(r_reference, p_frame, p_origin, p_sum);
	for (int e = 0; e < batch::n_sum_num; ++e)
		r_group.p_sum[e][k] = p_sum[e];
	for (int c = 0; c < 3; ++c)
		r_group.p_origin[c][k] = p_origin[c];
}

// Fits n_frame_num frames in groups of the kernels' width: r_fill(j0, n,
// group) puts the sums and origins of frames j0 to j0 + n - 1 into lanes 0
// to n - 1, and r_store(j, group, lane) takes each fit.
template <class Fill, class Store>
void FitGroups(const batch::ReferenceFacts &r_facts, const batch::Kernels &r_kernels,
               const BatchOptions &r_options, bool b_with_rotation, size_t n_frame_num,
               const Fill &r_fill, const Store &r_store)
{
	batch::FrameGroup t_group;
	for (size_t j0 = 0; j0 < n_frame_num; j0 += size_t(r_kernels.n_width))
	{
		const int n_lane_num = int(std::min(n_frame_num - j0, size_t(r_kernels.n_width)));
		r_fill(j0, n_lane_num, t_group);
		for (int k = n_lane_num; k < r_kernels.n_width; ++k)
		{
			for (double(&r_lanes)[batch::n_group_max] : t_group.p_sum)
				r_lanes[k] = 0; // a frame on one point: no work, and no NaN
			for (double(&r_lanes)[batch::n_group_max] : t_group.p_origin)
				r_lanes[k] = 0;
		}
		r_kernels.p_fit(r_facts, r_options, b_with_rotation, t_group);
		for (int k = 0; k < n_lane_num; ++k)
			r_store(j0 + size_t(k), t_group, k);
	}
}

// Fits n_frame_num frames, r_frame(j) the j-th, each summed in one pass.
template <class Frame, class Store>
void FitInGroups(const CBatchReference &r_reference, const batch::Kernels &r_kernels,
                 const BatchOptions &r_options, bool b_with_rotation, size_t n_frame_num,
                 const Frame &r_frame, const Store &r_store)
{
	FitGroups(
	    batch::t_FactsOf(r_reference), r_kernels, r_options, b_with_rotation, n_frame_num,
	    [&](size_t j0, int n_lane_num, batch::FrameGroup &r_group)
	    {
		    for (int k = 0; k < n_lane_num; ++k)
			    AddToGroup(r_reference, r_kernels.p_sums, r_frame(j0 + size_t(k)), k, r_group);
	    },
	    r_store);
}

// The kernels of the options, or std::invalid_argument for options the
// engine cannot follow.
batch::Kernels t_CheckedKernels(const BatchOptions &r_options)
{
	const Method t_method = r_options.t_method;
	if (!b_HasBatchForm(t_method))
		throw std::invalid_argument("method " + std::to_string(int(t_method)) +
		                            " has no batch form (" + s_BatchMethodList("and") + " have)");
	if (r_options.n_thread_num < 0)
		throw std::invalid_argument("a negative number of threads");
	const batch::Kernels t_kernels = batch::t_Kernels(r_options.t_kernel);
	if (!t_kernels.p_sums)
		throw std::invalid_argument("this processor does not run the chosen batch kernel");
	return t_kernels;
}

void CheckFrames(const FrameView &r_frames, size_t n_point_num)
{
	if (r_frames.n_point_num != n_point_num)
		throw std::invalid_argument("frames of " + std::to_string(r_frames.n_point_num) +
		                            " points against a reference of " +
		                            std::to_string(n_point_num));
	if (r_frames.n_frame_num > 1 && r_frames.n_frame_stride < 3 * r_frames.n_point_num)
		throw std::invalid_argument("the frames overlap: a stride of " +
		                            std::to_string(r_frames.n_frame_stride) + " floats for " +
		                            std::to_string(r_frames.n_point_num) + " points");
}

const float *p_Frame(const FrameView &r_frames, size_t n_frame)
{
	return r_frames.p_point + n_frame * r_frames.n_frame_stride;
}

int n_ThreadNum(const BatchOptions &r_options, size_t n_chunk_num)
{
	size_t n_thread_num = size_t(r_options.n_thread_num);
	if (n_thread_num == 0)
		n_thread_num = size_t(detail::n_DefaultThreadNum());
	return int(std::max<size_t>(1, std::min(n_thread_num, n_chunk_num)));
}

// Calls r_work(n_worker, n_begin, n_end) on consecutive chunks of
// [0, n_item_num), handed out in order to n_thread_num workers of the pool
// (the calling thread is worker 0); each item's result must not depend on the
// worker. Workers the pool cannot give leave their share to the others.
// r_work must not throw.
template <class Work>
void ParallelFor(size_t n_item_num, size_t n_chunk_size, int n_thread_num, const Work &r_work)
{
	std::atomic<size_t> n_next(0);
	detail::RunOnPool(
	    n_thread_num,
	    [&](int n_worker)
	    {
		    for (;;)
		    {
			    const size_t n_begin = n_next.fetch_add(n_chunk_size, std::memory_order_relaxed);
			    if (n_begin >= n_item_num)
				    return;
			    r_work(n_worker, n_begin, std::min(n_item_num, n_begin + n_chunk_size));
		    }
	    });
}

// Frames a chunk: enough points that a chunk outweighs its hand-out, and
// whole groups of the widest kernel.
size_t n_FrameChunk(size_t n_point_num)
{
	const size_t n_frame_num = (size_t(1) << 15) / std::max<size_t>(1, n_point_num);
	return (n_frame_num / batch::n_group_max + 1) * batch::n_group_max;
}

// Each frame's fit (b_with_rotation) or RMSD, through r_store(f, group, lane).
template <class Store>
void ForEachFrame(const CBatchReference &r_reference, const FrameView &r_frames,
                  const BatchOptions &r_options, bool b_with_rotation, const Store &r_store)
{
	CheckFrames(r_frames, r_reference.n_Point_Num());
	const batch::Kernels t_kernels = t_CheckedKernels(r_options);
	const size_t n_chunk = n_FrameChunk(r_frames.n_point_num);
	const size_t n_chunk_num = (r_frames.n_frame_num + n_chunk - 1) / n_chunk;
	ParallelFor(r_frames.n_frame_num, n_chunk, n_ThreadNum(r_options, n_chunk_num),
	            [&](int, size_t n_begin, size_t n_end)
	            {
		            FitInGroups(
		                r_reference, t_kernels, r_options, b_with_rotation, n_end - n_begin,
		                [&](size_t j) { return p_Frame(r_frames, n_begin + j); },
		                [&](size_t j, const batch::FrameGroup &r_group, int k)
		                { r_store(n_begin + j, r_group, k); });
		            if (r_options.p_n_done)
			            r_options.p_n_done->fetch_add(n_end - n_begin, std::memory_order_relaxed);
	            });
}

// How all pairs go through the caches: a tile of n_row_num references
// against n_frame_num later frames at a time, which together stay within
// about the second cache of a core (half a megabyte here and there), of
// n_row_num rows spread over n_thread_num threads.
struct PairTiling
{
	size_t n_row_num, n_frame_num;
};

PairTiling t_PairTilingOf(size_t n_point_num, size_t n_row_num, size_t n_thread_num)
{
	constexpr size_t n_budget = size_t(1) << 19;
	const size_t n_frame_bytes = 12 * std::max<size_t>(1, n_point_num);
	const size_t n_reference_bytes = 24 * std::max<size_t>(1, n_point_num);
	PairTiling t_tiling;
	// Four tiles a thread at least, for the last ones to even out.
	t_tiling.n_row_num = std::clamp<size_t>(
	    std::min(n_budget / 2 / n_reference_bytes, n_row_num / (4 * n_thread_num)), 1, 16);
	// Whole groups of the widest kernel, at least one.
	const size_t n_group_num =
	    std::clamp<size_t>(n_budget / 2 / n_frame_bytes / size_t(batch::n_group_max), 1, 8);
	t_tiling.n_frame_num = n_group_num * size_t(batch::n_group_max);
	return t_tiling;
}

// A frame's origin and the sums of all pairs that it is the later frame of:
// its sums and squares, which the reference does not enter.
struct OwnSums
{
	double p_origin[3];
	double p_sum[batch::n_sum_num - batch::n_sum];
};

OwnSums t_OwnSums(const CBatchReference &r_reference, batch::FrameSumsKernel p_sums,
                  const float *p_frame)
{
	OwnSums t_own;
	double p_sum[batch::n_sum_num];
	std::copy(p_frame, p_frame + 3, t_own.p_origin);
	p_sums(r_reference, p_frame, t_own.p_origin, p_sum);
	std::copy(p_sum + batch::n_sum, p_sum + batch::n_sum_num, t_own.p_sum);
	return t_own;
}

// Frames n_first to n_first + n_lane_num - 1 into lanes 0 on of the group,
// against the reference: their cross-covariance, r_cross.n_width frames a
// pass, beside their own sums.
void AddPairsToGroup(const CBatchReference &r_reference, const batch::CrossKernel &r_cross,
                     const FrameView &r_frames, const std::vector<OwnSums> &own, size_t n_first,
                     int n_lane_num, batch::FrameGroup &r_group)
{
	for (int k0 = 0; k0 < n_lane_num; k0 += r_cross.n_width)
	{
		const int n_num = std::min(r_cross.n_width, n_lane_num - k0);
		const float *p_frame[batch::n_cross_frame_max];
		double p_origin[batch::n_cross_frame_max][3], p_cross[batch::n_cross_frame_max][9];
		for (int f = 0; f < n_num; ++f)
		{
			const OwnSums &r_own = own[n_first + size_t(k0 + f)];
			p_frame[f] = p_Frame(r_frames, n_first + size_t(k0 + f));
			std::copy(r_own.p_origin, r_own.p_origin + 3, p_origin[f]);
		}
		r_cross.p_sums(r_reference, p_frame, p_origin, n_num, p_cross);
		for (int f = 0; f < n_num; ++f)
		{
			const int k = k0 + f;
			const OwnSums &r_own = own[n_first + size_t(k)];
			for (int e = 0; e < 9; ++e)
				r_group.p_sum[batch::n_cross + e][k] = p_cross[f][e];
			for (int e = batch::n_sum; e < batch::n_sum_num; ++e)
				r_group.p_sum[e][k] = r_own.p_sum[e - batch::n_sum];
			for (int c = 0; c < 3; ++c)
				r_group.p_origin[c][k] = r_own.p_origin[c];
		}
	}
}

} // namespace

CBatchReference::CBatchReference(const float *p_point, size_t n_point_num, const double *p_weight)
    : m_n_point_num(n_point_num),
      m_n_padded_num((n_point_num + n_padding - 1) / n_padding * n_padding),
      m_b_weighted(p_weight != nullptr)
{
	if (n_point_num == 0)
		throw std::invalid_argument("a reference needs at least one point");
	bool b_any_weight = !m_b_weighted;
	for (size_t i = 0; m_b_weighted && i < n_point_num; ++i)
	{
		if (!(p_weight[i] >= 0 && p_weight[i] <= std::numeric_limits<double>::max()))
			throw std::invalid_argument("weight " + std::to_string(i) +
			                            " is negative or not finite");
		b_any_weight |= p_weight[i] > 0;
	}
	if (!b_any_weight)
		throw std::invalid_argument("the weights sum to zero");
	// Three axes and the weights, the padding zero; slack to align them to 64 bytes.
	const size_t n_array_num = m_b_weighted ? 4 : 3;
	m_storage.assign(n_array_num * m_n_padded_num + 64 / sizeof(double), 0.0);
	const size_t n_misalignment = reinterpret_cast<uintptr_t>(m_storage.data()) % 64;
	m_n_offset = (64 - n_misalignment) % 64 / sizeof(double);
	m_f_weight_sum = double(n_point_num);
	if (m_b_weighted)
	{
		// Kept scaled, so that no sum of them over- or underflows.
		const double f_scale = f_WeightScale(p_weight, n_point_num);
		m_f_weight_sum = 0;
		for (size_t i = 0; i < n_point_num; ++i)
			m_f_weight_sum += p_MutableAxis(3)[i] = p_weight[i] * f_scale;
	}
	Assign(p_point);
}

void CBatchReference::Assign(const float *p_point)
{
	const size_t n = m_n_point_num;
	const double *p_weight = p_Weight();
	Eigen::Vector3d v_sum = Eigen::Vector3d::Zero();
	for (size_t i = 0; i < n; ++i)
	{
		const double f_weight = m_b_weighted ? p_weight[i] : 1;
		for (int k = 0; k < 3; ++k)
			v_sum(k) += f_weight * double(p_point[3 * i + k]);
	}
	m_v_centroid = v_sum / m_f_weight_sum;
	// Centred on the rounded centroid the points sum to zero only up to
	// rounding; the cross-covariance drops the frame's centroid on that
	// premise, at a cost of a few units in the last place of the double.
	m_f_spread2 = 0;
	for (size_t i = 0; i < n; ++i)
	{
		const double f_weight = m_b_weighted ? p_weight[i] : 1;
		double f_length2 = 0;
		for (int k = 0; k < 3; ++k)
		{
			const double f_a = double(p_point[3 * i + k]) - m_v_centroid(k);
			f_length2 += f_a * f_a;
			p_MutableAxis(k)[i] = m_b_weighted ? f_weight * f_a : f_a;
		}
		m_f_spread2 += f_weight * f_length2;
	}
}

FrameFit t_FitFrame(const CBatchReference &r_reference, const float *p_frame,
                    const BatchOptions &r_options)
{
	FrameFit t_fit;
	FitInGroups(
	    r_reference, t_CheckedKernels(r_options), r_options, true, 1,
	    [p_frame](size_t) { return p_frame; },
	    [&t_fit](size_t, const batch::FrameGroup &r_group, int k) { r_group.GetFit(k, t_fit); });
	return t_fit;
}

void FitFrames(const CBatchReference &r_reference, const FrameView &r_frames,
               const BatchOptions &r_options, FrameFit *p_fit)
{
	ForEachFrame(r_reference, r_frames, r_options, true,
	             [p_fit](size_t f, const batch::FrameGroup &r_group, int k)
	             { r_group.GetFit(k, p_fit[f]); });
}

std::vector<FrameFit> v_FitFrames(const CBatchReference &r_reference, const FrameView &r_frames,
                                  const BatchOptions &r_options)
{
	std::vector<FrameFit> fits(r_frames.n_frame_num);
	FitFrames(r_reference, r_frames, r_options, fits.data());
	return fits;
}

void FrameRMSDs(const CBatchReference &r_reference, const FrameView &r_frames,
                const BatchOptions &r_options, double *p_rmsd)
{
	ForEachFrame(r_reference, r_frames, r_options, false,
	             [p_rmsd](size_t f, const batch::FrameGroup &r_group, int k)
	             { p_rmsd[f] = r_group.p_rmsd[k]; });
}

void PairwiseRMSD(const FrameView &r_frames, const double *p_weight, const BatchOptions &r_options,
                  float *p_matrix)
{
	const size_t n_frame_num = r_frames.n_frame_num;
	CheckFrames(r_frames, r_frames.n_point_num);
	const batch::Kernels t_kernels = t_CheckedKernels(r_options);
	if (n_frame_num == 0)
		return;
	for (size_t i = 0; i < n_frame_num; ++i)
		p_matrix[i * n_frame_num + i] = 0;
	// Row i fits frames i + 1 on against frame i. Rows go out in tiles of
	// consecutive ones, the longest first, each worker centring a tile in its
	// own references (made here, so that no worker allocates); a tile takes
	// the later frames a chunk at a time, each chunk fitted against every row
	// of the tile while it is in the cache, so that the frames stream from
	// memory once a tile rather than once a row.
	const int n_thread_num = n_ThreadNum(r_options, n_frame_num - 1);
	const PairTiling t_tiling =
	    t_PairTilingOf(r_frames.n_point_num, n_frame_num - 1, size_t(n_thread_num));
	const size_t n_tile_num = (n_frame_num - 1 + t_tiling.n_row_num - 1) / t_tiling.n_row_num;
	std::vector<CBatchReference> references;
	references.reserve(size_t(n_thread_num) * t_tiling.n_row_num);
	for (size_t k = 0; k < size_t(n_thread_num) * t_tiling.n_row_num; ++k)
		references.emplace_back(r_frames.p_point, r_frames.n_point_num, p_weight);
	// Each frame's origin and the sums that the reference does not enter, once
	// (any reference of these weights gives them); a pair then sums only its
	// cross-covariance, several frames a pass over the reference.
	std::vector<OwnSums> own(n_frame_num);
	ParallelFor(n_frame_num, n_FrameChunk(r_frames.n_point_num), n_thread_num,
	            [&](int n_worker, size_t n_begin, size_t n_end)
	            {
		            for (size_t j = n_begin; j < n_end; ++j)
			            own[j] = t_OwnSums(references[size_t(n_worker) * t_tiling.n_row_num],
			                               t_kernels.p_sums, p_Frame(r_frames, j));
	            });
	ParallelFor(n_tile_num, 1, n_thread_num,
	            [&](int n_worker, size_t n_begin, size_t n_end)
	            {
		            CBatchReference *p_reference =
		                &references[size_t(n_worker) * t_tiling.n_row_num];
		            for (size_t n_tile = n_begin; n_tile < n_end; ++n_tile)
		            {
			            const size_t i0 = n_tile * t_tiling.n_row_num;
			            const size_t i1 = std::min(n_frame_num - 1, i0 + t_tiling.n_row_num);
			            size_t n_pair_num = 0;
			            for (size_t i = i0; i < i1; ++i)
			            {
				            p_reference[i - i0].Assign(p_Frame(r_frames, i));
				            n_pair_num += n_frame_num - i - 1;
			            }
			            for (size_t j0 = i0 + 1; j0 < n_frame_num; j0 += t_tiling.n_frame_num)
			            {
				            const size_t j1 = std::min(n_frame_num, j0 + t_tiling.n_frame_num);
				            for (size_t i = i0; i < i1; ++i)
				            {
					            const size_t n_first = std::max(j0, i + 1);
					            if (n_first >= j1)
						            continue;
					            const CBatchReference &r_reference = p_reference[i - i0];
					            FitGroups(
					                batch::t_FactsOf(r_reference), t_kernels, r_options, false,
					                j1 - n_first,
					                [&](size_t j, int n_lane_num, batch::FrameGroup &r_group)
					                {
						                AddPairsToGroup(r_reference, t_kernels.t_cross, r_frames,
						                                own, n_first + j, n_lane_num, r_group);
					                },
					                [&](size_t j, const batch::FrameGroup &r_group, int k)
					                {
						                const size_t n_j = n_first + j;
						                p_matrix[i * n_frame_num + n_j] =
						                    p_matrix[n_j * n_frame_num + i] =
						                        float(r_group.p_rmsd[k]);
					                });
				            }
			            }
			            if (r_options.p_n_done)
				            r_options.p_n_done->fetch_add(n_pair_num, std::memory_order_relaxed);
		            }
	            });
}

} // namespace tarnwick
