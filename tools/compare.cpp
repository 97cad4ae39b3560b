// tarnwick-compare: runs the experiments of experiments.h and shows their results as a table
// on standard output, one CSV file per experiment and one gnuplot plot per experiment.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/experiments.h"
#include "tools/output_file.h"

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

struct ExperimentResult
{
	Experiment t_experiment;
	std::vector<SettingResult> results; // by setting
};

std::string s_Format(const char *p_s_format, double f)
{
	char p_s_buffer[64];
	std::snprintf(p_s_buffer, sizeof(p_s_buffer), p_s_format, f);
	return p_s_buffer;
}

// The metrics a run reports: without times when asked, so that two runs compare byte for byte.
std::vector<Metric> ReportedMetrics(const Options &r_t_options)
{
	std::vector<Metric> metrics;
	for (int n_metric = 0; n_metric < n_metric_num; ++n_metric)
		if (!(r_t_options.b_no_time && n_metric == TimePerCall))
			metrics.push_back(Metric(n_metric));
	return metrics;
}

// One block per experiment, one sub-table per metric: settings as rows, methods as columns,
// each cell the median and the 95th percentile.
void PrintTable(const ExperimentResult &r_t_result, const Options &r_t_options)
{
	const Experiment &r_t_experiment = r_t_result.t_experiment;
	size_t n_label_width = r_t_experiment.s_x_column.size();
	for (const Setting &r_t_setting : r_t_experiment.settings)
		n_label_width = std::max(n_label_width, r_t_setting.s_label.size());
	const int n_cell_width = 19; // the longest method name
	std::printf("== %s: %s\n", r_t_experiment.s_name.c_str(), r_t_experiment.s_description.c_str());
	int n_min_trials = r_t_experiment.settings.empty() ? 0 : r_t_experiment.settings[0].n_trial_num,
	    n_max_trials = n_min_trials;
	for (const Setting &r_t_setting : r_t_experiment.settings)
	{
		n_min_trials = std::min(n_min_trials, r_t_setting.n_trial_num);
		n_max_trials = std::max(n_max_trials, r_t_setting.n_trial_num);
	}
	if (n_min_trials == n_max_trials)
		std::printf("%d trials a setting; each cell: median (95th percentile)\n", n_min_trials);
	else
		std::printf("%d to %d trials a setting; each cell: median (95th percentile)\n",
		            n_min_trials, n_max_trials);

	auto PrintHeader = [&](const std::string &s_title)
	{
		std::printf("\n%s\n%-*s", s_title.c_str(), int(n_label_width),
		            r_t_experiment.s_x_column.c_str());
		for (int n_method = 0; n_method < n_result_num; ++n_method)
		{
			std::printf("  %*s", n_cell_width, s_ColumnName(n_method).c_str());
		}
		std::printf("\n");
	};
	for (const Metric n_metric : ReportedMetrics(r_t_options))
	{
		const MetricInfo &r_t_info = r_t_MetricInfo(n_metric);
		PrintHeader(std::string(r_t_info.p_s_title) + ", " + r_t_info.p_s_unit);
		for (size_t n_setting = 0; n_setting < r_t_experiment.settings.size(); ++n_setting)
		{
			std::printf("%-*s", int(n_label_width),
			            r_t_experiment.settings[n_setting].s_label.c_str());
			for (int n_method = 0; n_method < n_result_num; ++n_method)
			{
				const Quantiles &r_t_q =
				    r_t_result.results[n_setting].p_method[n_method].p_metric[n_metric];
				const std::string s_cell =
				    s_Format("%.2g", r_t_q.f_median) + " (" + s_Format("%.2g", r_t_q.f_p95) + ")";
				std::printf("  %*s", n_cell_width, s_cell.c_str());
			}
			std::printf("\n");
		}
	}
	bool b_any_nonfinite = false;
	for (const SettingResult &r_t_setting : r_t_result.results)
		for (const MethodResult &r_t_method : r_t_setting.p_method)
			b_any_nonfinite = b_any_nonfinite || r_t_method.n_nonfinite_num > 0;
	if (b_any_nonfinite)
	{
		PrintHeader("non-finite results, trials");
		for (size_t n_setting = 0; n_setting < r_t_experiment.settings.size(); ++n_setting)
		{
			std::printf("%-*s", int(n_label_width),
			            r_t_experiment.settings[n_setting].s_label.c_str());
			for (const MethodResult &r_t_method : r_t_result.results[n_setting].p_method)
				std::printf("  %*d", n_cell_width, r_t_method.n_nonfinite_num);
			std::printf("\n");
		}
	}
	else
		std::printf("\nno non-finite results\n");
	std::printf("\n");
}

