// The script is plain text assembled here; gnuplot is started with
// posix_spawnp in a folder of ours, its own messages going to standard error.
#include "tools/plot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/number_text.h"
#include "tools/signal_cleanup.h"

extern char **environ;

namespace
{

// The figure in pixels: a title strip, three panels to a row, a key strip.
constexpr int n_panel_width = 640, n_panel_height = 420, n_title_height = 40;
constexpr int n_key_row_height = 24;
constexpr size_t n_key_entries_a_panel = 4; // a key row holds four entries a panel's width

std::string s_Fraction(double f)
{
	return s_Formatted("%.6g", f);
}

std::string s_With(int n_style, bool b_points)
{
	return std::string(b_points ? "linespoints" : "lines") + " linestyle " +
	       std::to_string(n_style + 1);
}

} // namespace

std::string s_GnuplotScript(const PlotFigure &r_t_figure)
{
	const size_t n_panel_num = r_t_figure.panels.size();
	const size_t n_column_num = std::max<size_t>(1, std::min<size_t>(n_panel_num, 3));
	const size_t n_row_num = std::max<size_t>(1, (n_panel_num + n_column_num - 1) / n_column_num);
	const size_t n_key_per_row = n_key_entries_a_panel * n_column_num;
	const size_t n_key_row_num = (r_t_figure.key.size() + n_key_per_row - 1) / n_key_per_row;
	const int n_key_height =
	    r_t_figure.key.empty()
	        ? 0
	        : int(n_key_row_num) * n_key_row_height + (r_t_figure.s_key_note.empty() ? 12 : 30);
	const int n_width = n_panel_width * int(n_column_num);
	const int n_height = n_title_height + n_panel_height * int(n_row_num) + n_key_height;

	std::string s;
	for (const std::string &s_comment : r_t_figure.comments)
		s += "# " + s_comment + "\n";
	s += "if (!exists(\"png\")) png = \"" + r_t_figure.s_name + ".png\"\n";
	s += "set terminal pngcairo size " + std::to_string(n_width) + "," +
	     std::to_string(n_height) + " font \",10\"\n";
	s += "set output png\n";
	s += "set logscale xy\n";
	s += "set format x \"10^{%L}\"\n";
	s += "set format y \"10^{%L}\"\n";
	s += "set grid\n";
	s += "unset key\n";
	s += "set autoscale xfix\n";
	for (size_t n_style = 0; n_style < r_t_figure.styles.size(); ++n_style)
		s += "set style line " + std::to_string(n_style + 1) + " " + r_t_figure.styles[n_style] +
		     " lw 1.5\n";
	s += "set datafile missing \"NaN\"\n";
	// Placed by hand, not by a layout, so that the key strip below the panels is one for all.
	s += "set multiplot title \"" + r_t_figure.s_title + "\"\n";
	s += "set size " + s_Fraction(1.0 / double(n_column_num)) + "," +
	     s_Fraction(double(n_panel_height) / n_height) + "\n";
	for (size_t n_panel = 0; n_panel < n_panel_num; ++n_panel)
	{
		const PlotPanel &r_t_panel = r_t_figure.panels[n_panel];
		const size_t n_row = n_panel / n_column_num, n_column = n_panel % n_column_num;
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
		s += "set origin " + s_Fraction(double(n_column) / double(n_column_num)) + "," +
		     s_Fraction(double(n_key_height + n_panel_height * int(n_row_num - 1 - n_row)) /
		                n_height) +
		     "\n";
		s += "set title \"" + r_t_panel.s_title + "\"\n";
		s += "set xlabel \"" + r_t_figure.s_x_label + "\"\n";
		s += "set ylabel \"" + r_t_panel.s_y_label + "\"\n";
		s += std::isfinite(r_t_panel.f_y_floor)
		         ? "set yrange [" + s_Formatted("%.9g", r_t_panel.f_y_floor) + ":*]\n"
		         : std::string("set yrange [*:*]\n");
		s += "plot";
		for (size_t k = 0; k < r_t_panel.curves.size(); ++k)
			s += std::string(k ? ", \\\n     " : " ") + s_block +
			     " using 1:" + std::to_string(k + 2) + " with " +
			     s_With(r_t_panel.curves[k].n_style, r_t_panel.curves[k].b_points) + " notitle";
		s += "\n";
	}
	if (!r_t_figure.key.empty())
	{
		// A panel without axes whose only content is the key.
		s += "set origin 0,0\n";
		s += "set size 1," + s_Fraction(double(n_key_height) / n_height) + "\n";
		s += "unset border\nunset tics\nunset grid\nunset logscale\nunset title\n";
		s += "unset xlabel\nunset ylabel\nset xrange [0:1]\nset yrange [0:1]\n";
		s += "set key center top horizontal maxcols " + std::to_string(n_key_per_row) +
		     " samplen 3 spacing 1.1 font \",9\"\n";
		if (!r_t_figure.s_key_note.empty())
			s += "set label 1 \"" + r_t_figure.s_key_note + "\" at screen 0.5," +
			     s_Fraction(8.0 / n_height) + " center font \",8\"\n";
		s += "plot 2 notitle";
		for (const PlotKeyEntry &r_t_entry : r_t_figure.key)
			s += ", \\\n     keyentry with " + s_With(r_t_entry.n_style, r_t_entry.b_points) +
			     " title \"" + r_t_entry.s_title + "\"";
		s += "\n";
	}
	s += "unset multiplot\n";
	return s;
}

