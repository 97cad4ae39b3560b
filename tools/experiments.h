// The controlled experiments of tarnwick-compare: random scenes with a known motion, drawn
// from a seed, every method and the double reference run on them, and the quantiles of their
// errors per setting. Knows nothing of tables, files or plots.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/result_rows.h"

// The columns of every result (result_rows.h): the methods, then the reference.

// What is measured per trial and method.
enum Metric
{
	RotationError,     // angle to the true rotation, degrees
	RotationToOptimum, // angle to the reference's rotation, degrees
	TranslationError,  // distance between the estimated and the true image of list B's
	                   // noise-free centroid, over the extent
	ScaleError,        // |estimated scale / true scale - 1|; 1 is the scale of a rigid method
	ExcessRMS,         // RMS residual minus that of the double optimum of the method's own
	                   // model (b_FitsScale), over the extent
	TimePerCall,       // microseconds of one call of the method as fed (reference: moments
	                   // and motion)
	n_metric_num
};
struct MetricInfo
{
	const char *p_s_column; // CSV column stem
	const char *p_s_title;  // table and plot title
	const char *p_s_unit;   // plot axis
};
const MetricInfo &r_t_MetricInfo(Metric n_metric);

// How the noise-free points spread before the scene is turned and moved: a Gaussian
// cloud, or one squeezed by the setting's thickness f.
enum class Shape
{
	Cloud,      // isotropic
	Slab,       // one direction times f; f = 0 is a planar set
	Needle,     // two directions times f: a near-collinear set
	LinePlusOne // all but one point on a line, the last one f off it
};
const char *p_s_ShapeName(Shape t_shape);

// How the methods get a scene's points.
enum class Feed
{
	Window,     // rounded to float where they stand, through t_Register as the window runs
	            // them: method 2 always fits a scale, method 4 solves the same floats in double
	Conditioned // the double points through t_Align as tarnwick-align runs them: each list
	            // centred on its centroid and scaled by a power of two before float, the
	            // estimate composed back in double; a scale where the experiment fits one
};
// "window", "conditioned".
const char *p_s_FeedName(Feed t_feed);

struct Setting
{
	std::string s_label;  // the table's row name: "1e-06", "slab 0.001, noise 0"
	std::string s_series; // the plot panel it is drawn in; empty when there is one
	double f_x = 0;       // the value swept along the plot's axis
	size_t n_pair_num = 100;
	Shape t_shape = Shape::Cloud;
	double f_thickness = 1; // f of the shape
	double f_noise = 0;     // sigma of the Gaussian noise on each list, over that list's extent
	double f_offset = 0;    // both centroids this many extents from the origin; 0: a random place
	double f_scale = 1;     // the true scale from list B to list A
	double f_angle_deg = -1; // the true rotation's angle about a random axis; < 0: uniform
	Feed t_feed = Feed::Window;
	int n_trial_num = 0;
	int n_seed_index = 0; // place in the experiment's full list; seeds the trials with the
	                      // same numbers whichever settings a run keeps
};

struct Experiment
{
	std::string s_name, s_description;
	std::string s_x_column, s_x_label; // the swept value: CSV column, plot axis
	int n_seed_index = 0;              // place among all experiments
	bool b_with_scale = false;         // the reference, and the methods fed conditioned that
	                                   // can, fit a similarity
	std::vector<Setting> settings;
	std::vector<Metric> plot_metrics; // one plot panel per series and metric
};

// Whether a row (a method or the reference) fits a scale in the setting.
bool b_FitsScale(const Experiment &r_t_experiment, const Setting &r_t_setting, tarnwick::Method t_row);

// The names, in the order a run without names runs them.
const std::vector<std::string> &r_ExperimentNames();

// Limits that make a run small: at most n_max_setting_num settings per series (0: all, else
// the first, the last and some spread between), no set above n_max_pair_num pairs.
struct RunSize
{
	int n_trial_num = 1;
	size_t n_max_setting_num = 0;
	size_t n_max_pair_num = 1000000;
};
// The experiment of that name (one of r_ExperimentNames()).
Experiment t_MakeExperiment(const std::string &s_name, const RunSize &r_t_size);

// The quantiles of one metric over the trials whose results are all finite (NaN when none is).
struct Quantiles
{
	double f_median, f_p95;
};
struct MethodResult
{
	Quantiles p_metric[n_metric_num];
	int n_nonfinite_num; // trials with a non-finite rotation, translation, scale or residual
};
struct SettingResult
{
	MethodResult p_method[tarnwick::n_row_num];
	int n_thread_num = 0;         // the threads the trials ran on, the caller's own among them
	std::string s_thread_failure; // why no more could be started; empty when none failed
};

// One trial's measures, by method and metric.
struct TrialResult
{
	double p_metric[tarnwick::n_row_num][n_metric_num];
};
// Trial n_trial of a setting: its own generator, seeded from n_seed and the three indices.
TrialResult t_RunTrial(const Experiment &r_t_experiment, const Setting &r_t_setting,
                       uint64_t n_seed, int n_trial);

// The measures of at most this many trials a setting are kept (24 MB): with no more
// trials the quantiles are exact, with more they are those of this many trials spread
// evenly over all of them, a uniform sample since every trial draws from its own seed.
// The non-finite counts cover every trial.
constexpr int n_max_kept_trial_num = 100000;

// Every trial of a setting on up to n_thread_num threads, fewer when no more can be
// started; r_n_done_num counts finished trials for a progress display. The quantiles
// come from at most n_kept_trial_num trials, as above. The result does not depend on
// the thread count.
SettingResult t_RunSetting(const Experiment &r_t_experiment, const Setting &r_t_setting,
                           uint64_t n_seed, int n_thread_num, std::atomic<size_t> &r_n_done_num,
                           int n_kept_trial_num = n_max_kept_trial_num);

// Linear interpolation between the order statistics, after dropping non-finite values.
double f_Quantile(std::vector<double> values, double f_q);
