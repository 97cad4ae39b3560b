// The scenes, the trials and their quantiles. Scenes are made in double; the methods get
// them rounded to float as the window does, or conditioned as tarnwick-align does; the
// truth and the reference stay in double.
#include "tools/experiments.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <Eigen/Geometry>

#include "tarnwick/align.h"
#include "tarnwick/reference.h"
#include "tarnwick/registration.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

// Splitmix64: a small generator whose every seed, even a neighbouring one, starts an
// unrelated stream, so trial seeds can be plain index combinations.
struct Random
{
	// The whole state besides the spare Gaussian. Every draw advances it, so a scene depends on
	// the order and number of draws: adding, removing or swapping one changes all that follows it
	// for the same seed.
	uint64_t m_n_state;
	// True while m_f_spare holds the second value of a Box-Muller pair that has not been handed
	// out yet.
	bool m_b_has_spare = false;
	double m_f_spare = 0;

	explicit Random(uint64_t n_seed) : m_n_state(n_seed) {}

	uint64_t n_Next()
	{
		// The state is only a counter that wraps modulo 2^64; the shifts and multiplications
		// scramble a copy of it, and the scrambled value is never fed back.
		uint64_t z = (m_n_state += 0x9e3779b97f4a7c15u);
		z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
		z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
		return z ^ (z >> 31);
	}
	// Uniform in (0, 1]: never 0, so its logarithm is finite.
	double f_Uniform() { return double((n_Next() >> 11) + 1) * 0x1p-53; }
	// Box-Muller, both values of a pair used in turn.
	double f_Gauss()
	{
		if (m_b_has_spare)
		{
			m_b_has_spare = false;
			return m_f_spare;
		}
		// The smallest uniform value is 2^-53, so the radius is at most about 8.57 and no Gaussian
		// draw can be larger in size; a uniform value of 1 gives a radius of 0.
		const double f_radius = std::sqrt(-2 * std::log(f_Uniform()));
		const double f_angle = 2 * M_PI * f_Uniform();
		m_f_spare = f_radius * std::sin(f_angle);
		m_b_has_spare = true;
		return f_radius * std::cos(f_angle);
	}
	Eigen::Vector3d v_Gauss()
	{
		// Drawn in separate declarators because C++ leaves the order of evaluation of constructor
		// arguments open; drawing inside the call could swap the coordinates between compilers.
		const double x = f_Gauss(), y = f_Gauss(), z = f_Gauss();
		return Eigen::Vector3d(x, y, z);
	}
	Eigen::Vector3d v_UnitDirection()
	{
		// A vector too close to zero has no reliable direction and would be divided by almost
		// nothing, so it is drawn again.
		Eigen::Vector3d v;
		do
			v = v_Gauss();
		while (v.squaredNorm() < 1e-12);
		return v.normalized();
	}
	// Uniform over the rotations: a normalised 4-D Gaussian is uniform on the unit sphere.
	Eigen::Matrix3d t_Rotation()
	{
		// The four values are the w, x, y and z of a quaternion. A quaternion and its negative
		// give the same rotation, so uniform on the sphere stays uniform over the rotations.
		double p[4];
		do
		{
			for (double &f : p)
				f = f_Gauss();
		} while (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3] < 1e-12);
		return Eigen::Quaterniond(p[0], p[1], p[2], p[3]).normalized().toRotationMatrix();
	}
	// This angle about an axis uniform over the directions.
	Eigen::Matrix3d t_Rotation(double f_angle_deg)
	{
		// Eigen takes the angle in radians. An angle of 0 gives the identity whatever the axis,
		// but the axis is still drawn.
		return Eigen::AngleAxisd(f_angle_deg * (M_PI / 180), v_UnitDirection()).toRotationMatrix();
	}
};

// Folds an index into a seed. The arguments are not interchangeable, as only the second is
// multiplied, so chained calls tell setting 2, trial 3 from setting 3, trial 2.
uint64_t n_Mix(uint64_t n_a, uint64_t n_b)
{
	return Random(n_a ^ (n_b * 0xd1b54a32d192ed03u)).n_Next();
}

using Points = std::vector<Eigen::Vector3d>;
static_assert(sizeof(Eigen::Vector3d) == 3 * sizeof(double), "points are packed triples");

PointView<double> t_ViewOf(const Points &r_points)
{
	// Indexing an empty vector is undefined, so an empty list becomes a null pointer with size 0.
	return PointView<double>(r_points.empty() ? nullptr : r_points[0].data(), r_points.size());
}

// A scene: the double lists with their truth, and for the window's feed the float lists.
struct Scene
{
	Points A, B;
	// Left empty when the feed is conditioned, as that path reads the double lists.
	PointList float_A, float_B;
	Eigen::Matrix3d t_rotation; // A = s R B + t before the noise
	double f_scale;
	Eigen::Vector3d v_centroid_A, v_centroid_B; // noise-free; the truth carries B's onto A's
	double f_extent_A;                          // RMS distance from the centroid, noise-free
};

