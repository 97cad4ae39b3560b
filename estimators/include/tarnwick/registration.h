// The four float estimators of the transformation that carries list B onto
// list A: the window's registration step, each method on point views, and for
// Kabsch and Coutsias the pass over the pairs apart from the solve. Everything
// here computes in float on the points as given; conditioning of double input,
// typed results and the RMSD are in align.h. Knows nothing of the window.
// Thread safety: every function may run on several threads at once; method 3's reports to one
// shared FILE then interleave.
#pragma once

#include <cstdio>

#include "feldspar/matrix.h"
#include "feldspar/quaternion.h"
#include "tarnwick/export.h"
#include "tarnwick/point_list.h"
#include "tarnwick/points.h"

namespace tarnwick
{

// t_transform * (B[i], 1) is the estimated place of B[i] among list A; its
// upper-left block is f_scale times a rotation (f_scale is 1 but for Kabsch).
struct TARNWICK_EXPORT Estimate
{
	feldspar::Matrix4f t_transform;
	float f_scale;
};

// The registration step as the window runs it: centroids, then the method
// n_method (3, 2, 0, any other value 1). Lists of unequal length are a caller
// error; empty lists give the identity. Method 3 writes its precision report
// to p_report unless it is nullptr.
TARNWICK_EXPORT Estimate t_Register(int n_method, const PointList &vertex_listA,
                                    const PointList &vertex_listB, std::FILE *p_report);

// The float sum of the points in list order times the float of 1/n computed in
// double (not the sum divided by n). No points give the zero vector.
TARNWICK_EXPORT feldspar::Vector3<float> v_Centroid(PointView<float> t_points) noexcept;

// The estimate of methods 0 and 3 from their quaternion, whose rotation turns
// the centred list A onto the centred list B: T(v_average_A) * R(q)^T *
// T(-v_average_B), so q and -q give the same matrix.
TARNWICK_EXPORT feldspar::Matrix4f
t_EstimateFromQuaternion(const feldspar::Quatf &r_t_q, const feldspar::Vector3<float> &v_average_A,
                         const feldspar::Vector3<float> &v_average_B) noexcept;

// The methods, each given two equally long views (at least one pair) and
// their centroids, computed as t_Register computes them. Non-finite points
// give some matrix, never a failed check. Morvas skips pairs within 1e-3 of
// their centroids, and a pass left without any pair only moves centroid onto
// centroid.
TARNWICK_EXPORT Estimate t_Estimate_Tamsel(PointView<float> t_A, PointView<float> t_B,
                                           const feldspar::Vector3<float> &v_average_A,
                                           const feldspar::Vector3<float> &v_average_B);
TARNWICK_EXPORT Estimate t_Estimate_Morvas(PointView<float> t_A, PointView<float> t_B,
                                           const feldspar::Vector3<float> &v_average_A,
                                           const feldspar::Vector3<float> &v_average_B);
// The window's Kabsch: the pass of t_SumPairs, then t_Solve_Kabsch with the scale.
TARNWICK_EXPORT Estimate t_Estimate_Kabsch(PointView<float> t_A, PointView<float> t_B,
                                           const feldspar::Vector3<float> &v_average_A,
                                           const feldspar::Vector3<float> &v_average_B,
                                           int n_max_iteration_num = 30);
TARNWICK_EXPORT Estimate t_Estimate_Coutsias(PointView<float> t_A, PointView<float> t_B,
                                             const feldspar::Vector3<float> &v_average_A,
                                             const feldspar::Vector3<float> &v_average_B,
                                             std::FILE *p_report);

// What one pass over the pairs gives Kabsch and Coutsias, in float about the
// float centroids; a and b are the centred points of a pair, w its weight (1
// without weights).
struct TARNWICK_EXPORT PairSums
{
	feldspar::Vector3<float> v_average_A, v_average_B; // the centroids, weighted by w
	feldspar::Matrix3f t_R; // the sum of w a b^T: t_R[c][r] sums w a_r b_c, in list order
	double f_b2_sum;        // the sum of w |b|^2, each float |b|^2 times w in double, in double
};

// The pass: centroids, then the sums about them. p_weight is nullptr or holds
// one finite weight >= 0 per pair, at least one positive. A pair of weight 0
// is exactly as if dropped, and every weight 1 gives the unweighted bits.
// Without weights it runs four pairs a step (SSE2) to the same bits.
TARNWICK_EXPORT PairSums t_SumPairs(PointView<float> t_A, PointView<float> t_B,
                                    const float *p_weight = nullptr);

// The solves. Kabsch decomposes t_R by the SVD (n_max_iteration_num sweeps at
// most; without convergence, the identity with scale 1) and corrects a
// reflection along the smallest singular value. With b_with_scale it fits the
// uniform scale (sum of the corrected singular values over f_b2_sum; 1 when
// f_b2_sum is below the normal float range); without it, the same rotation
// with scale exactly 1, a rigid motion. Coutsias takes the eigenvector of the
// key matrix's largest eigenvalue; it never fits a scale. Both carry the
// centroid of B onto that of A.
TARNWICK_EXPORT Estimate t_Solve_Kabsch(const PairSums &r_t_sums, bool b_with_scale = true,
                                        int n_max_iteration_num = 30);
TARNWICK_EXPORT Estimate t_Solve_Coutsias(const PairSums &r_t_sums);

} // namespace tarnwick
