// First-order error propagation about the least-squares optimum, from its
// moments; the leave-one-out fits by a rank-one downdate of the moments.
#include "tools/fit_uncertainty.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

using namespace tarnwick;

namespace
{

constexpr double f_inf = std::numeric_limits<double>::infinity();

// The moments without one pair of positive weight, the inverse of
// PairMoments::Add: its deviation from the new centroids is W / W' times that
// from the old ones, so the product it added is w W / W' times the old one.
PairMoments t_Without(const PairMoments &r_t_moments, const Eigen::Vector3d &v_a,
                      const Eigen::Vector3d &v_b, double f_weight)
{
	PairMoments t_rest = r_t_moments;
	--t_rest.n_pair_num;
	t_rest.f_weight_sum -= f_weight;
	const Eigen::Vector3d v_da = v_a - r_t_moments.v_average_A;
	const Eigen::Vector3d v_db = v_b - r_t_moments.v_average_B;
	const double f_factor = f_weight * (r_t_moments.f_weight_sum / t_rest.f_weight_sum);
	t_rest.v_average_A -= v_da * (f_weight / t_rest.f_weight_sum);
	t_rest.v_average_B -= v_db * (f_weight / t_rest.f_weight_sum);
	t_rest.t_AB -= f_factor * (v_da * v_db.transpose());
	t_rest.t_AA -= f_factor * (v_da * v_da.transpose());
	t_rest.t_BB -= f_factor * (v_db * v_db.transpose());
	return t_rest;
}

// The continued fraction of the regularized incomplete beta function I_x(a, b),
// by the modified Lentz method; converges fast for x < (a + 1) / (a + b + 2).
double f_BetaFraction(double x, double a, double b)
{
	constexpr double f_tiny = 1e-300;
	auto f_Guarded = [](double f) { return (std::fabs(f) < f_tiny) ? f_tiny : f; };
	double c = 1, d = 1 / f_Guarded(1 - (a + b) * x / (a + 1));
	double f_fraction = d;
	for (int m = 1; m <= 500; ++m)
	{
		// The even and the odd term of the fraction.
		const double f_even = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m));
		d = 1 / f_Guarded(1 + f_even * d);
		c = f_Guarded(1 + f_even / c);
		f_fraction *= d * c;
		const double f_odd = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1));
		d = 1 / f_Guarded(1 + f_odd * d);
		c = f_Guarded(1 + f_odd / c);
		const double f_step = d * c;
		f_fraction *= f_step;
		if (std::fabs(f_step - 1) < 1e-15)
			break;
	}
	return f_fraction;
}

// I_x(a, b) for a, b > 0 and x in [0, 1].
double f_RegularizedBeta(double x, double a, double b)
{
	if (x <= 0)
		return 0;
	if (x >= 1)
		return 1;
	const double f_log_front =
	    std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x);
	const double f_front = std::exp(f_log_front);
	if (x < (a + 1) / (a + b + 2))
		return f_front * f_BetaFraction(x, a, b) / a;
	return 1 - f_front * f_BetaFraction(1 - x, b, a) / b;
}

} // namespace

double f_FisherTail(double f_x, double f_d1, double f_d2)
{
	if (!(f_x > 0))
		return 1;
	if (std::isinf(f_x))
		return 0;
	return f_RegularizedBeta(f_d2 / (f_d2 + f_d1 * f_x), f_d2 / 2, f_d1 / 2);
}

double FitUncertainty::f_RotationSigmaDeg() const
{
	return std::sqrt(t_rotation_covariance.trace()) * (180 / M_PI);
}

