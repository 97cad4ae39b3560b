// Keys and mouse on the state record: every command of the key table, the
// camera steps, the drag rules and the pointer normalisation.
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "model/input.h"

namespace
{

// Every field but the point lists, which the scene tests own.
void ExpectSameView(const AppState &r_actual, const AppState &r_expected)
{
	EXPECT_EQ(r_actual.n_width, r_expected.n_width);
	EXPECT_EQ(r_actual.n_height, r_expected.n_height);
	EXPECT_EQ(r_actual.b_show_transformed, r_expected.b_show_transformed);
	EXPECT_EQ(r_actual.b_animate, r_expected.b_animate);
	EXPECT_EQ(r_actual.n_anim_start, r_expected.n_anim_start);
	EXPECT_EQ(r_actual.n_method, r_expected.n_method);
	EXPECT_EQ(r_actual.b_bake, r_expected.b_bake);
	EXPECT_EQ(r_actual.n_mouse_button, r_expected.n_mouse_button);
	EXPECT_FLOAT_EQ(r_actual.v_mouse_pos.x, r_expected.v_mouse_pos.x);
	EXPECT_FLOAT_EQ(r_actual.v_mouse_pos.y, r_expected.v_mouse_pos.y);
	EXPECT_FLOAT_EQ(r_actual.f_pitch, r_expected.f_pitch);
	EXPECT_FLOAT_EQ(r_actual.f_yaw, r_expected.f_yaw);
	// The camera gets an absolute tolerance because a step is added to it in float. Floats between
	// 4 and 8 lie 2^-21, about 4.8e-7, apart, so 1e-6 allows two such steps at z = -7.
	EXPECT_NEAR(r_actual.v_camera_pos.x, r_expected.v_camera_pos.x, 1e-6f);
	EXPECT_NEAR(r_actual.v_camera_pos.y, r_expected.v_camera_pos.y, 1e-6f);
	EXPECT_NEAR(r_actual.v_camera_pos.z, r_expected.v_camera_pos.z, 1e-6f);
}

// Compares exactly, with no tolerance, so a key that nudges a point by one rounding step fails.
void ExpectSameLists(const AppState &r_actual, const AppState &r_expected)
{
	const PointList *p_list_pair[2][2] = {
	    {&r_actual.t_scene.vertex_listA, &r_expected.t_scene.vertex_listA},
	    {&r_actual.t_scene.vertex_listB, &r_expected.t_scene.vertex_listB}};
	for (const auto &r_pair : p_list_pair)
	{
		// ASSERT leaves only this helper, before the loop can index past the shorter list; the
		// calling test runs on.
		ASSERT_EQ(r_pair[0]->size(), r_pair[1]->size());
		for (size_t i = 0; i < r_pair[0]->size(); ++i)
		{
			EXPECT_EQ((*r_pair[0])[i].x, (*r_pair[1])[i].x);
			EXPECT_EQ((*r_pair[0])[i].y, (*r_pair[1])[i].y);
			EXPECT_EQ((*r_pair[0])[i].z, (*r_pair[1])[i].z);
		}
	}
}

// Differs from the default animation start of 1500, so a start that was never written cannot pass
// for one taken from the clock.
constexpr int n_clock_now = 7000;
// Neither angle is zero and the yaw is negative, so a swapped sine and cosine or a lost sign in a
// step shows up.
constexpr float f_start_pitch = 0.4f, f_start_yaw = -1.1f;

// A state away from the defaults in every field a key may touch.
AppState t_StartState()
{
	// Fields not set here keep their defaults, and the key table relies on some of them: method 2
	// selected, list B shown transformed, animation on.
	AppState t_state;
	t_state.f_pitch = f_start_pitch;
	t_state.f_yaw = f_start_yaw;
	t_state.v_camera_pos = Vector3<float>(0.25f, -2, -7);
	t_state.t_scene.vertex_listA = {{0, 2, 0}, {1, 2, 0}, {0, 3, 1}};
	t_state.t_scene.vertex_listB = {{0, 2.5f, 0}, {1, 2.5f, 0}, {0, 3.5f, 1}};
	return t_state;
}

// F and S of the key table, for the start angles.
Vector3<float> v_Forward()
{
	// A step of length 0.5: here about (0.410, 0.195, 0.209), whose squares sum to 0.25. At zero
	// angles it becomes (0, 0, 0.5).
	return Vector3<float>(-0.5f * std::sin(f_start_yaw) * std::cos(f_start_pitch),
	                      0.5f * std::sin(f_start_pitch),
	                      0.5f * std::cos(f_start_yaw) * std::cos(f_start_pitch));
}

// The side step has no y part and ignores the pitch. Here it is about (0.227, 0, -0.446), at right
// angles to v_Forward() and also 0.5 long.
Vector3<float> v_Side()
{
	return Vector3<float>(0.5f * std::cos(f_start_yaw), 0, 0.5f * std::sin(f_start_yaw));
}

// One row of the key table: the key, the change it must make, and whether handling it asks for the
// time.
struct KeyCase
{
	unsigned char n_key;
	std::function<void(AppState &)> t_effect; // on the expected state
	bool b_reads_clock;
};

// Applies the row's effect to a second start state and compares the two, so a key that also
// changes another compared field fails.
TEST(KeyTable, EachKeyChangesItsFieldsAndRedraws)
{
	// Method keys start the animation 100 ms after the clock, at 7100, while f starts it at the
	// clock itself, 7000. For b only the request is expected; the lists must stay as they were.
	const KeyCase p_case_list[] = {
	    {'0', [](AppState &r) { r.n_method = 0, r.n_anim_start = n_clock_now + 100; }, true},
	    {'1', [](AppState &r) { r.n_method = 1, r.n_anim_start = n_clock_now + 100; }, true},
	    // The method already selected still restarts the animation.
	    {'2', [](AppState &r) { r.n_anim_start = n_clock_now + 100; }, true},
	    {'3', [](AppState &r) { r.n_method = 3, r.n_anim_start = n_clock_now + 100; }, true},
	    {'f', [](AppState &r) { r.b_show_transformed = false, r.n_anim_start = n_clock_now; },
	     true},
	    {'m', [](AppState &r) { r.b_animate = false; }, false},
	    {'b', [](AppState &r) { r.b_bake = true; }, false},
	    {'w', [](AppState &r) { r.v_camera_pos += v_Forward(); }, false},
	    {'s', [](AppState &r) { r.v_camera_pos -= v_Forward(); }, false},
	    {'a', [](AppState &r) { r.v_camera_pos += v_Side(); }, false},
	    {'d', [](AppState &r) { r.v_camera_pos -= v_Side(); }, false},
	};
	for (const KeyCase &r_case : p_case_list)
	{
		SCOPED_TRACE(testing::Message() << "key " << r_case.n_key);
		AppState t_state = t_StartState(), t_expected = t_StartState();
		r_case.t_effect(t_expected);
		bool b_clock_read = false;
		// The clock is passed as a callable, which lets the test record whether the key asked for
		// the time at all.
		const auto t_clock = [&]()
		{
			b_clock_read = true;
			return n_clock_now;
		};
		EXPECT_EQ(t_KeyPress(t_state, r_case.n_key, t_clock, nullptr), Reaction::Redisplay);
		ExpectSameView(t_state, t_expected);
		ExpectSameLists(t_state, t_expected);
		EXPECT_EQ(b_clock_read, r_case.b_reads_clock);
	}
}

TEST(KeyTable, ToggleKeysFlipBack)
{
	AppState t_state = t_StartState();
	const auto t_clock = [] { return n_clock_now; };
	// Each key is pressed twice in a row, so both flags must end at the true they started with.
	for (unsigned char n_key : {'f', 'f', 'm', 'm'})
		t_KeyPress(t_state, n_key, t_clock, nullptr);
	EXPECT_TRUE(t_state.b_show_transformed);
	EXPECT_TRUE(t_state.b_animate);
}

// With yaw and pitch zero the forward step is (0, 0, 0.5) and the side step (0.5, 0, 0). The
// camera goes from z = -7 to -6.5, then from x = 0 to 0.5, and y stays -2.
TEST(KeyTable, StepsAtZeroAnglesMoveAlongTheAxes)
{
	AppState t_state;
	const auto t_clock = [] { return n_clock_now; };
	t_KeyPress(t_state, 'w', t_clock, nullptr);
	EXPECT_NEAR(t_state.v_camera_pos.z, -6.5f, 1e-6f); // the scene half a unit nearer
	t_KeyPress(t_state, 'a', t_clock, nullptr);
	EXPECT_NEAR(t_state.v_camera_pos.x, 0.5f, 1e-6f); // the scene half a unit to the right
	EXPECT_NEAR(t_state.v_camera_pos.y, -2, 1e-6f);
}

TEST(KeyTable, UpperCaseAndUnboundKeysOnlyRedraw)
{
	for (unsigned char n_key :
	     {'P', 'T', 'F', 'M', 'N', 'B', 'W', 'A', 'S', 'D', '4', '9', ' ', 'x', '\0', '\r', '\xff'})
	{
		// Printed as a number because several of these keys are control characters or lie outside
		// ASCII.
		SCOPED_TRACE(testing::Message() << "key " << int(n_key));
		AppState t_state = t_StartState();
		const auto t_clock = []
		{
			// ADD_FAILURE records the failure without returning, so it fits a lambda that must
			// return an int; FAIL() would not compile here.
			ADD_FAILURE() << "clock read";
			return 0;
		};
		EXPECT_EQ(t_KeyPress(t_state, n_key, t_clock, nullptr), Reaction::Redisplay);
		ExpectSameView(t_state, t_StartState());
		ExpectSameLists(t_state, t_StartState());
	}
}

TEST(KeyTable, EscapeExitsWithoutTouchingTheState)
{
	AppState t_state = t_StartState();
	const auto t_clock = []
	{
		ADD_FAILURE() << "clock read";
		return 0;
	};
	EXPECT_EQ(t_KeyPress(t_state, 27, t_clock, nullptr), Reaction::Exit);
	ExpectSameView(t_state, t_StartState());
}

TEST(KeyTable, SceneKeysRestartAfterTheirOperation)
{
	// p and t read the clock only once the new lists exist.
	AppState t_state = t_StartState();
	// Holds t_state by reference and looks at it in the middle of the key press. The start state
	// has three points per list, so a size of 100 shows that generation came first.
	const auto t_clock_after = [&]()
	{
		EXPECT_EQ(t_state.t_scene.vertex_listA.size(), 100u);
		EXPECT_EQ(t_state.t_scene.vertex_listB.size(), 100u);
		return n_clock_now;
	};
	EXPECT_EQ(t_KeyPress(t_state, 'p', t_clock_after, nullptr), Reaction::Redisplay);
	EXPECT_EQ(t_state.n_anim_start, n_clock_now + 500);

	const PointList vertex_listA = t_state.t_scene.vertex_listA;
	const PointList vertex_listB = t_state.t_scene.vertex_listB;
	// The check inside the clock lambda below would pass silently if the clock were never called,
	// so the call itself is recorded too.
	bool b_clock_read = false;
	const auto t_clock_t = [&]()
	{
		b_clock_read = true;
		EXPECT_NE(t_state.t_scene.vertex_listB[0].x, vertex_listB[0].x); // already rebuilt
		// One more than the earlier clock, so the expected 7501 cannot be the 7500 left by p.
		return n_clock_now + 1;
	};
	EXPECT_EQ(t_KeyPress(t_state, 't', t_clock_t, nullptr), Reaction::Redisplay);
	EXPECT_TRUE(b_clock_read);
	EXPECT_EQ(t_state.n_anim_start, n_clock_now + 501);
	EXPECT_EQ(t_state.t_scene.vertex_listA[0].x, vertex_listA[0].x); // same point set
}

// In the single view a method key also restarts the animation; with b_quad set it must leave the
// start time alone and not read the clock.
TEST(KeyTable, QuadViewMethodKeysOnlySelect)
{
	AppState t_state = t_StartState();
	t_state.b_quad = true;
	const auto t_clock = []
	{
		ADD_FAILURE() << "clock read";
		return 0;
	};
	EXPECT_EQ(t_KeyPress(t_state, '0', t_clock, nullptr), Reaction::Redisplay);
	EXPECT_EQ(t_state.n_method, 0);
	EXPECT_EQ(t_state.n_anim_start, t_StartState().n_anim_start);
}

// The order matters: t is pressed first, while the display frame still holds the user's values,
// because p resets it to scale 1 and centre 0.
TEST(KeyTable, NewPointSetForgetsTheUsersUnits)
{
	AppState t_state = t_StartState();
	t_state.t_display_frame.v_centre = Vector3<double>(1, 2, 3);
	t_state.t_display_frame.f_scale = 4;
	t_KeyPress(
	    t_state, 't', [] { return 0; }, nullptr); // the user's list A stays
	EXPECT_EQ(t_state.t_display_frame.f_scale, 4);
	t_KeyPress(
	    t_state, 'p', [] { return 0; }, nullptr);
	EXPECT_EQ(t_state.t_display_frame.f_scale, 1);
	EXPECT_EQ(t_state.t_display_frame.v_centre.f_Length(), 0);
}

TEST(KeyTable, NoiseMovesBothListsAndKeepsTheAnimation)
{
	AppState t_state = t_StartState();
	const auto t_clock = []
	{
		ADD_FAILURE() << "clock read";
		return 0;
	};
	EXPECT_EQ(t_KeyPress(t_state, 'n', t_clock, nullptr), Reaction::Redisplay);
	// This comparison includes n_anim_start, so it also shows that noise does not restart the
	// animation.
	ExpectSameView(t_state, t_StartState());
	const AppState t_start = t_StartState();
	for (size_t i = 0; i < 3; ++i)
	{
		const Vector3<float> v_offset_A =
		    t_state.t_scene.vertex_listA[i] - t_start.t_scene.vertex_listA[i];
		const Vector3<float> v_offset_B =
		    t_state.t_scene.vertex_listB[i] - t_start.t_scene.vertex_listB[i];
		EXPECT_GT(v_offset_A.f_Length(), 0);
		// Three components of at most 0.0186 give a length of at most sqrt(3) * 0.0186 = 0.0322.
		EXPECT_LT(v_offset_A.f_Length(), 0.033f); // each component within 0.0186
		EXPECT_GT(v_offset_B.f_Length(), 0);
		EXPECT_LT(v_offset_B.f_Length(), 0.033f);
	}
}

// x maps to 2 * n_x / n_width - 1 and y to 1 - 2 * n_y / n_height, since window rows count
// downwards. For (1, 2) in a 3 by 3 window that is 2/3 - 1 = -1/3 and 1 - 4/3 = -1/3.
TEST(Pointer, NormalisesWithTheGivenSizeUnclamped)
{
	struct Case
	{
		int n_width, n_height, n_x, n_y;
		float f_x, f_y;
	};
	// clang-format off
	const Case p_case_list[] = {
		{800, 600, 0, 0, -1, 1},          // top left
		{800, 600, 800, 600, 1, -1},      // bottom right
		{800, 600, 400, 300, 0, 0},       // centre
		{800, 600, -400, 900, -2, -2},    // beyond the window
		{400, 300, 100, 75, -0.5f, 0.5f},
		{3, 3, 1, 2, -1 / 3.0f, -1 / 3.0f},
	};
	// clang-format on
	for (const Case &r_case : p_case_list)
	{
		const PointerPos v_pos =
		    v_NormalizedPointer(r_case.n_width, r_case.n_height, r_case.n_x, r_case.n_y);
		EXPECT_FLOAT_EQ(v_pos.x, r_case.f_x) << r_case.n_x << " of " << r_case.n_width;
		EXPECT_FLOAT_EQ(v_pos.y, r_case.f_y) << r_case.n_y << " of " << r_case.n_height;
	}
}

TEST(Mouse, UsesTheSizeOfTheLastReshape)
{
	AppState t_state;
	Reshape(t_state, 400, 300);
	EXPECT_EQ(t_state.n_width, 400);
	EXPECT_EQ(t_state.n_height, 300);
	// With the default 800 by 600 the same pixel would give (-0.75, 0.75), so these values show
	// that the new size is used.
	EXPECT_EQ(t_MouseHover(t_state, 100, 75), Reaction::Nothing);
	EXPECT_FLOAT_EQ(t_state.v_mouse_pos.x, -0.5f);
	EXPECT_FLOAT_EQ(t_state.v_mouse_pos.y, 0.5f);
	// A button event moves the stored pointer as well, which gives the next drag its starting
	// point.
	EXPECT_EQ(t_MouseButton(t_state, n_left_button, 0, 400, 0), Reaction::Nothing);
	EXPECT_FLOAT_EQ(t_state.v_mouse_pos.x, 1);
	EXPECT_FLOAT_EQ(t_state.v_mouse_pos.y, 1);
}

TEST(Mouse, LeftDragTurnsTheView)
{
	AppState t_state;
	t_MouseButton(t_state, n_left_button, 0, 400, 300);
	// Copied after the press, so the expected state already holds the button and the pointer at
	// the centre, (0, 0).
	AppState t_expected = t_state;
	EXPECT_EQ(t_MouseDrag(t_state, 600, 150), Reaction::Redisplay);
	t_expected.f_yaw = 0.5f;   // a quarter of the width to the right
	t_expected.f_pitch = 0.5f; // upwards increases the pitch
	t_expected.v_mouse_pos = {0.5f, 0.5f};
	ExpectSameView(t_state, t_expected);

	// Past the right edge the turn goes on: 2 * 1200 / 800 - 1 = 2.
	t_MouseDrag(t_state, 1200, 150);
	// Each drag adds the pointer's change since the last event: 0.5 + (2 - 0.5) = 2. The yaw
	// equals the pointer's x only because the press was at the centre.
	EXPECT_FLOAT_EQ(t_state.f_yaw, 2);
}

TEST(Mouse, RightDragMovesAlongZByHorizontalMotionOnly)
{
	AppState t_state;
	t_MouseButton(t_state, n_left_button, 0, 400, 300);
	t_MouseButton(t_state, n_right_button, 0, 400, 300); // switches a left drag to zooming
	AppState t_expected = t_state;
	EXPECT_EQ(t_MouseDrag(t_state, 800, 450), Reaction::Redisplay);
	// The pointer's x goes from 0 to 1 and z rises by the same amount. The vertical move to -0.5
	// changes the stored pointer but neither z nor the angles.
	t_expected.v_camera_pos.z = -7 + 1;
	t_expected.v_mouse_pos = {1, -0.5f};
	ExpectSameView(t_state, t_expected);
}

TEST(Mouse, ReleaseCountsAsTheLastButton)
{
	// Left and right held, left released: the right drag turns, as the last event was left.
	AppState t_state;
	t_MouseButton(t_state, n_left_button, 0, 400, 300);
	t_MouseButton(t_state, n_right_button, 0, 400, 300);
	// The fourth argument is 1 for a release and 0 for a press; the button is stored in both
	// cases.
	t_MouseButton(t_state, n_left_button, 1, 400, 300);
	EXPECT_EQ(t_state.n_mouse_button, n_left_button);
	t_MouseDrag(t_state, 600, 300);
	EXPECT_FLOAT_EQ(t_state.f_yaw, 0.5f);
	EXPECT_FLOAT_EQ(t_state.v_camera_pos.z, -7);
}

TEST(Mouse, OtherButtonsOnlyMoveThePointer)
{
	for (int n_button : {1, -1, 3})
	{
		SCOPED_TRACE(n_button);
		AppState t_state;
		// Here -1 stands for no button event at all, so the drag starts from an untouched state.
		if (n_button != -1)
			t_MouseButton(t_state, n_button, 0, 400, 300);
		AppState t_expected = t_state;
		EXPECT_EQ(t_MouseDrag(t_state, 0, 600), Reaction::Redisplay);
		// Pixel (0, 600) is the bottom left corner. The pointer must follow even though neither
		// the angles nor the camera may change.
		t_expected.v_mouse_pos = {-1, -1};
		ExpectSameView(t_state, t_expected);
	}
}

} // namespace
