// Tables, CSV records and plot panels from the quantiles of each setting.
#include "tools/comparison_report.h"

#include <algorithm>
#include <cmath>

#include "tools/csv.h"
#include "tools/number_text.h"
#include "tools/text_table.h"

using namespace tarnwick;

namespace
{

constexpr size_t n_cell_width = 19; // the longest method name

// A number as the CSV holds it: nine significant digits, more than any measure here is
// good for; "nan" when undefined.
std::string s_CSVNumber(double f)
{
	// The test rejects infinities as well as NaN, so an infinite value is also written as "nan".
	return std::isfinite(f) ? s_Formatted("%.9g", f) : "nan";
}

// A sub-table: the settings' labels, then one column per method.
std::string s_SubTable(const Experiment &r_t_experiment, const std::string &s_title,
                       const std::vector<TableRow> &r_cells)
{
	// Columns and header both start with the label column and gain one entry per method in the
	// loop, so they stay the same length. Each row of r_cells has to bring n_row_num cells to
	// match them.
	std::vector<TableColumn> columns = {{true, 0}};
	TableRow t_header = {r_t_experiment.s_x_column};
	for (int n_method = 0; n_method < n_row_num; ++n_method)
	{
		columns.push_back({false, n_cell_width});
		t_header.push_back(s_ColumnName(t_RowMethod(n_method)));
	}
	std::vector<TableRow> rows = {t_header};
	for (size_t n_setting = 0; n_setting < r_cells.size(); ++n_setting)
	{
		// Rows are paired with settings by position: r_cells must follow the order of the
		// experiment's settings and must not be longer, as the index is not checked.
		TableRow t_row = {r_t_experiment.settings[n_setting].s_label};
		t_row.insert(t_row.end(), r_cells[n_setting].begin(), r_cells[n_setting].end());
		rows.push_back(t_row);
	}
	return "\n" + s_title + "\n" + s_AlignedTable(columns, rows);
}

} // namespace

// The metrics come in enumeration order, and the tables and the CSV both take their order from
// here.
std::vector<Metric> ReportedMetrics(bool b_with_time)
{
	std::vector<Metric> metrics;
	for (int n_metric = 0; n_metric < n_metric_num; ++n_metric)
		if (b_with_time || n_metric != TimePerCall)
			metrics.push_back(Metric(n_metric));
	return metrics;
}

