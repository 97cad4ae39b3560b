// The effects of keys, mouse and window size on the application state, as
// plain functions. They change the state only; the GLUT shell carries out the
// returned reaction (redisplay, exit) and owns the clock.
#pragma once

#include <cstdio>
#include <functional>

#include "model/state.h"

// What the GLUT shell does once a handler has changed the state.
enum class Reaction
{
	Nothing,   // no redisplay
	Redisplay, // glutPostRedisplay()
	Exit       // exit(0), with no redisplay
};

// GLUT's button codes, repeated so that the handlers need no GLUT header.
constexpr int n_left_button = 0;
constexpr int n_right_button = 2;

// Pixel (n_x, n_y), origin top left, to normalised coordinates with the given
// window size; computed in double and rounded to float, never clamped.
PointerPos v_NormalizedPointer(int n_width, int n_height, int n_x, int n_y);

// Stores the window size; the viewport is the shell's.
void Reshape(AppState &r_state, int n_width, int n_height);

// Any button, pressed or released: records it and the position.
Reaction t_MouseButton(AppState &r_state, int n_button, int n_button_state, int n_x, int n_y);

// Pointer moved with a button held: the left button turns the view, the right
// one moves it along z by the horizontal motion, any other changes nothing.
Reaction t_MouseDrag(AppState &r_state, int n_x, int n_y);

// Pointer moved with no button held: records the position.
Reaction t_MouseHover(AppState &r_state, int n_x, int n_y);

// One key of the command table. r_clock gives the millisecond clock and is read
// only by the keys that restart the animation, after their scene operation;
// p_out receives the "scale is" line of a new transformation (nullptr: none).
Reaction t_KeyPress(AppState &r_state, unsigned char n_key, const std::function<int()> &r_clock,
                    std::FILE *p_out);
