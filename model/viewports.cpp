// The quad layout and the camera of one viewport.
#include "model/viewports.h"

#include "model/frame.h"

std::array<Viewport, n_window_method_num> t_QuadViewports(int n_width, int n_height)
{
	// A negative size is no window; treated as an empty one.
	const int n_half_width = (n_width > 0) ? n_width / 2 : 0;
	const int n_half_height = (n_height > 0) ? n_height / 2 : 0;
	std::array<Viewport, n_window_method_num> t_layout;
	for (int n_method = 0; n_method < n_window_method_num; ++n_method)
	{
		const int n_column = n_method % 2, n_row_from_top = n_method / 2;
		t_layout[n_method] = Viewport{n_column * n_half_width, (1 - n_row_from_top) * n_half_height,
		                              n_half_width, n_half_height};
	}
	return t_layout;
}

Matrix4f t_ViewportModelViewProjection(const AppState &r_state, const Viewport &r_t_viewport)
{
	return t_ProjectionMatrix(r_t_viewport.n_width, r_t_viewport.n_height) *
	       t_CameraMatrix(r_state.v_camera_pos, r_state.f_pitch, r_state.f_yaw);
}