// Draws the shape into B, turns and centres it, picks the motion and the true centroids, and last
// writes the moved A and the shifted B point by point. The centroids and the extent are fixed
// before any noise, so the errors are measured against the exact motion. The pair count must be at
// least 1, as the mean divides by it.
Scene t_MakeScene(const Setting &r_t_setting, Random &r_random)
{
	const size_t n = r_t_setting.n_pair_num;
	const double f = r_t_setting.f_thickness;
	Scene t_scene;
	Points &P = t_scene.B; // the shape first, its moved and noisy copy later in place
	P.resize(n);
	for (size_t i = 0; i < n; ++i)
	{
		// Three values are drawn for each point whatever the shape, and the shape then scales or
		// replaces some of them.
		Eigen::Vector3d v = r_random.v_Gauss();
		switch (r_t_setting.t_shape)
		{
			case Shape::Cloud:
				break;
			case Shape::Slab:
				v.z() *= f;
				break;
			case Shape::Needle:
				v.y() *= f;
				v.z() *= f;
				break;
			case Shape::LinePlusOne:
				// Only the last point leaves the line, by exactly f; the drawn y and z of the
				// others are replaced by zeros. With 100 pairs that is the point at index 99.
				v.y() = (i + 1 == n) ? f : 0;
				v.z() = 0;
				break;
		}
		P[i] = v;
	}
	// Turned at random so that no list has exact zeros that float would hold exactly.
	const Eigen::Matrix3d t_orientation = r_random.t_Rotation();
	Eigen::Vector3d v_sum = Eigen::Vector3d::Zero();
	for (Eigen::Vector3d &v : P)
		v_sum += (v = t_orientation * v);
	const Eigen::Vector3d v_mean = v_sum / double(n);
	double f_sum2 = 0;
	// Centring in place puts the shape's centroid at the origin, up to rounding, so adding
	// v_centroid_B later places it exactly where the truth says.
	for (Eigen::Vector3d &v : P)
		f_sum2 += (v -= v_mean).squaredNorm();
	const double f_extent_B = std::sqrt(f_sum2 / double(n));

	// A negative angle asks for a rotation uniform over all rotations; 0 is a real angle and gives
	// the identity.
	t_scene.t_rotation = (r_t_setting.f_angle_deg < 0) ? r_random.t_Rotation()
	                                                   : r_random.t_Rotation(r_t_setting.f_angle_deg);
	t_scene.f_scale = r_t_setting.f_scale;
	// A rotation keeps distances, so only the scale changes the extent.
	t_scene.f_extent_A = t_scene.f_scale * f_extent_B;
	// With an offset, each centroid lies exactly that many of its own list's extents from the
	// origin, in independent directions. At offset 400 and scale 4, B stands 400 of its extents
	// away and A 1600 of B's. Without one, each coordinate of a centroid is Gaussian with the
	// extent as its deviation.
	if (r_t_setting.f_offset > 0)
	{
		t_scene.v_centroid_B = r_random.v_UnitDirection() * (r_t_setting.f_offset * f_extent_B);
		t_scene.v_centroid_A =
		    r_random.v_UnitDirection() * (r_t_setting.f_offset * t_scene.f_extent_A);
	}
	else
	{
		t_scene.v_centroid_B = r_random.v_Gauss() * f_extent_B;
		t_scene.v_centroid_A = r_random.v_Gauss() * t_scene.f_extent_A;
	}
	// Each list's noise is in proportion to its own extent, so a true scale far from 1 does not
	// leave one list almost exact and drown the other.
	const double f_sigma_A = r_t_setting.f_noise * t_scene.f_extent_A;
	const double f_sigma_B = r_t_setting.f_noise * f_extent_B;
	const bool b_float = r_t_setting.t_feed == Feed::Window;
	t_scene.A.resize(n);
	t_scene.float_A.resize(b_float ? n : 0);
	t_scene.float_B.resize(b_float ? n : 0);
	for (size_t i = 0; i < n; ++i)
	{
		Eigen::Vector3d v_a = t_scene.f_scale * (t_scene.t_rotation * P[i]) + t_scene.v_centroid_A;
		Eigen::Vector3d v_b = P[i] + t_scene.v_centroid_B; // P[i] is B[i]: read before written
		if (r_t_setting.f_noise > 0)
		{
			v_a += f_sigma_A * r_random.v_Gauss();
			v_b += f_sigma_B * r_random.v_Gauss();
		}
		t_scene.A[i] = v_a;
		t_scene.B[i] = v_b;
		if (!b_float)
			continue;
		// The rounding happens at the final position, so it grows with the offset: floats near 1e6
		// are 0.0625 apart, while those near 1 are about 1e-7 apart.
		t_scene.float_A[i] = Vector3<float>(float(v_a.x()), float(v_a.y()), float(v_a.z()));
		t_scene.float_B[i] = Vector3<float>(float(v_b.x()), float(v_b.y()), float(v_b.z()));
	}
	return t_scene;
}

