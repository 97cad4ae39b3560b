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

// Point i adds to the partial sums of lane i % n_lane_num, in the order of the
// points; the lanes are then summed as a balanced tree, ((l0 + l1) + (l2 +
// l3)) + ((l4 + l5) + (l6 + l7)), whose every addition commutes, so that a
// kernel may pair the lanes in any arrangement of its registers. The points
// are taken in blocks of n_lane_num, the last block filled up with zero points.
constexpr int n_lane_num = 8;

// What each lane sums, for a reference point a (centred; times its weight w
// when weighted) and the frame's point b taken in double relative to the
// frame's first point o, d = b - o:
// - n_cross + 3 r + c: a_r * d_c, the cross-covariance (neither the frame's
//   centroid nor o enters it, because the reference is centred);
// - n_sum + c: d_c, weighted w * d_c;
// - n_square + c: d_c * d_c, weighted (w * d_c) * d_c.
// Relative to o the frame's spread, the sum of the squares less the square
// of the sum, loses no more to cancellation wherever the frame lies. Every
// product is rounded, then added: no fused multiply-add, so that a kernel
// with one gives no other bits. The zero points that fill the last block
// give d = 0.
constexpr int n_cross = 0, n_sum = 9, n_square = 12, n_sum_num = 15;

// The whole of the pass over a frame, in double.
struct FrameSums
{
	Eigen::Matrix3d t_cross; // sum of (w) a d^T, a the centred reference: row from a, column from d
	Eigen::Vector3d v_sum;   // sum of (w) d
	double f_square_sum;     // sum of (w) |d|^2, the axes' sums added as (x + y) + z
};

// r_reference.n_Point_Num() packed points of a frame into the sums, each
// reduced over the lanes; p_origin is o, the frame's first point in double.
using FrameSumsKernel = void (*)(const CBatchReference &r_reference, const float *p_frame,
                                 const double *p_origin, double (&r_sum)[n_sum_num]);

FrameSums t_FrameSums(const double (&r_sum)[n_sum_num]);

// The definition, in plain C++.
void FrameSums_Baseline(const CBatchReference &r_reference, const float *p_frame,
                        const double *p_origin, double (&r_sum)[n_sum_num]);

// The kernel of t_kernel (Automatic resolved); nullptr when this build or
// this processor cannot run it.
FrameSumsKernel p_Kernel(BatchKernel t_kernel);

} // namespace batch

} // namespace tarnwick
