// The GLUT shell: the window, the one state record, the callbacks around the
// plain input and frame functions, and the OpenGL drawing of a frame.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <GL/gl.h>
#include <GL/glut.h>

#include "model/frame.h"
#include "model/grid.h"
#include "model/input.h"
#include "model/overlay.h"
#include "model/state.h"
#include "model/viewports.h"
#include "tarnwick_version.h"
#include "options/input_options.h"

// Last: their macros (Success, None, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{

// Before main, in this order: the clock's origin, the state, the grid.
const std::chrono::steady_clock::time_point t_start_time = std::chrono::steady_clock::now();
AppState t_state;
const CGrid t_grid(2048, 1.0f);

// What the command line asks for; all of it off by default.
struct Options
{
	bool b_quad = false;
	bool b_overlay = false;
	std::string s_path_A, s_path_B; // both given or neither
	InputOptions t_input;            // how they are read and paired
};
Options t_options;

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

// The value of one of GLUT's options (-display, -geometry) as glutInit will
// take it, before glutInit removes it; nullptr when it is not given.
const char *p_s_GlutOption(int n_arg_num, char **p_arg_list, const char *p_s_option)
{
	for (int i = 1; i + 1 < n_arg_num; ++i)
	{
		if (!std::strcmp(p_arg_list[i], p_s_option))
			return p_arg_list[i + 1];
	}
	return nullptr;
}

// Everything of one picture of the scene but the clear and the swap, in the
// current viewport: the grid, list A, list B through t_transform and the lines.
void DrawScene(const Matrix4f &t_mvp, const Matrix4f &t_transform)
{
	const PointList &vertex_listA = t_state.t_scene.vertex_listA;
	const PointList &vertex_listB = t_state.t_scene.vertex_listB;

	// The projection stack stays the identity: the whole projection is in the model-view matrix.
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glMatrixMode(GL_MODELVIEW);
	glLoadMatrixf(&t_mvp.m_p_column[0][0]);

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
		const Vector3<float> v_moved = t_transform.v_Transform_Pos(r_v_point);
		glVertex3f(v_moved.x, v_moved.y, v_moved.z);
	}
	glEnd();

	// Zero length for a perfect estimate at the end of the animation: they show the residuals.
	glColor4f(1, 1, 1, 0.5f);
	glBegin(GL_LINES);
	for (size_t i = 0, n = vertex_listB.size(); i < n; ++i)
	{
		const Vector3<float> v_moved = t_transform.v_Transform_Pos(vertex_listB[i]);
		glVertex3f(vertex_listA[i].x, vertex_listA[i].y, vertex_listA[i].z);
		glVertex3f(v_moved.x, v_moved.y, v_moved.z);
	}
	glEnd();
}

void OnDisplay()
{
	const Frame t_frame = t_ComputeFrame(t_state, n_Clock(), stdout);

	glClearColor(0, 0, 0, 0);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	DrawScene(t_frame.t_mvp, t_frame.t_transform);

	glutSwapBuffers();
	// The only source of continuous redrawing; idle once the animation is done.
	if (t_frame.b_redisplay)
		glutPostRedisplay();
	ReportGLErrors("error: OpenGL error(s) occured during drawing\n");
}

// Light cyan: no list's colour, nor the grid's, nor that of the white lines.
constexpr float p_text_colour[3] = {0.4f, 1, 1};
constexpr float p_outline_colour[3] = {1, 1, 0};
constexpr int n_text_margin = 8;       // pixels from the viewport's left and top edges
constexpr int n_text_line_height = 15; // GLUT_BITMAP_8_BY_13 and two pixels between lines

void ResetMatrices()
{
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
}

// Lines of text from the top left of the current viewport, of the given size.
void DrawText(const Viewport &r_t_viewport, const std::vector<std::string> &lines)
{
	if (r_t_viewport.n_width <= 0 || r_t_viewport.n_height <= 0)
		return;
	ResetMatrices();
	glColor3fv(p_text_colour); // taken by the raster position, so set before it
	for (size_t i = 0; i < lines.size(); ++i)
	{
		const float f_x = float(n_text_margin);
		const float f_y = float(r_t_viewport.n_height - n_text_margin - 11 -
		                        int(i) * n_text_line_height); // the baseline, 11 px under the top
		glRasterPos2f(-1 + 2 * f_x / float(r_t_viewport.n_width),
		              -1 + 2 * f_y / float(r_t_viewport.n_height));
		for (char c : lines[i])
			glutBitmapCharacter(GLUT_BITMAP_8_BY_13, c);
	}
}