// A number as the CSV holds it: nine significant digits, more than any measure here is
// good for; "nan" when undefined.
std::string s_CSVNumber(double f)
{
	return std::isfinite(f) ? s_Format("%.9g", f) : "nan";
}

// Commas and quotes inside a field are quoted the usual way.
std::string s_CSVField(const std::string &s)
{
	if (s.find_first_of(",\"") == std::string::npos)
		return s;
	std::string s_quoted = "\"";
	for (const char c : s)
		s_quoted += (c == '"') ? std::string("\"\"") : std::string(1, c);
	return s_quoted + "\"";
}

void WriteCSV(const ExperimentResult &r_t_result, const Options &r_t_options,
              const std::string &s_path)
{
	const Experiment &r_t_experiment = r_t_result.t_experiment;
	COutputFile t_file(s_path);
	std::FILE *p_file = t_file.p_File();
	std::fprintf(p_file,
	             "experiment,series,setting,%s,pairs,shape,thickness,noise,offset,true_"
	             "scale,method,trials,nonfinite",
	             r_t_experiment.s_x_column.c_str());
	const std::vector<Metric> metrics = ReportedMetrics(r_t_options);
	for (const Metric n_metric : metrics)
	{
		const char *p_s_column = r_t_MetricInfo(n_metric).p_s_column;
		std::fprintf(p_file, ",%s_median,%s_p95", p_s_column, p_s_column);
	}
	std::fprintf(p_file, "\n");
	for (size_t n_setting = 0; n_setting < r_t_experiment.settings.size(); ++n_setting)
	{
		const Setting &r_t_setting = r_t_experiment.settings[n_setting];
		for (int n_method = 0; n_method < n_result_num; ++n_method)
		{
			const MethodResult &r_t_method = r_t_result.results[n_setting].p_method[n_method];
			std::fprintf(
			    p_file, "%s,%s,%s,%s,%zu,%s,%s,%s,%s,%s,%s,%d,%d", r_t_experiment.s_name.c_str(),
			    s_CSVField(r_t_setting.s_series).c_str(), s_CSVField(r_t_setting.s_label).c_str(),
			    s_CSVNumber(r_t_setting.f_x).c_str(), r_t_setting.n_pair_num,
			    p_s_ShapeName(r_t_setting.t_shape), s_CSVNumber(r_t_setting.f_thickness).c_str(),
			    s_CSVNumber(r_t_setting.f_noise).c_str(), s_CSVNumber(r_t_setting.f_offset).c_str(),
			    s_CSVNumber(r_t_setting.f_scale).c_str(),
			    s_CSVField(s_ColumnName(n_method)).c_str(), r_t_setting.n_trial_num,
			    r_t_method.n_nonfinite_num);
			for (const Metric n_metric : metrics)
				std::fprintf(p_file, ",%s,%s",
				             s_CSVNumber(r_t_method.p_metric[n_metric].f_median).c_str(),
				             s_CSVNumber(r_t_method.p_metric[n_metric].f_p95).c_str());
			std::fprintf(p_file, "\n");
		}
	}
	t_file.Commit();
}

// One panel of a plot: the medians of one metric over the settings of one series.
struct PlotPanel
{
	std::string s_title, s_unit;
	std::vector<int> methods;           // those with at least one point to draw
	std::vector<double> x;              // positive values only: the axis is logarithmic
	std::vector<std::vector<double>> y; // by method, then x; NaN where nothing is drawn
};