// A method's motion on the scene as the setting feeds it.
Motion t_MethodMotion(const Experiment &r_t_experiment, const Setting &r_t_setting,
                      const Scene &r_t_scene, Method t_method)
{
	// The window's feed takes no options: whether a scale is fitted is up to the method. The
	// conditioned feed asks b_FitsScale and passes the answer on, starting from the double lists.
	if (r_t_setting.t_feed == Feed::Window)
		return t_MotionOf(t_MethodEstimate(t_method, r_t_scene.float_A, r_t_scene.float_B));
	AlignOptions t_options;
	t_options.b_with_scale = b_FitsScale(r_t_experiment, r_t_setting, t_method);
	return t_Align(t_method, t_ViewOf(r_t_scene.A), t_ViewOf(r_t_scene.B), t_options).t_motion;
}

// Measured on the double lists for either feed, so what a method loses to float rounding counts in
// its residual.
double f_RMSResidual(const Scene &r_t_scene, const Motion &r_t_motion)
{
	ResidualStats t_stats;
	for (size_t i = 0, n = r_t_scene.A.size(); i < n; ++i)
		t_stats.Add(r_t_scene.A[i], r_t_motion.v_Apply(r_t_scene.B[i]));
	return t_stats.f_RMS();
}

// Whether every measure of the method is finite in the trial.
bool b_AllFinite(const TrialResult &r_t_trial, int n_method)
{
	for (int n_metric = 0; n_metric < n_metric_num; ++n_metric)
		if (!std::isfinite(r_t_trial.p_metric[n_method][n_metric]))
			return false;
	return true;
}

// The slot of trial n_trial among the kept ones, or -1: with more trials than
// slots, trial floor(k * n / K) fills slot k, so the kept trials spread evenly.
int n_KeptSlot(int n_trial, int n_trial_num, int n_slot_num)
{
	if (n_trial_num <= n_slot_num)
		return n_trial;
	const uint64_t n = uint64_t(n_trial_num), K = uint64_t(n_slot_num);
	// With 10 trials and 4 slots, trials 0, 2, 5 and 7 are kept. Trial 5 gives k = (20 + 9) / 10 =
	// 2, and 2 * 10 / 4 is 5 again, so it takes slot 2. Trial 6 gives k = 3, which belongs to
	// trial 7, so it is not kept. Trial 9 gives k = 4, past the last slot.
	const uint64_t k = (uint64_t(n_trial) * K + n - 1) / n; // the first slot at or after it
	return (k < K && k * n / K == uint64_t(n_trial)) ? int(k) : -1;
}

double f_Microseconds(std::chrono::steady_clock::duration t_duration)
{
	return std::chrono::duration<double, std::micro>(t_duration).count();
}

// Half-decade steps from 10^n_first to 10^n_last: 1, 3, 10, 30, ... (3 standing for 10^0.5
// rounded, so that the table reads plain numbers).
std::vector<double> HalfDecades(int n_first, int n_last)
{
	// The last decade gets no step of 3, so the list ends on 10^n_last: from -1 to 1 it is 0.1,
	// 0.3, 1, 3, 10.
	std::vector<double> values;
	for (int n = n_first; n <= n_last; ++n)
	{
		values.push_back(std::pow(10.0, n));
		if (n < n_last)
			values.push_back(3 * std::pow(10.0, n));
	}
	return values;
}

std::string s_Number(double f)
{
	char p_s_buffer[32];
	std::snprintf(p_s_buffer, sizeof(p_s_buffer), "%g", f);
	return p_s_buffer;
}

// The first and the last of the settings of each series, and evenly spread ones between.
std::vector<Setting> Thinned(const std::vector<Setting> &r_settings, size_t n_max_num)
{
	// A limit of 0 means no thinning.
	if (!n_max_num)
		return r_settings;
	std::vector<Setting> kept;
	for (size_t n_begin = 0; n_begin < r_settings.size();)
	{
		// A series is a run of neighbouring settings with the same s_series, so the experiments
		// have to add the settings of a series one after another.
		size_t n_end = n_begin;
		while (n_end < r_settings.size() &&
		       r_settings[n_end].s_series == r_settings[n_begin].s_series)
			++n_end;
		const size_t n_num = n_end - n_begin;
		const size_t n_keep = std::min(n_num, n_max_num);
		for (size_t k = 0; k < n_keep; ++k)
		{
			// Rounds k * (n_num - 1) / (n_keep - 1) to the nearest index. The 14 angles thinned to
			// 4 give 0, 4, 9 and 13, so both ends stay. A single kept setting is the first one,
			// which also avoids dividing by zero.
			const size_t n_index =
			    (n_keep == 1) ? 0 : (k * (n_num - 1) + (n_keep - 1) / 2) / (n_keep - 1);
			kept.push_back(r_settings[n_begin + n_index]);
		}
		n_begin = n_end;
	}
	return kept;
}