// A frame three pixels wide just inside the edges of the current viewport.
void DrawOutline(const Viewport &r_t_viewport)
{
	if (r_t_viewport.n_width <= 0 || r_t_viewport.n_height <= 0)
		return;
	ResetMatrices();
	const float f_inset_x = 2 * 1.5f / float(r_t_viewport.n_width);
	const float f_inset_y = 2 * 1.5f / float(r_t_viewport.n_height);
	glColor3fv(p_outline_colour);
	glLineWidth(3);
	glBegin(GL_LINE_LOOP);
	glVertex2f(-1 + f_inset_x, -1 + f_inset_y);
	glVertex2f(1 - f_inset_x, -1 + f_inset_y);
	glVertex2f(1 - f_inset_x, 1 - f_inset_y);
	glVertex2f(-1 + f_inset_x, 1 - f_inset_y);
	glEnd();
	glLineWidth(1);
}

// The frame of --quad or --overlay: one viewport per method or the whole window
// for the current one, each with its label or its block of figures.
void OnDisplayViews()
{
	const std::vector<int> method_list =
	    t_options.b_quad ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{t_state.n_method};
	const ViewsFrame t_frame =
	    t_ComputeViews(t_state, method_list, n_Clock(), stdout, t_options.b_overlay);

	glClearColor(0, 0, 0, 0);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	const Viewport t_window = {0, 0, t_state.n_width, t_state.n_height};
	const std::array<Viewport, n_window_method_num> t_layout =
	    t_QuadViewports(t_state.n_width, t_state.n_height);
	if (t_options.b_quad)
		glEnable(GL_SCISSOR_TEST); // large points and text stay in their own viewport
	for (const MethodView &r_t_view : t_frame.views)
	{
		const Viewport &r_t_viewport = t_options.b_quad ? t_layout[r_t_view.n_method] : t_window;
		glViewport(r_t_viewport.n_x, r_t_viewport.n_y, r_t_viewport.n_width, r_t_viewport.n_height);
		glScissor(r_t_viewport.n_x, r_t_viewport.n_y, r_t_viewport.n_width, r_t_viewport.n_height);
		DrawScene(t_ViewportModelViewProjection(t_state, r_t_viewport), r_t_view.t_transform);
		std::vector<std::string> lines = t_OverlayLines(r_t_view.t_figures);
		if (!t_options.b_overlay)
			lines.resize(1); // the label: the method's name
		DrawText(r_t_viewport, lines);
		if (t_options.b_quad && r_t_view.n_method == t_state.n_method)
			DrawOutline(r_t_viewport);
	}
	glDisable(GL_SCISSOR_TEST);
	glViewport(0, 0, t_state.n_width, t_state.n_height);

	glutSwapBuffers();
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

// The command line, declared next to the options it fills.
void DeclareOptions(CLI::App &r_cli)
{
	r_cli.description("Compares four estimators of the motion that carries point list B onto "
	                  "list A. Without A and B it starts on a random scene. GLUT's own options "
	                  "are taken first: -display NAME and -geometry WxH+X+Y (the window's size "
	                  "and place; a part left out is 800x600 or 200,200).");
	r_cli.add_flag("--quad", t_options.b_quad,
	               "four viewports, one per method 0 to 3, each animating its own estimate "
	               "(default: off, one view of the selected method)");
	r_cli.add_flag("--overlay", t_options.b_overlay,
	               "write the method, the RMS and largest residual, the scale and the time of "
	               "the estimate over each view (default: off)");
	CLI::Option *p_A = r_cli.add_option(
	    "A", t_options.s_path_A,
	    "file of list A, or - for standard input: text (one point a line, three numbers, or "
	    "chosen columns of a table), XYZ, PLY, PDB, mmCIF or NumPy .npy; of several frames the "
	    "first (default: none, a random scene)");
	CLI::Option *p_B = r_cli.add_option(
	    "B", t_options.s_path_B,
	    "file of list B, its i-th point paired with A's (two structures: by atom identity)");
	p_A->needs(p_B);
	p_B->needs(p_A);
	AddInputOptions(r_cli, t_options.t_input);
	r_cli.set_version_flag("--version", std::string("tarnwick ") + p_s_tarnwick_version,
	                       "print the version and exit, without opening a display");
}

// Which parts of -geometry WxH+X+Y are given, as XParseGeometry's mask; 0 without it.
int n_GeometryParts(const char *p_s_geometry)
{
	int n_x, n_y;
	unsigned n_width, n_height;
	return p_s_geometry ? XParseGeometry(p_s_geometry, &n_x, &n_y, &n_width, &n_height) : 0;
}

// --help and --version are answered before the display is opened, where glutInit
// would fail without one; the rest of the command line waits for glutInit to take
// its options. The flag asked for, or nullptr.
const char *p_s_EarlyFlag(int n_arg_num, char **p_arg_list)
{
	for (int i = 1; i < n_arg_num && std::strcmp(p_arg_list[i], "--"); ++i)
	{
		if (!std::strcmp(p_arg_list[i], "--help") || !std::strcmp(p_arg_list[i], "-h"))
			return "--help";
		if (!std::strcmp(p_arg_list[i], "--version"))
			return "--version";
	}
	return nullptr;
}

// The user's lists, paired and through the display similarity, in place of
// the first random scene; the reader's warnings on standard error. Prints the
// input's error line and returns the exit status when they cannot be used:
// 2 for options that cannot be used, 1 for an input; 0 when loaded.
int n_LoadUserLists()
{
	InputPlan t_plan;
	try
	{
		t_plan = t_InputPlan(t_options.t_input, t_options.s_path_A, t_options.s_path_B);
	}
	catch (const std::invalid_argument &r_t_error)
	{
		std::fprintf(stderr, "%s\n", r_t_error.what());
		return 2;
	}
	try
	{
		const FirstFrames t_frames =
		    t_ReadFirstFrames(t_options.s_path_A, t_options.s_path_B, t_plan);
		for (const std::string &s_warning : t_frames.warnings)
			std::fprintf(stderr, "warning: %s\n", s_warning.c_str());
		const DisplayFrame t_frame = t_DisplayFrameOf(t_frames.points_A);
		t_state.t_display_frame = t_frame;
		t_state.t_scene.vertex_listA = t_ToScene(t_frame, t_frames.points_A);
		t_state.t_scene.vertex_listB = t_ToScene(t_frame, t_frames.points_B);
		std::printf("user points: centred on (%.9g, %.9g, %.9g), scaled by %.9g\n",
		            t_frame.v_centre.x, t_frame.v_centre.y, t_frame.v_centre.z, t_frame.f_scale);
		return 0;
	}
	catch (const PointFileError &r_t_error)
	{
		std::fprintf(stderr, "%s\n", r_t_error.what());
		return 1;
	}
}

} // namespace

