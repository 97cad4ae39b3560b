// The experiments' pieces that the process tests see only through their sums: quantiles,
// the thinning of settings, and the seeding that makes a small run repeat a large one.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "tools/experiments.h"

using namespace tarnwick;

namespace
{

TEST(Quantile, InterpolatesBetweenOrderStatisticsOfTheFiniteValues)
{
	// Dropping NaN and the infinities leaves 1, 2, 3. The 0.95 quantile then sits at position 0.95
	// * 2 = 1.9 of the sorted values, nine tenths of the way from 2 to 3, which is 2.9.
	const std::vector<double> values = {NAN, 3, 1, INFINITY, 2, -INFINITY};
	EXPECT_DOUBLE_EQ(f_Quantile(values, 0.5), 2);
	EXPECT_DOUBLE_EQ(f_Quantile(values, 0.95), 2.9);
	EXPECT_DOUBLE_EQ(f_Quantile(values, 0), 1);
	EXPECT_DOUBLE_EQ(f_Quantile(values, 1), 3);
	EXPECT_DOUBLE_EQ(f_Quantile({5}, 0.95), 5);
	// With no finite value the result is NaN, which compares unequal even to itself, hence isnan.
	EXPECT_TRUE(std::isnan(f_Quantile({NAN}, 0.5)));
	EXPECT_TRUE(std::isnan(f_Quantile({}, 0.5)));
}

// Compares the label and the seed index only; the other fields of a setting may differ unnoticed.
bool b_SameSetting(const Setting &r_t_a, const Setting &r_t_b)
{
	return r_t_a.s_label == r_t_b.s_label && r_t_a.n_seed_index == r_t_b.n_seed_index;
}

TEST(Experiments, ASmallRunKeepsTheEndsOfEverySeriesAndTheirSeeds)
{
	for (const std::string &s_name : r_ExperimentNames())
	{
		RunSize t_size;
		const Experiment t_full = t_MakeExperiment(s_name, t_size);
		// Only the limit changes between the two calls, so a difference between the experiments
		// comes from the thinning.
		t_size.n_max_setting_num = 3;
		const Experiment t_small = t_MakeExperiment(s_name, t_size);
		ASSERT_FALSE(t_full.settings.empty()) << s_name;
		// Every kept setting is the full run's setting of the same place.
		for (const Setting &r_t_setting : t_small.settings)
		{
			// Guards the index on the next line. A negative seed index fails here as well, since
			// the cast makes it huge.
			ASSERT_LT(size_t(r_t_setting.n_seed_index), t_full.settings.size()) << s_name;
			EXPECT_TRUE(
			    b_SameSetting(r_t_setting, t_full.settings[size_t(r_t_setting.n_seed_index)]))
			    << s_name << " " << r_t_setting.s_label;
		}
		// Each series: three settings, its first and its last among them.
		for (size_t n_begin = 0; n_begin < t_full.settings.size();)
		{
			// A series is a run of neighbouring settings with the same s_series, and n_end stops
			// one past it. The setting at n_begin matches itself, so n_end moves on at least once
			// and the outer loop ends.
			size_t n_end = n_begin;
			while (n_end < t_full.settings.size() &&
			       t_full.settings[n_end].s_series == t_full.settings[n_begin].s_series)
				++n_end;
			std::vector<const Setting *> kept;
			for (const Setting &r_t_setting : t_small.settings)
				if (r_t_setting.s_series == t_full.settings[n_begin].s_series)
					kept.push_back(&r_t_setting);
			// A series shorter than three is kept whole. As it has at least one setting, passing
			// this check also means front() and back() below have an element to return.
			ASSERT_EQ(kept.size(), std::min<size_t>(3, n_end - n_begin)) << s_name;
			EXPECT_TRUE(b_SameSetting(*kept.front(), t_full.settings[n_begin])) << s_name;
			EXPECT_TRUE(b_SameSetting(*kept.back(), t_full.settings[n_end - 1])) << s_name;
			n_begin = n_end;
		}
	}
	EXPECT_THROW(t_MakeExperiment("nosuch", RunSize()), std::invalid_argument);
}

TEST(Experiments, LargeSetsGetFewerTrialsAndTheLimitDropsThem)
{
	RunSize t_size;
	// The smallest sets get this full number of trials; sets of a million pairs are cut to 10.
	t_size.n_trial_num = 40000;
	const Experiment t_all = t_MakeExperiment("size", t_size);
	EXPECT_EQ(t_all.settings.front().n_pair_num, 3u);
	EXPECT_EQ(t_all.settings.front().n_trial_num, 40000);
	EXPECT_EQ(t_all.settings.back().n_pair_num, 1000000u);
	EXPECT_EQ(t_all.settings.back().n_trial_num, 10);
	// The limit removes the larger settings instead of shrinking them, and those left keep their
	// seed index, so they still point to their places in the unlimited list.
	t_size.n_max_pair_num = 1000;
	const Experiment t_small = t_MakeExperiment("size", t_size);
	EXPECT_EQ(t_small.settings.back().n_pair_num, 1000u);
	for (const Setting &r_t_setting : t_small.settings)
		EXPECT_TRUE(b_SameSetting(r_t_setting, t_all.settings[size_t(r_t_setting.n_seed_index)]))
		    << r_t_setting.s_label;
}

TEST(Experiments, ATrialDependsOnItsSeedAndPlaceOnly)
{
	RunSize t_size;
	t_size.n_trial_num = 2;
	const Experiment t_experiment = t_MakeExperiment("noise", t_size);
	const Setting &r_t_setting = t_experiment.settings[5];
	// Flattens the metrics of all rows into one list for whole comparison. Time per call is left
	// out because it is measured and would differ between identical trials. The comparison is
	// exact, so a NaN among the measures would fail the first check below.
	auto v_Measures = [&](uint64_t n_seed, int n_trial)
	{
		TrialResult t_result = t_RunTrial(t_experiment, r_t_setting, n_seed, n_trial);
		std::vector<double> measures;
		for (const auto &r_method : t_result.p_metric)
			for (int n_metric = 0; n_metric < n_metric_num; ++n_metric)
				if (n_metric != TimePerCall)
					measures.push_back(r_method[n_metric]);
		return measures;
	};
	EXPECT_EQ(v_Measures(1, 0), v_Measures(1, 0));
	EXPECT_NE(v_Measures(1, 0), v_Measures(1, 1));
	EXPECT_NE(v_Measures(1, 0), v_Measures(2, 0));
	// The same place in another experiment draws another scene.
	const Experiment t_other = t_MakeExperiment("offset", t_size);
	// Setting, seed and trial number are the same in both calls, so a different rotation error can
	// only come from the experiment passed in.
	const TrialResult t_a = t_RunTrial(t_experiment, r_t_setting, 1, 0);
	const TrialResult t_b = t_RunTrial(t_other, r_t_setting, 1, 0);
	EXPECT_NE(t_a.p_metric[n_RowIndex(Method::Reference)][RotationError],
	          t_b.p_metric[n_RowIndex(Method::Reference)][RotationError]);
}

// The quantiles of a setting are those of its trials' measures as t_RunTrial gives
// them: of all trials, or with a limit on those kept, of trials floor(k n / K); on one
// thread or several alike.
TEST(Experiments, QuantilesAreThoseOfTheKeptTrials)
{
	RunSize t_size;
	// 23 is not a multiple of 7, so the thinning below has to round: the kept trials are 0, 3, 6,
	// 9, 13, 16 and 19.
	t_size.n_trial_num = 23;
	const Experiment t_experiment = t_MakeExperiment("noise", t_size);
	const Setting &r_t_setting = t_experiment.settings[6];
	// The setting is picked by its index, so this makes sure that it does have noise.
	ASSERT_GT(r_t_setting.f_noise, 0);
	std::vector<TrialResult> trials;
	for (int n_trial = 0; n_trial < 23; ++n_trial)
		trials.push_back(t_RunTrial(t_experiment, r_t_setting, 5, n_trial));
	for (const int n_kept_num : {n_max_kept_trial_num, 7})
	{
		std::vector<size_t> kept;
		// The bound stops at 23 when the limit is larger, and then each trial is taken as it
		// stands.
		for (size_t k = 0; k < size_t(std::min(n_kept_num, 23)); ++k)
			kept.push_back(n_kept_num >= 23 ? k : k * 23 / size_t(n_kept_num));
		for (const int n_thread_num : {1, 3})
		{
			std::atomic<size_t> n_done_num(0);
			const SettingResult t_result =
			    t_RunSetting(t_experiment, r_t_setting, 5, n_thread_num, n_done_num, n_kept_num);
			// The counter covers the trials run, not those kept, so it reaches 23 even with a
			// limit of 7.
			EXPECT_EQ(n_done_num.load(), 23u);
			for (int n_method = 0; n_method < n_row_num; ++n_method)
			{
				// f_Quantile skips non-finite values, so a zero count here shows that the
				// quantiles below rest on the whole kept set.
				EXPECT_EQ(t_result.p_method[n_method].n_nonfinite_num, 0);
				for (int n_metric = 0; n_metric < n_metric_num; ++n_metric)
				{
					if (n_metric == TimePerCall)
						continue; // measured anew
					std::vector<double> values;
					for (const size_t n_trial : kept)
						values.push_back(trials[n_trial].p_metric[n_method][n_metric]);
					const Quantiles &r_t_q = t_result.p_method[n_method].p_metric[n_metric];
					// Equality is exact: the quantile depends on the sorted values, so the order
					// in which three threads finish must not change a bit.
					EXPECT_EQ(r_t_q.f_median, f_Quantile(values, 0.5))
					    << n_kept_num << " kept, method " << n_method << ", metric " << n_metric;
					EXPECT_EQ(r_t_q.f_p95, f_Quantile(values, 0.95))
					    << n_kept_num << " kept, method " << n_method << ", metric " << n_metric;
				}
			}
		}
	}
}

} // namespace
