// Every row through t_Align on double views, timed by repeated calls on the
// pairs in memory; then each row judged against the optimum of its model.
#include "tools/alignment.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "tools/number_text.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

// Calls f until the budget has passed (at least once, at most 10 000 times);
// the mean time of a call.
template <class CCall>
double f_NanosecondsPerCall(CCall call, std::chrono::microseconds t_budget)
{
	using Clock = std::chrono::steady_clock;
	const Clock::time_point t_start = Clock::now();
	int n_call_num = 0;
	Clock::duration t_elapsed;
	do
	{
		call();
		++n_call_num;
		t_elapsed = Clock::now() - t_start;
	} while (t_elapsed < t_budget && n_call_num < 10000);
	return std::chrono::duration<double, std::nano>(t_elapsed).count() / n_call_num;
}

Residuals t_ResidualsOf(const AlignInput &r_t_input, const Motion &r_t_motion)
{
	return t_Residuals(r_t_motion, PointView<double>(r_t_input.t_frames.points_A),
	                   PointView<double>(r_t_input.t_frames.points_B), r_t_input.p_Weight());
}

// The row of a method or of the reference: rigid unless b_with_scale and the
// method can fit a scale; weighted when the method can take the weights.
AlignmentRow t_Row(Method t_method, const AlignInput &r_t_input, bool b_with_scale, bool b_timed,
                   std::chrono::microseconds t_budget = std::chrono::milliseconds(50))
{
	const AlignOptions t_options = t_Honoured(t_method, b_with_scale, r_t_input.p_Weight());

	AlignmentRow t_row;
	t_row.t_method = t_method;
	t_row.b_weighted = t_options.p_weight || r_t_input.weights.empty();
	t_row.t_alignment = t_Align(t_method, r_t_input.t_A(), r_t_input.t_B(), t_options);
	t_row.t_model = t_row.t_alignment.t_model;
	const Eigen::Quaterniond &q = t_row.t_alignment.t_quaternion;
	const double f_sin = q.vec().norm();
	t_row.v_axis = (f_sin > 0) ? Eigen::Vector3d(q.vec() / f_sin) : Eigen::Vector3d::Zero();
	t_row.f_angle_deg = 2 * std::atan2(f_sin, q.w()) * (180 / M_PI);
	t_row.t_residuals = t_ResidualsOf(r_t_input, t_row.t_alignment.t_motion);
	t_row.f_ns_per_call =
	    b_timed ? f_NanosecondsPerCall(
	                  [&]
	                  {
		                  const Alignment t_timed =
		                      t_Align(t_method, r_t_input.t_A(), r_t_input.t_B(), t_options);
		                  asm volatile("" : : "g"(&t_timed) : "memory"); // keep the call
	                  },
	                  t_budget)
	            : 0;
	return t_row;
}

// The optimum of one model and how far from it a row may be and still be ok.
struct Optimum
{
	const AlignmentRow *p_row;
	FitUncertainty t_uncertainty;
	// The optimum's rotation sigma: a rotation closer to the optimum's than
	// the optimum is to the truth is as good as the data allow. Inf when the
	// data leave the rotation free.
	double f_angle_limit_deg;
	// The relative standard error of an RMS estimated from dof residuals is
	// 1 / sqrt(2 dof): an RMS closer to the optimum's than that cannot be
	// told from it by these data.
	double f_rms_limit;
};

Optimum t_Optimum(const AlignInput &r_t_input, const AlignmentRow &r_t_reference)
{
	const PairMoments &r_t_moments = r_t_input.t_moments;
	const bool b_with_scale = r_t_reference.t_model == Model::Similarity;
	Optimum t_optimum;
	t_optimum.p_row = &r_t_reference;
	t_optimum.t_uncertainty = t_FitUncertainty(r_t_moments, r_t_reference.t_alignment.t_motion,
	                                           r_t_reference.t_residuals.f_sum2, b_with_scale);
	const FloatFloor t_floor =
	    t_FloatFloor(r_t_moments.n_pair_num, t_optimum.t_uncertainty.f_condition);
	t_optimum.f_angle_limit_deg =
	    std::max(t_optimum.t_uncertainty.f_RotationSigmaDeg(), t_floor.f_angle_rad * (180 / M_PI));
	const double f_spread_A = std::sqrt(r_t_moments.t_AA.trace() / r_t_moments.f_weight_sum);
	const int n_dof = std::max(t_optimum.t_uncertainty.n_dof, 1);
	t_optimum.f_rms_limit = std::max(r_t_reference.t_residuals.f_RMS() / std::sqrt(2.0 * n_dof),
	                                 t_floor.f_spreads * f_spread_A);
	return t_optimum;
}

// The number to n significant digits.
std::string s_Digits(double f_value, int n_digits)
{
	char p_s_text[64];
	std::snprintf(p_s_text, sizeof(p_s_text), "%.*g", n_digits, f_value);
	return p_s_text;
}

// The fewest significant digits, from 3 on, at which numbers as printed still
// show what holds of them: b_Shows(f_Shown) with f_Shown(x) the value x
// printed at those digits reads back as; 17 digits show every double.
template <class CShows>
int n_DigitsShowing(CShows b_Shows)
{
	for (int n_digits = 3; n_digits < 17; ++n_digits)
	{
		if (b_Shows([n_digits](double f_value)
		            { return std::strtod(s_Digits(f_value, n_digits).c_str(), nullptr); }))
			return n_digits;
	}
	return 17;
}

