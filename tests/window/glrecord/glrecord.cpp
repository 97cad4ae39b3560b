// A record of the OpenGL and GLUT calls the program makes, one line per call with
// its arguments, for the window tests. Loaded with LD_PRELOAD; every call goes on
// to the real function. Calls that GLUT or the driver make on their own are not
// recorded: only those whose caller lies in the program's executable, or in this
// library, into which a callback of the program returns when it ends with a tail
// call (every callback is entered through a wrapper here).
//
// The record goes to the file named by $TARNWICK_GLRECORD (nothing is recorded
// without it). Each run of the display callback is framed by the lines "display"
// and "end display", each run of the reshape callback by "reshape W H" and
// "end reshape"; the file is flushed after each, so a test can read whole frames
// while the program runs. Floats are written with nine significant digits, which
// gives back the very float; enums and bit masks as decimal numbers.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>

#include <GL/freeglut_std.h>
#include <GL/gl.h>

namespace
{

std::FILE *p_record = nullptr;

// The address range of a loaded object's segments.
struct AddressRange
{
	uintptr_t n_begin = 0, n_end = 0;

	bool b_Contains(uintptr_t n_address) const { return n_address >= n_begin && n_address < n_end; }
};

AddressRange t_program, t_recorder; // the executable and this library

AddressRange t_Segments(const struct dl_phdr_info *p_info)
{
	AddressRange t_range;
	for (int i = 0; i < p_info->dlpi_phnum; ++i)
	{
		const ElfW(Phdr) &r_segment = p_info->dlpi_phdr[i];
		if (r_segment.p_type != PT_LOAD)
			continue;
		const uintptr_t n_begin = p_info->dlpi_addr + r_segment.p_vaddr;
		const uintptr_t n_end = n_begin + r_segment.p_memsz;
		if (!t_range.n_begin || n_begin < t_range.n_begin)
			t_range.n_begin = n_begin;
		if (n_end > t_range.n_end)
			t_range.n_end = n_end;
	}
	return t_range;
}

int n_FindObjects(struct dl_phdr_info *p_info, size_t, void *p_object_num)
{
	// The first object listed is the executable itself.
	int &r_n_object_num = *static_cast<int *>(p_object_num);
	const AddressRange t_range = t_Segments(p_info);
	if (!r_n_object_num++)
		t_program = t_range;
	if (t_range.b_Contains(reinterpret_cast<uintptr_t>(&t_Segments)))
		t_recorder = t_range;
	return 0;
}

__attribute__((constructor)) void OpenRecord()
{
	int n_object_num = 0;
	dl_iterate_phdr(n_FindObjects, &n_object_num);
	const char *p_s_path = std::getenv("TARNWICK_GLRECORD");
	if (!p_s_path || !*p_s_path)
		return;
	p_record = std::fopen(p_s_path, "w");
	if (!p_record)
	{
		std::fprintf(stderr, "glrecord: cannot write %s\n", p_s_path);
		std::exit(3);
	}
	// Several frames in one write; the file is flushed at the end of each callback anyway.
	std::setvbuf(p_record, nullptr, _IOFBF, 1 << 20);
}

bool b_FromProgram(const void *p_return)
{
	const uintptr_t n_address = reinterpret_cast<uintptr_t>(p_return);
	return p_record && (t_program.b_Contains(n_address) || t_recorder.b_Contains(n_address));
}

__attribute__((format(printf, 1, 2))) void Record(const char *p_s_format, ...)
{
	std::va_list t_args;
	va_start(t_args, p_s_format);
	std::vfprintf(p_record, p_s_format, t_args);
	va_end(t_args);
	std::fputc('\n', p_record);
}

// The next definition of the named function after this library: Mesa's (through
// the GL dispatch library) or freeglut's.
template <class TFunction>
TFunction *p_Real(const char *p_s_name)
{
	void *p_function = dlsym(RTLD_NEXT, p_s_name);
	if (!p_function)
	{
		std::fprintf(stderr, "glrecord: no function %s to forward to\n", p_s_name);
		std::abort();
	}
	return reinterpret_cast<TFunction *>(p_function);
}

// Declares p_real, the real function of the enclosing wrapper, resolved on first use.
#define REAL(name) static const auto p_real = p_Real<decltype(name)>(#name)
// Records the line when the enclosing wrapper was called from the program.
#define RECORD(...)                                                                                \
	do                                                                                             \
	{                                                                                              \
		if (b_FromProgram(__builtin_return_address(0)))                                            \
			Record(__VA_ARGS__);                                                                   \
	} while (0)

void (*p_display_callback)() = nullptr;
void (*p_reshape_callback)(int, int) = nullptr;
void (*p_mouse_callback)(int, int, int, int) = nullptr;
void (*p_motion_callback)(int, int) = nullptr;
void (*p_passive_motion_callback)(int, int) = nullptr;
void (*p_keyboard_callback)(unsigned char, int, int) = nullptr;

// The input callbacks leave no mark of their own; they run through here only so
// that a call they end with is seen as the program's.
void PassMouse(int n_button, int n_state, int n_x, int n_y)
{
	p_mouse_callback(n_button, n_state, n_x, n_y);
}

void PassMotion(int n_x, int n_y)
{
	p_motion_callback(n_x, n_y);
}

void PassPassiveMotion(int n_x, int n_y)
{
	p_passive_motion_callback(n_x, n_y);
}

void PassKeyboard(unsigned char n_key, int n_x, int n_y)
{
	p_keyboard_callback(n_key, n_x, n_y);
}

void RecordedDisplay()
{
	if (p_record)
		Record("display");
	p_display_callback();
	if (p_record)
	{
		Record("end display");
		std::fflush(p_record);
	}
}

void RecordedReshape(int n_width, int n_height)
{
	if (p_record)
		Record("reshape %d %d", n_width, n_height);
	p_reshape_callback(n_width, n_height);
	if (p_record)
	{
		Record("end reshape");
		std::fflush(p_record);
	}
}

} // namespace