// Large sets get fewer trials: about 1e7 pairs a setting, at least 3 trials.
int n_TrialsWithin(const RunSize &r_t_size, size_t n_pair_num)
{
	constexpr double f_pair_budget = 1e7;
	// 1e6 pairs leave 10 trials, while 100 pairs would allow 1e5 and so keep the number asked for.
	// The outer minimum wins, so a run asking for fewer than 3 trials gets no more than it asked
	// for.
	return std::min(r_t_size.n_trial_num, std::max(3, int(f_pair_budget / double(n_pair_num))));
}

// Dropped after the seed indices are given, so that the kept sets draw as in a full run.
void DropLarger(std::vector<Setting> &r_settings, const RunSize &r_t_size)
{
	// remove_if keeps the order of the remaining settings, so each series stays in one run for
	// Thinned.
	r_settings.erase(std::remove_if(r_settings.begin(), r_settings.end(),
	                                [&r_t_size](const Setting &r_t_setting)
	                                { return r_t_setting.n_pair_num > r_t_size.n_max_pair_num; }),
	                 r_settings.end());
}

} // namespace

const MetricInfo &r_t_MetricInfo(Metric n_metric)
{
	// Indexed by the metric's value, so the entries must follow the enumeration, and a new metric
	// needs its entry at the matching place.
	static const MetricInfo p_info[n_metric_num] = {
	    {"rotation_deg", "rotation error to the truth", "degrees"},
	    {"rotation_to_optimum_deg", "rotation error to the double optimum", "degrees"},
	    {"translation_rel", "translation error", "over the extent"},
	    {"scale_rel", "scale error", "relative"},
	    {"excess_rms_rel", "RMS residual above the double optimum", "over the extent"},
	    {"time_us", "time per call", "microseconds"}};
	return p_info[n_metric];
}

const char *p_s_ShapeName(Shape t_shape)
{
	switch (t_shape)
	{
		case Shape::Cloud:
			return "cloud";
		case Shape::Slab:
			return "slab";
		case Shape::Needle:
			return "needle";
		case Shape::LinePlusOne:
			return "line+1";
	}
	// Reached only by a value outside the enumeration.
	return "?";
}

const char *p_s_FeedName(Feed t_feed)
{
	return (t_feed == Feed::Window) ? "window" : "conditioned";
}

// Three places rely on this one answer: t_MethodMotion for the options it passes, t_RunTrial for
// the optimum a row is measured against, and the figure for the rows of a scale panel. A different
// rule in one of them would compare a method with the wrong model.
bool b_FitsScale(const Experiment &r_t_experiment, const Setting &r_t_setting, Method t_row)
{
	if (t_row == Method::Reference)
		return r_t_experiment.b_with_scale;
	// The window's methods as the window runs them, the others rigid.
	if (r_t_setting.t_feed == Feed::Window)
		return int(t_row) < n_window_method_num && t_WindowRequest(t_row, nullptr).b_with_scale;
	// The experiment only asks for a scale here; t_Honoured decides whether the method fits one.
	return t_Honoured(t_row, r_t_experiment.b_with_scale, nullptr).b_with_scale;
}

const std::vector<std::string> &r_ExperimentNames()
{
	// New experiments go last: an experiment's place seeds its scenes.
	static const std::vector<std::string> names = {"noise",  "size",  "degenerate", "offset",
	                                               "scale",  "angle", "large"};
	return names;
}

