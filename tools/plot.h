// Plots as gnuplot draws them: a figure of panels on logarithmic axes, written
// as one script that holds its data, so that a user can restyle it and render
// it again, and rendered to PNG by running gnuplot on that script.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

// One line of a panel: y over the panel's x; NaN where nothing is drawn.
struct PlotCurve
{
	std::string s_title; // the name of its column in the data
	int n_style;         // index into PlotFigure::styles
	bool b_points;       // a line through points, or a line alone
	std::vector<double> y;
};

struct PlotPanel
{
	std::string s_title, s_y_label;
	double f_y_floor = NAN; // the bottom of the y axis; NaN: as gnuplot chooses
	std::vector<double> x;  // positive: the axes are logarithmic
	std::vector<PlotCurve> curves;
};

// One entry of the figure's key: the look of a style and what it stands for.
struct PlotKeyEntry
{
	std::string s_title;
	int n_style;
	bool b_points;
};

struct PlotFigure
{
	std::string s_name;                // the script is <name>.gp, the picture <name>.png
	std::string s_title;               // above all panels
	std::vector<std::string> comments; // the script's first lines, each after "# "
	std::string s_x_column, s_x_label; // the data blocks' first column, the x axis
	std::vector<std::string> styles;   // gnuplot line styles, e.g. "lc rgb \"#0072b2\" pt 6"
	std::vector<PlotPanel> panels;     // at least one, laid out three to a row
	std::vector<PlotKeyEntry> key;     // one key for all panels, in a strip below them
	std::string s_key_note;            // a line under the key; empty for none
};

// The whole script. It draws into the file named by the gnuplot variable png,
// <name>.png unless it is defined before the script runs.
std::string s_GnuplotScript(const PlotFigure &r_t_figure);

// Runs gnuplot (found on PATH) on the script in a private folder of its own
// (mkdtemp, mode 0700, removed afterwards and on a signal), so that nothing
// it opens can be planted by others, and returns the PNG it drew. No value
// when there is no gnuplot to run; throws std::runtime_error naming s_png
// (the picture's name for messages) when gnuplot fails.
std::optional<std::string> t_RenderPlot(const std::string &s_script, const std::string &s_png);
