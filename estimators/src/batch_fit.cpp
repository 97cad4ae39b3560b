// The fit of a group of frames from their sums, written once over the lane
// type and compiled for one frame, four (AVX2) and eight (AVX-512F): the
// spreads, the solve, the motion and the RMSD from the spreads and the
// eigenvalue. Methods 2 and 3 (SolveLane below) and the fifth method's
// eigensolver (in qcp.cpp) run lane by lane through ordinary calls.
#include "batch_fit.h"

// The lane functions return vectors by value, which changes the calling
// convention between targets and draws the compilers' warning where the
// templates are instantiated; all of them are inlined into the fitters, so
// no such call exists.
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include <cstring>
#include <limits>

#include <Eigen/Eigenvalues>
#include <Eigen/SVD>

#include "lanes.h"
#include "qcp_lanes.h"

namespace tarnwick
{

namespace batch
{

namespace
{

using lanes::MaskOf;
using lanes::t_Constant;
using lanes::t_Select;

// The eigenvalue (the maximum of sum w a . (R b)) and the quaternion of R,
// w, x, y, z, by the SVD or the eigensolver from the cross-covariance of one frame.
void SolveLane(BatchForm t_form, const double (&p_cross)[3][3], bool b_with_rotation,
               double &r_f_eigenvalue, double (&r_q)[4])
{
	Eigen::Matrix3d t_cross;
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			t_cross(r, c) = p_cross[r][c];
	r_q[0] = 1, r_q[1] = r_q[2] = r_q[3] = 0;
	r_f_eigenvalue = std::numeric_limits<double>::quiet_NaN();
	if (!t_cross.allFinite())
		return; // the solvers refuse it (the lanes with such sums solve a stand-in)
	if (t_form == BatchForm::Eigensolver)
	{
		double F[4][4];
		qcp::KeyMatrixOfTranspose(p_cross, F);
		const Eigen::Map<const Eigen::Matrix4d> t_F(&F[0][0]); // symmetric: either order
		const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> t_solver(
		    t_F, b_with_rotation ? Eigen::ComputeEigenvectors : Eigen::EigenvaluesOnly);
		r_f_eigenvalue = t_solver.eigenvalues()(3);
		if (b_with_rotation)
			for (int k = 0; k < 4; ++k)
				r_q[k] = t_solver.eigenvectors()(k, 3);
		return;
	}
	// Kabsch: t_cross = U S V^T, R = U D V^T with D correcting a reflection
	// along the smallest singular value. The eigenvalue takes the sign from
	// t_cross itself, so that it is the same with and without U and V; R
	// needs it from U and V to be proper. The two differ only where the
	// smallest singular value is rounding noise.
	const Eigen::JacobiSVD<Eigen::Matrix3d> t_svd(
	    t_cross, b_with_rotation ? Eigen::ComputeFullU | Eigen::ComputeFullV : 0);
	const Eigen::Vector3d &w = t_svd.singularValues();
	// The decomposition leaves the singular values unset only for non-finite
	// input, which the test above keeps away; GCC cannot follow that far.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
	r_f_eigenvalue = (w(0) + w(1)) + ((t_cross.determinant() < 0) ? -w(2) : w(2));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
	if (b_with_rotation)
	{
		const Eigen::Matrix3d &U = t_svd.matrixU(), &V = t_svd.matrixV();
		const double f_d = (U.determinant() * V.determinant() < 0) ? -1 : 1;
		const Eigen::Quaterniond q(
		    Eigen::Matrix3d(U * Eigen::Vector3d(1, 1, f_d).asDiagonal() * V.transpose()));
		r_q[0] = q.w(), r_q[1] = q.x(), r_q[2] = q.y(), r_q[3] = q.z();
	}
}

template <class T>
TARNWICK_INLINE void Load(T &r_v, const double *p_lanes)
{
	std::memcpy(&r_v, p_lanes, sizeof(T));
}

template <class T>
TARNWICK_INLINE void Store(double *p_lanes, const T &v)
{
	std::memcpy(p_lanes, &v, sizeof(T));
}

template <class T>
TARNWICK_INLINE void FitLanes(const ReferenceFacts &r_reference, const BatchOptions &r_options,
                              bool b_with_rotation, FrameGroup &r_group)
{
	constexpr int n_lane_num = lanes::n_LaneNum<T>;
	const T t_zero = t_Constant<T>(0);
	const BatchForm t_form = r_t_MethodFacts(r_options.t_method).t_batch;
	const double f_inv_weight_sum = 1 / r_reference.f_weight_sum; // reciprocal once
	const double f_spread_A = r_reference.f_spread2;

	T p_sum[n_sum_num];
	for (int e = 0; e < n_sum_num; ++e)
		Load(p_sum[e], r_group.p_sum[e]);
	T v_centroid_B[3];
	for (int c = 0; c < 3; ++c)
	{
		T t_origin;
		Load(t_origin, r_group.p_origin[c]);
		v_centroid_B[c] = t_origin + p_sum[n_sum + c] * f_inv_weight_sum;
	}
	const T t_sum2 = (p_sum[n_sum] * p_sum[n_sum] + p_sum[n_sum + 1] * p_sum[n_sum + 1]) +
	                 p_sum[n_sum + 2] * p_sum[n_sum + 2];
	const T t_square_sum = (p_sum[n_square] + p_sum[n_square + 1]) + p_sum[n_square + 2];
	const T t_spread_B = lanes::t_Max(t_zero, t_square_sum - t_sum2 * f_inv_weight_sum);

	// Lanes with a non-finite sum give NaN; lanes with a list on one point
	// (and the lanes without a frame) the identity, which fits as well as
	// any rotation. Both solve a stand-in whose root is exact at once.
	MaskOf<T> b_finite = lanes::t_Finite(t_spread_B);
	for (int e = 0; e < 9; ++e)
		b_finite = lanes::t_And(b_finite, lanes::t_Finite(p_sum[n_cross + e]));
	const MaskOf<T> b_solved = lanes::t_And(
	    b_finite, lanes::t_And(t_spread_B > t_zero, t_Constant<T>(f_spread_A) > t_zero));
	const T t_bound = lanes::t_Sqrt(t_Select(b_solved, f_spread_A * t_spread_B, t_Constant<T>(1)));
	const T t_inv_bound = 1.0 / t_bound;
	T m[3][3];
	for (int r = 0; r < 3; ++r)
	{
		for (int c = 0; c < 3; ++c)
		{
			const double f_stand_in = (r == c) ? (r == 0 ? 0.5 : 0.25) : 0.0;
			m[r][c] = t_Select(b_solved, p_sum[n_cross + 3 * r + c], t_Constant<T>(f_stand_in));
			if (t_form == BatchForm::Polynomial)
				m[r][c] = m[r][c] * t_Select(b_solved, t_inv_bound, t_Constant<T>(1));
		}
	}

	T t_eigenvalue = t_zero, q[4] = {t_zero, t_zero, t_zero, t_zero};
	if (t_form == BatchForm::Polynomial)
	{
		qcp::Root<T> t_root;
		qcp::SolveRoot(m, b_with_rotation, t_root);
		t_eigenvalue = t_root.t_lambda;
		for (int j = 0; j < 4; ++j)
			q[j] = t_root.p_q[j];
		const MaskOf<T> b_kept = lanes::t_And(t_root.b_root_kept, t_root.b_vector_kept);
		for (int k = 0; k < n_lane_num; ++k)
		{
			if (lanes::b_Lane(b_kept, k))
				continue;
			double F[4][4], f_lambda = lanes::f_Lane(t_eigenvalue, k), p_q[4];
			for (int r = 0; r < 4; ++r)
				for (int c = 0; c < 4; ++c)
					F[r][c] = lanes::f_Lane(t_root.F[r][c], k);
			qcp::SolveByEigensolver(F, lanes::b_Lane(t_root.b_root_kept, k), f_lambda, p_q);
			lanes::SetLane(t_eigenvalue, k, f_lambda);
			for (int j = 0; j < 4; ++j)
				lanes::SetLane(q[j], k, p_q[j]);
		}
		t_eigenvalue = t_eigenvalue * t_bound;
	}
	else
	{
		for (int k = 0; k < n_lane_num; ++k)
		{
			if (!lanes::b_Lane(b_solved, k))
				continue; // the stand-in's answer is not wanted
			double p_cross[3][3], f_eigenvalue, p_q[4];
			for (int r = 0; r < 3; ++r)
				for (int c = 0; c < 3; ++c)
					p_cross[r][c] = lanes::f_Lane(m[r][c], k);
			SolveLane(t_form, p_cross, b_with_rotation, f_eigenvalue, p_q);
			lanes::SetLane(t_eigenvalue, k, f_eigenvalue);
			for (int j = 0; j < 4; ++j)
				lanes::SetLane(q[j], k, p_q[j]);
		}
	}
	t_eigenvalue = t_Select(b_solved, t_eigenvalue, t_zero);
	const T t_one = t_Constant<T>(1);
	q[0] = t_Select(b_solved, q[0], t_one);
	for (int j = 1; j < 4; ++j)
		q[j] = t_Select(b_solved, q[j], t_zero);

	// The weighted sum of squared residuals is spread_A + s^2 spread_B -
	// 2 s lambda, with s = lambda / spread_B when scaled.
	const MaskOf<T> b_scaled =
	    lanes::t_And(t_spread_B > t_zero, t_Constant<T>(r_options.b_with_scale ? 1 : 0) > t_zero);
	const T t_scale =
	    t_Select(b_scaled, t_eigenvalue / t_Select(b_scaled, t_spread_B, t_one), t_one);
	const T t_residual2 = t_Select(b_scaled, f_spread_A - t_eigenvalue * t_scale,
	                               (f_spread_A + t_spread_B) - 2.0 * t_eigenvalue);
	const T t_nan = t_Constant<T>(std::numeric_limits<double>::quiet_NaN());
	Store(r_group.p_rmsd,
	      t_Select(b_finite, lanes::t_Sqrt(lanes::t_Max(t_zero, t_residual2) * f_inv_weight_sum),
	               t_nan));
	if (!b_with_rotation)
		return;

	qcp::CanonicalUnit(q);
	const T &w = q[0], &x = q[1], &y = q[2], &z = q[3];
	T R[3][3];
	R[0][0] = 1.0 - 2.0 * (y * y + z * z);
	R[1][1] = 1.0 - 2.0 * (x * x + z * z);
	R[2][2] = 1.0 - 2.0 * (x * x + y * y);
	R[0][1] = 2.0 * (x * y - w * z);
	R[1][0] = 2.0 * (x * y + w * z);
	R[0][2] = 2.0 * (x * z + w * y);
	R[2][0] = 2.0 * (x * z - w * y);
	R[1][2] = 2.0 * (y * z - w * x);
	R[2][1] = 2.0 * (y * z + w * x);
	for (int j = 0; j < 4; ++j)
		Store(r_group.p_q[j], t_Select(b_finite, q[j], t_nan));
	for (int r = 0; r < 3; ++r)
	{
		for (int c = 0; c < 3; ++c)
			Store(r_group.p_matrix[r][c], t_Select(b_finite, R[r][c], t_nan));
		const T t_moved =
		    (R[r][0] * v_centroid_B[0] + R[r][1] * v_centroid_B[1]) + R[r][2] * v_centroid_B[2];
		Store(r_group.p_translation[r],
		      t_Select(b_finite, r_reference.v_centroid(r) - t_scale * t_moved, t_nan));
	}
	Store(r_group.p_scale, t_Select(b_finite, t_scale, t_nan));
}

void FitGroup_Baseline(const ReferenceFacts &r_reference, const BatchOptions &r_options,
                       bool b_with_rotation, FrameGroup &r_group)
{
	FitLanes<double>(r_reference, r_options, b_with_rotation, r_group);
}

#if defined(TARNWICK_X86_KERNELS)

__attribute__((target("avx2"))) void FitGroup_Avx2(const ReferenceFacts &r_reference,
                                                   const BatchOptions &r_options,
                                                   bool b_with_rotation, FrameGroup &r_group)
{
	FitLanes<lanes::Double4>(r_reference, r_options, b_with_rotation, r_group);
}

__attribute__((target("avx512f"))) void FitGroup_Avx512(const ReferenceFacts &r_reference,
                                                        const BatchOptions &r_options,
                                                        bool b_with_rotation, FrameGroup &r_group)
{
	FitLanes<lanes::Double8>(r_reference, r_options, b_with_rotation, r_group);
}

#endif

} // namespace

void FrameGroup::GetFit(int k, FrameFit &r_fit) const
{
	r_fit.t_rotation = Eigen::Quaterniond(p_q[0][k], p_q[1][k], p_q[2][k], p_q[3][k]);
	for (int r = 0; r < 3; ++r)
	{
		for (int c = 0; c < 3; ++c)
			r_fit.t_matrix(r, c) = p_matrix[r][c][k];
		r_fit.v_translation(r) = p_translation[r][k];
	}
	r_fit.f_scale = p_scale[k];
	r_fit.f_rmsd = p_rmsd[k];
}

Kernels t_Kernels(BatchKernel t_kernel)
{
	if (t_kernel == BatchKernel::Automatic)
		t_kernel = t_AutomaticKernel();
	const FrameSumsKernel p_sums = p_Kernel(t_kernel);
	const CrossKernel t_cross = t_CrossKernel(t_kernel);
	if (!p_sums)
		return Kernels{nullptr, nullptr, 0, t_cross};
#if defined(TARNWICK_X86_KERNELS)
	if (t_kernel == BatchKernel::Avx2)
		return Kernels{p_sums, &FitGroup_Avx2, 4, t_cross};
	if (t_kernel == BatchKernel::Avx512)
		return Kernels{p_sums, &FitGroup_Avx512, 8, t_cross};
#endif
	return Kernels{p_sums, &FitGroup_Baseline, 1, t_cross};
}

} // namespace batch

} // namespace tarnwick
