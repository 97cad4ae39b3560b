// The pass over one frame that every batch fit starts with: double sums of the
// frame's points against the centred reference. The order of the additions is
// fixed here, once, and every kernel keeps it, so that all give the same bits.
#pragma once

#include <cstddef>

#include <Eigen/Core>

#include "tarnwick/batch.h"

namespace tarnwick
{

namespace batch
{

// A frame's floats are taken twelve at a time, a block of four points as
// they lie, x, y, z interleaved, the last block filled up with zero points.
// Slot s of a block (point s / 3 of it, axis s % 3) adds to partial sum s
// of each sum, in the order of the blocks; the partial sums of axis c are
// then added as ((s_c + s_c+3) + (s_c+6 + s_c+9)). No kernel needs to sort
// the frame's axes apart; the reference's value of each point is spread
// over its three slots instead.
constexpr int n_block_point_num = 4, n_slot_num = 3 * n_block_point_num;

// What each slot sums, for a reference point a (centred; times its weight w
// when weighted) and the frame's point b taken in double relative to the
// frame's first point o, d = b - o:
// - n_cross + 3 r + c: a_r * d_c, the cross-covariance (neither the frame's
//   centroid nor o enters it, because the reference is centred);
// - n_sum + c: d_c, weighted w * d_c;
// - n_square + c: d_c * d_c, weighted (w * d_c) * d_c.
// Relative to o the frame's spread, the sum of the squares less the square
// of the sum, loses no more to cancellation wherever the frame lies. Every
// product is added fused, rounded once (std::fma); the weighted w * d_c is
// rounded before it is added or multiplied. The zero points that fill the
// last block give d = 0 and a = w = 0.
constexpr int n_cross = 0, n_sum = 9, n_square = 12, n_sum_num = 15;

// The partial sums of a frame, a row of slots for each three sums: row q
// for sums 3 q to 3 q + 2 (the cross-covariance's rows, then the sums of d,
// then of the squares).
constexpr int n_row_num = n_sum_num / 3;
using SlotSums = double[n_row_num][n_slot_num];

// The partial sums added over the slots of each axis, as the order above has it.
inline void ReduceSlots(const SlotSums &r_partial, double (&r_sum)[n_sum_num])
{
	for (int q = 0; q < n_row_num; ++q)
		for (int c = 0; c < 3; ++c)
			r_sum[3 * q + c] = (r_partial[q][c] + r_partial[q][3 + c]) +
			                   (r_partial[q][6 + c] + r_partial[q][9 + c]);
}

// The whole of the pass over a frame, in double.
struct FrameSums
{
	Eigen::Matrix3d t_cross; // sum of (w) a d^T, a the centred reference: row from a, column from d
	Eigen::Vector3d v_sum;   // sum of (w) d
	double f_square_sum;     // sum of (w) |d|^2, the axes' sums added as (x + y) + z
};

// r_reference.n_Point_Num() packed points of a frame into the sums, each
// reduced over its slots; p_origin is o, the frame's first point in double.
using FrameSumsKernel = void (*)(const CBatchReference &r_reference, const float *p_frame,
                                 const double *p_origin, double (&r_sum)[n_sum_num]);

FrameSums t_FrameSums(const double (&r_sum)[n_sum_num]);

// The definition, in plain C++.
void FrameSums_Baseline(const CBatchReference &r_reference, const float *p_frame,
                        const double *p_origin, double (&r_sum)[n_sum_num]);

// The kernel of t_kernel (Automatic resolved); nullptr when this build or
// this processor cannot run it.
FrameSumsKernel p_Kernel(BatchKernel t_kernel);

// The cross-covariance alone (sums n_cross to n_cross + 8) of n_frame_num
// frames, at most n_cross_frame_max, against one reference, p_origin[f]
// frame f's first point: each frame's to the bit what the whole pass gives
// it. The pass over all pairs sums several frames a pass over the reference,
// and each frame's own sums (n_sum on) once.
constexpr int n_cross_frame_max = 2;
using CrossSumsKernel = void (*)(const CBatchReference &r_reference, const float *const *p_frame,
                                 const double (*p_origin)[3], int n_frame_num,
                                 double (*r_cross)[9]);

struct CrossKernel
{
	CrossSumsKernel p_sums;
	int n_width; // the frames it sums in one pass
};

// As p_Kernel.
CrossKernel t_CrossKernel(BatchKernel t_kernel);

} // namespace batch

} // namespace tarnwick
