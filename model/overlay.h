// The figures the window writes over a method's picture and their text:
// which method, how well its estimate fits the pairs and what it cost. The
// pixels of the text are the shell's.
#pragma once

#include <string>
#include <vector>

#include "model/display_frame.h"
#include "model/library_names.h"
#include "tarnwick/registration.h"

// One estimate measured over the pairs, in the user's units.
struct OverlayFigures
{
	int n_method;
	bool b_estimated; // false in the stored view, where no estimate runs
	double f_rms;     // root mean square distance of moved B[i] from A[i]
	double f_max;     // the largest such distance
	double f_scale;   // the estimate's uniform scale (units cancel out)
	double f_seconds; // wall time of the registration step
};

// The residuals of the full estimate (not its animated part) of the scene's
// pairs, in double, taken back to the user's units; no pairs give zeros.
OverlayFigures t_OverlayFigures(int n_method, const Estimate &r_t_estimate,
                                const PointList &vertex_listA, const PointList &vertex_listB,
                                const DisplayFrame &r_t_display_frame, double f_seconds);

// The stored view's block: the method only.
OverlayFigures t_StoredViewFigures(int n_method);

// The block, one string a line, ASCII only (the bitmap fonts have no micro sign):
// "2 Kabsch's method", "rms 1.23e-07", "max 4.56e-07", "scale 1.000000", "time 1.2 us".
// In the stored view the lines after the first say that nothing is estimated.
std::vector<std::string> t_OverlayLines(const OverlayFigures &r_t_figures);
