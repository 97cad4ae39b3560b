// The layout of the quad view: four equal viewports, one per method, in
// OpenGL's window coordinates. The drawing in them is the shell's.
#pragma once

#include <array>

#include "feldspar/matrix.h"
#include "model/state.h"
#include "tarnwick/methods.h"
#include "model/library_names.h"

// A rectangle of pixels; (n_x, n_y) is its lower left corner, counted from the
// window's lower left as glViewport counts.
struct Viewport
{
	int n_x, n_y, n_width, n_height;
};

// Methods 0 and 1 in the upper row, 2 and 3 in the lower, each half the window
// rounded down: an odd size leaves the last column or the top row unused, and a
// window of one pixel gives four empty viewports (the frame is then not seen).
std::array<Viewport, n_window_method_num> t_QuadViewports(int n_width, int n_height);

// The camera of the state with the aspect ratio of the viewport: projection
// times camera, as t_ModelViewProjection does for the whole window.
Matrix4f t_ViewportModelViewProjection(const AppState &r_state, const Viewport &r_t_viewport);
