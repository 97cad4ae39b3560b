// The overlay's text for given figures, and the figures of an estimate in the
// user's units.
#include <cmath>

#include <gtest/gtest.h>

#include "model/overlay.h"
#include "tarnwick/methods.h"

namespace
{

using Lines = std::vector<std::string>;

// The expected texts fix the number formats. The rms and max lines carry at most three significant
// digits with trailing zeros dropped, the scale has six decimals, so 1.0000004 shows as 1.000000,
// and the time is in microseconds with one decimal.
TEST(OverlayText, OneBlockPerMethod)
{
	// The 1.25e-6 seconds lie halfway between the texts 1.2 and 1.3; the lower one is expected.
	EXPECT_EQ(t_OverlayLines(OverlayFigures{2, true, 1.23456e-7, 4.5e-7, 1.0000004, 1.25e-6}),
	          (Lines{"2 Kabsch's method", "rms 1.23e-07", "max 4.5e-07", "scale 1.000000",
	                 "time 1.2 us"}));
	// Larger figures keep their formats: 1234.5 goes to exponent form, and 0.0123 seconds stay in
	// microseconds as 12300.0.
	EXPECT_EQ(
	    t_OverlayLines(OverlayFigures{0, true, 0, 1234.5, 0.5, 0.0123}),
	    (Lines{"0 Tamsel's method", "rms 0", "max 1.23e+03", "scale 0.500000", "time 12300.0 us"}));
	EXPECT_EQ(t_OverlayLines(t_StoredViewFigures(3)),
	          (Lines{"3 Coutsias' method", "stored view, no estimate"}));
	EXPECT_EQ(t_OverlayLines(t_StoredViewFigures(1))[0], "1 Morvas' method");
}

TEST(OverlayText, MethodNamesFollowTheDispatch)
{
	EXPECT_STREQ(p_s_MethodName(0), "Tamsel's method");
	EXPECT_STREQ(p_s_MethodName(1), "Morvas' method");
	EXPECT_STREQ(p_s_MethodName(2), "Kabsch's method");
	EXPECT_STREQ(p_s_MethodName(3), "Coutsias' method");
	// An index past the four methods gets the name of method 1.
	EXPECT_STREQ(p_s_MethodName(7), "Morvas' method");
}

// The identity as the estimate: three pairs fit, the fourth is off by 0.5 scene
// units, which the display frame's scale 2 makes 0.25 of the user's.
TEST(OverlayFigures, ResidualsOfTheFullEstimateInUserUnits)
{
	const PointList vertex_listA = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	PointList vertex_listB = vertex_listA;
	// Only the fourth pair has a residual, so the maximum is 0.5 and the sum of squares 0.25.
	vertex_listB[3].z += 0.5f;
	Estimate t_estimate;
	t_estimate.t_transform.Identity();
	t_estimate.f_scale = 1;

	DisplayFrame t_scene_units;
	OverlayFigures t_figures =
	    t_OverlayFigures(1, t_estimate, vertex_listA, vertex_listB, t_scene_units, 2e-6);
	EXPECT_TRUE(t_figures.b_estimated);
	EXPECT_EQ(t_figures.n_method, 1);
	EXPECT_DOUBLE_EQ(t_figures.f_max, 0.5);
	EXPECT_DOUBLE_EQ(t_figures.f_rms, 0.25); // sqrt(0.25 / 4)
	EXPECT_EQ(t_figures.f_scale, 1);
	EXPECT_EQ(t_figures.f_seconds, 2e-6);

	DisplayFrame t_user_units;
	// A residual is a difference of two points, so even a centre this far out must not show in it;
	// only the scale 2 does, halving 0.5 to 0.25 and 0.25 to 0.125. The tolerance leaves room for
	// rounding.
	t_user_units.v_centre = Vector3<double>(1e5, -2e5, 3e5);
	t_user_units.f_scale = 2;
	t_figures = t_OverlayFigures(1, t_estimate, vertex_listA, vertex_listB, t_user_units, 0);
	EXPECT_NEAR(t_figures.f_max, 0.25, 1e-9);
	EXPECT_NEAR(t_figures.f_rms, 0.125, 1e-9);
}

TEST(OverlayFigures, ScaleIsTheEstimatesAndNoPairsGiveZeros)
{
	Estimate t_estimate;
	t_estimate.t_transform.Identity();
	t_estimate.t_transform = t_estimate.t_transform * 3.0f;
	// The product with 3 reaches the bottom corner too. Set back to 1, it keeps the matrix affine;
	// left at 3, it would cancel the scale in the homogeneous division.
	t_estimate.t_transform[3][3] = 1;
	t_estimate.f_scale = 3;
	// With no pairs a mean would be 0 / 0, so zeros are expected rather than NaN, while the scale
	// still comes from the estimate.
	const OverlayFigures t_figures = t_OverlayFigures(2, t_estimate, {}, {}, DisplayFrame(), 0);
	EXPECT_EQ(t_figures.f_scale, 3);
	EXPECT_EQ(t_figures.f_rms, 0);
	EXPECT_EQ(t_figures.f_max, 0);
}

} // namespace
