// Method 4: Newton's method on the characteristic polynomial of the key
// matrix for its largest eigenvalue, the eigenvector from cofactors, and the
// conditions under which both are trusted. The single-pair entry runs the
// batch engine on one frame.
#include "tarnwick/qcp.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include <Eigen/Eigenvalues>

#include "feldspar/debug.h"
#include "key_matrix.h"
#include "tarnwick/batch.h"

namespace
{

// The determinant by the 2x2 minors of rows 0 and 1 against those of rows 2 and 3.
double f_Determinant4(const Eigen::Matrix4d &F)
{
	auto s = [&F](int i, int j) { return F(0, i) * F(1, j) - F(0, j) * F(1, i); };
	auto t = [&F](int i, int j) { return F(2, i) * F(3, j) - F(2, j) * F(3, i); };
	return ((s(0, 1) * t(2, 3) - s(0, 2) * t(1, 3)) + (s(0, 3) * t(1, 2) + s(1, 2) * t(0, 3))) +
	       (s(2, 3) * t(0, 1) - s(1, 3) * t(0, 2));
}

// The determinant of G without row n_row and column n_column.
double f_Minor3(const Eigen::Matrix4d &G, int n_row, int n_column)
{
	int r[3], c[3];
	for (int k = 0, n_r = 0, n_c = 0; k < 4; ++k)
	{
		if (k != n_row)
			r[n_r++] = k;
		if (k != n_column)
			c[n_c++] = k;
	}
	return G(r[0], c[0]) * (G(r[1], c[1]) * G(r[2], c[2]) - G(r[1], c[2]) * G(r[2], c[1])) -
	       G(r[0], c[1]) * (G(r[1], c[0]) * G(r[2], c[2]) - G(r[1], c[2]) * G(r[2], c[0])) +
	       G(r[0], c[2]) * (G(r[1], c[0]) * G(r[2], c[1]) - G(r[1], c[1]) * G(r[2], c[0]));
}

constexpr int n_max_iteration_num = 50;

// In the units of the bound every coefficient and every power of a root is at
// most 1 (and |c2| at most 2), so the rounding of the coefficients and of the
// polynomial's value stays below this many units of 1; a root is then off by
// at most that divided by the derivative.
constexpr double f_value_error = 64 * DBL_EPSILON;

// Newton's root is kept when its error is below 1e-9 of the distance from the
// bound (the RMSD's square is then right to that relative amount) or within
// this many units of the bound, the eigensolver's own accuracy.
constexpr double f_root_tolerance = 1e-9, f_root_floor = 256 * DBL_EPSILON;
// The cofactors' eigenvector is kept when its estimated angle is below this.
constexpr double f_rotation_tolerance = 1e-10;

} // namespace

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
	// overflows or underflows. The key matrix of the transpose turns b onto a.
	const Eigen::Matrix3d M = t_cross / f_bound;
	const Eigen::Matrix4d F = t_KeyMatrix(M.transpose());
	// det(F - l I) = l^4 + c2 l^2 + c1 l + c0: the trace of F is 0, the sum of
	// the squares of its entries four times that of M, and c1 is -8 det(M).
	const double c2 = -2 * M.squaredNorm(), c1 = -8 * M.determinant(), c0 = f_Determinant4(F);

	// From the bound the iterates fall monotonically onto the largest root:
	// every root lies below them, where the polynomial and all its
	// derivatives are positive. A step that does not fall is rounding noise.
	double f_lambda = 1;
	for (int n_iteration = 0; n_iteration < n_max_iteration_num; ++n_iteration)
	{
		const double f_l2 = f_lambda * f_lambda;
		const double f_p = ((f_l2 + c2) * f_lambda + c1) * f_lambda + c0;
		const double f_dp = (4 * f_l2 + 2 * c2) * f_lambda + c1;
		const double f_step = f_p / f_dp;
		if (!(f_step > 0))
			break;
		f_lambda -= f_step;
		if (f_step < 0x1p-50)
			break; // quadratic convergence leaves nothing to take; linear is caught below
	}

	// The derivative at the root is the product of its distances from the
	// other three roots, each at most 2, so it bounds the gap from below.
	const double f_dp = (4 * f_lambda * f_lambda + 2 * c2) * f_lambda + c1;
	const double f_root_error = (f_dp > 0) ? f_value_error / f_dp : HUGE_VAL;
	const bool b_root_kept =
	    f_root_error <= std::max(f_root_floor, f_root_tolerance * (1 - f_lambda));

	Eigen::Vector4d v_q(1, 0, 0, 0);
	bool b_rotation_kept = !b_with_rotation;
	if (b_with_rotation && b_root_kept)
	{
		// Every column of the adjugate of G = F - l I is a multiple of the
		// eigenvector q: column k is -det'(l) q_k q. The one with the largest
		// diagonal entry has |q_k| >= 1/2 and is the best conditioned.
		Eigen::Matrix4d G = F;
		G.diagonal().array() -= f_lambda;
		int n_best = 0;
		double f_best = 0;
		for (int k = 0; k < 4; ++k)
		{
			const double f_cofactor = std::fabs(f_Minor3(G, k, k));
			if (f_cofactor > f_best)
				f_best = f_cofactor, n_best = k;
		}
		for (int j = 0; j < 4; ++j)
			v_q(j) = ((j + n_best) % 2 ? -1 : 1) * f_Minor3(G, n_best, j);
		// The root's error turns q by about itself over the gap; the
		// cofactors' rounding by their error over the column's length.
		const double f_length = v_q.norm();
		const double f_angle = f_root_error * 4 / f_dp + 2 * f_value_error / f_length;
		b_rotation_kept = f_length > 0 && f_angle <= f_rotation_tolerance;
	}

	QcpSolution t_solution;
	t_solution.b_eigensolver = !b_root_kept || !b_rotation_kept;
	if (t_solution.b_eigensolver)
	{
		// A kept root stays Newton's (only its eigenvector was rejected). The
		// vectors are computed for an RMSD alone as well, so that the solver's
		// eigenvalue has the same bits with and without the rotation.
		const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> t_solver(F,
		                                                              Eigen::ComputeEigenvectors);
		if (!b_root_kept)
			f_lambda = t_solver.eigenvalues()(3);
		v_q = t_solver.eigenvectors().col(3);
	}
	t_solution.f_eigenvalue = f_lambda * f_bound;
	t_solution.t_rotation =
	    b_with_rotation ? t_CanonicalQuaternion(v_q) : Eigen::Quaterniond::Identity();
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

	const CBatchReference t_reference(&vertex_listA[0].x, n);
	BatchOptions t_options;
	t_options.t_method = Method::Qcp;
	t_options.b_with_scale = b_with_scale;
	const FrameFit t_fit = t_FitFrame(t_reference, &vertex_listB[0].x, t_options);
	for (int c = 0; c < 3; ++c)
	{
		for (int r = 0; r < 3; ++r)
			t_estimate.t_transform[c][r] = float(t_fit.f_scale * t_fit.t_matrix(r, c));
		t_estimate.t_transform[3][c] = float(t_fit.v_translation(c));
	}
	t_estimate.f_scale = float(t_fit.f_scale);
	return t_estimate;
}
