// The arithmetic of one frame: animation factor, camera, the blend of the
// estimate from the identity and the bake. Drawing stays in the GLUT shell.
#pragma once

#include <cstdio>
#include <vector>

#include "model/overlay.h"
#include "tarnwick/registration.h"
#include "model/state.h"
#include "feldspar/matrix.h"
#include "model/library_names.h"

constexpr int n_animation_length = 1000; // ms from the identity to the full estimate

// 0 until n_anim_start, then linear up to 1 after n_animation_length ms; 1 with
// animations off. n_clock is the millisecond clock, read once per frame.
float f_AnimationFactor(bool b_animate, int n_clock, int n_anim_start);

// T(v_camera_pos) * Rx(f_pitch) * Ry(f_yaw).
Matrix4f t_CameraMatrix(const Vector3<float> &v_camera_pos, float f_pitch, float f_yaw);

// 60 degrees vertical, aspect n_width / n_height as floats, planes 0.01 and 200.
// A zero height gives a meaningless matrix, not an error.
Matrix4f t_ProjectionMatrix(int n_width, int n_height);

// Projection times camera, the one matrix handed to OpenGL (the model matrix is the identity).
Matrix4f t_ModelViewProjection(const AppState &r_state);

// The estimate applied by the fraction f_alpha: p goes to s * R * p + f_alpha * t,
// where R is the rotation interpolated from the identity, s = 1 + (f_scale - 1) * f_alpha
// and t the estimate's translation. No hemisphere correction: an estimate whose
// quaternion comes out with w < 0 is approached along the longer arc. A scale
// of 0 has no rotation to recover: the blend then scales only, and stays finite.
Matrix4f t_AnimatedTransform(const Estimate &r_t_estimate, float f_alpha);

// Carries out a pending bake: list B through r_t_transform, which then becomes the
// identity, and the animation restarts at n_clock. A point whose image is not
// finite stays where it is. Returns whether it baked; the caller then asks for
// another frame.
bool b_Bake(AppState &r_state, Matrix4f &r_t_transform, int n_clock);

// Everything a frame draws from, computed before the first OpenGL call.
struct Frame
{
	float f_alpha;
	Matrix4f t_mvp;
	Matrix4f t_transform; // list B is drawn through it
	bool b_redisplay;     // ask for the next frame: the animation runs, or a bake happened
};

// The registration (while b_show_transformed; p_report receives method 3's
// numbers), its blend by the animation factor and a pending bake.
Frame t_ComputeFrame(AppState &r_state, int n_clock, std::FILE *p_report);

// One method's share of a frame in the quad view or under the overlay.
struct MethodView
{
	int n_method;
	Matrix4f t_transform;     // list B is drawn through it
	OverlayFigures t_figures; // of the full estimate, measured before a bake
};

// The frame of the quad view or of the overlay: the estimates of the given
// methods (each timed on its own), all blended by the one animation factor.
// A pending bake takes the current method's transformation, which must be one
// of them; after it every view draws the baked list B unmoved. Only the current
// method's step writes to p_report, so the console reads as in the single view.
// With b_measure false the figures hold the method only (no residual pass).
struct ViewsFrame
{
	float f_alpha;
	std::vector<MethodView> views;
	bool b_redisplay;
};

ViewsFrame t_ComputeViews(AppState &r_state, const std::vector<int> &method_list, int n_clock,
                          std::FILE *p_report, bool b_measure);