std::vector<PlotPanel> PlotPanels(const ExperimentResult &r_t_result, const Options &r_t_options)
{
	const Experiment &r_t_experiment = r_t_result.t_experiment;
	std::vector<std::string> series;
	for (const Setting &r_t_setting : r_t_experiment.settings)
		if (std::find(series.begin(), series.end(), r_t_setting.s_series) == series.end())
			series.push_back(r_t_setting.s_series);
	std::vector<PlotPanel> panels;
	for (const std::string &s_series : series)
	{
		for (const Metric n_metric : r_t_experiment.plot_metrics)
		{
			if (r_t_options.b_no_time && n_metric == TimePerCall)
				continue;
			const MetricInfo &r_t_info = r_t_MetricInfo(n_metric);
			PlotPanel t_panel;
			t_panel.s_title =
			    s_series.empty() ? r_t_info.p_s_title : s_series + ": " + r_t_info.p_s_title;
			t_panel.s_unit = r_t_info.p_s_unit;
			std::vector<size_t> kept_settings;
			for (size_t n_setting = 0; n_setting < r_t_experiment.settings.size(); ++n_setting)
			{
				const Setting &r_t_setting = r_t_experiment.settings[n_setting];
				if (r_t_setting.s_series == s_series && r_t_setting.f_x > 0)
				{
					kept_settings.push_back(n_setting);
					t_panel.x.push_back(r_t_setting.f_x);
				}
			}
			for (int n_method = 0; n_method < n_result_num; ++n_method)
			{
				// A rigid method's scale is 1 by construction: only the estimators of a scale.
				if (n_metric == ScaleError &&
				    !(n_method == 2 || (n_method == n_reference && r_t_experiment.b_with_scale)))
					continue;
				std::vector<double> y;
				bool b_any = false;
				for (const size_t n_setting : kept_settings)
				{
					const double f = r_t_result.results[n_setting]
					                     .p_method[n_method]
					                     .p_metric[n_metric]
					                     .f_median;
					const bool b_drawn = std::isfinite(f) && f > 0;
					y.push_back(b_drawn ? f : NAN);
					b_any = b_any || b_drawn;
				}
				if (b_any)
				{
					t_panel.methods.push_back(n_method);
					t_panel.y.push_back(y);
				}
			}
			if (!t_panel.methods.empty())
				panels.push_back(t_panel);
		}
	}
	return panels;
}

// The gnuplot script: one panel per series and plotted metric, the data inline, so that a
// user can restyle it and render it again with "gnuplot NAME.gp" in its folder.
std::string s_PlotScript(const Experiment &r_t_experiment, const std::vector<PlotPanel> &r_panels)
{
	const size_t n_panel_num = r_panels.size();
	const size_t n_column_num = std::max<size_t>(1, std::min<size_t>(n_panel_num, 3));
	const size_t n_row_num = std::max<size_t>(1, (n_panel_num + n_column_num - 1) / n_column_num);

	std::string s;
	s += "# " + r_t_experiment.s_name + ": " + r_t_experiment.s_description + ".\n";
	s += "# Written by " + std::string(p_s_program) + "; render again with: gnuplot " +
	     r_t_experiment.s_name + ".gp\n";
	s += "# Medians over the trials; values of 0 or below, and undefined ones, are not drawn.\n";
	s += "if (!exists(\"png\")) png = \"" + r_t_experiment.s_name + ".png\"\n";
	s += "set terminal pngcairo size " + std::to_string(640 * n_column_num) + "," +
	     std::to_string(420 * n_row_num + 40) + " font \",10\"\n";
	s += "set output png\n";
	s += "set logscale xy\n";
	s += "set format x \"10^{%L}\"\n";
	s += "set format y \"10^{%L}\"\n";
	s += "set grid\n";
	s += "set key outside right top vertical samplen 2 spacing 1.1 font \",9\"\n";
	s += "set autoscale xfix\n";
	// One style per method in every panel; the reference dashed, so that the methods it
	// covers show through.
	static const char *const p_s_style[n_result_num] = {
	    "lc rgb \"#9400d3\" pt 1", "lc rgb \"#009e73\" pt 2", "lc rgb \"#0072b2\" pt 6",
	    "lc rgb \"#e69f00\" pt 4", "lc rgb \"#000000\" dt 2 pt 7 ps 0.5"};
	for (int n_method = 0; n_method < n_result_num; ++n_method)
		s += "set style line " + std::to_string(n_method + 1) + " " + p_s_style[n_method] +
		     " lw 1.5\n";
	s += "set datafile missing \"NaN\"\n";
	s += "set multiplot layout " + std::to_string(n_row_num) + "," + std::to_string(n_column_num) +
	     " title \"" + r_t_experiment.s_name + ": " + r_t_experiment.s_description + "\"\n";
	for (size_t n_panel = 0; n_panel < n_panel_num; ++n_panel)
	{
		const PlotPanel &r_t_panel = r_panels[n_panel];
		const std::string s_block = "$data" + std::to_string(n_panel);
		s += s_block + " << EOD\n# " + r_t_experiment.s_x_column;
		for (const int n_method : r_t_panel.methods)
			s += ", " + s_ColumnName(n_method);
		s += "\n";
		for (size_t k = 0; k < r_t_panel.x.size(); ++k)
		{
			s += s_Format("%.9g", r_t_panel.x[k]);
			for (const std::vector<double> &r_y : r_t_panel.y)
				s += " " + (std::isfinite(r_y[k]) ? s_Format("%.9g", r_y[k]) : std::string("NaN"));
			s += "\n";
		}
		s += "EOD\n";
		s += "set title \"" + r_t_panel.s_title + "\"\n";
		s += "set xlabel \"" + r_t_experiment.s_x_label + "\"\n";
		s += "set ylabel \"" + r_t_panel.s_unit + "\"\n";
		s += "plot";
		for (size_t k = 0; k < r_t_panel.methods.size(); ++k)
			s += std::string(k ? ", \\\n     " : " ") + s_block +
			     " using 1:" + std::to_string(k + 2) + " with linespoints linestyle " +
			     std::to_string(r_t_panel.methods[k] + 1) + " title \"" +
			     s_ColumnName(r_t_panel.methods[k]) + "\"";
		s += "\n";
	}
	s += "unset multiplot\n";
	return s;
}

