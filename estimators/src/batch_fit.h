// The fits of a group of frames from their sums: every lane of a vector one
// frame, so that the fixed cost of a fit is shared by up to eight frames.
// Each frame's result is the same whatever the group's width or its
// neighbours in it.
#pragma once

#include "batch_sums.h"

namespace tarnwick
{

namespace batch
{

constexpr int n_group_max = 8;

// A group of frames, lane k for frame k of the group: the sums in, the fits out.
struct FrameGroup
{
	alignas(64) double p_sum[n_sum_num][n_group_max]; // zero in lanes without a frame
	alignas(64) double p_origin[3][n_group_max];      // each frame's first point
	alignas(64) double p_q[4][n_group_max];           // w, x, y, z
	alignas(64) double p_matrix[3][3][n_group_max];   // [r][c]
	alignas(64) double p_translation[3][n_group_max];
	alignas(64) double p_scale[n_group_max];
	alignas(64) double p_rmsd[n_group_max];

	// Frame k's fit from its lanes.
	void GetFit(int k, FrameFit &r_fit) const;
};

// What a fit reads of the reference beside the sums.
struct ReferenceFacts
{
	double f_weight_sum;
	double f_spread2; // sum of w |a - centroid|^2
	Eigen::Vector3d v_centroid;
};

inline ReferenceFacts t_FactsOf(const CBatchReference &r_reference)
{
	return {r_reference.f_Weight_Sum(), r_reference.f_Spread2(), r_reference.v_Centroid()};
}

// Fits every lane of the group; without b_with_rotation only p_rmsd is
// meaningful. r_options.t_method has a batch form.
using GroupFitter = void (*)(const ReferenceFacts &r_reference, const BatchOptions &r_options,
                             bool b_with_rotation, FrameGroup &r_group);

// The pass over the points and the fitter of one processor's kernel.
struct Kernels
{
	FrameSumsKernel p_sums;
	GroupFitter p_fit;
	int n_width; // frames a group
	CrossKernel t_cross;
};

// The kernels of t_kernel (Automatic resolved); p_sums nullptr when this
// build or this processor cannot run them.
Kernels t_Kernels(BatchKernel t_kernel);

} // namespace batch

} // namespace tarnwick
