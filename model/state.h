// The application state record: everything the input handlers and the frame
// share, with the values a run starts from. No OpenGL and no GLUT here.
#pragma once

#include "model/display_frame.h"
#include "model/scene.h"
#include "feldspar/vector.h"
#include "model/library_names.h"

// A pointer position in normalised window coordinates: x from -1 (left) to 1
// (right), y from -1 (bottom) to 1 (top), unclamped outside the window.
struct PointerPos
{
	float x, y;
};

struct AppState
{
	int n_width = 800; // window size in pixels, as of the last reshape
	int n_height = 600;
	bool b_show_transformed = true; // run the registration and draw list B through it
	bool b_animate = true;          // grow the estimate from the identity over one second
	int n_anim_start = 1500;        // millisecond clock value at which the animation begins
	int n_method = 2;               // registration method, 0 to 3
	bool b_bake = false;            // carried out by the next frame that shows the estimate
	int n_mouse_button = -1;        // GLUT button of the last press or release; -1 before any
	PointerPos v_mouse_pos = {0, 0};
	float f_pitch = 0; // radians about x, neither clamped nor wrapped
	float f_yaw = 0;   // radians about y
	Vector3<float> v_camera_pos = Vector3<float>(0, -2, -7); // applied after both rotations
	Scene t_scene; // the two point lists and their random source
	// How the lists relate to the user's files; the identity for a generated scene.
	DisplayFrame t_display_frame;
	bool b_quad = false; // four viewports, one per method; a method key then only selects
};