FitUncertainty t_FitUncertainty(const PairMoments &r_t_moments, const Motion &r_t_motion,
                                double f_sum2, bool b_with_scale)
{
	FitUncertainty t_fit;
	t_fit.n_dof = 3 * int(r_t_moments.n_pair_num) - (b_with_scale ? 7 : 6);
	const double f_variance = t_fit.f_noise_variance =
	    (t_fit.n_dof > 0) ? f_sum2 / t_fit.n_dof : f_inf;
	t_fit.f_centroid_variance = f_variance / r_t_moments.f_weight_sum;
	if (b_with_scale)
		t_fit.f_scale_variance = f_variance / r_t_moments.t_BB.trace();

	// The sum of squares about the optimum, for a small rotation d after R,
	// grows by d^T H d with H = s G, G = tr(S) I - S, S = sum of w
	// (a - average_A) (R (b - average_B))^T (symmetric at the optimum): the
	// exact Hessian that SciPy's align_vectors inverts for its sensitivity.
	// The covariance of d is then sigma^2 H^-1.
	const Eigen::Matrix3d S = r_t_moments.t_AB * r_t_motion.t_rotation.transpose();
	const Eigen::Matrix3d G = S.trace() * Eigen::Matrix3d::Identity() - 0.5 * (S + S.transpose());
	const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> t_solver(G);
	const Eigen::Vector3d v_lambda = t_solver.eigenvalues(); // increasing
	// A rotation about an axis the points barely leave costs nothing: as for
	// p_s_RotationNotUnique, a spread below 1e-6 of the largest leaves it free.
	const double f_free = 1e-12 * v_lambda(2);
	for (int k = 2; k >= 0 && v_lambda(k) > f_free; --k)
		t_fit.f_condition = S.trace() / v_lambda(k);
	const double f_scale = r_t_motion.f_scale;
	if (!std::isfinite(f_variance) || !(v_lambda(0) > f_free) || !(f_scale > 0))
	{
		t_fit.t_rotation_covariance.setConstant(f_inf);
		return t_fit;
	}
	const Eigen::Matrix3d &V = t_solver.eigenvectors();
	t_fit.t_rotation_covariance =
	    V * (f_variance / f_scale * v_lambda.cwiseInverse()).asDiagonal() * V.transpose();
	return t_fit;
}

double f_TargetError(const FitUncertainty &r_t_uncertainty, const PairMoments &r_t_moments,
                     const Motion &r_t_motion, const Eigen::Vector3d &v_target)
{
	// The target lands at average_A + s R (v - average_B). To first order its
	// error is that of A's centroid, plus the scale's and the rotation's
	// errors times the target's arm, which are independent at the optimum:
	//   TRE^2 = 3 var(centroid) + var(s) |q|^2 + |p|^2 tr(C) - p^T C p,
	// q = v - average_B, p = s R q, C the rotation covariance. Unweighted and
	// rigid, this is the formula of Fitzpatrick, West and Maurer (1998),
	// TRE^2 = FLE^2 / N (1 + 1/3 sum_k d_k^2 / f_k^2), with FLE^2 = 3 sigma^2,
	// d_k the target's and f_k the RMS fiducial distance from principal axis k.
	const Eigen::Matrix3d &C = r_t_uncertainty.t_rotation_covariance;
	if (!r_t_uncertainty.b_Rotation_Determined())
		return f_inf;
	const Eigen::Vector3d q = v_target - r_t_moments.v_average_B;
	const Eigen::Vector3d p = r_t_motion.f_scale * (r_t_motion.t_rotation * q);
	const double f_tre2 = 3 * r_t_uncertainty.f_centroid_variance +
	                      r_t_uncertainty.f_scale_variance * q.squaredNorm() +
	                      p.squaredNorm() * C.trace() - p.dot(C * p);
	return std::sqrt(std::max(f_tre2, 0.0));
}