// Sets the row's distances from the optimum and its verdict; a warning for a row marked off.
void Judge(AlignmentRow &r_t_row, const Optimum &r_t_optimum, std::vector<std::string> &r_warnings)
{
	const AlignmentRow &r_t_best = *r_t_optimum.p_row;
	// The optimum has the least RMS; a row below it differs by rounding alone.
	r_t_row.f_excess_rms =
	    std::max(r_t_row.t_residuals.f_RMS() - r_t_best.t_residuals.f_RMS(), 0.0);
	r_t_row.f_angle_to_reference_deg = f_RotationAngleDeg(r_t_row.t_alignment.t_motion.t_rotation,
	                                                      r_t_best.t_alignment.t_motion.t_rotation);
	if (!r_t_row.b_weighted)
	{
		r_t_row.t_verdict = Verdict::None;
		return;
	}
	std::vector<std::string> reasons;
	if (r_t_row.f_angle_to_reference_deg > r_t_optimum.f_angle_limit_deg)
	{
		const double f_angle = r_t_row.f_angle_to_reference_deg,
		             f_limit = r_t_optimum.f_angle_limit_deg;
		const int n_digits =
		    n_DigitsShowing([&](auto f_Shown) { return f_Shown(f_angle) > f_Shown(f_limit); });
		reasons.push_back(s_Digits(f_angle, n_digits) + " degrees from the reference's rotation" +
		                  ", where the data resolve " + s_Digits(f_limit, n_digits));
	}
	if (r_t_row.f_excess_rms > r_t_optimum.f_rms_limit)
	{
		const double f_rms = r_t_row.t_residuals.f_RMS(), f_best = r_t_best.t_residuals.f_RMS(),
		             f_limit = r_t_optimum.f_rms_limit;
		const int n_digits = n_DigitsShowing(
		    [&](auto f_Shown) { return f_Shown(f_rms) - f_Shown(f_best) > f_Shown(f_limit); });
		reasons.push_back("an RMS " + s_Digits(f_rms, n_digits) + " above the optimum's " +
		                  s_Digits(f_best, n_digits) + " by more than the " +
		                  s_Digits(f_limit, n_digits) + " the data resolve");
	}
	r_t_row.t_verdict = reasons.empty() ? Verdict::Ok : Verdict::Off;
	if (reasons.empty())
		return;
	std::string s_warning = s_ColumnName(r_t_row.t_method) + " is off: " + reasons[0];
	for (size_t i = 1; i < reasons.size(); ++i)
		s_warning += "; " + reasons[i];
	r_warnings.push_back(s_warning);
}

} // namespace

const char *p_s_VerdictName(Verdict t_verdict)
{
	switch (t_verdict)
	{
		case Verdict::Ok:
			return "ok";
		case Verdict::Off:
			return "off";
		case Verdict::None:
			break;
	}
	return "none";
}

FloatFloor t_FloatFloor(size_t n_pair_num, double f_condition)
{
	// Sixteen times the rounding: above what every method but the iterative one
	// reaches on exact pairs, spread alike or flat, few or a million.
	constexpr double f_rounding = 16 * 0x1p-24;
	const double f_root_n = std::sqrt(double(n_pair_num));
	FloatFloor t_floor;
	t_floor.f_angle_rad = f_rounding * (f_root_n + f_condition);
	t_floor.f_spreads = f_rounding * (f_root_n + std::sqrt(f_condition));
	return t_floor;
}

AlignmentRun t_Run(const AlignInput &r_t_input, std::optional<Method> t_chosen, bool b_with_scale,
                   bool b_timed, std::chrono::microseconds t_budget)
{
	AlignmentRun t_run;
	const bool b_reference_shown = !t_chosen || *t_chosen == Method::Reference;
	t_run.t_reference =
	    t_Row(Method::Reference, r_t_input, b_with_scale, b_timed && b_reference_shown, t_budget);
	const Optimum t_optimum = t_Optimum(r_t_input, t_run.t_reference);
	t_run.t_uncertainty = t_optimum.t_uncertainty;
	// With a scale, the rows that cannot fit one are judged against the rigid optimum.
	AlignmentRow t_rigid_reference;
	Optimum t_rigid_optimum = t_optimum;
	if (b_with_scale)
	{
		t_rigid_reference = t_Row(Method::Reference, r_t_input, false, false);
		t_rigid_optimum = t_Optimum(r_t_input, t_rigid_reference);
	}
	const AlignmentRow *p_fastest = nullptr; // in t_run.rows, reserved so that it stays
	t_run.rows.reserve(size_t(n_row_num));
	for (int n_method = 0; n_method < n_method_num; ++n_method)
	{
		if (t_chosen && *t_chosen != Method(n_method))
			continue;
		AlignmentRow t_row = t_Row(Method(n_method), r_t_input, b_with_scale, b_timed, t_budget);
		Judge(t_row, t_row.t_model == Model::Similarity ? t_optimum : t_rigid_optimum,
		      t_run.warnings);
		t_run.rows.push_back(t_row);
		if (t_row.t_verdict == Verdict::Ok &&
		    (!p_fastest || t_row.f_ns_per_call < p_fastest->f_ns_per_call))
			p_fastest = &t_run.rows.back();
	}
	if (p_fastest)
		t_run.t_agrees_fastest = p_fastest->t_method;
	if (b_reference_shown)
		t_run.rows.push_back(t_run.t_reference);
	return t_run;
}

double f_PairDistance(const AlignInput &r_t_input, const AlignmentRow &r_t_row, size_t n_pair)
{
	return (v_ToEigen(r_t_input.t_frames.points_A[n_pair]) -
	        r_t_row.t_alignment.t_motion.v_Apply(v_ToEigen(r_t_input.t_frames.points_B[n_pair])))
	    .norm();
}
