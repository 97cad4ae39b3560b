// tarnwick-compare: runs the experiments of experiments.h and shows their results as a table
// on standard output, one CSV file per experiment and one gnuplot plot per experiment.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/comparison_report.h"
#include "tools/experiments.h"
#include "tools/output_file.h"
#include "tools/plot.h"
#include "tools/progress.h"

namespace
{

const char *const p_s_program = "tarnwick-compare";

struct Options
{
	std::vector<std::string> experiment_names;
	uint64_t n_seed = 1;
	RunSize t_size;
	int n_thread_num = 0;
	std::string s_csv_folder, s_plot_folder;
	bool b_no_time = false;
};

// The folder and those above it, as mkdir -p.
void MakeFolder(const std::string &s_folder)
{
	std::error_code t_error;
	std::filesystem::create_directories(s_folder, t_error);
	if (t_error)
		throw std::runtime_error(s_folder + ": cannot create the folder: " + t_error.message());
	if (!std::filesystem::is_directory(s_folder, t_error))
		throw std::runtime_error(s_folder + ": not a folder");
}

void WriteText(const std::string &s_path, const std::string &s_text)
{
	COutputFile t_file(s_path);
	std::fputs(s_text.c_str(), t_file.p_File());
	t_file.Commit();
}

int n_Run(const Options &r_t_options)
{
	std::vector<std::string> names = r_t_options.experiment_names;
	if (names.empty())
		names = r_ExperimentNames();
	std::vector<ExperimentResult> results;
	size_t n_total_trial_num = 0;
	for (const std::string &s_name : names)
	{
		ExperimentResult t_result;
		t_result.t_experiment = t_MakeExperiment(s_name, r_t_options.t_size);
		for (const Setting &r_t_setting : t_result.t_experiment.settings)
			n_total_trial_num += size_t(r_t_setting.n_trial_num);
		results.push_back(std::move(t_result));
	}
	// The folders first: a run that cannot write its files fails before the work.
	if (!r_t_options.s_csv_folder.empty())
		MakeFolder(r_t_options.s_csv_folder);
	if (!r_t_options.s_plot_folder.empty())
		MakeFolder(r_t_options.s_plot_folder);

	{
		CProgress t_progress(p_s_program, "trials", n_total_trial_num);
		for (ExperimentResult &r_t_result : results)
			for (const Setting &r_t_setting : r_t_result.t_experiment.settings)
				r_t_result.results.push_back(
				    t_RunSetting(r_t_result.t_experiment, r_t_setting, r_t_options.n_seed,
				                 r_t_options.n_thread_num, t_progress.r_Done()));
	}
	const bool b_with_time = !r_t_options.b_no_time;
	for (const ExperimentResult &r_t_result : results)
		std::fputs(s_ComparisonTable(r_t_result, b_with_time).c_str(), stdout);
	std::fflush(stdout);

	if (!r_t_options.s_csv_folder.empty())
		for (const ExperimentResult &r_t_result : results)
			WriteText(r_t_options.s_csv_folder + "/" + r_t_result.t_experiment.s_name + ".csv",
			          s_ComparisonCSV(r_t_result, b_with_time));
	if (!r_t_options.s_plot_folder.empty())
	{
		bool b_gnuplot = true; // until a start finds none
		for (const ExperimentResult &r_t_result : results)
		{
			const PlotFigure t_figure = t_ComparisonFigure(r_t_result, b_with_time, p_s_program);
			if (t_figure.panels.empty())
			{
				std::fprintf(stderr, "%s: %s: nothing to plot on logarithmic axes\n", p_s_program,
				             t_figure.s_name.c_str());
				continue;
			}
			WriteText(r_t_options.s_plot_folder + "/" + t_figure.s_name + ".gp",
			          s_GnuplotScript(t_figure));
			if (b_gnuplot && !b_RenderPlot(r_t_options.s_plot_folder, t_figure.s_name))
			{
				b_gnuplot = false;
				std::fprintf(
				    stderr,
				    "%s: gnuplot not found on PATH: no plots drawn, only their scripts written\n",
				    p_s_program);
			}
		}
	}
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	Options t_options;
	// A run of all experiments then takes about a minute on 15 cores.
	t_options.t_size.n_trial_num = 80000;
	const unsigned n_core_num = std::thread::hardware_concurrency();
	t_options.n_thread_num = n_core_num ? int(n_core_num) : 1;

	CLI::App app{
	    "Measures the five estimators of tarnwick on float lists (methods 0 to 3 through "
	    "t_Register, as the window calls it; method 4 solving in double) and a double-precision "
	    "least-squares reference on random scenes with a known "
	    "motion, and shows per setting and method the median and the 95th percentile over the "
	    "trials.",
	    p_s_program};
	app.footer(
	    "Experiments (all when none is named):\n"
	    "  noise       Gaussian noise of sigma 0, 1e-6 to 1e-1 times the extent on both lists\n"
	    "  size        3 to 1e6 pairs, noise 1e-3; a setting runs at most 1e7 pairs in all\n"
	    "              (but at least 3 trials)\n"
	    "  degenerate  slabs (f = 0: planar), needles, a line with one point off it, thickness\n"
	    "              f from 1 to 1e-6; without noise and with noise 1e-3\n"
	    "  offset      both lists 1 to 1e6 extents from the origin\n"
	    "  scale       similarity motions of scale 1e-3 to 1e3 (the reference fits a scale too)\n"
	    "The extent of a list is the RMS distance of its noise-free points from their centroid.\n"
	    "Measures: rotation error (angle to the true rotation, and to the reference's, degrees);\n"
	    "translation error (distance between the estimated and the true image of the noise-free\n"
	    "centroid of list B, over the extent); scale error (|estimate / truth - 1|, a rigid\n"
	    "method's scale being 1); RMS residual above the double optimum of the method's own\n"
	    "model (similarity for method 2, rigid otherwise), over the extent; time per call,\n"
	    "microseconds, measured while all threads run. Trials with a non-finite result are\n"
	    "counted and left out of the quantiles. Every trial draws from its own seed, so the\n"
	    "numbers do not depend on --threads; only the times differ between runs.\n"
	    "Exit status: 0 done, 1 the work failed (a file cannot be written), 2 usage error.");
	app.add_option("experiments", t_options.experiment_names, "Experiments to run")
	    ->check(CLI::IsMember(r_ExperimentNames()));
	app.add_option("--seed", t_options.n_seed, "Seed of every random scene")->capture_default_str();
	app.add_option("--trials", t_options.t_size.n_trial_num, "Trials per setting")
	    ->check(CLI::PositiveNumber)
	    ->capture_default_str();
	app.add_option("-j,--threads", t_options.n_thread_num,
	               "Threads to run the trials on (default: one per core)")
	    ->check(CLI::PositiveNumber)
	    ->capture_default_str();
	app.add_option("--csv", t_options.s_csv_folder,
	               "Write one CSV file per experiment, DIR/<experiment>.csv (DIR is created)")
	    ->type_name("DIR");
	app.add_option("--plots", t_options.s_plot_folder,
	               "Draw one plot per experiment with gnuplot, DIR/<experiment>.png, beside its "
	               "script DIR/<experiment>.gp (DIR is created)")
	    ->type_name("DIR");
	app.add_option("--max-settings", t_options.t_size.n_max_setting_num,
	               "At most this many settings a series, spread over its range (0: all)")
	    ->capture_default_str();
	app.add_option("--max-pairs", t_options.t_size.n_max_pair_num,
	               "Leave out of the size experiment the sets larger than this")
	    ->check(CLI::PositiveNumber)
	    ->capture_default_str();
	app.add_flag("--no-time", t_options.b_no_time,
	             "Leave the times out of the table, the CSV files and the plots, so that runs "
	             "with the same seed print the same bytes");
	try
	{
		app.parse(argc, argv);
	}
	catch (const CLI::ParseError &r_t_error)
	{
		const int n_status = app.exit(r_t_error);
		return n_status == 0 ? 0 : 2;
	}

	try
	{
		return n_Run(t_options);
	}
	catch (const std::exception &r_t_error)
	{
		std::fflush(stdout);
		std::fprintf(stderr, "%s: %s\n", p_s_program, r_t_error.what());
		return 1;
	}
}
