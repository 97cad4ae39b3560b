// tarnwick-compare: runs the experiments of experiments.h and shows their results as a table
// on standard output, one CSV file per experiment and one gnuplot plot per experiment, all
// committed together once the work is done.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/command_line.h"
#include "tools/comparison_report.h"
#include "tools/experiments.h"
#include "tools/output_set.h"
#include "tools/plot.h"
#include "tools/progress.h"

using namespace tarnwick;

namespace
{

const char *const p_s_program = "tarnwick-compare";
constexpr const char *p_s_description =
    "Measures the five estimators of tarnwick and a double-precision least-squares "
    "reference on random scenes with a known motion, and shows per setting and method the "
    "median and the 95th percentile over the trials. The methods get the points one of two "
    "ways, and each experiment says which: fed as the window feeds them (rounded to float "
    "where they stand; methods 0 to 3 through t_Register, method 2 always fitting a scale, "
    "method 4 solving the same floats in double), or fed conditioned as tarnwick-align "
    "feeds them (t_Align: each list centred on its centroid and scaled by a power of two "
    "in double before float, the estimate composed back in double; methods 2 and 4 fit a "
    "scale where the experiment does).";

// The command line, declared in AddOptions as CLI11 reads it.
struct CompareCommandLine
{
	// Empty means every experiment of r_ExperimentNames().
	std::vector<std::string> experiment_names;
	uint64_t n_seed = 1;
	RunSize t_size;
	// AddOptions replaces this with the number of cores where that is known.
	int n_thread_num = 1;
	// Empty means that no such files are asked for; n_Compare then skips both the folder and the
	// output.
	std::string s_csv_folder, s_plot_folder;
	bool b_no_time = false;
};

// The folder and those above it, as mkdir -p; one the command cannot write into is an
// error before the work.
void MakeFolder(const std::string &s_folder)
{
	std::error_code t_error;
	std::filesystem::create_directories(s_folder, t_error);
	if (t_error)
		throw std::runtime_error(s_folder + ": cannot create the folder: " + t_error.message());
	if (!std::filesystem::is_directory(s_folder, t_error))
		throw std::runtime_error(s_folder + ": not a folder");
	// Creating a file in a folder takes write and search permission together. A folder that
	// already exists passes the steps above whatever its permissions, so they are asked for here.
	if (access(s_folder.c_str(), W_OK | X_OK) != 0)
		throw std::runtime_error(s_folder +
		                         ": cannot write into the folder: " + std::strerror(errno));
}

// Works in stages: build every experiment and count its trials, prepare the folders, run the
// settings, then format the finished results and commit them. A failure leaves by exception for
// n_RunCommand to report, so the only value returned is 0.
int n_Compare(const CompareCommandLine &r_t_options)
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
		// The settings are summed one by one because a setting can have fewer trials than --trials
		// asks for: with the limit of 1e7 pairs given in the help, sets of 1e6 pairs run 10
		// trials, not 80000. CProgress needs the total before the first trial, hence this separate
		// pass.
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
		// One progress object serves all experiments, so its total is that of the whole run. The
		// enclosing block destroys it before any output is built.
		CProgress t_progress(p_s_program, "trials", n_total_trial_num);
		// Kept outside both loops so that the warning appears once a run, with the thread count of
		// the first setting that fell short. It is no error: the later settings still run and the
		// status stays 0.
		bool b_warned = false;
		for (ExperimentResult &r_t_result : results)
			for (const Setting &r_t_setting : r_t_result.t_experiment.settings)
			{
				// Settings run one after another, with the threads working inside a setting, so
				// results keeps the order of settings.
				r_t_result.results.push_back(
				    t_RunSetting(r_t_result.t_experiment, r_t_setting, r_t_options.n_seed,
				                 r_t_options.n_thread_num, t_progress.r_Done()));
				// Valid until the next push_back, which may move the elements; it is used within
				// this pass only.
				const SettingResult &r_t_last = r_t_result.results.back();
				if (!r_t_last.s_thread_failure.empty() && !b_warned)
				{
					b_warned = true;
					std::fprintf(
					    stderr, "%s: warning: cannot start more threads (%s); running on %d\n",
					    p_s_program, r_t_last.s_thread_failure.c_str(), r_t_last.n_thread_num);
				}
			}
	}

	// Every output into one set, committed at the end: a failure changes none of them.
	COutputSet t_outputs;
	const bool b_with_time = !r_t_options.b_no_time;
	// "-" is standard output. The set hands out the streams and nothing here closes them; the
	// table too waits in the set for Commit.
	std::FILE *p_table = t_outputs.p_Add("-");
	for (const ExperimentResult &r_t_result : results)
		std::fputs(s_ComparisonTable(r_t_result, b_with_time).c_str(), p_table);
	if (!r_t_options.s_csv_folder.empty())
		for (const ExperimentResult &r_t_result : results)
			std::fputs(s_ComparisonCSV(r_t_result, b_with_time).c_str(),
			           t_outputs.p_AddInFolder(r_t_options.s_csv_folder,
			                                   r_t_result.t_experiment.s_name + ".csv"));
	if (!r_t_options.s_plot_folder.empty())
	{
		const std::string &s_folder = r_t_options.s_plot_folder;
		bool b_gnuplot = true; // until a start finds none
		for (const ExperimentResult &r_t_result : results)
		{
			const PlotFigure t_figure = t_ComparisonFigure(r_t_result, b_with_time, p_s_program);
			// A figure without panels gets neither script nor picture; the other experiments go on
			// and the status stays 0.
			if (t_figure.panels.empty())
			{
				std::fprintf(stderr, "%s: %s: nothing to plot on logarithmic axes\n", p_s_program,
				             t_figure.s_name.c_str());
				continue;
			}
			const std::string s_script = s_GnuplotScript(t_figure);
			// The script enters the set before gnuplot is tried, so it is written whether or not a
			// picture follows.
			std::fputs(s_script.c_str(),
			           t_outputs.p_AddInFolder(s_folder, t_figure.s_name + ".gp"));
			// Once gnuplot is found missing, later figures still get their scripts, but no further
			// start is tried and the message is not repeated.
			if (!b_gnuplot)
				continue;
			const std::string s_png = t_figure.s_name + ".png";
			const std::optional<std::string> t_picture =
			    t_RenderPlot(s_script, s_folder + "/" + s_png);
			// The picture arrives as bytes in memory and joins the set, so it is committed with
			// the rest. It needs fwrite with its size, since a PNG contains zero bytes at which
			// fputs would stop.
			if (t_picture)
				std::fwrite(t_picture->data(), 1, t_picture->size(),
				            t_outputs.p_AddInFolder(s_folder, s_png));
			else
			{
				b_gnuplot = false;
				std::fprintf(
				    stderr,
				    "%s: gnuplot not found on PATH: no plots drawn, only their scripts written\n",
				    p_s_program);
			}
		}
	}
	// Must stay after the last output is added: an exception from any step above skips it, and the
	// set is then destroyed uncommitted.
	t_outputs.Commit();
	return 0;
}

