// One frame's arithmetic; the only state it changes is list B and the bake
// request with the animation start.
#include "model/frame.h"

#include <chrono>
#include <cmath>
#include <cstdint>

#include "feldspar/quaternion.h"

namespace
{

template <class TVector>
bool b_IsFinite(const TVector &r_v)
{
	for (int i = 0; i < TVector::n_dim; ++i)
		if (!std::isfinite(r_v[i]))
			return false;
	return true;
}

} // namespace

float f_AnimationFactor(bool b_animate, int n_clock, int n_anim_start)
{
	if (!b_animate)
		return 1;
	int64_t n_elapsed = int64_t(n_clock) - n_anim_start; // no overflow whatever the values
	if (n_elapsed < 0)
		n_elapsed = 0;
	float f_alpha = float(double(n_elapsed) / n_animation_length);
	if (f_alpha > 1)
		f_alpha = 1;
	return f_alpha;
}

Matrix4f t_CameraMatrix(const Vector3<float> &v_camera_pos, float f_pitch, float f_yaw)
{
	Matrix4f t_camera_matrix;
	t_camera_matrix.Identity();
	t_camera_matrix.Translate(v_camera_pos);
	t_camera_matrix.RotateX(f_pitch);
	t_camera_matrix.RotateY(f_yaw);
	return t_camera_matrix;
}

Matrix4f t_ProjectionMatrix(int n_width, int n_height)
{
	Matrix4f t_projection;
	Perspective(t_projection, 60, float(n_width) / float(n_height), 0.01f, 200);
	return t_projection;
}

Matrix4f t_ModelViewProjection(const AppState &r_state)
{
	Matrix4f t_model_matrix;
	t_model_matrix.Identity();
	const Matrix4f t_modelview =
	    t_CameraMatrix(r_state.v_camera_pos, r_state.f_pitch, r_state.f_yaw) * t_model_matrix;
	return t_ProjectionMatrix(r_state.n_width, r_state.n_height) * t_modelview;
}

Matrix4f t_AnimatedTransform(const Estimate &r_t_estimate, float f_alpha)
{
	const float f_scale = r_t_estimate.f_scale;
	// Reciprocal once, then sixteen products: the rotation part without the scale.
	const Matrix4f t_rotation = r_t_estimate.t_transform * (1 / f_scale);
	Quatf t_average_rotation(t_rotation);
	t_average_rotation.Normalize(); // sign left as the conversion gives it
	// A scale of 0 (list A all on one point) leaves no rotation to recover,
	// and the reciprocal makes the block NaN: blend the scale alone.
	if (!b_IsFinite(t_average_rotation))
		t_average_rotation = Quatf(0, 0, 0, 1);
	const Vector3<float> v_average_diff =
	    r_t_estimate.t_transform.v_Transform_Pos(Vector3<float>(0, 0, 0));
	t_average_rotation = Quatf(0, 0, 0, 1).t_Slerp(f_alpha, t_average_rotation);
	const float f_blend_scale = f_scale * f_alpha + (1 - f_alpha);

	Matrix4f t_transform;
	t_transform.Identity();
	t_transform.Set3x3(t_average_rotation.t_ToMatrix() * f_blend_scale);
	const Vector3<float> v_offset = v_average_diff * f_alpha;
	t_transform[3][0] = v_offset.x;
	t_transform[3][1] = v_offset.y;
	t_transform[3][2] = v_offset.z;
	return t_transform;
}

bool b_Bake(AppState &r_state, Matrix4f &r_t_transform, int n_clock)
{
	if (!r_state.b_bake)
		return false;
	r_state.b_bake = false;
	r_state.n_anim_start = n_clock;
	// This frame's animated transformation, not the full estimate while f_alpha < 1.
	// A point whose image is not finite (a non-finite transformation, or one
	// beyond the float range) stays where it is: a bake never stores one.
	for (Vector3<float> &r_v_point : r_state.t_scene.vertex_listB)
	{
		const Vector3<float> v_moved = r_t_transform.v_Transform_Pos(r_v_point);
		if (b_IsFinite(v_moved))
			r_v_point = v_moved;
	}
	r_t_transform.Identity(); // the baked list is already where it is drawn
	return true;
}

Frame t_ComputeFrame(AppState &r_state, int n_clock, std::FILE *p_report)
{
	Frame t_frame;
	t_frame.f_alpha = f_AnimationFactor(r_state.b_animate, n_clock, r_state.n_anim_start);
	t_frame.t_mvp = t_ModelViewProjection(r_state);
	bool b_baked = false;
	if (r_state.b_show_transformed)
	{
		const Scene &r_scene = r_state.t_scene;
		const Estimate t_estimate =
		    t_Register(r_state.n_method, r_scene.vertex_listA, r_scene.vertex_listB, p_report);
		t_frame.t_transform = t_AnimatedTransform(t_estimate, t_frame.f_alpha);
		b_baked = b_Bake(r_state, t_frame.t_transform, n_clock);
	}
	else
		t_frame.t_transform.Identity(); // list B as stored; a pending bake stays pending
	t_frame.b_redisplay = b_baked || t_frame.f_alpha < 1;
	return t_frame;
}

ViewsFrame t_ComputeViews(AppState &r_state, const std::vector<int> &method_list, int n_clock,
                          std::FILE *p_report, bool b_measure)
{
	ViewsFrame t_frame;
	t_frame.f_alpha = f_AnimationFactor(r_state.b_animate, n_clock, r_state.n_anim_start);
	t_frame.views.reserve(method_list.size());
	const Scene &r_scene = r_state.t_scene;
	MethodView *p_current = nullptr;
	for (int n_method : method_list)
	{
		MethodView t_view;
		t_view.n_method = n_method;
		t_view.t_figures = t_StoredViewFigures(n_method);
		if (!r_state.b_show_transformed)
			t_view.t_transform.Identity(); // list B as stored; a pending bake stays pending
		else
		{
			const bool b_current = n_method == r_state.n_method;
			const std::chrono::steady_clock::time_point t_begin = std::chrono::steady_clock::now();
			const Estimate t_estimate =
			    t_Register(n_method, r_scene.vertex_listA, r_scene.vertex_listB,
			               b_current ? p_report : nullptr);
			const double f_seconds =
			    std::chrono::duration<double>(std::chrono::steady_clock::now() - t_begin).count();
			t_view.t_transform = t_AnimatedTransform(t_estimate, t_frame.f_alpha);
			if (b_measure)
				t_view.t_figures =
				    t_OverlayFigures(n_method, t_estimate, r_scene.vertex_listA,
				                     r_scene.vertex_listB, r_state.t_display_frame, f_seconds);
			else
				t_view.t_figures.b_estimated = true;
		}
		t_frame.views.push_back(t_view);
		if (n_method == r_state.n_method)
			p_current = &t_frame.views.back();
	}
	bool b_baked = false;
	if (r_state.b_show_transformed && p_current)
	{
		b_baked = b_Bake(r_state, p_current->t_transform, n_clock);
		if (b_baked)
		{
			for (MethodView &r_t_view : t_frame.views)
				r_t_view.t_transform.Identity();
		}
	}
	t_frame.b_redisplay = b_baked || t_frame.f_alpha < 1;
	return t_frame;
}