// Lists the settings of the full experiment first, each with its seed index, and only then drops
// large sets and thins. A setting that survives a shortened run therefore keeps its seeds, and its
// trials match those of the full run.
Experiment t_MakeExperiment(const std::string &s_name, const RunSize &r_t_size)
{
	const std::vector<std::string> &r_names = r_ExperimentNames();
	const auto p_name = std::find(r_names.begin(), r_names.end(), s_name);
	if (p_name == r_names.end())
		throw std::invalid_argument("no experiment named " + s_name);
	Experiment t_experiment;
	t_experiment.s_name = s_name;
	t_experiment.n_seed_index = int(p_name - r_names.begin());
	std::vector<Setting> settings;
	auto Add = [&settings, &r_t_size](Setting t_setting)
	{
		// The index is the place in the full list, taken before the setting is added, so the first
		// gets 0. Inserting a setting in the middle gives new scenes to all those after it.
		t_setting.n_seed_index = int(settings.size());
		// A trial count of 0 means the setting chose none and takes the run's; the experiments
		// that grow in pairs set their own through n_TrialsWithin.
		if (!t_setting.n_trial_num)
			t_setting.n_trial_num = r_t_size.n_trial_num;
		settings.push_back(t_setting);
	};

	if (s_name == "noise")
	{
		t_experiment.s_description =
		    "Gaussian noise of sigma times the extent on both lists, 100 pairs; the methods fed "
		    "as the window feeds them";
		t_experiment.s_x_column = "sigma";
		t_experiment.s_x_label = "noise sigma, over the extent";
		std::vector<double> sigmas = HalfDecades(-6, -1);
		// Zero cannot be reached by logarithmic steps, so it is put in by hand. It shows in the
		// table and the CSV but not on the logarithmic plot.
		sigmas.insert(sigmas.begin(), 0.0);
		for (const double f_sigma : sigmas)
		{
			Setting t_setting;
			t_setting.s_label = s_Number(f_sigma);
			t_setting.f_x = t_setting.f_noise = f_sigma;
			Add(t_setting);
		}
		t_experiment.plot_metrics = {RotationError, RotationToOptimum, ExcessRMS};
	}
	else if (s_name == "size")
	{
		t_experiment.s_description =
		    "N pairs, noise 1e-3 of the extent; the methods fed as the window feeds them";
		t_experiment.s_x_column = "pairs";
		t_experiment.s_x_label = "pairs";
		for (const double f_num : HalfDecades(0, 6))
		{
			// The steps start 1, 3, 10, so this drops only the single pair.
			if (f_num < 3)
				continue;
			Setting t_setting;
			t_setting.n_pair_num = size_t(f_num);
			t_setting.s_label = std::to_string(t_setting.n_pair_num);
			t_setting.f_x = f_num;
			t_setting.f_noise = 1e-3;
			t_setting.n_trial_num = n_TrialsWithin(r_t_size, t_setting.n_pair_num);
			Add(t_setting);
		}
		DropLarger(settings, r_t_size);
		t_experiment.plot_metrics = {TimePerCall, RotationToOptimum};
	}
	else if (s_name == "degenerate")
	{
		t_experiment.s_description =
		    "100 pairs in thin sets: a slab (thickness f, f = 0 planar), a needle (width f), "
		    "a line with one point f off it; without and with noise 1e-3; the methods fed as the "
		    "window feeds them";
		t_experiment.s_x_column = "thickness";
		t_experiment.s_x_label = "thickness f, over the extent";
		for (const double f_noise : {0.0, 1e-3})
		{
			for (const Shape t_shape : {Shape::Slab, Shape::Needle, Shape::LinePlusOne})
			{
				std::vector<double> thicknesses;
				// At thickness 1 the slab and the needle are the plain cloud; each step then makes
				// them ten times thinner.
				for (int n = 0; n >= -6; --n)
					thicknesses.push_back(std::pow(10.0, n));
				// Only the slab goes down to 0: a flat set in general position still fixes a
				// rotation, while a needle of width 0 is a bare line, and turning about it changes
				// nothing.
				if (t_shape == Shape::Slab)
					thicknesses.push_back(0);
				for (const double f : thicknesses)
				{
					Setting t_setting;
					t_setting.s_series =
					    std::string(p_s_ShapeName(t_shape)) + ", noise " + s_Number(f_noise);
					t_setting.s_label = std::string(p_s_ShapeName(t_shape)) + " " + s_Number(f) +
					                    ", noise " + s_Number(f_noise);
					t_setting.f_x = t_setting.f_thickness = f;
					t_setting.t_shape = t_shape;
					t_setting.f_noise = f_noise;
					Add(t_setting);
				}
			}
		}
		t_experiment.plot_metrics = {RotationError};
	}
	else if (s_name == "offset")
	{
		t_experiment.s_description =
		    "both lists this many extents from the origin, 100 pairs, no noise; the methods fed "
		    "as the window feeds them (rounded to float where the points stand) and as "
		    "tarnwick-align does (conditioned: centred and scaled in double first)";
		t_experiment.s_x_column = "offset";
		t_experiment.s_x_label = "distance from the origin, in extents";
		// The two feeds have the same offsets but different seed indices, so their curves come
		// from different scenes.
		for (const Feed t_feed : {Feed::Window, Feed::Conditioned})
		{
			for (const double f_offset : HalfDecades(0, 6))
			{
				Setting t_setting;
				t_setting.s_series = std::string("fed ") + p_s_FeedName(t_feed);
				t_setting.s_label = s_Number(f_offset) + ", " + p_s_FeedName(t_feed);
				t_setting.f_x = t_setting.f_offset = f_offset;
				t_setting.t_feed = t_feed;
				Add(t_setting);
			}
		}
		t_experiment.plot_metrics = {RotationError, TranslationError, ExcessRMS};
	}
	else if (s_name == "angle")
	{
		t_experiment.s_description =
		    "the true rotation this many degrees about a random axis, 0 to 180 and within 1e-5 "
		    "of a half-turn, 100 pairs, noise 1e-3; the methods fed as the window feeds them";
		t_experiment.s_x_column = "from_half_turn_deg";
		t_experiment.s_x_label = "180 degrees less the angle of the rotation, degrees";
		for (const double f_angle : {0.0, 1.0, 10.0, 45.0, 90.0, 135.0, 170.0, 179.0, 179.9,
		                             179.99, 179.999, 179.9999, 179.99999, 180.0})
		{
			Setting t_setting;
			char p_s_label[32];
			// Eight digits are needed to tell the last angles apart: with six, 179.99999 would
			// read as 180.
			std::snprintf(p_s_label, sizeof(p_s_label), "%.8g deg", f_angle);
			t_setting.s_label = p_s_label;
			t_setting.f_angle_deg = f_angle;
			// Plotting the distance from the half-turn spreads the crowded end over the
			// logarithmic axis: 179.999 stands at 0.001. The half-turn itself is at 0 and is not
			// plotted.
			t_setting.f_x = 180 - f_angle;
			t_setting.f_noise = 1e-3;
			Add(t_setting);
		}
		t_experiment.plot_metrics = {RotationToOptimum, RotationError, ExcessRMS};
	}
	else if (s_name == "large")
	{
		t_experiment.s_description =
		    "N pairs 400 extents from the origin, true scale 4, noise 1e-3, the reference fitting "
		    "the scale; the methods fed as the window feeds them (its method 2 fits a scale) and "
		    "as tarnwick-align does under --scale (conditioned; methods 2 and 4 fit one)";
		t_experiment.s_x_column = "pairs";
		t_experiment.s_x_label = "pairs";
		t_experiment.b_with_scale = true;
		for (const Feed t_feed : {Feed::Window, Feed::Conditioned})
		{
			for (const double f_num : HalfDecades(2, 6))
			{
				Setting t_setting;
				t_setting.s_series = std::string("fed ") + p_s_FeedName(t_feed);
				t_setting.n_pair_num = size_t(f_num);
				t_setting.s_label =
				    std::to_string(t_setting.n_pair_num) + ", " + p_s_FeedName(t_feed);
				t_setting.f_x = f_num;
				t_setting.f_offset = 400;
				t_setting.f_scale = 4;
				t_setting.f_noise = 1e-3;
				t_setting.t_feed = t_feed;
				// The trials are cut by size for both feeds alike, so the two series have equal
				// counts at equal sizes.
				t_setting.n_trial_num = n_TrialsWithin(r_t_size, t_setting.n_pair_num);
				Add(t_setting);
			}
		}
		DropLarger(settings, r_t_size);
		t_experiment.plot_metrics = {ScaleError, ExcessRMS, RotationToOptimum};
	}
	else // scale
	{
		// Reached by elimination: the name was found in the list above, so a name added there
		// without a branch of its own would end up with these settings.
		t_experiment.s_description =
		    "similarity motions of scale s from list B to list A, 100 pairs, no noise; the "
		    "methods fed as the window feeds them";
		t_experiment.s_x_column = "scale";
		t_experiment.s_x_label = "true scale";
		t_experiment.b_with_scale = true;
		for (const double f_scale : HalfDecades(-3, 3))
		{
			Setting t_setting;
			t_setting.s_label = s_Number(f_scale);
			t_setting.f_x = t_setting.f_scale = f_scale;
			Add(t_setting);
		}
		t_experiment.plot_metrics = {ScaleError, RotationError};
	}
	t_experiment.settings = Thinned(settings, r_t_size.n_max_setting_num);
	return t_experiment;
}