namespace
{

// The private folder and the two files in it, removed at the end of the
// scope, or by the handler if a signal ends the process first.
class CPlotFolder
{
public:
	CPlotFolder()
	{
		const char *p_s_base = std::getenv("TMPDIR");
		std::string s_folder =
		    std::string(p_s_base && *p_s_base ? p_s_base : "/tmp") + "/tarnwick-plot.XXXXXX";
		const CSignalsHeld t_held;
		if (!mkdtemp(s_folder.data()))
			throw std::runtime_error(
			    s_folder + ": cannot create a folder for gnuplot: " + std::strerror(errno));
		m_s_folder = s_folder;
		m_t_folder.Watch(m_s_folder, true);
		// Registered before they exist: nobody else can make names in the folder.
		m_t_script.Watch(s_Script());
		m_t_png.Watch(s_Png());
	}
	~CPlotFolder()
	{
		unlink(s_Png().c_str());
		unlink(s_Script().c_str());
		rmdir(m_s_folder.c_str());
	}
	CPlotFolder(const CPlotFolder &) = delete;
	CPlotFolder &operator=(const CPlotFolder &) = delete;

	const std::string &s_Folder() const { return m_s_folder; }
	std::string s_Script() const { return m_s_folder + "/plot.gp"; }
	std::string s_Png() const { return m_s_folder + "/plot.png"; }

private:
	std::string m_s_folder;
	// The folder registered first: the handler, newest first, removes the files before it.
	CRemovedOnSignal m_t_folder, m_t_script, m_t_png;
};

bool b_WriteNew(const std::string &s_path, const std::string &s_text)
{
	const int n_fd =
	    open(s_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (n_fd < 0)
		return false;
	size_t n_done = 0;
	while (n_done < s_text.size())
	{
		const ssize_t n = write(n_fd, s_text.data() + n_done, s_text.size() - n_done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			break;
		n_done += size_t(n);
	}
	return close(n_fd) == 0 && n_done == s_text.size();
}

bool b_ReadAll(const std::string &s_path, std::string &r_s_text)
{
	const int n_fd = open(s_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (n_fd < 0)
		return false;
	char p_buffer[1 << 16];
	for (;;)
	{
		const ssize_t n = read(n_fd, p_buffer, sizeof(p_buffer));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
		{
			close(n_fd);
			return n == 0;
		}
		r_s_text.append(p_buffer, size_t(n));
	}
}

} // namespace

std::optional<std::string> t_RenderPlot(const std::string &s_script, const std::string &s_png)
{
	const CPlotFolder t_folder;
	if (!b_WriteNew(t_folder.s_Script(), s_script))
		throw std::runtime_error(t_folder.s_Script() + ": cannot write: " + std::strerror(errno));
	std::fflush(stdout);
	std::fflush(stderr);

	posix_spawn_file_actions_t t_actions;
	posix_spawn_file_actions_init(&t_actions);
	// gnuplot's own messages go to standard error, never among the table.
	posix_spawn_file_actions_adddup2(&t_actions, STDERR_FILENO, STDOUT_FILENO);
	posix_spawn_file_actions_addchdir_np(&t_actions, t_folder.s_Folder().c_str());
	const char *p_argument[] = {"gnuplot", "-e", "png = \"plot.png\"", "plot.gp", nullptr};
	// gnuplot starts with the signal mask of before, not the one held below.
	posix_spawnattr_t t_attributes;
	posix_spawnattr_init(&t_attributes);
	sigset_t t_mask;
	pthread_sigmask(SIG_BLOCK, nullptr, &t_mask);
	posix_spawnattr_setsigmask(&t_attributes, &t_mask);
	posix_spawnattr_setflags(&t_attributes, POSIX_SPAWN_SETSIGMASK);
	pid_t n_pid = 0;
	int n_error;
	{
		const CSignalsHeld t_held; // the child known to the handler from its first moment
		n_error = posix_spawnp(&n_pid, "gnuplot", &t_actions, &t_attributes,
		                       const_cast<char *const *>(p_argument), environ);
		if (n_error == 0)
			SetChildKilledOnSignal(n_pid);
	}
	posix_spawnattr_destroy(&t_attributes);
	posix_spawn_file_actions_destroy(&t_actions);
	if (n_error == ENOENT)
		return std::nullopt;
	if (n_error != 0)
		throw std::runtime_error(s_png + ": cannot start gnuplot: " + std::strerror(n_error));

	// Waited for but not reaped until the handler forgets it: a reaped pid could
	// be another process's by the time a signal came.
	siginfo_t t_info;
	while (waitid(P_PID, id_t(n_pid), &t_info, WEXITED | WNOWAIT) < 0 && errno == EINTR)
		;
	SetChildKilledOnSignal(0);
	int n_status = 0;
	while (waitpid(n_pid, &n_status, 0) < 0 && errno == EINTR)
		;
	std::string s_picture;
	if (!WIFEXITED(n_status) || WEXITSTATUS(n_status) != 0 ||
	    !b_ReadAll(t_folder.s_Png(), s_picture) || s_picture.empty())
		throw std::runtime_error(s_png + ": gnuplot did not draw the plot");
	return s_picture;
}
