// Method 4's entry points: the solve of one pair's sums (its operations are in
// qcp_lanes.h, shared with the batch), the eigensolver that takes over where
// they are ill-conditioned, and the single-pair estimate: the batch engine's
// sums and fit of one frame, summed from the views as they lie.
#include "tarnwick/qcp.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <Eigen/Eigenvalues>

#include "batch_fit.h"
#include "feldspar/debug.h"
#include "method_estimators.h"
#include "qcp_lanes.h"
#include "tarnwick/batch.h"
#include "weight_scale.h"

namespace tarnwick
{

void qcp::SolveByEigensolver(const double (&F)[4][4], bool b_root_kept, double &r_f_lambda,
                             double (&r_q)[4])
{
	// The vectors are computed even where only the root is wanted, so that the
	// eigenvalue has the same bits with and without the rotation.
	const Eigen::Map<const Eigen::Matrix4d> t_F(&F[0][0]); // symmetric: either order
	const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> t_solver(t_F, Eigen::ComputeEigenvectors);
	if (!b_root_kept)
		r_f_lambda = t_solver.eigenvalues()(3);
	for (int k = 0; k < 4; ++k)
		r_q[k] = t_solver.eigenvectors()(k, 3);
}

QcpSolution t_SolveQcp(const Eigen::Matrix3d &t_cross, double f_spread_A, double f_spread_B,
                       bool b_with_rotation)
{
	const double f_nan = std::numeric_limits<double>::quiet_NaN();
	if (!t_cross.allFinite() || !std::isfinite(f_spread_A) || !std::isfinite(f_spread_B))
		return {Eigen::Quaterniond(f_nan, f_nan, f_nan, f_nan), f_nan, false};
	// By Cauchy and Schwarz no eigenvalue exceeds f_bound in magnitude.
	const double f_bound = std::sqrt(f_spread_A * f_spread_B);
	if (!(f_bound > 0))
		return {Eigen::Quaterniond::Identity(), 0, false}; // every rotation fits a point as well

	// In units of the bound: the roots lie in [-1, 1], so no power of them
	// overflows or underflows.
	const double f_inv_bound = 1 / f_bound;
	double m[3][3];
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			m[r][c] = t_cross(r, c) * f_inv_bound;
	qcp::Root<double> t_root;
	qcp::SolveRoot(m, b_with_rotation, t_root);
	QcpSolution t_solution;
	t_solution.b_eigensolver = !(t_root.b_root_kept && t_root.b_vector_kept);
	if (t_solution.b_eigensolver)
		qcp::SolveByEigensolver(t_root.F, t_root.b_root_kept, t_root.t_lambda, t_root.p_q);
	t_solution.f_eigenvalue = t_root.t_lambda * f_bound;
	t_solution.t_rotation = Eigen::Quaterniond::Identity();
	if (b_with_rotation)
	{
		qcp::CanonicalUnit(t_root.p_q);
		const double(&q)[4] = t_root.p_q;
		t_solution.t_rotation = Eigen::Quaterniond(q[0], q[1], q[2], q[3]);
	}
	return t_solution;
}

Estimate t_Estimate_Qcp(const PointList &vertex_listA, const PointList &vertex_listB,
                        bool b_with_scale)
{
	const size_t n = vertex_listA.size();
	// clang-format off
	DEBUG_ASSERT(n == vertex_listB.size());
	// clang-format on
	Estimate t_estimate;
	t_estimate.t_transform.Identity();
	t_estimate.f_scale = 1;
	if (n == 0 || vertex_listB.size() != n)
		return t_estimate;

	EstimateRequest t_request;
	t_request.b_with_scale = b_with_scale;
	return t_MethodEstimate_Qcp(vertex_listA, vertex_listB, t_request).t_estimate;
}

namespace
{

// What the second pass of t_SinglePairSums reads.
struct PairInput
{
	PointView<float> t_A, t_B;
	const double *p_weight; // nullptr for equal weights
	double f_weight_scale;  // each weight times this, as CBatchReference keeps them
	const double *p_centroid, *p_origin;
};

// The second pass of t_SinglePairSums: the sums of the engine's plain
// kernel, a block of four points at a time, spread over its slots as the
// engine spreads them (each slot rounds as the engine's does, so
// the bits are the kernel's); the last block filled with zero points, which
// add nothing. The reference's spread is summed point by point in order, as
// CBatchReference sums it. Compiled for the build's target and for FMA,
// AVX2 and AVX-512F.
template <bool b_weighted>
TARNWICK_INLINE void SumBlocks(const PairInput &r_input, double &r_f_spread2,
                               double (&r_sum)[batch::n_sum_num])
{
	using batch::n_slot_num;
	constexpr size_t n_block_point_num = batch::n_block_point_num;
	const PointView<float> &t_A = r_input.t_A, &t_B = r_input.t_B;
	const size_t n = t_A.n_Point_Num();
	batch::SlotSums p_partial = {};
	double f_spread2 = 0;
	for (size_t i0 = 0; i0 < n; i0 += n_block_point_num)
	{
		alignas(32) double a[3][n_slot_num], d[n_slot_num], w[n_slot_num];
		for (size_t p = 0; p < n_block_point_num; ++p)
		{
			const size_t i = i0 + p;
			double f_w = 0, p_a[3] = {0, 0, 0}, p_d[3] = {0, 0, 0};
			if (i < n)
			{
				f_w = b_weighted ? r_input.p_weight[i] * r_input.f_weight_scale : 1;
				double f_length2 = 0;
				for (int k = 0; k < 3; ++k)
				{
					const double f_a = double(t_A.f_Coordinate(i, k)) - r_input.p_centroid[k];
					f_length2 += f_a * f_a;
					p_a[k] = b_weighted ? f_w * f_a : f_a;
					p_d[k] = double(t_B.f_Coordinate(i, k)) - r_input.p_origin[k];
				}
				f_spread2 += f_w * f_length2;
			}
			for (int c = 0; c < 3; ++c)
			{
				const size_t s = 3 * p + size_t(c);
				d[s] = p_d[c];
				w[s] = f_w;
				for (int r = 0; r < 3; ++r)
					a[r][s] = p_a[r];
			}
		}
		for (int s = 0; s < n_slot_num; ++s)
		{
			for (int r = 0; r < 3; ++r)
				p_partial[r][s] = std::fma(a[r][s], d[s], p_partial[r][s]);
			const double f_wd = b_weighted ? w[s] * d[s] : d[s];
			p_partial[3][s] += f_wd;
			p_partial[4][s] = std::fma(f_wd, d[s], p_partial[4][s]);
		}
	}
	r_f_spread2 = f_spread2;
	batch::ReduceSlots(p_partial, r_sum);
}

TARNWICK_INLINE void SumPair(const PairInput &r_input, double &r_f_spread2,
                             double (&r_sum)[batch::n_sum_num])
{
	if (r_input.p_weight)
		SumBlocks<true>(r_input, r_f_spread2, r_sum);
	else
		SumBlocks<false>(r_input, r_f_spread2, r_sum);
}

using SumBlocksKernel = void (*)(const PairInput &, double &, double (&)[batch::n_sum_num]);

void SumBlocks_Baseline(const PairInput &r_input, double &r_f_spread2,
                        double (&r_sum)[batch::n_sum_num])
{
	SumPair(r_input, r_f_spread2, r_sum);
}

#if defined(TARNWICK_X86_KERNELS)

// The plain text where the processor fuses a multiply-add but runs no wide kernel.
__attribute__((target("fma"))) void SumBlocks_Fma(const PairInput &r_input, double &r_f_spread2,
                                                  double (&r_sum)[batch::n_sum_num])
{
	SumPair(r_input, r_f_spread2, r_sum);
}

__attribute__((target("avx2,fma"))) void
SumBlocks_Avx2(const PairInput &r_input, double &r_f_spread2, double (&r_sum)[batch::n_sum_num])
{
	SumPair(r_input, r_f_spread2, r_sum);
}

__attribute__((target("avx512f,avx512vl,avx2,fma"))) void
SumBlocks_Avx512(const PairInput &r_input, double &r_f_spread2, double (&r_sum)[batch::n_sum_num])
{
	SumPair(r_input, r_f_spread2, r_sum);
}

#endif

// The widest the processor runs, as the batch engine chooses its kernel.
SumBlocksKernel p_SumBlocksKernel()
{
#if defined(TARNWICK_X86_KERNELS)
	switch (t_AutomaticKernel())
	{
		case BatchKernel::Avx512:
			return &SumBlocks_Avx512;
		case BatchKernel::Avx2:
			return &SumBlocks_Avx2;
		case BatchKernel::Automatic:
		case BatchKernel::Baseline:
			break;
	}
	if (__builtin_cpu_supports("fma"))
		return &SumBlocks_Fma;
#endif
	return &SumBlocks_Baseline;
}

// The batch engine's sums of one frame (batch_sums.h) and its reference's
// facts, from the two views as they lie: the reference centred as
// CBatchReference centres it, point by point on the fly instead of into
// arrays, and every sum added in the engine's order, so that the fit has the
// engine's bits. Two passes over A, one over B; no allocation.
batch::ReferenceFacts t_SinglePairSums(PointView<float> t_A, PointView<float> t_B,
                                       const double *p_weight, double (&r_sum)[batch::n_sum_num],
                                       double (&r_origin)[3])
{
	const size_t n = t_A.n_Point_Num();
	batch::ReferenceFacts t_facts;
	t_facts.f_weight_sum = double(n);
	// The weights scaled as CBatchReference keeps them, each as it is used.
	const double f_scale = p_weight ? f_WeightScale(p_weight, n) : 1;
	if (p_weight)
	{
		t_facts.f_weight_sum = 0;
		for (size_t i = 0; i < n; ++i)
			t_facts.f_weight_sum += p_weight[i] * f_scale;
	}
	Eigen::Vector3d v_sum = Eigen::Vector3d::Zero();
	for (size_t i = 0; i < n; ++i)
	{
		const double f_weight = p_weight ? p_weight[i] * f_scale : 1;
		for (int k = 0; k < 3; ++k)
			v_sum(k) += f_weight * double(t_A.f_Coordinate(i, k));
	}
	t_facts.v_centroid = v_sum / t_facts.f_weight_sum;
	for (int c = 0; c < 3; ++c)
		r_origin[c] = double(t_B.f_Coordinate(0, c));
	static const SumBlocksKernel p_kernel = p_SumBlocksKernel();
	p_kernel(PairInput{t_A, t_B, p_weight, f_scale, t_facts.v_centroid.data(), r_origin},
	         t_facts.f_spread2, r_sum);
	return t_facts;
}

MethodEstimate t_FromFrameFit(const FrameFit &r_t_fit)
{
	MethodEstimate t_result;
	t_result.t_rotation = t_NonNegativeW(r_t_fit.t_rotation);
	t_result.t_motion.t_rotation = t_result.t_rotation.toRotationMatrix();
	t_result.t_motion.f_scale = r_t_fit.f_scale;
	t_result.t_motion.v_translation = r_t_fit.v_translation;
	t_result.b_rmsd = true;
	t_result.f_rmsd = r_t_fit.f_rmsd;
	Estimate &r_t_estimate = t_result.t_estimate;
	r_t_estimate.t_transform.Identity();
	for (int c = 0; c < 3; ++c)
	{
		for (int r = 0; r < 3; ++r)
			r_t_estimate.t_transform[c][r] = float(r_t_fit.f_scale * r_t_fit.t_matrix(r, c));
		r_t_estimate.t_transform[3][c] = float(r_t_fit.v_translation(c));
	}
	r_t_estimate.f_scale = float(r_t_fit.f_scale);
	return t_result;
}

} // namespace

MethodEstimate t_MethodEstimate_Qcp(PointView<float> t_A, PointView<float> t_B,
                                    const EstimateRequest &r_t_request)
{
	batch::FrameGroup t_group;
	double p_sum[batch::n_sum_num], p_origin[3];
	const batch::ReferenceFacts t_facts =
	    t_SinglePairSums(t_A, t_B, r_t_request.p_weight, p_sum, p_origin);
	for (int e = 0; e < batch::n_sum_num; ++e)
		t_group.p_sum[e][0] = p_sum[e];
	for (int c = 0; c < 3; ++c)
		t_group.p_origin[c][0] = p_origin[c];
	BatchOptions t_options;
	t_options.t_method = Method::Qcp;
	t_options.b_with_scale = r_t_request.b_with_scale;
	batch::t_Kernels(BatchKernel::Baseline).p_fit(t_facts, t_options, true, t_group);
	FrameFit t_fit;
	t_group.GetFit(0, t_fit);
	return t_FromFrameFit(t_fit);
}

} // namespace tarnwick
