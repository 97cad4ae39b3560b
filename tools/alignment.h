// The work of tarnwick-align: two inputs read and paired, every method run
// through the library's typed entry point on the points as written (each
// float method on its conditioned copy), and the least-squares reference in
// double, each as one row with its residuals, its distance from the optimum of
// its model, its verdict and the time of one call; the reference's
// uncertainty, the targets it maps and the check of each pair. Knows nothing
// of how the rows are printed.
#pragma once

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "options/input_options.h"
#include "tarnwick/align.h"
#include "tarnwick/reference.h"
#include "tools/fit_uncertainty.h"
#include "tools/result_rows.h"

// Both inputs read and paired, pair k in place k of every list, with the
// pairs' weights when a file gives them.
struct AlignInput
{
	FirstFrames t_frames;            // the pairs' points as written, and the warnings
	std::vector<double> weights;     // one a pair, or empty: every pair weighs 1
	tarnwick::PairMoments t_moments; // of the points as written, weighted, in double
	// Each pair's number as it was before --reject dropped any; empty: pair k is pair k.
	std::vector<size_t> pair_numbers;

	const double *p_Weight() const { return weights.empty() ? nullptr : weights.data(); }
	size_t n_PairNumber(size_t k) const { return pair_numbers.empty() ? k : pair_numbers[k]; }
	tarnwick::PointView<double> t_A() const { return t_frames.points_A; }
	tarnwick::PointView<double> t_B() const { return t_frames.points_B; }
};

// Throws PointFileError for an input that cannot be read or paired, and for
// weights that are not one a pair or are all zero (s_weights_path empty: none).
AlignInput t_ReadAlignInput(const std::string &s_path_A, const std::string &s_path_B,
                            const InputPlan &r_t_plan, const std::string &s_weights_path);

// Pairs left out of the fit, as --reject asks: the worst pair the outlier
// test flags, one a fit, until none is flagged or n_max are dropped; or every
// pair farther than f_distance after each fit, for up to n_cycle_num fits.
struct RejectRule
{
	bool b_outliers = false;
	size_t n_max = 0; // outliers: 0 for a quarter of the pairs
	double f_distance = 0;
	size_t n_cycle_num = 5;
};

// "outliers[,MAX]" or "DIST[,CYCLES]"; throws std::invalid_argument naming the value.
RejectRule t_ParseReject(const std::string &s_value);

struct RejectedPair
{
	size_t n_pair;     // as numbered before any was dropped
	double f_distance; // under the fit it was dropped from
	std::string s_origin_A, s_origin_B;
};

// Drops pairs from r_input as the rule says, refitting the reference (of the
// model b_with_scale gives) after each drop; keeps at least 4 pairs. The
// input then holds the kept pairs alone, in their order.
std::vector<RejectedPair> v_Reject(AlignInput &r_input, const RejectRule &r_t_rule,
                                   bool b_with_scale);

// "--reject dropped 1 pair: pair 7 (A.txt:9, B.txt:9) at 0.3; ..."; empty for none.
std::string s_RejectionText(const RejectRule &r_t_rule, const std::vector<RejectedPair> &r_dropped,
                            size_t n_kept_num);

enum class Verdict
{
	Ok,  // within what the data resolve of the optimum
	Off, // beyond it: a finding about the method on these data
	None // not judged: the row ignores the weights the optimum uses
};

// "ok", "off", "none".
const char *p_s_VerdictName(Verdict t_verdict);

// The weighted residuals of a motion over the pairs of positive weight.
using Residuals = tarnwick::ResidualStats;

struct AlignmentRow
{
	tarnwick::Method t_method;       // a method of the table, or the reference
	tarnwick::Model t_model;         // Rigid unless the row fitted a scale
	bool b_weighted;                 // whether the row used the weights (true without any)
	tarnwick::Alignment t_alignment; // the motion in double and its quaternion (w >= 0)
	Eigen::Vector3d v_axis;          // unit; zero for no rotation
	double f_angle_deg;
	Residuals t_residuals;
	double f_excess_rms = 0; // RMS above that of the optimum of the same model, units of A
	double f_angle_to_reference_deg = 0;
	Verdict t_verdict = Verdict::Ok;
	double f_ns_per_call;
};

struct Target
{
	Eigen::Vector3d v_point;  // in B's frame, as written
	Eigen::Vector3d v_mapped; // by the reference, in A's frame
	double f_tre;             // predicted target registration error, units of A
	std::string s_name;       // its id or atom, empty when the file names none
};

struct AlignmentRun
{
	std::vector<AlignmentRow> rows; // the rows asked for: methods in order, then the reference
	AlignmentRow t_reference;       // of the run's model, whether asked for or not
	FitUncertainty t_uncertainty;   // of t_reference
	std::optional<tarnwick::Method> t_agrees_fastest; // the fastest method of rows marked ok
	std::vector<std::string> warnings;                // one per row marked off
};

// Row t_chosen alone (a method, or the reference) or, without one, every
// method and the reference. Without b_with_scale every row is rigid; with it the rows
// that can fit a scale do, and each row is judged against the optimum of its
// own model. Without b_timed no call is timed and every ns_per_call is 0;
// with it each row's call is repeated until t_budget has passed (at least
// once, at most 10 000 times) and its mean time taken.
AlignmentRun t_Run(const AlignInput &r_t_input, std::optional<tarnwick::Method> t_chosen,
                   bool b_with_scale, bool b_timed = true,
                   std::chrono::microseconds t_budget = std::chrono::milliseconds(50));

// The float floor of the verdict: a float method on n pairs whose rotation
// has the condition f_condition (FitUncertainty) cannot be told from the
// optimum closer than this angle (radians) and this RMS in spreads of A (the
// RMS distance of its points from their centroid). The sums over the pairs
// round about 2^-24 relative, growing as sqrt(n); a float solver's rotation is
// good to about 2^-24 times the condition, and costs its square root in RMS.
struct FloatFloor
{
	double f_angle_rad;
	double f_spreads;
};
FloatFloor t_FloatFloor(size_t n_pair_num, double f_condition);

// Where the reference puts each point of the file's first frame, and its
// predicted error; the file is read with B's selection options, what the
// reading let pass added to r_warnings. Throws PointFileError.
std::vector<Target> t_Targets(const AlignmentRun &r_t_run, const AlignInput &r_t_input,
                              const std::string &s_path, const InputPlan &r_t_plan,
                              std::vector<std::string> &r_warnings);

// The distance of pair n_pair under the row's motion.
double f_PairDistance(const AlignInput &r_t_input, const AlignmentRow &r_t_row, size_t n_pair);