// The path of an executable found on PATH, as the shell would find it; empty when none.
std::string s_FindOnPath(const std::string &s_name)
{
	const char *p_s_path = std::getenv("PATH");
	std::string s_path = p_s_path ? p_s_path : "";
	for (size_t n_begin = 0; n_begin <= s_path.size();)
	{
		size_t n_end = s_path.find(':', n_begin);
		if (n_end == std::string::npos)
			n_end = s_path.size();
		const std::string s_folder =
		    (n_end > n_begin) ? s_path.substr(n_begin, n_end - n_begin) : ".";
		const std::string s_candidate = s_folder + "/" + s_name;
		struct stat t_stat;
		if (stat(s_candidate.c_str(), &t_stat) == 0 && S_ISREG(t_stat.st_mode) &&
		    access(s_candidate.c_str(), X_OK) == 0)
			return s_candidate;
		n_begin = n_end + 1;
	}
	return "";
}

// Runs gnuplot on the script in its folder, the PNG going to a temporary name that replaces
// the plot only when gnuplot succeeded.
void RenderPlot(const std::string &s_gnuplot, const std::string &s_folder,
                const std::string &s_name)
{
	const std::string s_png = s_name + ".png";
	const std::string s_temp_png = s_png + ".tmp." + std::to_string(getpid());
	const std::string s_define = "png = \"" + s_temp_png + "\"";
	const std::string s_script = s_name + ".gp";
	std::fflush(stdout);
	std::fflush(stderr);
	const pid_t n_pid = fork();
	if (n_pid < 0)
		throw std::runtime_error(s_folder + "/" + s_png +
		                         ": cannot start gnuplot: " + std::strerror(errno));
	if (n_pid == 0)
	{
		// gnuplot's own messages go to standard error, never among the table.
		dup2(STDERR_FILENO, STDOUT_FILENO);
		if (chdir(s_folder.c_str()) == 0)
			execl(s_gnuplot.c_str(), s_gnuplot.c_str(), "-e", s_define.c_str(), s_script.c_str(),
			      static_cast<char *>(nullptr));
		std::fprintf(stderr, "%s: %s: %s\n", p_s_program, s_gnuplot.c_str(), std::strerror(errno));
		_exit(127);
	}
	int n_status = 0;
	while (waitpid(n_pid, &n_status, 0) < 0 && errno == EINTR)
		;
	const std::string s_temp_path = s_folder + "/" + s_temp_png;
	const std::string s_path = s_folder + "/" + s_png;
	struct stat t_stat;
	const bool b_drawn = WIFEXITED(n_status) && WEXITSTATUS(n_status) == 0 &&
	                     stat(s_temp_path.c_str(), &t_stat) == 0 && t_stat.st_size > 0;
	if (!b_drawn || std::rename(s_temp_path.c_str(), s_path.c_str()) != 0)
	{
		std::remove(s_temp_path.c_str());
		throw std::runtime_error(s_path + ": gnuplot did not draw the plot");
	}
}

