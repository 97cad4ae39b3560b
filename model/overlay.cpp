// The overlay's figures and text; a few hundred bytes of strings a frame.
#include "model/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tarnwick/methods.h"

namespace
{

// Formats one number through a 64 byte buffer. snprintf cuts a longer text to 63 characters plus
// the terminator, so a huge scale under %f is shortened, not written past the end. The format must
// hold exactly one conversion, for a double.
std::string s_Format(const char *p_s_format, double f_value)
{
	char p_s_text[64];
	std::snprintf(p_s_text, sizeof(p_s_text), p_s_format, f_value);
	return p_s_text;
}

} // namespace

OverlayFigures t_OverlayFigures(int n_method, const Estimate &r_t_estimate,
                                const PointList &vertex_listA, const PointList &vertex_listB,
                                const DisplayFrame &r_t_display_frame, double f_seconds)
{
	// The pairs and the estimate taken back to the user's units, there measured in double.
	const Motion t_motion = t_MotionToUser(r_t_display_frame, t_MotionOf(r_t_estimate));
	ResidualStats t_residuals;
	// Lists of unequal length are measured over the shorter one: 100 points against 98 give 98
	// residuals.
	for (size_t i = 0, n = std::min(vertex_listA.size(), vertex_listB.size()); i < n; ++i)
		t_residuals.Add(v_ToEigen(v_ToUser(r_t_display_frame, vertex_listA[i])),
		                t_motion.v_Apply(v_ToEigen(v_ToUser(r_t_display_frame, vertex_listB[i]))));
	OverlayFigures t_figures;
	t_figures.n_method = n_method;
	t_figures.b_estimated = true;
	t_figures.f_rms = t_residuals.f_RMS();
	t_figures.f_max = t_residuals.f_max;
	t_figures.f_scale = double(r_t_estimate.f_scale);
	t_figures.f_seconds = f_seconds;
	return t_figures;
}

OverlayFigures t_StoredViewFigures(int n_method)
{
	// The unit scale and the zeros are placeholders; b_estimated is false, so t_OverlayLines
	// returns before it would print them.
	return OverlayFigures{n_method, false, 0, 0, 1, 0};
}

std::vector<std::string> t_OverlayLines(const OverlayFigures &r_t_figures)
{
	std::vector<std::string> lines;
	lines.push_back(std::to_string(r_t_figures.n_method) + ' ' +
	                p_s_MethodName(r_t_figures.n_method));
	if (!r_t_figures.b_estimated)
	{
		lines.push_back("stored view, no estimate");
		return lines;
	}
	lines.push_back(s_Format("rms %.3g", r_t_figures.f_rms));
	lines.push_back(s_Format("max %.3g", r_t_figures.f_max));
	lines.push_back(s_Format("scale %f", r_t_figures.f_scale));
	// Seconds become microseconds: 0.0000012 prints as "time 1.2 us".
	lines.push_back(s_Format("time %.1f us", r_t_figures.f_seconds * 1e6));
	return lines;
}
