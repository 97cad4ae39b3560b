// What tarnwick-compare shows of an experiment's results: the table people
// read, the CSV file, the figure gnuplot draws. Knows nothing of files.
#pragma once

#include <string>
#include <vector>

#include "tools/experiments.h"
#include "tools/plot.h"

struct ExperimentResult
{
	Experiment t_experiment;
	std::vector<SettingResult> results; // by setting
};

// Every metric, or all but the times, so that two runs compare byte for byte.
std::vector<Metric> ReportedMetrics(bool b_with_time);

// One block: a title, then one sub-table per metric with the settings as rows
// and the methods as columns, each cell the median and the 95th percentile.
std::string s_ComparisonTable(const ExperimentResult &r_t_result, bool b_with_time);

// A header, then one record per setting and method.
std::string s_ComparisonCSV(const ExperimentResult &r_t_result, bool b_with_time);

// One panel per series and plotted metric, the medians over the settings;
// no panels when nothing is positive and finite, as the axes are logarithmic.
PlotFigure t_ComparisonFigure(const ExperimentResult &r_t_result, bool b_with_time,
                              const std::string &s_program);
