// Keys and mouse on the state record. No OpenGL: the redisplay and the exit
// are returned to the GLUT shell as a reaction.
#include "model/input.h"

#include <cmath>

namespace
{

constexpr float f_step_length = 0.5f; // camera step of w, a, s, d
constexpr float f_noise_amplitude = 0.01f;
constexpr int n_method_delay = 100; // ms until a new method's estimate starts to grow
constexpr int n_scene_delay = 500;  // the same after a new point set or transformation
constexpr unsigned char n_key_esc = 27;

// Step of w and s. Not the viewing direction once the angles are non-zero:
// the translation is applied after the rotations.
Vector3<float> v_ForwardStep(float f_pitch, float f_yaw)
{
	return Vector3<float>(-f_step_length * std::sin(f_yaw) * std::cos(f_pitch),
	                      f_step_length * std::sin(f_pitch),
	                      f_step_length * std::cos(f_yaw) * std::cos(f_pitch));
}

// Step of a and d, in the x-z plane.
Vector3<float> v_SideStep(float f_yaw)
{
	return Vector3<float>(f_step_length * std::cos(f_yaw), 0, f_step_length * std::sin(f_yaw));
}

} // namespace

PointerPos v_NormalizedPointer(int n_width, int n_height, int n_x, int n_y)
{
	// A zero size gives infinities or NaNs, as IEEE division does; nothing reads them as ints.
	const double f_x = n_x * 2.0 / n_width - 1;
	const double f_y = 1 - n_y * 2.0 / n_height;
	return PointerPos{float(f_x), float(f_y)};
}

void Reshape(AppState &r_state, int n_width, int n_height)
{
	r_state.n_width = n_width;
	r_state.n_height = n_height;
}

Reaction t_MouseButton(AppState &r_state, int n_button, int /*n_button_state*/, int n_x, int n_y)
{
	// Press and release alike: a release of the right button leaves a drag zooming.
	r_state.n_mouse_button = n_button;
	r_state.v_mouse_pos = v_NormalizedPointer(r_state.n_width, r_state.n_height, n_x, n_y);
	return Reaction::Nothing;
}

Reaction t_MouseDrag(AppState &r_state, int n_x, int n_y)
{
	const PointerPos v_pos = v_NormalizedPointer(r_state.n_width, r_state.n_height, n_x, n_y);
	if (r_state.n_mouse_button == n_left_button)
	{
		r_state.f_yaw += v_pos.x - r_state.v_mouse_pos.x;
		r_state.f_pitch += v_pos.y - r_state.v_mouse_pos.y;
	}
	else if (r_state.n_mouse_button == n_right_button)
		r_state.v_camera_pos.z += v_pos.x - r_state.v_mouse_pos.x;
	r_state.v_mouse_pos = v_pos;
	return Reaction::Redisplay;
}

Reaction t_MouseHover(AppState &r_state, int n_x, int n_y)
{
	r_state.v_mouse_pos = v_NormalizedPointer(r_state.n_width, r_state.n_height, n_x, n_y);
	return Reaction::Nothing;
}

Reaction t_KeyPress(AppState &r_state, unsigned char n_key, const std::function<int()> &r_clock,
                    std::FILE *p_out)
{
	// Letters in lower case only; every other key just redraws.
	switch (n_key)
	{
		case n_key_esc:
			return Reaction::Exit;
		case '0':
		case '1':
		case '2':
		case '3':
			r_state.n_method = n_key - '0';
			// Every method is on screen already: selecting one changes no estimate.
			if (!r_state.b_quad)
				r_state.n_anim_start = r_clock() + n_method_delay;
			break;
		case 'p':
			Generate_PointSet(r_state.t_scene, p_out);
			r_state.t_display_frame = DisplayFrame(); // the user's points are gone
			r_state.n_anim_start = r_clock() + n_scene_delay;
			break;
		case 't':
			Generate_Transform(r_state.t_scene, p_out);
			r_state.n_anim_start = r_clock() + n_scene_delay;
			break;
		case 'f':
			r_state.b_show_transformed = !r_state.b_show_transformed;
			r_state.n_anim_start = r_clock();
			break;
		case 'm':
			r_state.b_animate = !r_state.b_animate;
			break;
		case 'n':
			Add_Noise(r_state.t_scene, f_noise_amplitude);
			break;
		case 'b':
			r_state.b_bake = true;
			break;
		case 'w':
			r_state.v_camera_pos += v_ForwardStep(r_state.f_pitch, r_state.f_yaw);
			break;
		case 's':
			r_state.v_camera_pos -= v_ForwardStep(r_state.f_pitch, r_state.f_yaw);
			break;
		case 'a':
			r_state.v_camera_pos += v_SideStep(r_state.f_yaw);
			break;
		case 'd':
			r_state.v_camera_pos -= v_SideStep(r_state.f_yaw);
			break;
		default:
			break;
	}
	return Reaction::Redisplay;
}