int main(int n_arg_num, char **p_arg_list)
{
	// Line-buffered even into a pipe, so that each line arrives when it is printed.
	std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
	CLI::App t_cli("", "tarnwick");
	DeclareOptions(t_cli);
	if (const char *p_s_flag = p_s_EarlyFlag(n_arg_num, p_arg_list))
	{
		const char *p_flag_only[] = {p_arg_list[0], p_s_flag};
		try
		{
			t_cli.parse(2, const_cast<char **>(p_flag_only));
		}
		catch (const CLI::ParseError &r_t_flag)
		{
			return t_cli.exit(r_t_flag);
		}
	}
	// GLUT's own failure here is a bare message; say what is needed instead.
	Display *p_display = XOpenDisplay(p_s_GlutOption(n_arg_num, p_arg_list, "-display"));
	const int n_geometry = n_GeometryParts(p_s_GlutOption(n_arg_num, p_arg_list, "-geometry"));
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
	try
	{
		t_cli.parse(n_arg_num, p_arg_list);
	}
	catch (const CLI::ParseError &r_t_error)
	{
		t_cli.exit(r_t_error); // its message on standard error
		return 2;
	}
	const bool b_user_lists = t_cli.count("A") > 0; // an empty name too: it is then refused
	if (b_user_lists)
	{
		if (const int n_status = n_LoadUserLists())
			return n_status;
	}
	t_state.b_quad = t_options.b_quad;
	glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH); // RGBA is GLUT's zero default
	// The parts of -geometry that glutInit has taken are the user's; setting ours
	// would undo them. The others are the program's own (GLUT would make a place
	// alone into a window of no size).
	if ((n_geometry & (WidthValue | HeightValue)) != (WidthValue | HeightValue))
		glutInitWindowSize(t_state.n_width, t_state.n_height);
	if ((n_geometry & (XValue | YValue)) != (XValue | YValue))
		glutInitWindowPosition(200, 200);
	t_state.n_width = glutGet(GLUT_INIT_WINDOW_WIDTH);
	t_state.n_height = glutGet(GLUT_INIT_WINDOW_HEIGHT);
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

	if (!b_user_lists)
		Generate_PointSet(t_state.t_scene, stdout);
	ReportGLErrors("error: OpenGL error(s) occured during initialization\n");

	glutDisplayFunc((t_options.b_quad || t_options.b_overlay) ? OnDisplayViews : OnDisplay);
	glutReshapeFunc(OnReshape);
	glutMouseFunc(OnMouse);
	glutMotionFunc(OnMotion);
	glutPassiveMotionFunc(OnPassiveMotion);
	glutKeyboardFunc(OnKeyboard);
	glutMainLoop();
	return 0;
}
