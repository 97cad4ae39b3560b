// The script is plain text assembled here; gnuplot is started with
// posix_spawnp, its own messages going to standard error.
#include "tools/plot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/number_text.h"

extern char **environ;

std::string s_GnuplotScript(const PlotFigure &r_t_figure)
{
	const size_t n_panel_num = r_t_figure.panels.size();
	const size_t n_column_num = std::max<size_t>(1, std::min<size_t>(n_panel_num, 3));
	const size_t n_row_num = std::max<size_t>(1, (n_panel_num + n_column_num - 1) / n_column_num);

	std::string s;
	for (const std::string &s_comment : r_t_figure.comments)
		s += "# " + s_comment + "\n";
	s += "if (!exists(\"png\")) png = \"" + r_t_figure.s_name + ".png\"\n";
	s += "set terminal pngcairo size " + std::to_string(640 * n_column_num) + "," +
	     std::to_string(420 * n_row_num + 40) + " font \",10\"\n";
	s += "set output png\n";
	s += "set logscale xy\n";
	s += "set format x \"10^{%L}\"\n";
	s += "set format y \"10^{%L}\"\n";
	s += "set grid\n";
	s += "set key outside right top vertical samplen 2 spacing 1.1 font \",9\"\n";
	s += "set autoscale xfix\n";
	for (size_t n_style = 0; n_style < r_t_figure.styles.size(); ++n_style)
		s += "set style line " + std::to_string(n_style + 1) + " " + r_t_figure.styles[n_style] +
		     " lw 1.5\n";
	s += "set datafile missing \"NaN\"\n";
	s += "set multiplot layout " + std::to_string(n_row_num) + "," + std::to_string(n_column_num) +
	     " title \"" + r_t_figure.s_title + "\"\n";
	for (size_t n_panel = 0; n_panel < n_panel_num; ++n_panel)
	{
		const PlotPanel &r_t_panel = r_t_figure.panels[n_panel];
		const std::string s_block = "$data" + std::to_string(n_panel);
		s += s_block + " << EOD\n# " + r_t_figure.s_x_column;
		for (const PlotCurve &r_t_curve : r_t_panel.curves)
			s += ", " + r_t_curve.s_title;
		s += "\n";
		for (size_t k = 0; k < r_t_panel.x.size(); ++k)
		{
			s += s_Formatted("%.9g", r_t_panel.x[k]);
			for (const PlotCurve &r_t_curve : r_t_panel.curves)
				s += " " + (std::isfinite(r_t_curve.y[k]) ? s_Formatted("%.9g", r_t_curve.y[k])
				                                          : std::string("NaN"));
			s += "\n";
		}
		s += "EOD\n";
		s += "set title \"" + r_t_panel.s_title + "\"\n";
		s += "set xlabel \"" + r_t_figure.s_x_label + "\"\n";
		s += "set ylabel \"" + r_t_panel.s_y_label + "\"\n";
		s += "plot";
		for (size_t k = 0; k < r_t_panel.curves.size(); ++k)
			s += std::string(k ? ", \\\n     " : " ") + s_block +
			     " using 1:" + std::to_string(k + 2) + " with linespoints linestyle " +
			     std::to_string(r_t_panel.curves[k].n_style + 1) + " title \"" +
			     r_t_panel.curves[k].s_title + "\"";
		s += "\n";
	}
	s += "unset multiplot\n";
	return s;
}

bool b_RenderPlot(const std::string &s_folder, const std::string &s_name)
{
	const std::string s_png = s_name + ".png";
	const std::string s_temp_png = s_png + ".tmp." + std::to_string(getpid());
	const std::string s_define = "png = \"" + s_temp_png + "\"";
	const std::string s_script = s_name + ".gp";
	const std::string s_path = s_folder + "/" + s_png;
	std::fflush(stdout);
	std::fflush(stderr);

	posix_spawn_file_actions_t t_actions;
	posix_spawn_file_actions_init(&t_actions);
	// gnuplot's own messages go to standard error, never among the table.
	posix_spawn_file_actions_adddup2(&t_actions, STDERR_FILENO, STDOUT_FILENO);
	posix_spawn_file_actions_addchdir_np(&t_actions, s_folder.c_str());
	const char *p_argument[] = {"gnuplot", "-e", s_define.c_str(), s_script.c_str(), nullptr};
	pid_t n_pid = 0;
	const int n_error = posix_spawnp(&n_pid, "gnuplot", &t_actions, nullptr,
	                                 const_cast<char *const *>(p_argument), environ);
	posix_spawn_file_actions_destroy(&t_actions);
	if (n_error == ENOENT)
		return false;
	if (n_error != 0)
		throw std::runtime_error(s_path + ": cannot start gnuplot: " + std::strerror(n_error));

	int n_status = 0;
	while (waitpid(n_pid, &n_status, 0) < 0 && errno == EINTR)
		;
	const std::string s_temp_path = s_folder + "/" + s_temp_png;
	struct stat t_stat;
	const bool b_drawn = WIFEXITED(n_status) && WEXITSTATUS(n_status) == 0 &&
	                     stat(s_temp_path.c_str(), &t_stat) == 0 && t_stat.st_size > 0;
	if (!b_drawn || std::rename(s_temp_path.c_str(), s_path.c_str()) != 0)
	{
		std::remove(s_temp_path.c_str());
		throw std::runtime_error(s_path + ": gnuplot did not draw the plot");
	}
	return true;
}
