// Drawing the grid with OpenGL client-side vertex arrays; linked only into the program.
#include <GL/gl.h>

#include "model/grid.h"

void CGrid::Draw() const
{
	if (!m_n_vertex_num)
		return; // no vertices: nothing to draw
	glEnableClientState(GL_VERTEX_ARRAY);
	glVertexPointer(4, GL_FLOAT, GLsizei(4 * sizeof(float)), m_p_vertex_list); // 16 bytes a vertex
	glMatrixMode(GL_MODELVIEW);
	glPushMatrix();
	glRotatef(90, 1, 0, 0); // the mesh's y axis onto z
	glDrawArrays(GL_LINES, 0, m_n_vertex_num);
	glRotatef(90, 0, 0, 1); // composed with the first: the mesh's y axis onto x
	glDrawArrays(GL_LINES, 0, m_n_vertex_num);
	glPopMatrix();
	glDisableClientState(GL_VERTEX_ARRAY);
}
