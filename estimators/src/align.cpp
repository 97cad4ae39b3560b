// The typed entry points: the checks of a request, the conditioning of double
// points for the float methods, the composition of a float estimate back into
// double, and the RMSD of the result.
#include "tarnwick/align.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "method_estimators.h"
#include "tarnwick/reference.h"
#include "tarnwick/registration.h"

namespace tarnwick
{

using namespace feldspar;

namespace
{

[[noreturn]] void Refuse(const std::string &s_problem)
{
	throw std::invalid_argument(s_problem);
}

void CheckRequest(Method t_method, size_t n_point_num_A, size_t n_point_num_B,
                  const AlignOptions &r_t_options)
{
	if (t_method != Method::Reference && !b_TableMethod(t_method))
		Refuse("no method " + std::to_string(int(t_method)));
	if (n_point_num_A != n_point_num_B)
		Refuse("the lists differ in length: " + std::to_string(n_point_num_A) + " and " +
		       std::to_string(n_point_num_B) + " points");
	if (n_point_num_A == 0)
		Refuse("no pairs");
	const std::string s_unhonoured =
	    s_Unhonoured(t_method, r_t_options.b_with_scale, r_t_options.p_weight != nullptr);
	if (!s_unhonoured.empty())
		Refuse(s_unhonoured);
	if (!r_t_options.p_weight)
		return;
	bool b_any_positive = false;
	for (size_t i = 0; i < n_point_num_A; ++i)
	{
		const double f_weight = r_t_options.p_weight[i];
		if (!std::isfinite(f_weight))
			Refuse("the weight of pair " + std::to_string(i) + " is not finite");
		if (f_weight < 0)
			Refuse("the weight of pair " + std::to_string(i) + " is negative");
		b_any_positive |= f_weight > 0;
	}
	if (!b_any_positive)
		Refuse("every weight is zero");
}

[[noreturn]] void RefuseNonFinite()
{
	Refuse("a coordinate is not finite");
}

double f_Weight(const double *p_weight, size_t i)
{
	return p_weight ? p_weight[i] : 1.0;
}

Alignment t_Unsolved(Method t_method, bool b_with_scale)
{
	Alignment t_alignment;
	t_alignment.t_method = t_method;
	t_alignment.t_model = b_with_scale ? Model::Similarity : Model::Rigid;
	return t_alignment;
}

// The table's estimate of the method on the float points it sees.
MethodEstimate t_TableEstimate(Method t_method, PointView<float> t_A, PointView<float> t_B,
                               const AlignOptions &r_t_options)
{
	EstimateRequest t_request;
	t_request.p_weight = r_t_options.p_weight;
	t_request.b_with_scale = r_t_options.b_with_scale;
	return r_t_MethodFacts(t_method).t_estimator.p_Estimate(t_A, t_B, t_request);
}

// The alignment of a motion found on the points (p - centre) * 2^-n_exponent:
// b goes to centre_A + 2^n_exponent (s R (b - centre_B) 2^-n_exponent + t'),
// so the translation is centre_A - s R centre_B + 2^n_exponent t'.
Alignment t_Composed(Method t_method, bool b_with_scale, const MethodEstimate &r_t_raw,
                     const Eigen::Vector3d &v_centre_A, const Eigen::Vector3d &v_centre_B,
                     int n_exponent)
{
	Alignment t_alignment = t_Unsolved(t_method, b_with_scale);
	t_alignment.t_quaternion = r_t_raw.t_rotation;
	Motion &r_t_motion = t_alignment.t_motion;
	r_t_motion.t_rotation = r_t_raw.t_motion.t_rotation;
	r_t_motion.f_scale = r_t_raw.t_motion.f_scale;
	r_t_motion.v_translation = v_centre_A -
	                           r_t_motion.f_scale * (r_t_motion.t_rotation * v_centre_B) +
	                           std::ldexp(1.0, n_exponent) * r_t_raw.t_motion.v_translation;
	return t_alignment;
}

Alignment t_FromReference(const PairMoments &r_t_moments, bool b_with_scale)
{
	Alignment t_alignment = t_Unsolved(Method::Reference, b_with_scale);
	t_alignment.t_motion = t_ReferenceMotion(r_t_moments, b_with_scale);
	t_alignment.t_quaternion = t_NonNegativeW(Eigen::Quaterniond(t_alignment.t_motion.t_rotation));
	return t_alignment;
}

// Double points as a float method should see them: each list centred on its
// own weighted centroid, both scaled by 2^-n_exponent, rounded to float. Pairs
// of weight 0 neither count nor get copied (they are zeros).
struct Conditioned
{
	Eigen::Vector3d v_centre_A, v_centre_B;
	int n_exponent;
	PointList t_A, t_B;
};

// The weighted centroid of the points and the largest side of their bounding
// box, in one pass: every centred coordinate is within the side.
struct Extent
{
	Eigen::Vector3d v_centroid;
	double f_side;
};

Extent t_ExtentOf(PointView<double> t_points, const double *p_weight)
{
	Eigen::Vector3d v_sum = Eigen::Vector3d::Zero();
	Eigen::Vector3d v_min = Eigen::Vector3d::Constant(HUGE_VAL), v_max = -v_min;
	double f_weight_sum = 0;
	for (size_t i = 0, n = t_points.n_Point_Num(); i < n; ++i)
	{
		const double f_weight = f_Weight(p_weight, i);
		if (f_weight == 0)
			continue;
		const Eigen::Vector3d v_point = v_ToEigen(t_points[i]);
		v_sum += f_weight * v_point;
		v_min = v_min.cwiseMin(v_point);
		v_max = v_max.cwiseMax(v_point);
		f_weight_sum += f_weight;
	}
	Extent t_extent;
	t_extent.v_centroid = v_sum * (1 / f_weight_sum);
	t_extent.f_side = (v_max - v_min).maxCoeff();
	if (!v_sum.allFinite() || !std::isfinite(t_extent.f_side))
		RefuseNonFinite(); // before any of it reaches float
	return t_extent;
}

Conditioned t_Conditioned(PointView<double> t_A, PointView<double> t_B, const double *p_weight)
{
	const Extent t_extent_A = t_ExtentOf(t_A, p_weight), t_extent_B = t_ExtentOf(t_B, p_weight);
	const double f_side = std::max(t_extent_A.f_side, t_extent_B.f_side);
	Conditioned t_conditioned;
	t_conditioned.v_centre_A = t_extent_A.v_centroid;
	t_conditioned.v_centre_B = t_extent_B.v_centroid;
	// The centred coordinates come within [-2, 2]; 2^-n_exponent stays finite
	// for the smallest sides, and a product by it is exact.
	t_conditioned.n_exponent = (f_side > 0) ? std::max(std::ilogb(f_side), -1023) : 0;
	const double f_factor = std::ldexp(1.0, -t_conditioned.n_exponent);
	auto v_Rounded = [f_factor](const Vector3<double> &v_point, const Eigen::Vector3d &v_centre)
	{
		return Vector3<float>(float((v_point.x - v_centre(0)) * f_factor),
		                      float((v_point.y - v_centre(1)) * f_factor),
		                      float((v_point.z - v_centre(2)) * f_factor));
	};
	const size_t n = t_A.n_Point_Num();
	t_conditioned.t_A.reserve(n);
	t_conditioned.t_B.reserve(n);
	for (size_t i = 0; i < n; ++i)
	{
		const bool b_dropped = f_Weight(p_weight, i) == 0;
		const Vector3<float> v_zero(0, 0, 0);
		t_conditioned.t_A.push_back(b_dropped ? v_zero
		                                      : v_Rounded(t_A[i], t_conditioned.v_centre_A));
		t_conditioned.t_B.push_back(b_dropped ? v_zero
		                                      : v_Rounded(t_B[i], t_conditioned.v_centre_B));
	}
	return t_conditioned;
}

template <class T>
Alignment t_AlignViews(Method t_method, PointView<T> t_A, PointView<T> t_B,
                       const AlignOptions &r_t_options)
{
	CheckRequest(t_method, t_A.n_Point_Num(), t_B.n_Point_Num(), r_t_options);
	const bool b_with_scale = r_t_options.b_with_scale;
	const double *p_weight = r_t_options.p_weight;
	Alignment t_alignment;
	bool b_rmsd = false; // from the method's sums over these very points
	if (!r_t_MethodFacts(t_method).b_float)
		t_alignment = t_FromReference(t_PairMoments(t_A, t_B, p_weight), b_with_scale);
	else if constexpr (std::is_same_v<T, float>)
	{
		const Eigen::Vector3d v_zero = Eigen::Vector3d::Zero();
		const MethodEstimate t_estimate = t_TableEstimate(t_method, t_A, t_B, r_t_options);
		t_alignment = t_Composed(t_method, b_with_scale, t_estimate, v_zero, v_zero, 0);
		b_rmsd = t_estimate.b_rmsd;
		t_alignment.f_rmsd = t_estimate.f_rmsd;
	}
	else
	{
		const Conditioned t_input = t_Conditioned(t_A, t_B, p_weight);
		t_alignment = t_Composed(t_method, b_with_scale,
		                         t_TableEstimate(t_method, t_input.t_A, t_input.t_B, r_t_options),
		                         t_input.v_centre_A, t_input.v_centre_B, t_input.n_exponent);
	}
	if (!b_rmsd)
		t_alignment.f_rmsd = t_Residuals(t_alignment.t_motion, t_A, t_B, p_weight).f_RMS();
	if (!std::isfinite(t_alignment.f_rmsd))
		RefuseNonFinite(); // a NaN or an infinity reaches every residual it meets
	return t_alignment;
}

} // namespace

AlignOptions t_Honoured(Method t_method, bool b_with_scale, const double *p_weight)
{
	const MethodFacts &r_t_facts = r_t_MethodFacts(t_method);
	AlignOptions t_options;
	t_options.b_with_scale = b_with_scale && r_t_facts.b_fits_scale;
	t_options.p_weight = r_t_facts.b_takes_weights ? p_weight : nullptr;
	return t_options;
}

Alignment t_Align(Method t_method, PointView<float> t_A, PointView<float> t_B,
                  const AlignOptions &r_t_options)
{
	return t_AlignViews(t_method, t_A, t_B, r_t_options);
}

Alignment t_Align(Method t_method, PointView<double> t_A, PointView<double> t_B,
                  const AlignOptions &r_t_options)
{
	return t_AlignViews(t_method, t_A, t_B, r_t_options);
}

} // namespace tarnwick