std::vector<PairCheck> t_CheckPairs(PointView<double> t_A, PointView<double> t_B,
                                    const double *p_weight, const PairMoments &r_t_moments,
                                    const Motion &r_t_motion, double f_sum2, bool b_with_scale)
{
	const size_t n_pair_num = t_A.n_Point_Num();
	std::vector<PairCheck> checks(n_pair_num);
	// Bonferroni: each of the n pairs is held to the level over n.
	const double f_pair_level = f_outlier_level / double(r_t_moments.n_pair_num);
	const double f_spread_A = std::sqrt(r_t_moments.t_AA.trace() / r_t_moments.f_weight_sum);
	for (size_t i = 0; i < n_pair_num; ++i)
	{
		const Eigen::Vector3d v_a = v_ToEigen(t_A[i]), v_b = v_ToEigen(t_B[i]);
		const double f_weight = p_weight ? p_weight[i] : 1.0;
		PairCheck &r_check = checks[i];
		r_check.b_outlier = false;
		if (f_weight == 0)
		{
			r_check.f_leave_one_out = (v_a - r_t_motion.v_Apply(v_b)).norm();
			continue;
		}
		if (r_t_moments.n_pair_num < 2)
		{
			r_check.f_leave_one_out = std::numeric_limits<double>::quiet_NaN();
			continue;
		}
		const PairMoments t_rest = t_Without(r_t_moments, v_a, v_b, f_weight);
		const Motion t_rest_motion = t_ReferenceMotion(t_rest, b_with_scale);
		const Eigen::Vector3d v_error = v_a - t_rest_motion.v_Apply(v_b);
		r_check.f_leave_one_out = v_error.norm();

		// The others' sum of squares about their own fit: for least squares,
		// the whole sum less w r . e (r the pair's residual in the whole fit,
		// e in the fit without it), exact for a linear model and to first
		// order here; free of the cancellation a sum from the moments has.
		const Eigen::Vector3d v_residual = v_a - r_t_motion.v_Apply(v_b);
		const double f_rest_sum2 = std::max(f_sum2 - f_weight * v_residual.dot(v_error), 0.0);
		const FitUncertainty t_rest_fit =
		    t_FitUncertainty(t_rest, t_rest_motion, f_rest_sum2, b_with_scale);
		if (t_rest_fit.n_dof <= 0 || !t_rest_fit.b_Rotation_Determined())
			continue; // the others cannot say what the pair should be
		// The test: e is the pair's own noise (sigma^2 / w a coordinate) plus
		// the others' target error at b; a pair of the model makes
		// |e|^2 / (3 v), v the variance a coordinate of e has by the others'
		// estimate of sigma, a Fisher F(3, dof) variable. The variance has a
		// floor at double rounding of the coordinates, for exact pairs.
		const double f_tre = f_TargetError(t_rest_fit, t_rest, t_rest_motion, v_b);
		const double f_rounding = 64 * DBL_EPSILON * (v_a.cwiseAbs().maxCoeff() + f_spread_A);
		const double f_variance =
		    t_rest_fit.f_noise_variance / f_weight + f_tre * f_tre / 3 + f_rounding * f_rounding;
		const double f_statistic = v_error.squaredNorm() / (3 * f_variance);
		r_check.b_outlier = f_FisherTail(f_statistic, 3, t_rest_fit.n_dof) < f_pair_level;
	}
	return checks;
}

HelmertParameters t_Helmert(PointView<double> t_A, PointView<double> t_B, const double *p_weight,
                            const Motion &r_t_motion, double f_sum2)
{
	constexpr double f_arcsec = 180.0 * 3600.0 / 3.14159265358979323846;
	// Parameters dt (3), w (3: R_true = exp([w]x) R) and u (s_true = s (1 + u)):
	// a = t + s R b moves by dt + w x (s R b) + u s R b.
	Eigen::Matrix<double, 7, 7> t_normal = Eigen::Matrix<double, 7, 7>::Zero();
	const size_t n_pair_num = t_A.n_Point_Num();
	size_t n_weighted_num = 0;
	for (size_t i = 0; i < n_pair_num; ++i)
	{
		const double f_weight = p_weight ? p_weight[i] : 1.0;
		if (f_weight == 0)
			continue;
		++n_weighted_num;
		const Eigen::Vector3d v_moved =
		    r_t_motion.f_scale * (r_t_motion.t_rotation * v_ToEigen(t_B[i]));
		Eigen::Matrix<double, 3, 7> t_jacobian;
		t_jacobian.block<3, 3>(0, 0).setIdentity();
		t_jacobian.block<3, 3>(0, 3) << 0, v_moved.z(), -v_moved.y(), -v_moved.z(), 0, v_moved.x(),
		    v_moved.y(), -v_moved.x(), 0;
		t_jacobian.col(6) = v_moved;
		t_normal += f_weight * t_jacobian.transpose() * t_jacobian;
	}
	const int n_dof = 3 * int(n_weighted_num) - 7;
	const double f_variance = n_dof > 0 ? f_sum2 / n_dof : std::numeric_limits<double>::infinity();
	const Eigen::Matrix<double, 7, 7> t_covariance =
	    f_variance * t_normal.completeOrthogonalDecomposition().pseudoInverse();
	HelmertParameters t_helmert;
	t_helmert.f_scale_ppm = (r_t_motion.f_scale - 1) * 1e6;
	t_helmert.f_scale_ppm_sd = r_t_motion.f_scale * std::sqrt(t_covariance(6, 6)) * 1e6;
	const Eigen::AngleAxisd t_turn(r_t_motion.t_rotation);
	t_helmert.v_rotation_arcsec = t_turn.angle() * t_turn.axis() * f_arcsec;
	t_helmert.v_translation = r_t_motion.v_translation;
	for (int k = 0; k < 3; ++k)
	{
		t_helmert.v_translation_sd[k] = std::sqrt(t_covariance(k, k));
		t_helmert.v_rotation_arcsec_sd[k] = std::sqrt(t_covariance(3 + k, 3 + k)) * f_arcsec;
	}
	return t_helmert;
}