// Makes one scene, runs and times every method on it, computes the reference and then the
// measures. It shares no state with other trials and depends only on its arguments, apart from the
// times, so it can run on any thread in any order.
TrialResult t_RunTrial(const Experiment &r_t_experiment, const Setting &r_t_setting,
                       uint64_t n_seed, int n_trial)
{
	// The seed, the experiment, the setting and the trial are folded in one after another, so a
	// trial's scene is the same whichever thread takes it and however many trials the run has.
	uint64_t n_trial_seed = n_Mix(n_seed, uint64_t(r_t_experiment.n_seed_index));
	n_trial_seed = n_Mix(n_trial_seed, uint64_t(r_t_setting.n_seed_index));
	n_trial_seed = n_Mix(n_trial_seed, uint64_t(n_trial));
	Random t_random(n_trial_seed);
	const Scene t_scene = t_MakeScene(r_t_setting, t_random);

	using Clock = std::chrono::steady_clock;
	Motion p_motion[n_row_num];
	double p_time[n_row_num];
	const int n_reference = n_RowIndex(Method::Reference);
	for (int n_method = 0; n_method < n_method_num; ++n_method)
	{
		// The scene is ready before the clock starts, so the time covers only the method and the
		// handling of its input and result.
		const Clock::time_point t_start = Clock::now();
		p_motion[n_method] = t_MethodMotion(r_t_experiment, r_t_setting, t_scene, Method(n_method));
		p_time[n_method] = f_Microseconds(Clock::now() - t_start);
	}
	// The reference's time covers both gathering the moments and solving. The moments are used
	// again below for the two optima, outside the timed span.
	const Clock::time_point t_start = Clock::now();
	PairMoments t_moments;
	for (size_t i = 0, n = t_scene.A.size(); i < n; ++i)
		t_moments.Add(t_scene.A[i], t_scene.B[i]);
	p_motion[n_reference] = t_ReferenceMotion(t_moments, r_t_experiment.b_with_scale);
	p_time[n_reference] = f_Microseconds(Clock::now() - t_start);

	// Each method's residual is measured against the optimum of the model it fits.
	const Motion t_rigid = t_ReferenceMotion(t_moments, false);
	// Both optima are computed in every trial, as one scene can have rows that fit a scale beside
	// rigid ones.
	const Motion t_similarity = t_ReferenceMotion(t_moments, true);
	const double f_rigid_rms = f_RMSResidual(t_scene, t_rigid);
	const double f_similarity_rms = f_RMSResidual(t_scene, t_similarity);

	TrialResult t_result;
	for (int n_method = 0; n_method < n_row_num; ++n_method)
	{
		const Motion &r_t_motion = p_motion[n_method];
		double *p_metric = t_result.p_metric[n_method];
		p_metric[RotationError] = f_RotationAngleDeg(r_t_motion.t_rotation, t_scene.t_rotation);
		// Reads the reference's motion for every row, so it has to be computed before this loop.
		p_metric[RotationToOptimum] =
		    f_RotationAngleDeg(r_t_motion.t_rotation, p_motion[n_reference].t_rotation);
		// Compares where the motion puts B's true centroid with A's, rather than the translation
		// vectors. Those would also carry the rotation error times the distance from the origin:
		// 0.001 radians at 400 extents is already 0.4 extents.
		p_metric[TranslationError] =
		    (r_t_motion.v_Apply(t_scene.v_centroid_B) - t_scene.v_centroid_A).norm() /
		    t_scene.f_extent_A;
		// Relative to the truth: 4.04 fitted where 4 is true gives 0.01.
		p_metric[ScaleError] = std::fabs(r_t_motion.f_scale / t_scene.f_scale - 1);
		const double f_optimum_rms = b_FitsScale(r_t_experiment, r_t_setting, t_RowMethod(n_method))
		                                 ? f_similarity_rms
		                                 : f_rigid_rms;
		// The reference is the yardstick and gets 0 by definition. For the other rows rounding can
		// leave a tiny negative excess.
		p_metric[ExcessRMS] =
		    (n_method == n_reference)
		        ? 0.0
		        : (f_RMSResidual(t_scene, r_t_motion) - f_optimum_rms) / t_scene.f_extent_A;
		p_metric[TimePerCall] = p_time[n_method];
	}
	return t_result;
}

