// Filling the grid's vertex list; the OpenGL drawing is in grid_draw.cpp so
// that the mesh links without a graphics library.
#include "model/grid.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>

#include "feldspar/debug.h"

namespace
{

constexpr int n_vertex_per_line = 4;
constexpr int n_float_per_vertex = 4;
constexpr int n_float_per_line = n_vertex_per_line * n_float_per_vertex;

} // namespace

CGrid::CGrid(int n_line_num, float f_spacing) : m_p_vertex_list(nullptr), m_n_vertex_num(0)
{
	// The float count must fit an int (the vertex count and its check use int)
	// and the byte size a size_t.
	if (n_line_num <= 0 || n_line_num > INT_MAX / n_float_per_line ||
	    size_t(n_line_num) > SIZE_MAX / (n_float_per_line * sizeof(float)))
		return;
	m_p_vertex_list = new (std::nothrow) float[size_t(n_line_num) * n_float_per_line];
	if (!m_p_vertex_list)
		return;
	m_n_vertex_num = n_vertex_per_line * n_line_num;

	float *p_vertex = m_p_vertex_list;
	for (int i = 0; i < n_line_num; ++i, p_vertex += n_float_per_line)
	{
		const float f_x = float(i - n_line_num / 2) * f_spacing;
		// The far ends have w = 0: OpenGL clips the rays at the far plane, near the horizon.
		const float p_line[n_float_per_line] = {
		    f_x, 0, 0, 1, 0, 1,  0, 0, // ray towards +y
		    f_x, 0, 0, 1, 0, -1, 0, 0  // ray towards -y
		};
		for (int k = 0; k < n_float_per_line; ++k)
			p_vertex[k] = p_line[k];
	}
	// The report quotes the condition as written: keep the formatter off it.
	// clang-format off
	DEBUG_ASSERT(p_vertex == m_p_vertex_list + 4 * m_n_vertex_num);
	// clang-format on
}

CGrid::~CGrid()
{
	delete[] m_p_vertex_list;
}
