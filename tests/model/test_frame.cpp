// The frame's arithmetic: the animation factor from the clock, the camera, the
// blend of an estimate from the identity, and the bake.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_names.h"

#include "model/frame.h"
#include "tarnwick/methods.h"

namespace
{

constexpr float f_pi = 3.14159265f;

void ExpectNearMatrix(const Matrix4f &r_t_actual, const Matrix4f &r_t_expected, float f_tolerance)
{
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			EXPECT_NEAR(r_t_actual[c][r], r_t_expected[c][r], f_tolerance)
			    << "row " << r << ", column " << c;
}

void ExpectNearPoint(const Vector3<float> &r_v_actual, const Vector3<float> &r_v_expected,
                     float f_tolerance)
{
	EXPECT_NEAR(r_v_actual.x, r_v_expected.x, f_tolerance);
	EXPECT_NEAR(r_v_actual.y, r_v_expected.y, f_tolerance);
	EXPECT_NEAR(r_v_actual.z, r_v_expected.z, f_tolerance);
}

// [f_scale * R(f_angle about v_axis), v_offset; 0, 0, 0, 1].
Matrix4f t_SimilarityMatrix(float f_scale, float f_angle, const Vector3<float> &v_axis,
                            const Vector3<float> &v_offset)
{
	Matrix4f t_rotation;
	t_rotation.Rotation(f_angle, v_axis.v_Normalized());
	Matrix4f t_result = t_rotation * f_scale;
	t_result[3][0] = v_offset.x;
	t_result[3][1] = v_offset.y;
	t_result[3][2] = v_offset.z;
	t_result[3][3] = 1;
	return t_result;
}

Matrix4f t_IdentityMatrix()
{
	Matrix4f t_identity;
	t_identity.Identity();
	return t_identity;
}

struct AlphaCase
{
	bool b_animate;
	int n_clock;
	int n_anim_start;
	float f_alpha;
};

TEST(AnimationFactor, WaitsRunsAndEndsWithTheClock)
{
	// clang-format off
	const AlphaCase p_case_list[] = {
		{false, 0, 1500, 1},         // animations off: the full estimate at once
		{false, 1500, 1500, 1},
		{true, 0, 1500, 0},          // clock before the start
		{true, 1497, 1500, 0},
		{true, 1500, 1500, 0},       // waiting includes the start itself
		{true, 1501, 1500, 0.001f},
		{true, 2000, 1500, 0.5f},
		{true, 2499, 1500, 0.999f},
		{true, 2500, 1500, 1},       // exactly 1000 ms
		{true, 900000, 1500, 1},
		{true, INT_MAX, INT_MIN, 1}, // far apart without overflow
		{true, INT_MIN, INT_MAX, 0},
	};
	// clang-format on
	for (const AlphaCase &r_case : p_case_list)
		EXPECT_FLOAT_EQ(f_AnimationFactor(r_case.b_animate, r_case.n_clock, r_case.n_anim_start),
		                r_case.f_alpha)
		    << "animate " << r_case.b_animate << ", clock " << r_case.n_clock << ", start "
		    << r_case.n_anim_start;
}

TEST(Camera, TurnsByYawThenPitchThenShifts)
{
	const Vector3<float> v_camera_pos(0.5f, -2, -7);
	const float f_pitch = 0.3f, f_yaw = 0.7f;
	const Matrix4f t_camera = t_CameraMatrix(v_camera_pos, f_pitch, f_yaw);
	Matrix4f t_pitch, t_yaw;
	t_pitch.RotationX(f_pitch);
	t_yaw.RotationY(f_yaw);
	const Vector3<float> v_point(1, 2, 3);
	ExpectNearPoint(t_camera.v_Transform_Pos(v_point),
	                t_pitch.v_Transform_Dir(t_yaw.v_Transform_Dir(v_point)) + v_camera_pos, 1e-5f);
}

TEST(Camera, StartViewLooksAtHeightTwoFromSevenUnits)
{
	const AppState t_state;
	const Vector4<float> v_clip = t_ModelViewProjection(t_state) * Vector4<float>(0, 2, 0, 1);
	EXPECT_NEAR(v_clip.x, 0, 1e-6f);
	EXPECT_NEAR(v_clip.y, 0, 1e-6f);
	EXPECT_NEAR(v_clip.w, 7, 1e-5f);
	// Point (1, 3, 0) lands where a 60 degree field of view and the 4:3 aspect put it.
	const Vector4<float> v_corner = t_ModelViewProjection(t_state) * Vector4<float>(1, 3, 0, 1);
	const float f_focal = 1 / std::tan(f_pi / 6);
	EXPECT_NEAR(v_corner.x / v_corner.w, f_focal / (4.0f / 3) / 7, 1e-5f);
	EXPECT_NEAR(v_corner.y / v_corner.w, f_focal / 7, 1e-5f);
}

TEST(Camera, AspectFollowsTheWindowSize)
{
	const Matrix4f t_wide = t_ProjectionMatrix(800, 400);
	EXPECT_FLOAT_EQ(t_wide[0][0] * 2, t_wide[1][1]);
	ExpectNearMatrix(t_ProjectionMatrix(400, 300), t_ProjectionMatrix(800, 600), 0);
}

struct EstimateCase
{
	float f_scale;
	float f_angle; // radians, below 120 degrees so that the quaternion has w > 0
	Vector3<float> v_axis;
	Vector3<float> v_offset;
};

class AnimatedTransform : public testing::TestWithParam<EstimateCase>
{
};

TEST_P(AnimatedTransform, GrowsFromTheIdentityToTheEstimate)
{
	const EstimateCase &r_case = GetParam();
	const Estimate t_estimate = {
	    t_SimilarityMatrix(r_case.f_scale, r_case.f_angle, r_case.v_axis, r_case.v_offset),
	    r_case.f_scale};

	ExpectNearMatrix(t_AnimatedTransform(t_estimate, 0), t_IdentityMatrix(), 1e-6f);
	ExpectNearMatrix(t_AnimatedTransform(t_estimate, 1), t_estimate.t_transform, 2e-5f);
	// Half way: half the angle, half the extra scale, half the translation.
	const Matrix4f t_half = t_SimilarityMatrix(1 + (r_case.f_scale - 1) / 2, r_case.f_angle / 2,
	                                           r_case.v_axis, r_case.v_offset * 0.5f);
	ExpectNearMatrix(t_AnimatedTransform(t_estimate, 0.5f), t_half, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Estimates, AnimatedTransform,
                         testing::Values(EstimateCase{1, 0.7f, {0, 1, 0}, {0.3f, -1, 2}},
                                         EstimateCase{1, 2.0f, {1, -2, 0.5f}, {-4, 0.25f, 1}},
                                         EstimateCase{1.7f, 1.1f, {0.2f, 0.3f, -1}, {1, 2, 3}},
                                         EstimateCase{0.4f, 0.05f, {1, 1, 1}, {0, 0, -0.5f}},
                                         EstimateCase{2.5f, 0, {0, 0, 1}, {0, 0, 0}}),
                         [](const testing::TestParamInfo<EstimateCase> &r_info)
                         {
	                         const EstimateCase &r = r_info.param;
	                         return "Scale" + s_NumberName(r.f_scale) + "Angle" +
	                                s_NumberName(r.f_angle) + "About" +
	                                s_NumbersName({r.v_axis.x, r.v_axis.y, r.v_axis.z});
                         });

TEST(AnimatedTransformArc, NegativeQuaternionTurnsTheLongWay)
{
	// 170 degrees about -x: the conversion returns w < 0, so the blend from the
	// identity runs through 95 degrees about +x half way.
	Estimate t_estimate;
	t_estimate.t_transform.RotationX(-170 * f_pi / 180);
	t_estimate.f_scale = 1;
	Matrix4f t_long_way;
	t_long_way.RotationX(95 * f_pi / 180);
	ExpectNearMatrix(t_AnimatedTransform(t_estimate, 0.5f), t_long_way, 1e-5f);
	ExpectNearMatrix(t_AnimatedTransform(t_estimate, 1), t_estimate.t_transform, 1e-5f);
}

// List A all on one point: Kabsch estimates the scale 0, which leaves no
// rotation to recover. The blend shrinks list B onto that point, finitely.
TEST(AnimatedTransformZeroScale, BlendsTheScaleAloneAndBakesFinitePoints)
{
	AppState t_state;
	t_state.t_scene.vertex_listA = {{1, 2, 3}, {1, 2, 3}};
	t_state.t_scene.vertex_listB = {{0, 0, 0}, {0, 0, 1}};
	const Estimate t_estimate =
	    t_Register(2, t_state.t_scene.vertex_listA, t_state.t_scene.vertex_listB, nullptr);
	ASSERT_EQ(t_estimate.f_scale, 0);
	for (float f_alpha : {0.0f, 0.3f, 1.0f})
	{
		const Matrix4f t_blend = t_AnimatedTransform(t_estimate, f_alpha);
		for (int c = 0; c < 4; ++c)
			for (int r = 0; r < 4; ++r)
				ASSERT_TRUE(std::isfinite(t_blend[c][r])) << "alpha " << f_alpha;
	}
	ExpectNearMatrix(t_AnimatedTransform(t_estimate, 0), t_IdentityMatrix(), 0);
	ExpectNearMatrix(t_AnimatedTransform(t_estimate, 1), t_estimate.t_transform, 1e-6f);

	t_state.b_bake = true;
	t_ComputeFrame(t_state, 5000, nullptr);
	for (const Vector3<float> &r_v_point : t_state.t_scene.vertex_listB)
		ExpectNearPoint(r_v_point, Vector3<float>(1, 2, 3), 1e-6f);
}

// A point whose image is not finite stays where it is; the others move.
TEST(Bake, NeverStoresANonFinitePoint)
{
	AppState t_state;
	t_state.t_scene.vertex_listB = {{1, 0, 0}, {3e38f, 0, 0}, {0, 1, 0}};
	Matrix4f t_transform = t_SimilarityMatrix(2, 0, {0, 0, 1}, {0, 0, 1});
	t_state.b_bake = true;
	EXPECT_TRUE(b_Bake(t_state, t_transform, 0));
	const PointList &r_list = t_state.t_scene.vertex_listB;
	ExpectNearPoint(r_list[0], Vector3<float>(2, 0, 1), 0);
	ExpectNearPoint(r_list[1], Vector3<float>(3e38f, 0, 0), 0); // 6e38 is beyond the float range
	ExpectNearPoint(r_list[2], Vector3<float>(0, 2, 1), 0);

	Matrix4f t_nan = t_IdentityMatrix();
	t_nan[3][0] = std::nanf("");
	t_state.b_bake = true;
	EXPECT_TRUE(b_Bake(t_state, t_nan, 0));
	ExpectNearPoint(r_list[0], Vector3<float>(2, 0, 1), 0);
}

// List A a small non-planar set; list B is A moved by a known similarity, so an
// exact estimate maps B back onto A.
class FrameTest : public testing::Test
{
protected:
	void SetUp() override
	{
		t_motion = t_SimilarityMatrix(1, 1.2f, {0.3f, 1, -0.4f}, {0.5f, -0.25f, 1.5f});
		t_state.t_scene.vertex_listA = {
		    {0, 2, 0}, {1, 2.5f, -0.5f}, {-1, 1, 0.5f}, {0.3f, 3, 1}, {-0.7f, 2.2f, -1.2f}};
		for (const Vector3<float> &r_v_point : t_state.t_scene.vertex_listA)
			t_state.t_scene.vertex_listB.push_back(t_motion.v_Transform_Pos(r_v_point));
	}

	AppState t_state;
	Matrix4f t_motion;
};

TEST_F(FrameTest, BakeMovesListBThroughTheGivenTransform)
{
	const PointList vertex_listB = t_state.t_scene.vertex_listB;
	Matrix4f t_transform = t_SimilarityMatrix(2, 0.5f, {0, 0, 1}, {1, 0, 0});
	const Matrix4f t_applied = t_transform;
	t_state.b_bake = true;

	EXPECT_TRUE(b_Bake(t_state, t_transform, 4321));
	EXPECT_FALSE(t_state.b_bake);
	EXPECT_EQ(t_state.n_anim_start, 4321);
	ExpectNearMatrix(t_transform, t_IdentityMatrix(), 0);
	for (size_t i = 0; i < vertex_listB.size(); ++i)
		ExpectNearPoint(t_state.t_scene.vertex_listB[i], t_applied.v_Transform_Pos(vertex_listB[i]),
		                0);

	// No request: nothing happens.
	const Matrix4f t_other = t_applied;
	t_transform = t_other;
	EXPECT_FALSE(b_Bake(t_state, t_transform, 9999));
	EXPECT_EQ(t_state.n_anim_start, 4321);
	ExpectNearMatrix(t_transform, t_other, 0);
}

TEST_F(FrameTest, FinishedAnimationShowsTheEstimateAndStopsRedrawing)
{
	const Frame t_frame = t_ComputeFrame(t_state, 2500, nullptr);
	EXPECT_EQ(t_frame.f_alpha, 1);
	EXPECT_FALSE(t_frame.b_redisplay);
	for (size_t i = 0; i < t_state.t_scene.vertex_listB.size(); ++i)
		ExpectNearPoint(t_frame.t_transform.v_Transform_Pos(t_state.t_scene.vertex_listB[i]),
		                t_state.t_scene.vertex_listA[i], 1e-4f);
	ExpectNearMatrix(t_frame.t_mvp, t_ModelViewProjection(t_state), 0);
}

TEST_F(FrameTest, RunningAnimationAsksForTheNextFrame)
{
	const Frame t_frame = t_ComputeFrame(t_state, 2000, nullptr);
	EXPECT_EQ(t_frame.f_alpha, 0.5f);
	EXPECT_TRUE(t_frame.b_redisplay);
}

TEST_F(FrameTest, BakeAtTheEndPutsListBOntoTheEstimatesImage)
{
	t_state.b_bake = true;
	const Frame t_frame = t_ComputeFrame(t_state, 3000, nullptr);
	EXPECT_FALSE(t_state.b_bake);
	EXPECT_EQ(t_state.n_anim_start, 3000); // a new animation starts at once ...
	EXPECT_TRUE(t_frame.b_redisplay);      // ... so the next frame is requested
	ExpectNearMatrix(t_frame.t_transform, t_IdentityMatrix(), 0);
	for (size_t i = 0; i < t_state.t_scene.vertex_listB.size(); ++i)
		ExpectNearPoint(t_state.t_scene.vertex_listB[i], t_state.t_scene.vertex_listA[i], 1e-4f);
}

TEST_F(FrameTest, BakeWhileWaitingMovesNothingButUsesTheRequest)
{
	const PointList vertex_listB = t_state.t_scene.vertex_listB;
	t_state.b_bake = true;
	const Frame t_frame = t_ComputeFrame(t_state, 1000, nullptr);
	EXPECT_EQ(t_frame.f_alpha, 0);
	EXPECT_FALSE(t_state.b_bake);
	EXPECT_EQ(t_state.n_anim_start, 1000);
	for (size_t i = 0; i < vertex_listB.size(); ++i)
		ExpectNearPoint(t_state.t_scene.vertex_listB[i], vertex_listB[i], 1e-6f);
}

TEST_F(FrameTest, UntransformedViewKeepsListBAndTheBakePending)
{
	const PointList vertex_listB = t_state.t_scene.vertex_listB;
	t_state.b_show_transformed = false;
	t_state.b_bake = true;
	const Frame t_frame = t_ComputeFrame(t_state, 5000, nullptr);
	ExpectNearMatrix(t_frame.t_transform, t_IdentityMatrix(), 0);
	EXPECT_TRUE(t_state.b_bake);
	EXPECT_EQ(t_state.n_anim_start, 1500);
	EXPECT_FALSE(t_frame.b_redisplay);
	for (size_t i = 0; i < vertex_listB.size(); ++i)
		ExpectNearPoint(t_state.t_scene.vertex_listB[i], vertex_listB[i], 0);
}

// One view of the current method draws exactly what the single view draws.
TEST_F(FrameTest, ViewOfTheCurrentMethodIsTheSingleViewsFrame)
{
	for (int n_clock : {1000, 2000, 3000})
	{
		AppState t_single = t_state, t_views = t_state;
		const Frame t_frame = t_ComputeFrame(t_single, n_clock, nullptr);
		const ViewsFrame t_views_frame = t_ComputeViews(t_views, {2}, n_clock, nullptr, true);
		ASSERT_EQ(t_views_frame.views.size(), 1u);
		EXPECT_EQ(t_views_frame.f_alpha, t_frame.f_alpha);
		EXPECT_EQ(t_views_frame.b_redisplay, t_frame.b_redisplay);
		ExpectNearMatrix(t_views_frame.views[0].t_transform, t_frame.t_transform, 0);
		EXPECT_TRUE(t_views_frame.views[0].t_figures.b_estimated);
		EXPECT_LT(t_views_frame.views[0].t_figures.f_max, 1e-5);
	}
}

// Each view animates its own method; a bake takes the current method's
// transformation, whichever view it is, and the frame then draws the baked list
// B unmoved everywhere. Only the current method's step writes the console report.
TEST_F(FrameTest, QuadViewsBakeTheCurrentMethod)
{
	const AppState t_start = t_state;
	for (int n_current = 0; n_current < 4; ++n_current)
	{
		t_state = t_start;
		t_state.n_method = n_current;
		std::FILE *p_report = std::tmpfile();
		const ViewsFrame t_running = t_ComputeViews(t_state, {0, 1, 2, 3}, 2000, p_report, false);
		EXPECT_EQ(std::ftell(p_report) > 0, n_current == 3) << "current method " << n_current;
		std::fclose(p_report);
		ASSERT_EQ(t_running.views.size(), 4u);
		for (int n_method = 0; n_method < 4; ++n_method)
		{
			EXPECT_EQ(t_running.views[n_method].n_method, n_method);
			const Estimate t_estimate = t_Register(n_method, t_state.t_scene.vertex_listA,
			                                       t_state.t_scene.vertex_listB, nullptr);
			ExpectNearMatrix(t_running.views[n_method].t_transform,
			                 t_AnimatedTransform(t_estimate, 0.5f), 0);
		}

		const PointList vertex_listB = t_state.t_scene.vertex_listB;
		const Matrix4f t_current = t_running.views[n_current].t_transform;
		t_state.b_bake = true;
		const ViewsFrame t_baked = t_ComputeViews(t_state, {0, 1, 2, 3}, 2000, nullptr, false);
		EXPECT_FALSE(t_state.b_bake);
		EXPECT_EQ(t_state.n_anim_start, 2000);
		EXPECT_TRUE(t_baked.b_redisplay);
		for (const MethodView &r_t_view : t_baked.views)
			ExpectNearMatrix(r_t_view.t_transform, t_IdentityMatrix(), 0);
		for (size_t i = 0; i < vertex_listB.size(); ++i)
			ExpectNearPoint(t_state.t_scene.vertex_listB[i],
			                t_current.v_Transform_Pos(vertex_listB[i]), 0);
	}
}

// A user's lists far from the origin in units of their own, B a known motion of
// A with noise on both: each view's block is its own method's (number, name,
// scale) and its residuals, measured here on the scene's points and scaled back,
// are in the user's units.
TEST(OverlayOfTheViews, EachBlockIsItsOwnMethodsInTheUsersUnits)
{
	std::mt19937 t_random(7);
	std::normal_distribution<double> t_gauss;
	const double f_noise = 0.05, f_angle = 0.9; // user units; radians about z
	std::vector<Vector3<double>> points_A, points_B;
	for (int i = 0; i < 40; ++i)
	{
		const Vector3<double> v_b(40 * t_gauss(t_random), 25 * t_gauss(t_random),
		                          10 * t_gauss(t_random));
		const Vector3<double> v_a(std::cos(f_angle) * v_b.x - std::sin(f_angle) * v_b.y + 1.2e4,
		                          std::sin(f_angle) * v_b.x + std::cos(f_angle) * v_b.y - 3e3,
		                          v_b.z + 750);
		points_A.push_back(
		    v_a +
		    Vector3<double>(t_gauss(t_random), t_gauss(t_random), t_gauss(t_random)) * f_noise);
		points_B.push_back(
		    v_b +
		    Vector3<double>(t_gauss(t_random), t_gauss(t_random), t_gauss(t_random)) * f_noise);
	}
	AppState t_state;
	t_state.t_display_frame = t_DisplayFrameOf(points_A);
	ASSERT_LT(t_state.t_display_frame.f_scale, 0.1); // far from the identity
	t_state.t_scene.vertex_listA = t_ToScene(t_state.t_display_frame, points_A);
	t_state.t_scene.vertex_listB = t_ToScene(t_state.t_display_frame, points_B);
	const ViewsFrame t_frame = t_ComputeViews(t_state, {0, 1, 2, 3}, 5000, nullptr, true);
	ASSERT_EQ(t_frame.views.size(), 4u);
	double p_rms[4];
	for (int n_method = 0; n_method < 4; ++n_method)
	{
		const OverlayFigures &r_t_figures = t_frame.views[n_method].t_figures;
		EXPECT_EQ(r_t_figures.n_method, n_method);
		EXPECT_EQ(t_OverlayLines(r_t_figures)[0],
		          std::to_string(n_method) + " " + p_s_MethodName(n_method));
		const Estimate t_estimate = t_Register(n_method, t_state.t_scene.vertex_listA,
		                                       t_state.t_scene.vertex_listB, nullptr);
		double f_sum2 = 0, f_max = 0;
		for (size_t i = 0; i < points_A.size(); ++i)
		{
			// The float matrix applied in double, column-major as stored.
			const Matrix4f &M = t_estimate.t_transform;
			const Vector3<float> &b = t_state.t_scene.vertex_listB[i];
			double f_distance2 = 0;
			for (int k = 0; k < 3; ++k)
			{
				const double f_moved = double(M[0][k]) * b.x + double(M[1][k]) * b.y +
				                       double(M[2][k]) * b.z + double(M[3][k]);
				const double f = double(t_state.t_scene.vertex_listA[i][k]) - f_moved;
				f_distance2 += f * f;
			}
			f_sum2 += f_distance2;
			f_max = std::max(f_max, std::sqrt(f_distance2));
		}
		const double f_to_user = 1 / t_state.t_display_frame.f_scale;
		p_rms[n_method] = std::sqrt(f_sum2 / double(points_A.size())) * f_to_user;
		EXPECT_NEAR(r_t_figures.f_rms, p_rms[n_method], 1e-4 * p_rms[n_method]) << n_method;
		EXPECT_NEAR(r_t_figures.f_max, f_max * f_to_user, 1e-4 * f_max * f_to_user) << n_method;
		EXPECT_EQ(r_t_figures.f_scale, double(t_estimate.f_scale)) << n_method;
	}
	// The noise of both lists, in the user's units: sqrt(2) sigma per coordinate.
	for (const int n_method : {2, 3})
		EXPECT_NEAR(p_rms[n_method], std::sqrt(6.0) * f_noise, 0.3 * f_noise) << n_method;
	EXPECT_GT(p_rms[1], 1.05 * p_rms[3]); // the approximate method fits worse
}

TEST_F(FrameTest, StoredViewsRunNoEstimateAndKeepTheBake)
{
	t_state.b_show_transformed = false;
	t_state.b_bake = true;
	const ViewsFrame t_frame = t_ComputeViews(t_state, {0, 1, 2, 3}, 5000, nullptr, true);
	EXPECT_TRUE(t_state.b_bake);
	EXPECT_FALSE(t_frame.b_redisplay);
	for (const MethodView &r_t_view : t_frame.views)
	{
		EXPECT_FALSE(r_t_view.t_figures.b_estimated);
		ExpectNearMatrix(r_t_view.t_transform, t_IdentityMatrix(), 0);
	}
}

} // namespace
