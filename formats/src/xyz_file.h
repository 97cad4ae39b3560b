// The XYZ format: a line with the atom count, a comment line, then one line
// per atom, "symbol x y z" (more fields, as extended XYZ writes them, are not
// looked at); frame after frame, each of the same count. Blank lines may stand
// before a count line.
#pragma once

#include <memory>
#include <string_view>

#include "feldspar/vector.h"
#include "tarnwick/frame_source.h"
#include "text_lines.h"

namespace tarnwick
{

class CXYZReader
{
public:
	explicit CXYZReader(std::unique_ptr<CTextLines> p_lines);

	// The next atom; false at the end of the text, which must end a frame.
	bool b_Next(feldspar::Vector3<double> &r_v_point);

	size_t n_Frame() const { return m_n_frame; } // of the last atom, from 0
	size_t n_AtomNum() const { return m_n_atom_num; } // of every frame, once one has begun
	size_t n_Line() const { return m_p_lines->n_Line(); }
	// The text of coordinate k (0 to 2) of the last atom, a view into its line.
	std::string_view s_Field(int k) const { return m_p_s_field[k]; }
	const CTextLines &r_Lines() const { return *m_p_lines; }

private:
	bool b_StartFrame();

	std::unique_ptr<CTextLines> m_p_lines;
	size_t m_n_atom_num = 0; // of frame 0
	size_t m_n_left = 0;     // atoms of the current frame not yet read
	size_t m_n_frame = 0;
	bool m_b_started = false; // a frame has begun
	std::string_view m_p_s_field[3];
};

// The frames of an XYZ input, read one at a time.
std::unique_ptr<CFrameSource> p_OpenXYZ(std::unique_ptr<CInputBytes> p_bytes, const std::string &);

} // namespace tarnwick