extern "C"
{

	// --- OpenGL ------------------------------------------------------------------

	void glClearColor(GLfloat f_red, GLfloat f_green, GLfloat f_blue, GLfloat f_alpha)
	{
		REAL(glClearColor);
		RECORD("glClearColor %.9g %.9g %.9g %.9g", f_red, f_green, f_blue, f_alpha);
		p_real(f_red, f_green, f_blue, f_alpha);
	}

	void glClear(GLbitfield n_mask)
	{
		REAL(glClear);
		RECORD("glClear %u", n_mask);
		p_real(n_mask);
	}

	void glViewport(GLint n_x, GLint n_y, GLsizei n_width, GLsizei n_height)
	{
		REAL(glViewport);
		RECORD("glViewport %d %d %d %d", n_x, n_y, n_width, n_height);
		p_real(n_x, n_y, n_width, n_height);
	}

	void glRasterPos2f(GLfloat f_x, GLfloat f_y)
	{
		REAL(glRasterPos2f);
		RECORD("glRasterPos2f %.9g %.9g", f_x, f_y);
		p_real(f_x, f_y);
	}

	void glMatrixMode(GLenum n_mode)
	{
		REAL(glMatrixMode);
		RECORD("glMatrixMode %u", n_mode);
		p_real(n_mode);
	}

	void glLoadIdentity()
	{
		REAL(glLoadIdentity);
		RECORD("glLoadIdentity");
		p_real();
	}

	void glLoadMatrixf(const GLfloat *p_matrix)
	{
		REAL(glLoadMatrixf);
		RECORD("glLoadMatrixf %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g "
		       "%.9g %.9g %.9g",
		       p_matrix[0], p_matrix[1], p_matrix[2], p_matrix[3], p_matrix[4], p_matrix[5],
		       p_matrix[6], p_matrix[7], p_matrix[8], p_matrix[9], p_matrix[10], p_matrix[11],
		       p_matrix[12], p_matrix[13], p_matrix[14], p_matrix[15]);
		p_real(p_matrix);
	}

	void glPushMatrix()
	{
		REAL(glPushMatrix);
		RECORD("glPushMatrix");
		p_real();
	}

	void glPopMatrix()
	{
		REAL(glPopMatrix);
		RECORD("glPopMatrix");
		p_real();
	}

	void glRotatef(GLfloat f_angle, GLfloat f_x, GLfloat f_y, GLfloat f_z)
	{
		REAL(glRotatef);
		RECORD("glRotatef %.9g %.9g %.9g %.9g", f_angle, f_x, f_y, f_z);
		p_real(f_angle, f_x, f_y, f_z);
	}

	void glDepthMask(GLboolean b_flag)
	{
		REAL(glDepthMask);
		RECORD("glDepthMask %u", unsigned(b_flag));
		p_real(b_flag);
	}

	void glEnable(GLenum n_capability)
	{
		REAL(glEnable);
		RECORD("glEnable %u", n_capability);
		p_real(n_capability);
	}

	void glDisable(GLenum n_capability)
	{
		REAL(glDisable);
		RECORD("glDisable %u", n_capability);
		p_real(n_capability);
	}

	void glBlendFunc(GLenum n_source, GLenum n_destination)
	{
		REAL(glBlendFunc);
		RECORD("glBlendFunc %u %u", n_source, n_destination);
		p_real(n_source, n_destination);
	}

	void glColor3f(GLfloat f_red, GLfloat f_green, GLfloat f_blue)
	{
		REAL(glColor3f);
		RECORD("glColor3f %.9g %.9g %.9g", f_red, f_green, f_blue);
		p_real(f_red, f_green, f_blue);
	}

	void glColor4f(GLfloat f_red, GLfloat f_green, GLfloat f_blue, GLfloat f_alpha)
	{
		REAL(glColor4f);
		RECORD("glColor4f %.9g %.9g %.9g %.9g", f_red, f_green, f_blue, f_alpha);
		p_real(f_red, f_green, f_blue, f_alpha);
	}

	void glLineWidth(GLfloat f_width)
	{
		REAL(glLineWidth);
		RECORD("glLineWidth %.9g", f_width);
		p_real(f_width);
	}

	void glPointSize(GLfloat f_size)
	{
		REAL(glPointSize);
		RECORD("glPointSize %.9g", f_size);
		p_real(f_size);
	}

	void glBegin(GLenum n_mode)
	{
		REAL(glBegin);
		RECORD("glBegin %u", n_mode);
		p_real(n_mode);
	}

	void glEnd()
	{
		REAL(glEnd);
		RECORD("glEnd");
		p_real();
	}

	void glVertex3f(GLfloat f_x, GLfloat f_y, GLfloat f_z)
	{
		REAL(glVertex3f);
		RECORD("glVertex3f %.9g %.9g %.9g", f_x, f_y, f_z);
		p_real(f_x, f_y, f_z);
	}

	void glEnableClientState(GLenum n_array)
	{
		REAL(glEnableClientState);
		RECORD("glEnableClientState %u", n_array);
		p_real(n_array);
	}

	void glDisableClientState(GLenum n_array)
	{
		REAL(glDisableClientState);
		RECORD("glDisableClientState %u", n_array);
		p_real(n_array);
	}

	// The pointer itself means nothing to a reader: the record says whether there is one.
	void glVertexPointer(GLint n_size, GLenum n_type, GLsizei n_stride, const void *p_data)
	{
		REAL(glVertexPointer);
		RECORD("glVertexPointer %d %u %d %s", n_size, n_type, n_stride, p_data ? "data" : "null");
		p_real(n_size, n_type, n_stride, p_data);
	}

	void glDrawArrays(GLenum n_mode, GLint n_first, GLsizei n_count)
	{
		REAL(glDrawArrays);
		RECORD("glDrawArrays %u %d %d", n_mode, n_first, n_count);
		p_real(n_mode, n_first, n_count);
	}

	GLenum glGetError()
	{
		REAL(glGetError);
		const GLenum n_error = p_real();
		RECORD("glGetError %u", n_error);
		return n_error;
	}

	// --- GLUT --------------------------------------------------------------------

	void glutInit(int *p_arg_num, char **p_arg_list)
	{
		REAL(glutInit);
		RECORD("glutInit");
		p_real(p_arg_num, p_arg_list);
	}

	void glutInitDisplayMode(unsigned int n_mode)
	{
		REAL(glutInitDisplayMode);
		RECORD("glutInitDisplayMode %u", n_mode);
		p_real(n_mode);
	}

	void glutInitWindowSize(int n_width, int n_height)
	{
		REAL(glutInitWindowSize);
		RECORD("glutInitWindowSize %d %d", n_width, n_height);
		p_real(n_width, n_height);
	}

	void glutInitWindowPosition(int n_x, int n_y)
	{
		REAL(glutInitWindowPosition);
		RECORD("glutInitWindowPosition %d %d", n_x, n_y);
		p_real(n_x, n_y);
	}

	int glutCreateWindow(const char *p_s_title)
	{
		REAL(glutCreateWindow);
		RECORD("glutCreateWindow %s", p_s_title);
		return p_real(p_s_title);
	}

	void glutDisplayFunc(void (*p_callback)())
	{
		REAL(glutDisplayFunc);
		RECORD("glutDisplayFunc");
		p_display_callback = p_callback;
		p_real(p_callback ? RecordedDisplay : nullptr);
	}

	void glutReshapeFunc(void (*p_callback)(int, int))
	{
		REAL(glutReshapeFunc);
		RECORD("glutReshapeFunc");
		p_reshape_callback = p_callback;
		p_real(p_callback ? RecordedReshape : nullptr);
	}

	void glutMouseFunc(void (*p_callback)(int, int, int, int))
	{
		REAL(glutMouseFunc);
		RECORD("glutMouseFunc");
		p_mouse_callback = p_callback;
		p_real(p_callback ? PassMouse : nullptr);
	}

	void glutMotionFunc(void (*p_callback)(int, int))
	{
		REAL(glutMotionFunc);
		RECORD("glutMotionFunc");
		p_motion_callback = p_callback;
		p_real(p_callback ? PassMotion : nullptr);
	}

	void glutPassiveMotionFunc(void (*p_callback)(int, int))
	{
		REAL(glutPassiveMotionFunc);
		RECORD("glutPassiveMotionFunc");
		p_passive_motion_callback = p_callback;
		p_real(p_callback ? PassPassiveMotion : nullptr);
	}

	void glutKeyboardFunc(void (*p_callback)(unsigned char, int, int))
	{
		REAL(glutKeyboardFunc);
		RECORD("glutKeyboardFunc");
		p_keyboard_callback = p_callback;
		p_real(p_callback ? PassKeyboard : nullptr);
	}

	// The character as its code: the text of the overlay, one call a letter.
	void glutBitmapCharacter(void *p_font, int n_character)
	{
		REAL(glutBitmapCharacter);
		RECORD("glutBitmapCharacter %d", n_character);
		p_real(p_font, n_character);
	}

	void glutMainLoop()
	{
		REAL(glutMainLoop);
		RECORD("glutMainLoop");
		if (p_record)
			std::fflush(p_record);
		p_real();
	}

	void glutPostRedisplay()
	{
		REAL(glutPostRedisplay);
		RECORD("glutPostRedisplay");
		p_real();
	}

	void glutSwapBuffers()
	{
		REAL(glutSwapBuffers);
		RECORD("glutSwapBuffers");
		p_real();
	}

} // extern "C"