// Sets the computed defaults before declaring the options, because p_AddWholeNumber takes the
// default shown in the help from the variable as it stands at that moment. The options keep
// references into r, so r must outlive the parse.
void AddOptions(CLI::App &r_app, CompareCommandLine &r)
{
	// A run of all experiments then takes about a minute on 15 cores.
	r.t_size.n_trial_num = 80000;
	const unsigned n_core_num = std::thread::hardware_concurrency();
	// hardware_concurrency returns 0 when the count is unknown; 1 keeps the default within the
	// range that --threads accepts.
	r.n_thread_num = n_core_num ? int(n_core_num) : 1;
	// This text is separate from the code that it describes: an experiment added to
	// r_ExperimentNames() is accepted at once but is listed here only when written in by hand. The
	// same goes for the limits and numbers quoted.
	r_app.footer(
	    "Experiments (all when none is named):\n"
	    "  noise       Gaussian noise of sigma 0, 1e-6 to 1e-1 times the extent on both lists\n"
	    "  size        3 to 1e6 pairs, noise 1e-3; a setting runs at most 1e7 pairs in all\n"
	    "              (but at least 3 trials)\n"
	    "  degenerate  slabs (f = 0: planar), needles, a line with one point off it, thickness\n"
	    "              f from 1 to 1e-6; without noise and with noise 1e-3\n"
	    "  offset      both lists 1 to 1e6 extents from the origin, fed both ways\n"
	    "  scale       similarity motions of scale 1e-3 to 1e3 (the reference fits a scale too)\n"
	    "  angle       rotations of 0 to 180 degrees, down to 1e-5 degrees from a half-turn,\n"
	    "              noise 1e-3\n"
	    "  large       100 to 1e6 pairs 400 extents from the origin, true scale 4, noise 1e-3,\n"
	    "              fed both ways; a setting runs at most 1e7 pairs in all\n"
	    "All but offset and large feed the methods as the window does.\n"
	    "The extent of a list is the RMS distance of its noise-free points from their centroid.\n"
	    "Measures: rotation error (angle to the true rotation, and to the reference's, degrees);\n"
	    "translation error (distance between the estimated and the true image of the noise-free\n"
	    "centroid of list B, over the extent); scale error (|estimate / truth - 1|, a rigid\n"
	    "method's scale being 1); RMS residual above the double optimum of the method's own\n"
	    "model, over the extent; time per call as fed, microseconds, measured while all\n"
	    "threads run. The plots draw the medians through points and the 95th percentiles\n"
	    "dotted, one key for the figure; a value at or below a panel's floor (0 among them)\n"
	    "sits on its bottom edge. Trials with a non-finite result are counted and left out\n"
	    "of the quantiles. Every trial draws from its own seed, so the\n"
	    "numbers do not depend on --threads; only the times differ between runs.\n"
	    "Memory does not grow with --trials: the quantiles are exact up to 100000 trials a\n"
	    "setting and, beyond, those of 100000 trials spread evenly over all of them (24 MB);\n"
	    "the non-finite counts cover every trial. Sets of many pairs run on fewer threads, so\n"
	    "that about 4e6 pairs (some 400 MB) are in memory at once.\n"
	    "Outputs: the table, the CSV files and the plots are written together at the end; a\n"
	    "run that fails changes none of them.\n"
	    "Exit status: 0 done, 1 the work failed (a file cannot be written), 2 usage error.");
	AddVersionFlag(r_app, p_s_program);
	// Names are checked during the parse, so an unknown one is a usage error with status 2 and
	// does not reach t_MakeExperiment.
	r_app.add_option("experiments", r.experiment_names, "Experiments to run")
	    ->check(CLI::IsMember(r_ExperimentNames()));
	// The lower limit is cast because the template deduces one type from both the variable and the
	// limit: a plain 0 is an int and would not compile beside a uint64_t. The int options below
	// can take a plain 1.
	p_AddWholeNumber(r_app, "--seed", r.n_seed, "Seed of every random scene", uint64_t(0));
	p_AddWholeNumber(r_app, "--trials", r.t_size.n_trial_num, "Trials per setting", 1);
	p_AddWholeNumber(r_app, "-j,--threads", r.n_thread_num,
	                 "Threads to run the trials on (default: one per core)", 1);
	// Only stores the name; MakeFolder creates the folder when the run starts, so a command line
	// refused for another option leaves no folder behind.
	p_AddFolderName(r_app, "--csv", r.s_csv_folder,
	                "Write one CSV file per experiment, DIR/<experiment>.csv (DIR is created)");
	p_AddFolderName(r_app, "--plots", r.s_plot_folder,
	                "Draw one plot per experiment with gnuplot, DIR/<experiment>.png, beside its "
	                "script DIR/<experiment>.gp (DIR is created)");
	// The limit is 0 rather than 1 because 0 is a value with a meaning of its own here, no limit
	// on the settings.
	p_AddWholeNumber(r_app, "--max-settings", r.t_size.n_max_setting_num,
	                 "At most this many settings a series, spread over its range (0: all)",
	                 size_t(0));
	p_AddWholeNumber(r_app, "--max-pairs", r.t_size.n_max_pair_num,
	                 "Leave out of the size and large experiments the sets larger than this",
	                 size_t(1));
	r_app.add_flag("--no-time", r.b_no_time,
	               "Leave the times out of the table, the CSV files and the plots, so that runs "
	               "with the same seed print the same bytes");
}

} // namespace

int main(int n_arg_num, char **p_arg_list)
{
	CLI::App t_app{p_s_description, p_s_program};
	// Declared in main so that it outlives both the parse, which writes into it through the
	// options' references, and the run, which reads it.
	CompareCommandLine t_options;
	AddOptions(t_app, t_options);
	// The values follow the order of Command's fields. The first nullptr is t_check, as there is
	// nothing to check beyond the options themselves; the last is t_inputs, so an out-of-memory
	// line names no inputs. The lambda captures by reference because t_options gets its values
	// during the parse, after the lambda is made.
	return n_RunCommand(t_app, n_arg_num, p_arg_list,
	                    {p_s_program, std::string(p_s_program) + ": ", nullptr,
	                     [&] { return n_Compare(t_options); }, nullptr});
}
