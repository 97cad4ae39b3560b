// The quad layout over window sizes that take each path: even, odd, one pixel.
#include <string>

#include <gtest/gtest.h>

#include "test_names.h"

#include "model/frame.h"
#include "model/viewports.h"

namespace
{

// A window size with the viewport size expected from it, written out instead of computed: each
// half is rounded down, so 801 by 599 gives 400 by 299.
struct SizeCase
{
	int n_width, n_height;
	int n_half_width, n_half_height; // of each viewport
};

class QuadLayout : public testing::TestWithParam<SizeCase>
{
};

// Four equal, disjoint viewports inside the window, methods 0 and 1 above 2 and
// 3, 0 and 2 on the left; what an odd size leaves over is one column and one row.
TEST_P(QuadLayout, FourEqualViewportsInReadingOrder)
{
	const SizeCase &r_t_case = GetParam();
	const std::array<Viewport, n_window_method_num> t_layout =
	    t_QuadViewports(r_t_case.n_width, r_t_case.n_height);
	const int n_w = r_t_case.n_half_width, n_h = r_t_case.n_half_height;
	// Lower left corners by method, with y growing upwards, so the upper row starts at n_h. For
	// 801 by 599 they are (0, 299), (400, 299), (0, 0) and (400, 0).
	const int p_expected[n_window_method_num][2] = {{0, n_h}, {n_w, n_h}, {0, 0}, {n_w, 0}};
	for (int n_method = 0; n_method < n_window_method_num; ++n_method)
	{
		SCOPED_TRACE(n_method);
		const Viewport &r_t_viewport = t_layout[n_method];
		EXPECT_EQ(r_t_viewport.n_width, n_w);
		EXPECT_EQ(r_t_viewport.n_height, n_h);
		EXPECT_EQ(r_t_viewport.n_x, p_expected[n_method][0]);
		EXPECT_EQ(r_t_viewport.n_y, p_expected[n_method][1]);
		EXPECT_LE(r_t_viewport.n_x + r_t_viewport.n_width, r_t_case.n_width);
		EXPECT_LE(r_t_viewport.n_y + r_t_viewport.n_height, r_t_case.n_height);
	}
	// The checks above keep the viewports from passing the window's edge; these two keep the
	// unused strip to one pixel, as in 801 - 2 * 400 = 1.
	EXPECT_LE(r_t_case.n_width - 2 * n_w, 1);
	EXPECT_LE(r_t_case.n_height - 2 * n_h, 1);
}

// A window of one pixel halves to viewports of size zero, as does an empty window; both must still
// give a layout.
INSTANTIATE_TEST_SUITE_P(Sizes, QuadLayout,
                         testing::Values(SizeCase{800, 600, 400, 300}, SizeCase{801, 599, 400, 299},
                                         SizeCase{3, 2, 1, 1}, SizeCase{2, 3, 1, 1},
                                         SizeCase{1, 1, 0, 0}, SizeCase{0, 0, 0, 0}),
                         [](const testing::TestParamInfo<SizeCase> &r_info)
                         {
	                         return std::to_string(r_info.param.n_width) + "x" +
	                                std::to_string(r_info.param.n_height);
                         });

// A plain test may share the fixture's name, since the parameterised suite is registered as
// Sizes/QuadLayout.
TEST(QuadLayout, ViewportCameraIsTheWindowsWithTheViewportsAspect)
{
	AppState t_state;
	t_state.f_pitch = 0.3f;
	t_state.f_yaw = -1.1f;
	t_state.n_width = 400;
	t_state.n_height = 300;
	const Matrix4f t_expected = t_ModelViewProjection(t_state);
	// The viewport is as large as the state's window, so both calls have the aspect 4:3, and its x
	// of 400 must leave the matrix unchanged.
	const Matrix4f t_actual = t_ViewportModelViewProjection(t_state, Viewport{400, 0, 400, 300});
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			EXPECT_FLOAT_EQ(t_actual[c][r], t_expected[c][r]) << r << ", " << c;
}

} // namespace
