// Method 4's entry points: the solve of one pair's sums (its operations are in
// qcp_lanes.h, shared with the batch), the eigensolver that takes over where
// they are ill-conditioned, and the single-pair estimate, which runs the batch
// engine on one frame.
#include "tarnwick/qcp.h"

#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/Eigenvalues>

#include "feldspar/debug.h"
#include "method_estimators.h"
#include "qcp_lanes.h"
#include "tarnwick/batch.h"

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

// Packed x, y, z of the view: the view's own floats when it is packed, else a copy.
const float *p_PackedPoints(PointView<float> t_points, std::vector<float> &r_copy)
{
	if (t_points.n_Stride() == 3 || t_points.b_Empty())
		return t_points.p_Point(0);
	for (size_t i = 0; i < t_points.n_Point_Num(); ++i)
		r_copy.insert(r_copy.end(), t_points.p_Point(i), t_points.p_Point(i) + 3);
	return r_copy.data();
}

} // namespace

MethodEstimate t_MethodEstimate_Qcp(PointView<float> t_A, PointView<float> t_B,
                                    const EstimateRequest &r_t_request)
{
	std::vector<float> copy_A, copy_B;
	const CBatchReference t_reference(p_PackedPoints(t_A, copy_A), t_A.n_Point_Num(),
	                                  r_t_request.p_weight);
	BatchOptions t_options;
	t_options.t_method = Method::Qcp;
	t_options.b_with_scale = r_t_request.b_with_scale;
	const FrameFit t_fit = t_FitFrame(t_reference, p_PackedPoints(t_B, copy_B), t_options);
	MethodEstimate t_result;
	t_result.t_rotation = t_NonNegativeW(t_fit.t_rotation);
	t_result.t_motion.t_rotation = t_result.t_rotation.toRotationMatrix();
	t_result.t_motion.f_scale = t_fit.f_scale;
	t_result.t_motion.v_translation = t_fit.v_translation;
	t_result.f_rmsd = t_fit.f_rmsd;
	Estimate &r_t_estimate = t_result.t_estimate;
	r_t_estimate.t_transform.Identity();
	for (int c = 0; c < 3; ++c)
	{
		for (int r = 0; r < 3; ++r)
			r_t_estimate.t_transform[c][r] = float(t_fit.f_scale * t_fit.t_matrix(r, c));
		r_t_estimate.t_transform[3][c] = float(t_fit.v_translation(c));
	}
	r_t_estimate.f_scale = float(t_fit.f_scale);
	return t_result;
}

} // namespace tarnwick
