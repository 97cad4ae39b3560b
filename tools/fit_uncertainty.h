// What the residuals of the least-squares reference say about the fit itself,
// to first order in the noise: the noise level, the covariance of the
// rotation, the predicted error at a target point, and each pair's residual
// in a fit without it with a test of whether it stands out. The noise model is
// isotropic Gaussian noise on the pairs, of one variance for a pair of weight 1
// and inversely as the weight otherwise. Knows nothing of rows or outputs.
#pragma once

#include <cstddef>
#include <vector>

#include <Eigen/Core>

#include "tarnwick/motion.h"
#include "tarnwick/points.h"
#include "tarnwick/reference.h"

struct FitUncertainty
{
	int n_dof = 0; // 3 n - 6 for a rigid fit, 3 n - 7 with a scale (n pairs)
	double f_noise_variance =
	    0; // per coordinate of a pair of weight 1: the weighted sum of
	       // squared residuals over n_dof; units of A squared, inf without dof
	// Of the rotation vector d with R_true = exp([d]x) R (radians squared, in
	// A's frame); every entry inf where the data leave the rotation free.
	Eigen::Matrix3d t_rotation_covariance = Eigen::Matrix3d::Zero();
	// How much more weakly the rotation is held about its weakest axis than the
	// points' spread suggests: tr(S) over the least eigenvalue of H (see the
	// source) among the axes the data determine; 1.5 for points spread alike
	// in every direction, large for points near a plane or a line.
	double f_condition = 1;
	double f_scale_variance = 0;    // 0 for a rigid fit
	double f_centroid_variance = 0; // of each coordinate of A's weighted centroid

	bool b_Rotation_Determined() const { return t_rotation_covariance.allFinite(); }
	// The RMS angle by which the rotation misses the true one, sqrt of the
	// covariance's trace, in degrees; inf where the rotation is free.
	double f_RotationSigmaDeg() const;
};

// The uncertainty of the fit r_t_motion of the pairs with these moments, whose
// weighted sum of squared residuals is f_sum2.
FitUncertainty t_FitUncertainty(const tarnwick::PairMoments &r_t_moments,
                                const tarnwick::Motion &r_t_motion, double f_sum2,
                                bool b_with_scale);

// The predicted target registration error at v_target (a point in B's frame):
// the RMS distance, units of A, between where the fit puts it and where the
// true motion would.
double f_TargetError(const FitUncertainty &r_t_uncertainty,
                     const tarnwick::PairMoments &r_t_moments, const tarnwick::Motion &r_t_motion,
                     const Eigen::Vector3d &v_target);

// One pair of the fit, judged by the fit of the others.
struct PairCheck
{
	double f_leave_one_out; // its distance after a fit without it; NaN for a lone pair
	bool b_outlier;
};

// Every pair, in order. A pair of weight 0 takes no part in the fit: its fit
// without it is the fit itself, and it is never flagged. The test of each pair
// of positive weight, and the level it is held to, are told in the source.
std::vector<PairCheck> t_CheckPairs(tarnwick::PointView<double> t_A,
                                    tarnwick::PointView<double> t_B, const double *p_weight,
                                    const tarnwick::PairMoments &r_t_moments,
                                    const tarnwick::Motion &r_t_motion, double f_sum2,
                                    bool b_with_scale);

// The family-wise level of the outlier test: the chance that pairs of pure
// Gaussian noise get any pair flagged.
constexpr double f_outlier_level = 0.01;

// P(F > f_x) for F of Fisher's distribution with f_d1 and f_d2 degrees of freedom.
double f_FisherTail(double f_x, double f_d1, double f_d2);

// The seven parameters of a similarity as surveyors give them, A = t + (1 + m)
// R B, each with its standard deviation from the linearised least-squares
// adjustment of the pairs (the noise variance from the residuals over 3 n - 7
// dof): m in parts per million; the rotation as its rotation vector (axis
// times angle) in arcseconds about x, y and z of A's frame, counterclockwise
// seen from the axis' tip, which for small angles is the position vector
// convention R = I + [[0, -rz, ry], [rz, 0, -rx], [-ry, rx, 0]]; the
// translation in A's units, as the motion's (about B's origin).
struct HelmertParameters
{
	double f_scale_ppm = 0, f_scale_ppm_sd = 0;
	Eigen::Vector3d v_rotation_arcsec = Eigen::Vector3d::Zero(),
	                v_rotation_arcsec_sd = Eigen::Vector3d::Zero();
	Eigen::Vector3d v_translation = Eigen::Vector3d::Zero(),
	                v_translation_sd = Eigen::Vector3d::Zero();
};
// How HelmertParameters states its rotation, for outputs.
constexpr const char *p_s_helmert_convention =
    "A = t + (1 + m) R B; rotation: the rotation vector of R in arcseconds about x, y, z of A's "
    "frame, counterclockwise seen from the axis' tip (for small angles the position vector "
    "convention, R = I + [[0, -rz, ry], [rz, 0, -rx], [-ry, rx, 0]])";
HelmertParameters t_Helmert(tarnwick::PointView<double> t_A, tarnwick::PointView<double> t_B,
                            const double *p_weight, const tarnwick::Motion &r_t_motion,
                            double f_sum2);
