// One call from two lists of corresponding points to a typed estimate: any
// method of methods.h or the reference, on float or double views, rigid or
// with a uniform scale, optionally weighted, with the RMSD of the result.
// Double points are conditioned before a float method sees them. Reads no
// files and runs no batches; the raw float estimators are in registration.h.
// Thread safety: t_Align and t_Honoured may run on several threads at once; they only read their
// inputs.
#pragma once

#include <Eigen/Geometry>

#include "tarnwick/export.h"
#include "tarnwick/methods.h"
#include "tarnwick/motion.h"
#include "tarnwick/points.h"

namespace tarnwick
{

enum class Model
{
	Rigid,     // rotation and translation
	Similarity // rotation, translation and a uniform scale
};

struct TARNWICK_EXPORT AlignOptions
{
	// Fit a uniform scale: the reference, Kabsch and QCP can (MethodFacts::b_fits_scale).
	bool b_with_scale = false;
	// nullptr, or one finite weight >= 0 per pair, at least one positive; a
	// pair of weight 0 counts as if dropped. The reference, Kabsch, Coutsias
	// and QCP take weights (MethodFacts::b_takes_weights).
	const double *p_weight = nullptr;
};

// Of the options asked, those the method honours: the scale where it fits
// one, the weights where it takes them (the commands' rule for their rows).
TARNWICK_EXPORT AlignOptions t_Honoured(Method t_method, bool b_with_scale, const double *p_weight);

// The motion that carries list B onto list A.
struct TARNWICK_EXPORT Alignment
{
	Method t_method;
	Model t_model;   // Similarity exactly when a scale was fitted
	Motion t_motion; // b goes to f_scale * R * b + t, in the units of A; f_scale is 1
	                 // for Rigid; R is proper and equals t_quaternion's matrix
	Eigen::Quaterniond t_quaternion; // R, unit length, w >= 0 (Eigen stores x, y, z, w)
	double f_rmsd; // sqrt(sum of w |a - (f_scale R b + t)|^2 / sum of w), units of A,
	               // in double from t_motion over the pairs of positive weight; for
	               // method 4 on float views from its sums, as the batch engine's
	               // FrameFit::f_rmsd (and to its accuracy), with no second pass
};

// The estimate of t_method for B onto A.
// Float views: a float method runs on the points as they are, without a copy,
// as the window runs it (Kabsch with a scale is the window's Kabsch); its
// rotation is then made orthonormal in double through its quaternion, a
// change below float rounding. The reference reads them in double.
// Double views: the reference runs on them as they are. A float method gets
// them conditioned: each list centred on its own centroid in double, both
// scaled by the one power of two that brings the longest side of their
// bounding boxes into [1, 2) (exact; coordinates of 1e30 or 1e-30 neither
// overflow nor underflow in float), then rounded to float; its estimate is
// composed back in double, the translation carrying both centroids. The
// weights are rounded to float for the float methods. Coordinates up to about
// 1e150 keep the squares of the RMSD within double.
// Throws std::invalid_argument for lists of unequal length or without pairs,
// a method value outside the table, options the method cannot honour, bad
// weights, or a coordinate that is not finite (in a pair of positive weight).
TARNWICK_EXPORT Alignment t_Align(Method t_method, PointView<float> t_A, PointView<float> t_B,
                                  const AlignOptions &r_t_options = AlignOptions());
TARNWICK_EXPORT Alignment t_Align(Method t_method, PointView<double> t_A, PointView<double> t_B,
                                  const AlignOptions &r_t_options = AlignOptions());

} // namespace tarnwick