// Builds the text in one pass: the title, the line on trials, a sub-table for each reported metric
// and last the non-finite counts. Both kinds of sub-table go through s_SubTable, which adds the
// setting labels and the method names to the bare cells collected here.
std::string s_ComparisonTable(const ExperimentResult &r_t_result, bool b_with_time)
{
	const Experiment &r_t_experiment = r_t_result.t_experiment;
	std::string s = "== " + r_t_experiment.s_name + ": " + r_t_experiment.s_description + "\n";
	// Both bounds start from the first setting's count, or from 0 when there are no settings, so
	// that the empty list is never indexed.
	int n_min_trials = r_t_experiment.settings.empty() ? 0 : r_t_experiment.settings[0].n_trial_num,
	    n_max_trials = n_min_trials;
	for (const Setting &r_t_setting : r_t_experiment.settings)
	{
		n_min_trials = std::min(n_min_trials, r_t_setting.n_trial_num);
		n_max_trials = std::max(n_max_trials, r_t_setting.n_trial_num);
	}
	// Settings can differ in trials because n_TrialsWithin cuts them for large sets: with 1000
	// trials asked for and sizes up to 1e6 pairs, the line reads "10 to 1000 trials a setting".
	s += (n_min_trials == n_max_trials)
	         ? std::to_string(n_min_trials)
	         : std::to_string(n_min_trials) + " to " + std::to_string(n_max_trials);
	s += " trials a setting; each cell: median (95th percentile)\n";

	for (const Metric n_metric : ReportedMetrics(b_with_time))
	{
		const MetricInfo &r_t_info = r_t_MetricInfo(n_metric);
		std::vector<TableRow> cells;
		for (const SettingResult &r_t_setting : r_t_result.results)
		{
			TableRow t_row;
			for (const MethodResult &r_t_method : r_t_setting.p_method)
			{
				const Quantiles &r_t_q = r_t_method.p_metric[n_metric];
				// Two significant digits are enough to compare methods by eye: a median of
				// 0.001234 with a 95th percentile of 0.0056 reads "0.0012 (0.0056)". The CSV holds
				// the finer values.
				t_row.push_back(s_Formatted("%.2g", r_t_q.f_median) + " (" +
				                s_Formatted("%.2g", r_t_q.f_p95) + ")");
			}
			cells.push_back(t_row);
		}
		s += s_SubTable(r_t_experiment, std::string(r_t_info.p_s_title) + ", " + r_t_info.p_s_unit,
		                cells);
	}
	// The counts of every setting are gathered before anything is written, so the report shows
	// either the full sub-table, its zeros included, or the single line saying there were none.
	bool b_any_nonfinite = false;
	std::vector<TableRow> nonfinite_cells;
	for (const SettingResult &r_t_setting : r_t_result.results)
	{
		TableRow t_row;
		for (const MethodResult &r_t_method : r_t_setting.p_method)
		{
			b_any_nonfinite = b_any_nonfinite || r_t_method.n_nonfinite_num > 0;
			t_row.push_back(std::to_string(r_t_method.n_nonfinite_num));
		}
		nonfinite_cells.push_back(t_row);
	}
	if (b_any_nonfinite)
		s += s_SubTable(r_t_experiment, "non-finite results, trials", nonfinite_cells);
	else
		s += "\nno non-finite results\n";
	return s + "\n";
}

// Writes the header and then the records from the same metrics list, so the measure columns line
// up whether or not the times are included.
std::string s_ComparisonCSV(const ExperimentResult &r_t_result, bool b_with_time)
{
	const Experiment &r_t_experiment = r_t_result.t_experiment;
	const std::vector<Metric> metrics = ReportedMetrics(b_with_time);
	// These fifteen names must stay in the order of the fifteen values that open each record
	// below; a column added to one list has to be added to the other at the same place. The fourth
	// name changes with the experiment, for example "sigma" or "offset".
	std::vector<std::string> header = {
	    "experiment", "series",     "setting",   r_t_experiment.s_x_column,
	    "pairs",      "shape",      "thickness", "noise",
	    "offset",     "true_scale", "angle_deg", "feed",
	    "method",     "trials",     "nonfinite"};
	for (const Metric n_metric : metrics)
	{
		// Each metric takes two columns, the median and then the 95th percentile, which is the
		// order in which the records push their values.
		const std::string s_column = r_t_MetricInfo(n_metric).p_s_column;
		header.push_back(s_column + "_median");
		header.push_back(s_column + "_p95");
	}
	std::string s = s_CSVLine(header);
	for (size_t n_setting = 0; n_setting < r_t_experiment.settings.size(); ++n_setting)
	{
		const Setting &r_t_setting = r_t_experiment.settings[n_setting];
		for (int n_method = 0; n_method < n_row_num; ++n_method)
		{
			// results is indexed by the setting's position, so it needs an entry for every
			// setting, in the same order.
			const MethodResult &r_t_method = r_t_result.results[n_setting].p_method[n_method];
			std::vector<std::string> fields = {r_t_experiment.s_name,
			                                   r_t_setting.s_series,
			                                   r_t_setting.s_label,
			                                   s_CSVNumber(r_t_setting.f_x),
			                                   std::to_string(r_t_setting.n_pair_num),
			                                   p_s_ShapeName(r_t_setting.t_shape),
			                                   s_CSVNumber(r_t_setting.f_thickness),
			                                   s_CSVNumber(r_t_setting.f_noise),
			                                   s_CSVNumber(r_t_setting.f_offset),
			                                   s_CSVNumber(r_t_setting.f_scale),
			                                   r_t_setting.f_angle_deg < 0
			                                       ? std::string() // a uniform rotation
			                                       : s_CSVNumber(r_t_setting.f_angle_deg),
			                                   p_s_FeedName(r_t_setting.t_feed),
			                                   s_ColumnName(t_RowMethod(n_method)),
			                                   std::to_string(r_t_setting.n_trial_num),
			                                   std::to_string(r_t_method.n_nonfinite_num)};
			for (const Metric n_metric : metrics)
			{
				fields.push_back(s_CSVNumber(r_t_method.p_metric[n_metric].f_median));
				fields.push_back(s_CSVNumber(r_t_method.p_metric[n_metric].f_p95));
			}
			s += s_CSVLine(fields);
		}
	}
	return s;
}

