// The formulas under tarnwick-align's verdicts and checks, against closed
// forms: Fisher's tail, and the target error against the principal-axis form
// in which Fitzpatrick, West and Maurer state it. The Monte-Carlo checks run
// through the command (tests/tools/test_align_trust.py).
#include <cmath>
#include <random>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "tools/fit_uncertainty.h"

using namespace tarnwick;

namespace
{

// P(chi-squared with 3 degrees of freedom > x).
double f_ChiSquared3Tail(double x)
{
	return std::erfc(std::sqrt(x / 2)) + std::sqrt(2 * x / M_PI) * std::exp(-x / 2);
}

TEST(FisherTail, MatchesTheClosedFormsOfItsSpecialCases)
{
	for (const double x : {0.01, 0.5, 3.0, 40.0, 1e4})
	{
		for (const double d2 : {1.0, 5.0, 21.0, 300.0})
		{
			// Two degrees of freedom above: (1 + 2x / d2)^(-d2 / 2), down to 1e-275.
			EXPECT_NEAR(f_FisherTail(x, 2, d2) / std::pow(1 + 2 * x / d2, -d2 / 2), 1, 1e-12)
			    << x << " " << d2;
		}
		// Two below: 1 - (d1 x / (2 + d1 x))^(d1 / 2).
		EXPECT_NEAR(f_FisherTail(x, 3, 2), 1 - std::pow(3 * x / (2 + 3 * x), 1.5), 1e-13) << x;
	}
	// Without end below, 3 F is chi-squared with 3.
	for (const double x : {0.2, 1.0, 5.0, 30.0})
		EXPECT_NEAR(f_FisherTail(x, 3, 1e9) / f_ChiSquared3Tail(3 * x), 1, 1e-5) << x;
	EXPECT_EQ(f_FisherTail(0, 3, 10), 1);
	EXPECT_EQ(f_FisherTail(INFINITY, 3, 10), 0);
}

TEST(TargetError, IsFitzpatricksFormulaForAnUnweightedRigidFit)
{
	std::mt19937 t_random(4);
	std::normal_distribution<double> t_normal;
	const Eigen::Matrix3d R =
	    Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, -2, 2).normalized()).toRotationMatrix();
	const size_t n = 25;
	std::vector<Eigen::Vector3d> B(n);
	PairMoments t_moments;
	for (Eigen::Vector3d &v_b : B)
	{
		v_b = Eigen::Vector3d(6 * t_normal(t_random), 2 * t_normal(t_random), t_normal(t_random));
		t_moments.Add(R * v_b + Eigen::Vector3d(1, 2, 3), v_b);
	}
	Motion t_motion;
	t_motion.t_rotation = R;
	t_motion.v_translation = Eigen::Vector3d(1, 2, 3);
	t_motion.f_scale = 1;
	// A noise of sigma 0.1 a coordinate, as the residuals of exact pairs cannot show it.
	const double f_sigma2 = 0.01;
	const FitUncertainty t_fit =
	    t_FitUncertainty(t_moments, t_motion, f_sigma2 * (3 * n - 6), false);
	EXPECT_EQ(t_fit.n_dof, int(3 * n - 6));

	// The fiducials' principal axes; f_k^2 their mean squared distance from axis k.
	const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> t_axes(t_moments.t_BB / double(n));
	const Eigen::Vector3d v_moment = t_axes.eigenvalues();
	for (const Eigen::Vector3d &v_target :
	     {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(30, -4, 2), Eigen::Vector3d(-3, 12, 20)})
	{
		const Eigen::Vector3d v_local =
		    t_axes.eigenvectors().transpose() * (v_target - t_moments.v_average_B);
		double f_ratio_sum = 0;
		for (int k = 0; k < 3; ++k)
		{
			const double f_d2 = v_local.squaredNorm() - v_local(k) * v_local(k);
			const double f_f2 = v_moment.sum() - v_moment(k);
			f_ratio_sum += f_d2 / f_f2;
		}
		const double f_fle2 = 3 * f_sigma2;
		const double f_expected = std::sqrt(f_fle2 / double(n) * (1 + f_ratio_sum / 3));
		EXPECT_NEAR(f_TargetError(t_fit, t_moments, t_motion, v_target) / f_expected, 1, 1e-12);
	}
}

} // namespace