// The folder and those above it, as mkdir -p.
void MakeFolder(const std::string &s_folder)
{
	for (size_t n_slash = s_folder.find('/', 1); n_slash != std::string::npos;
	     n_slash = s_folder.find('/', n_slash + 1))
		mkdir(s_folder.substr(0, n_slash).c_str(), 0777); // failures show at the last step
	if (mkdir(s_folder.c_str(), 0777) != 0 && errno != EEXIST)
		throw std::runtime_error(s_folder + ": cannot create the folder: " + std::strerror(errno));
	struct stat t_stat;
	if (stat(s_folder.c_str(), &t_stat) != 0 || !S_ISDIR(t_stat.st_mode))
		throw std::runtime_error(s_folder + ": not a folder");
}

// A progress line on standard error, only for a terminal and only once a run has lasted a
// second; the workers count trials, this thread shows them.
class CProgress
{
public:
	CProgress(size_t n_total_num) : m_n_total_num(n_total_num)
	{
		if (isatty(STDERR_FILENO))
			m_t_thread = std::thread([this]() { Show(); });
	}
	~CProgress()
	{
		{
			std::lock_guard<std::mutex> t_lock(m_t_mutex);
			m_b_stop = true;
		}
		m_t_wake.notify_one();
		if (m_t_thread.joinable())
			m_t_thread.join();
	}
	CProgress(const CProgress &) = delete; // owns its thread
	CProgress &operator=(const CProgress &) = delete;

	std::atomic<size_t> &r_Done() { return m_n_done_num; }

private:
	void Show()
	{
		const auto t_start = std::chrono::steady_clock::now();
		bool b_shown = false;
		std::unique_lock<std::mutex> t_lock(m_t_mutex);
		while (
		    !m_t_wake.wait_for(t_lock, std::chrono::milliseconds(200), [this] { return m_b_stop; }))
		{
			if (std::chrono::steady_clock::now() - t_start < std::chrono::seconds(1))
				continue;
			const size_t n_done = m_n_done_num.load();
			std::fprintf(stderr, "\r%s: %zu of %zu trials (%.0f%%)", p_s_program, n_done,
			             m_n_total_num,
			             100.0 * double(n_done) / double(std::max<size_t>(m_n_total_num, 1)));
			b_shown = true;
		}
		if (b_shown)
			std::fprintf(stderr, "\r\033[K");
	}

	size_t m_n_total_num;
	std::atomic<size_t> m_n_done_num{0};
	std::mutex m_t_mutex;
	std::condition_variable m_t_wake;
	bool m_b_stop = false;
	std::thread m_t_thread;
};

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
		CProgress t_progress(n_total_trial_num);
		for (ExperimentResult &r_t_result : results)
			for (const Setting &r_t_setting : r_t_result.t_experiment.settings)
				r_t_result.results.push_back(
				    t_RunSetting(r_t_result.t_experiment, r_t_setting, r_t_options.n_seed,
				                 r_t_options.n_thread_num, t_progress.r_Done()));
	}
	for (const ExperimentResult &r_t_result : results)
		PrintTable(r_t_result, r_t_options);
	std::fflush(stdout);

	if (!r_t_options.s_csv_folder.empty())
		for (const ExperimentResult &r_t_result : results)
			WriteCSV(r_t_result, r_t_options,
			         r_t_options.s_csv_folder + "/" + r_t_result.t_experiment.s_name + ".csv");
	if (!r_t_options.s_plot_folder.empty())
	{
		const std::string s_gnuplot = s_FindOnPath("gnuplot");
		if (s_gnuplot.empty())
			std::fprintf(
			    stderr,
			    "%s: gnuplot not found on PATH: no plots drawn, only their scripts written\n",
			    p_s_program);
		for (const ExperimentResult &r_t_result : results)
		{
			const std::string &s_name = r_t_result.t_experiment.s_name;
			const std::vector<PlotPanel> panels = PlotPanels(r_t_result, r_t_options);
			if (panels.empty())
			{
				std::fprintf(stderr, "%s: %s: nothing to plot on logarithmic axes\n", p_s_program,
				             s_name.c_str());
				continue;
			}
			COutputFile t_script(r_t_options.s_plot_folder + "/" + s_name + ".gp");
			const std::string s_script = s_PlotScript(r_t_result.t_experiment, panels);
			std::fputs(s_script.c_str(), t_script.p_File());
			t_script.Commit();
			if (!s_gnuplot.empty())
				RenderPlot(s_gnuplot, r_t_options.s_plot_folder, s_name);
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
	    "Measures the four estimators of tarnwick (t_Register, as the window calls it, on float "
	    "lists) and a double-precision least-squares reference on random scenes with a known "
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