namespace
{

// The bottom of a panel's y axis: a decade below its least positive value, so that
// the values at or below it (0 among them: the reference against itself) sit visibly
// on the bottom edge rather than off the logarithmic axis. NaN when nothing is positive.
double f_PanelFloor(const PlotPanel &r_t_panel)
{
	// Infinity doubles as the mark for "nothing positive found": it survives the loops only then,
	// and the last line turns it into NaN.
	double f_least = INFINITY;
	for (const PlotCurve &r_t_curve : r_t_panel.curves)
		for (const double f : r_t_curve.y)
			if (std::isfinite(f) && f > 0)
				f_least = std::min(f_least, f);
	// Rounds down to a power of ten and goes one decade further. For a least value of 0.02 the
	// logarithm is about -1.7, its floor -2, and the result 10^-3.
	return std::isfinite(f_least) ? std::pow(10.0, std::floor(std::log10(f_least)) - 1) : NAN;
}

} // namespace

// Fills the styles first, then makes a panel for each series and plotted metric, and last the key,
// which depends on the curves that were really drawn. Panels with no setting to place or no
// positive value are passed over.
PlotFigure t_ComparisonFigure(const ExperimentResult &r_t_result, bool b_with_time,
                              const std::string &s_program)
{
	const Experiment &r_t_experiment = r_t_result.t_experiment;
	PlotFigure t_figure;
	t_figure.s_name = r_t_experiment.s_name;
	t_figure.s_title = r_t_experiment.s_name + ": " + r_t_experiment.s_description;
	t_figure.comments = {
	    t_figure.s_title + ".",
	    "Written by " + s_program + "; render again with: gnuplot " + t_figure.s_name + ".gp",
	    "Medians (lines through points) and 95th percentiles (dotted) over the trials; a value",
	    "at or below a panel's floor, 0 among them, sits on its bottom edge; undefined ones are",
	    "not drawn."};
	t_figure.s_x_column = r_t_experiment.s_x_column;
	t_figure.s_x_label = r_t_experiment.s_x_label;
	t_figure.s_key_note = "dotted: 95th percentile; on a panel's bottom edge: that value or less";
	// One colour per row in every panel, the median through points and the 95th
	// percentile dotted beside it; the reference dashed, so that the methods it covers
	// show through.
	for (int n_row = 0; n_row < n_row_num; ++n_row)
	{
		const MethodFacts &r_t_facts = r_t_MethodFacts(t_RowMethod(n_row));
		t_figure.styles.push_back(std::string("lc rgb \"") + r_t_facts.p_s_plot_colour + "\" " +
		                          r_t_facts.p_s_plot_points);
	}
	// The second half of the styles, one dotted style per row in the same colour. A row's 95th
	// percentile therefore has the index of its median plus n_row_num, as n_P95Style computes.
	for (int n_row = 0; n_row < n_row_num; ++n_row)
		t_figure.styles.push_back(std::string("lc rgb \"") +
		                          r_t_MethodFacts(t_RowMethod(n_row)).p_s_plot_colour + "\" dt 3");
	auto n_P95Style = [](int n_row) { return n_row_num + n_row; };

	// The distinct series in order of first appearance, which becomes the order of the panels.
	std::vector<std::string> series;
	for (const Setting &r_t_setting : r_t_experiment.settings)
		if (std::find(series.begin(), series.end(), r_t_setting.s_series) == series.end())
			series.push_back(r_t_setting.s_series);
	// Set for a row once its median is in a panel that is kept, so that the key does not list
	// methods the figure never shows.
	bool p_b_drawn[n_row_num] = {};
	for (const std::string &s_series : series)
	{
		for (const Metric n_metric : r_t_experiment.plot_metrics)
		{
			if (!b_with_time && n_metric == TimePerCall)
				continue;
			const MetricInfo &r_t_info = r_t_MetricInfo(n_metric);
			PlotPanel t_panel;
			t_panel.s_title =
			    s_series.empty() ? r_t_info.p_s_title : s_series + ": " + r_t_info.p_s_title;
			t_panel.s_y_label = r_t_info.p_s_unit;
			// Position i in the panel's x belongs to setting kept_settings[i], and the curves are
			// read through the same list. Settings with x at 0 are left out because a logarithmic
			// axis has no place for them: the noise-free setting of "noise", the planar slab, the
			// exact half-turn.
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
			if (kept_settings.empty())
				continue;
			for (int n_method = 0; n_method < n_row_num; ++n_method)
			{
				// A rigid row's scale is 1 by construction: only the estimators of a scale.
				const Setting &r_t_first = r_t_experiment.settings[kept_settings[0]];
				// The first kept setting can answer for the whole panel: within an experiment
				// b_FitsScale depends only on the feed and the row, and settings of one series
				// share their feed.
				if (n_metric == ScaleError &&
				    !b_FitsScale(r_t_experiment, r_t_first, t_RowMethod(n_method)))
					continue;
				// The median's style index is the row itself, and the flag set here is what later
				// tells it from the percentile curve.
				PlotCurve t_median = {s_ColumnName(t_RowMethod(n_method)), n_method, true, {}};
				PlotCurve t_p95 = {
				    s_ColumnName(t_RowMethod(n_method)) + " p95", n_P95Style(n_method), false, {}};
				bool b_any = false;
				for (const size_t n_setting : kept_settings)
				{
					const Quantiles &r_t_q =
					    r_t_result.results[n_setting].p_method[n_method].p_metric[n_metric];
					t_median.y.push_back(r_t_q.f_median);
					t_p95.y.push_back(r_t_q.f_p95);
					// A row without a single finite median is dropped together with its percentile
					// curve, so it neither appears in the panel nor marks the key.
					b_any = b_any || std::isfinite(r_t_q.f_median);
				}
				if (!b_any)
					continue;
				t_panel.curves.push_back(t_median);
				t_panel.curves.push_back(t_p95);
			}
			// The floor is taken after all curves are in and before any value is raised to it, so
			// that it rests on the measured values of medians and percentiles alike.
			t_panel.f_y_floor = f_PanelFloor(t_panel);
			if (!std::isfinite(t_panel.f_y_floor))
				continue; // nothing positive: no logarithmic axis to draw it on
			for (PlotCurve &r_t_curve : t_panel.curves)
			{
				// Only medians may index p_b_drawn: a percentile's style starts at n_row_num,
				// beyond the end of the array.
				if (r_t_curve.b_points)
					p_b_drawn[r_t_curve.n_style] = true;
				// Zeros and negative values, which the excess residual can take through rounding,
				// are lifted to the floor. NaN is left as it is, so an undefined value does not
				// pass for a very small one.
				for (double &f : r_t_curve.y)
					if (!std::isnan(f))
						f = std::max(f, t_panel.f_y_floor);
			}
			t_figure.panels.push_back(t_panel);
		}
	}
	for (int n_method = 0; n_method < n_row_num; ++n_method)
		if (p_b_drawn[n_method])
			t_figure.key.push_back({s_ColumnName(t_RowMethod(n_method)), n_method, true});
	return t_figure;
}
