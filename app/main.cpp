// The GLUT shell: the window, the one state record, the callbacks around the
// plain input and frame functions, and the OpenGL drawing of a frame.
#include <X11/Xlib.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <GL/gl.h>
#include <GL/glut.h>

#include "engine/frame.h"
#include "engine/grid.h"
#include "engine/input.h"
#include "engine/state.h"

namespace
{

// Before main, in this order: the clock's origin, the state, the grid.
const std::chrono::steady_clock::time_point t_start_time = std::chrono::steady_clock::now();
AppState t_state;
const CGrid t_grid(2048, 1.0f);

// Wall time since start in whole milliseconds: the animation must advance while
// the program sleeps in the event loop, which a CPU-time clock would not.
int n_Clock()
{
	return int(std::chrono::duration_cast<std::chrono::milliseconds>(
	               std::chrono::steady_clock::now() - t_start_time)
	               .count());
}

// Clears every pending error flag and reports them with one line.
void ReportGLErrors(const char *p_s_message)
{
	bool b_error = false;
	// Bounded: a lost context may keep returning an error.
	for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i)
		b_error = true;
	if (b_error)
		std::fputs(p_s_message, stderr);
}

void Carry_Out(Reaction t_reaction)
{
	if (t_reaction == Reaction::Exit)
		std::exit(0);
	if (t_reaction == Reaction::Redisplay)
		glutPostRedisplay();
}

// The display name glutInit will use: its -display option, else $DISPLAY (nullptr).
const char *p_s_DisplayName(int n_arg_num, char **p_arg_list)
{
	for (int i = 1; i + 1 < n_arg_num; ++i)
	{
		if (!std::strcmp(p_arg_list[i], "-display"))
			return p_arg_list[i + 1];
	}
	return nullptr;
}

void OnDisplay()
{
	const Frame t_frame = t_ComputeFrame(t_state, n_Clock(), stdout);
	const PointList &vertex_listA = t_state.t_scene.vertex_listA;
	const PointList &vertex_listB = t_state.t_scene.vertex_listB;

	glClearColor(0, 0, 0, 0);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	// The projection stack stays the identity: the whole projection is in the model-view matrix.
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glMatrixMode(GL_MODELVIEW);
	glLoadMatrixf(&t_frame.t_mvp.m_p_column[0][0]);

	// Depth testing stays off: every item covers what was drawn before it.
	glDepthMask(GL_FALSE);
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glEnable(GL_LINE_SMOOTH);
	glColor3f(0.3f, 1, 0.5f);
	glLineWidth(0.25f);
	t_grid.Draw();
	glLineWidth(1);
	glDepthMask(GL_TRUE);

	glEnable(GL_POINT_SMOOTH);
	glPointSize(13);
	glColor3f(1, 0, 0);
	glBegin(GL_POINTS);
	for (const Vector3<float> &r_v_point : vertex_listA)
		glVertex3f(r_v_point.x, r_v_point.y, r_v_point.z);
	glEnd();

	glPointSize(9);
	glColor3f(0, 1, 0);
	glBegin(GL_POINTS);
	for (const Vector3<float> &r_v_point : vertex_listB)
	{
		const Vector3<float> v_moved = t_frame.t_transform.v_Transform_Pos(r_v_point);
		glVertex3f(v_moved.x, v_moved.y, v_moved.z);
	}
	glEnd();

	// Zero length for a perfect estimate at the end of the animation: they show the residuals.
	glColor4f(1, 1, 1, 0.5f);
	glBegin(GL_LINES);
	for (size_t i = 0, n = vertex_listB.size(); i < n; ++i)
	{
		const Vector3<float> v_moved = t_frame.t_transform.v_Transform_Pos(vertex_listB[i]);
		glVertex3f(vertex_listA[i].x, vertex_listA[i].y, vertex_listA[i].z);
		glVertex3f(v_moved.x, v_moved.y, v_moved.z);
	}
	glEnd();

	glutSwapBuffers();
	// The only source of continuous redrawing; idle once the animation is done.
	if (t_frame.b_redisplay)
		glutPostRedisplay();
	ReportGLErrors("error: OpenGL error(s) occured during drawing\n");
}

void OnReshape(int n_width, int n_height)
{
	Reshape(t_state, n_width, n_height);
	glViewport(0, 0, n_width, n_height);
}

void OnMouse(int n_button, int n_button_state, int n_x, int n_y)
{
	Carry_Out(t_MouseButton(t_state, n_button, n_button_state, n_x, n_y));
}

void OnMotion(int n_x, int n_y)
{
	Carry_Out(t_MouseDrag(t_state, n_x, n_y));
}

void OnPassiveMotion(int n_x, int n_y)
{
	Carry_Out(t_MouseHover(t_state, n_x, n_y));
}

void OnKeyboard(unsigned char n_key, int /*n_x*/, int /*n_y*/)
{
	Carry_Out(t_KeyPress(t_state, n_key, n_Clock, stdout));
}

} // namespace

int main(int n_arg_num, char **p_arg_list)
{
	// Line-buffered even into a pipe, so that each line arrives when it is printed.
	std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
	// GLUT's own failure here is a bare message; say what is needed instead.
	Display *p_display = XOpenDisplay(p_s_DisplayName(n_arg_num, p_arg_list));
	if (!p_display)
	{
		std::fputs("tarnwick: cannot open the X display; run it inside a graphical session or "
		           "under Xvfb\n",
		           stderr);
		return 1;
	}
	glutInit(&n_arg_num, p_arg_list);
	// Closed only once GLUT holds its own connection: a server whose last client
	// leaves resets, and would refuse GLUT in the meantime.
	XCloseDisplay(p_display);
	glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH); // RGBA is GLUT's zero default
	glutInitWindowSize(t_state.n_width, t_state.n_height);
	glutInitWindowPosition(200, 200);
	glutCreateWindow("Feldspar GLUT window");

	// clang-format off
	std::printf("help:\n"
		"use mouse to look around (right mouse drag changes zoom)\n"
		"\tp to generate a new point set\n"
		"\tt to generate a new random transformation on the same point set\n"
		"\tf to toggle transformed / untransformed view\n"
		"\tm to toggle animations\n"
		"\tn to add noise to the current point set\n"
		"\tb to bake the currently estimated transformation to the second point set\n"
		"\t0 to use Tamsel's method (52 add, 48 mul, 2 div, 2 sqrt per point pair + 4x4 eigendecomposition)\n"
		"\t1 to use Morvas' method (18 add, 19 mul, 3 div, 3 sqrt per point pair, times number of iterations + qnorm)\n"
		"\t2 to use Kabsch's method (15 add, 9 mul per point pair + 3x3 SVD)\n"
		"\t3 to use Coutsias' method (15 add, 9 mul per point pair + 4x4 eigendecomposition)\n");
	// clang-format on

	Generate_PointSet(t_state.t_scene, stdout);
	ReportGLErrors("error: OpenGL error(s) occured during initialization\n");

	glutDisplayFunc(OnDisplay);
	glutReshapeFunc(OnReshape);
	glutMouseFunc(OnMouse);
	glutMotionFunc(OnMotion);
	glutPassiveMotionFunc(OnPassiveMotion);
	glutKeyboardFunc(OnKeyboard);
	glutMainLoop();
	return 0;
}
