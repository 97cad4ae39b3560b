// The ground grid mesh: one family of infinite lines parallel to y, stored once
// and drawn under two rotations. Building it needs no OpenGL context.
#pragma once

class CGrid
{
public:
	// n_line_num lines through (x_i, 0, 0), x_i = (i - n_line_num / 2) * f_spacing.
	// A non-positive count or a list that cannot be allocated gives an empty grid.
	CGrid(int n_line_num, float f_spacing);
	~CGrid();

	CGrid(const CGrid &) = delete; // sole owner of the vertex list
	CGrid &operator=(const CGrid &) = delete;

	// Both line families with the current colour, width and blending; the
	// model-view matrix and the client state are left as they were.
	void Draw() const;

	int n_Vertex_Num() const { return m_n_vertex_num; }
	const float *p_Vertex_List() const { return m_p_vertex_list; } // 4 floats a vertex

private:
	float *m_p_vertex_list; // owned; (x, y, z, w), 16 bytes apart; nullptr when empty
	int m_n_vertex_num;     // 4 per line: two rays towards the points at infinity on +-y
};