// Takes its own copy of the values, as it filters and sorts them. f_q has to lie between 0 and 1.
double f_Quantile(std::vector<double> values, double f_q)
{
	// NaN must go before sorting, as it breaks the ordering std::sort requires.
	values.erase(
	    std::remove_if(values.begin(), values.end(), [](double f) { return !std::isfinite(f); }),
	    values.end());
	if (values.empty())
		return NAN;
	std::sort(values.begin(), values.end());
	// Interpolates between neighbours: for 1, 2, 3, 4 and f_q = 0.95 the place is 2.85, so the
	// result is 3 + 0.85 * 1 = 3.85.
	const double f_place = f_q * double(values.size() - 1);
	const size_t n_below = size_t(f_place);
	// A single value or f_q = 1 has no upper neighbour, and reading one would go past the end.
	if (n_below + 1 >= values.size())
		return values.back();
	const double f_fraction = f_place - double(n_below);
	return values[n_below] + f_fraction * (values[n_below + 1] - values[n_below]);
}

// The calling thread and its helpers take trial numbers from a shared counter until none are left.
// The non-finite counts cover every trial; the quantiles come from the kept ones, which bounds the
// memory of a long run.
SettingResult t_RunSetting(const Experiment &r_t_experiment, const Setting &r_t_setting,
                           uint64_t n_seed, int n_thread_num, std::atomic<size_t> &r_n_done_num,
                           int n_kept_trial_num)
{
	const int n_trial_num = std::max(r_t_setting.n_trial_num, 0);
	// At least one trial is kept whenever there are any, even if the caller asks for none.
	const int n_slot_num = std::min(n_trial_num, std::max(n_kept_trial_num, 1));
	std::vector<TrialResult> kept(static_cast<size_t>(n_slot_num));
	// Each kept trial lands in its own slot and the counts are sums: the order in
	// which the threads finish does not matter.
	std::atomic<int> n_next(0);
	std::atomic<int> p_nonfinite_num[n_row_num] = {};
	std::mutex t_failure_mutex;
	std::exception_ptr p_failure;
	auto Work = [&]()
	{
		// Counted per thread and added to the shared totals once at the end, so the workers do not
		// contend for them after each trial.
		int p_nonfinite[n_row_num] = {};
		try
		{
			// fetch_add gives each trial number to exactly one worker; each worker stops at the
			// first number past the end.
			for (int n_trial; (n_trial = n_next.fetch_add(1)) < n_trial_num;)
			{
				const TrialResult t_trial =
				    t_RunTrial(r_t_experiment, r_t_setting, n_seed, n_trial);
				for (int n_method = 0; n_method < n_row_num; ++n_method)
					p_nonfinite[n_method] += !b_AllFinite(t_trial, n_method);
				const int n_slot = n_KeptSlot(n_trial, n_trial_num, n_slot_num);
				// Slots belong to different trials and the vector never changes size, so the
				// threads write without a lock.
				if (n_slot >= 0)
					kept[size_t(n_slot)] = t_trial;
				r_n_done_num.fetch_add(1);
			}
		}
		catch (...) // out of memory in a large scene: the others stop, the caller hears of it
		{
			// Moves the counter to the end, so the other workers finish the trial in hand and take
			// no more. Only the first exception is kept for the caller.
			n_next.store(n_trial_num);
			const std::lock_guard<std::mutex> t_lock(t_failure_mutex);
			if (!p_failure)
				p_failure = std::current_exception();
		}
		for (int n_method = 0; n_method < n_row_num; ++n_method)
			p_nonfinite_num[n_method].fetch_add(p_nonfinite[n_method]);
	};
	// A trial holds its lists four times (double and float, A and B): about 4e6 pairs in
	// flight keep a run of large sets within some 400 MB.
	const size_t n_max_in_flight = std::max<size_t>(1, 4000000 / r_t_setting.n_pair_num);
	const int n_worker_num =
	    int(std::max<size_t>(1, std::min({size_t(std::max(n_thread_num, 1)),
	                                      size_t(std::max(n_trial_num, 1)), n_max_in_flight})));
	SettingResult t_result;
	std::vector<std::thread> workers;
	// Starts at 1 because the calling thread is itself one of the workers.
	for (int k = 1; k < n_worker_num; ++k)
	{
		// Caught here because letting it escape would destroy running threads that were not
		// joined, which ends the program.
		try
		{
			workers.emplace_back(Work);
		}
		catch (const std::system_error &r_t_error) // a limit on threads or memory: fewer will do
		{
			t_result.s_thread_failure = r_t_error.code().message();
			break;
		}
		catch (const std::bad_alloc &)
		{
			t_result.s_thread_failure = "out of memory";
			break;
		}
	}
	t_result.n_thread_num = int(workers.size()) + 1;
	// Run by the caller too, so all trials are done even if no helper could start. Work catches
	// what a trial throws, so the joins below are still reached.
	Work();
	for (std::thread &r_worker : workers)
		r_worker.join();
	// Rethrown only after the joins, as the workers refer to local variables of this function.
	if (p_failure)
		std::rethrow_exception(p_failure);

	for (int n_method = 0; n_method < n_row_num; ++n_method)
	{
		MethodResult &r_t_method = t_result.p_method[n_method];
		r_t_method.n_nonfinite_num = p_nonfinite_num[n_method].load();
		// A trial with any non-finite measure leaves every quantile.
		std::vector<const TrialResult *> finite;
		// The pointers refer to entries of kept, which is no longer changed once the threads are
		// joined.
		for (const TrialResult &r_t_trial : kept)
			if (b_AllFinite(r_t_trial, n_method))
				finite.push_back(&r_t_trial);
		for (int n_metric = 0; n_metric < n_metric_num; ++n_metric)
		{
			std::vector<double> values;
			values.reserve(finite.size());
			for (const TrialResult *p_trial : finite)
				values.push_back(p_trial->p_metric[n_method][n_metric]);
			// With no finite trial left both quantiles are NaN, which the CSV writes as "nan" and
			// the figure leaves out.
			r_t_method.p_metric[n_metric].f_median = f_Quantile(values, 0.5);
			r_t_method.p_metric[n_metric].f_p95 = f_Quantile(values, 0.95);
		}
	}
	return t_result;
}
