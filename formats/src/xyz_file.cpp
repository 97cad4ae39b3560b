// The XYZ reader: the count and comment lines of each frame, then its atoms.
#include "xyz_file.h"

#include <charconv>

#include "formats.h"
#include "tarnwick/text_points.h"
#include "text_fields.h"
#include "trajectory_frames.h"

namespace tarnwick
{

using namespace feldspar;

CXYZReader::CXYZReader(std::unique_ptr<CTextLines> p_lines) : m_p_lines(std::move(p_lines)) {}

// Reads a frame's two header lines for b_Next. The members change only after both lines have
// passed, so a failure leaves the previous frame's state as it was; false means that only blank
// lines, or nothing, were left.
bool CXYZReader::b_StartFrame()
{
	const size_t n_frame = m_b_started ? m_n_frame + 1 : 0;
	std::string_view s_line;
	size_t n_first;
	for (;;)
	{
		if (!m_p_lines->b_Next(s_line))
			return false;
		n_first = 0;
		while (n_first < s_line.size() && b_IsBlank(s_line[n_first]))
			++n_first;
		if (n_first != s_line.size())
			break;
	}
	size_t n_last = s_line.size();
	// Needs no lower bound: the character at n_first is not blank and stops the loop.
	while (b_IsBlank(s_line[n_last - 1]))
		--n_last;
	const std::string_view s_count = s_line.substr(n_first, n_last - n_first);
	size_t n_atom_num = 0;
	const std::from_chars_result t_result =
	    std::from_chars(s_count.data(), s_count.data() + s_count.size(), n_atom_num);
	// Both tests are needed: "12 x" stops the parse before the end of the text, while a number too
	// large for size_t is consumed whole and shows only in ec.
	if (t_result.ptr != s_count.data() + s_count.size() || t_result.ec != std::errc())
		m_p_lines->Fail(n_first + 1, "expected the atom count of frame " + std::to_string(n_frame) +
		                                 ", found " + s_Quoted(s_count));
	// A zero count would leave m_n_left at 0, and the decrement in b_Next would wrap it around.
	if (n_atom_num == 0)
		m_p_lines->Fail(n_first + 1, "frame " + std::to_string(n_frame) + " has no atoms");
	if (m_b_started && n_atom_num != m_n_atom_num)
		m_p_lines->Fail(n_first + 1, "frame " + std::to_string(n_frame) + " has " +
		                                 std::to_string(n_atom_num) + " atoms, frame 0 has " +
		                                 std::to_string(m_n_atom_num));
	// Any line will do here, even a blank one; only its absence is an error.
	if (!m_p_lines->b_Next(s_line))
		throw PointFileError(m_p_lines->s_Name(), m_p_lines->n_Line() + 1, 1,
		                     "the file ends before the comment line of frame " +
		                         std::to_string(n_frame));
	m_n_atom_num = n_atom_num;
	m_n_left = n_atom_num;
	m_n_frame = n_frame;
	m_b_started = true;
	return true;
}

bool CXYZReader::b_Next(Vector3<double> &r_v_point)
{
	// m_n_left is 0 before the first frame and after the last atom of each. The next header is
	// read only when another atom is asked for, so until then n_Frame() and n_AtomNum() still
	// describe the atom last returned.
	if (!m_n_left && !b_StartFrame())
		return false;
	std::string_view s_line;
	if (!m_p_lines->b_Next(s_line))
		throw PointFileError(m_p_lines->s_Name(), m_p_lines->n_Line() + 1, 1,
		                     "the file ends after " + std::to_string(m_n_atom_num - m_n_left) +
		                         " of the " + std::to_string(m_n_atom_num) + " atoms of frame " +
		                         std::to_string(m_n_frame));
	// The symbol, then three numbers.
	size_t i = 0, n_field_num = 0, n_end = 1;
	double p_value[3];
	while (n_field_num < 4)
	{
		while (i < s_line.size() && b_IsBlank(s_line[i]))
			++i;
		if (i == s_line.size())
			break;
		const size_t n_begin = i;
		while (i < s_line.size() && !b_IsBlank(s_line[i]))
			++i;
		// The column, from 1, just past this field, where a missing one is reported: "C 1.0 2"
		// fails at column 8 with 3 fields. A blank line among the atoms fails at column 1 with 0
		// fields.
		n_end = i + 1;
		const std::string_view s_field = s_line.substr(n_begin, i - n_begin);
		if (n_field_num > 0)
		{
			const std::string s_problem = s_CoordinateProblem(s_field, p_value[n_field_num - 1]);
			if (!s_problem.empty())
				m_p_lines->Fail(n_begin + 1, s_problem);
			m_p_s_field[n_field_num - 1] = s_field;
		}
		++n_field_num;
	}
	if (n_field_num < 4)
		m_p_lines->Fail(n_end, "expected a symbol and 3 numbers, found " +
		                           std::to_string(n_field_num) + " fields");
	r_v_point = Vector3<double>(p_value[0], p_value[1], p_value[2]);
	--m_n_left;
	return true;
}

void ReadXYZ(std::unique_ptr<CInputBytes> p_bytes, PointInput &r_input)
{
	CXYZReader t_reader(std::make_unique<CTextLines>(std::move(p_bytes)));
	Vector3<double> v_point;
	size_t n_frame_num = 0;
	while (t_reader.b_Next(v_point))
	{
		// True only at the first atom of a frame, as n_frame_num is then raised past n_Frame(). At
		// the first atom of frame 1, points still holds just frame 0.
		if (t_reader.n_Frame() == n_frame_num)
		{
			// Reserved once, after the first frame, from the density of its points.
			if (n_frame_num == 1)
				r_input.points.reserve(n_PointEstimate(t_reader.r_Lines().n_RegularSize(),
				                                       t_reader.r_Lines().n_Consumed(),
				                                       r_input.points.size()));
			++n_frame_num;
		}
		r_input.points.push_back(v_point);
		NoteLine(r_input, t_reader.n_Line());
	}
	r_input.n_frame_num = n_frame_num;
	// The division relies on b_StartFrame refusing frames of differing counts. Text without frames
	// gives 0 points here and no error.
	r_input.n_point_num = n_frame_num ? r_input.points.size() / n_frame_num : 0;
}

namespace
{

// Serves frames strictly forward from one reader. The constructor parses frame 0 to learn the
// point count and holds it in m_t_first; b_Frame hands that out before it reads on.
class CXYZFrames : public CFramesOf<CXYZFrames>
{
public:
	explicit CXYZFrames(std::unique_ptr<CInputBytes> p_bytes)
	    : m_t_reader(std::make_unique<CTextLines>(std::move(p_bytes)))
	{
		m_s_name = m_t_reader.r_Lines().s_Name();
		m_t_format = PointFormat::XYZ;
		// The first frame is read now: its count is then known.
		Vector3<double> v_point;
		if (!m_t_reader.b_Next(v_point))
			throw PointFileError(m_s_name, 0, 0, "no points");
		m_n_point_num = m_t_reader.n_AtomNum();
		std::vector<double> &r_first = m_t_first.values;
		r_first.resize(3 * m_n_point_num);
		Store(v_point, r_first.data());
		for (size_t i = 1; i < m_n_point_num; ++i)
		{
			// The result can be ignored: inside a frame b_Next returns true or throws, and false
			// comes only where a new frame would start.
			m_t_reader.b_Next(v_point);
			Store(v_point, r_first.data() + 3 * i);
		}
		m_t_first.Hold();
	}

	// p_xyz must have room for 3 * m_n_point_num values. n_frame does not seek; it is only passed
	// on to CheckFrame.
	template <class T>
	bool b_Frame(T *p_xyz, size_t n_frame)
	{
		if (!m_t_first.b_Give(p_xyz))
		{
			// The first atom starts the frame, or finds the end; the others must follow.
			Vector3<double> v_point;
			if (!m_t_reader.b_Next(v_point))
				return false;
			Store(v_point, p_xyz);
			for (size_t i = 1; i < m_n_point_num; ++i)
			{
				m_t_reader.b_Next(v_point);
				Store(v_point, p_xyz + 3 * i);
			}
		}
		// Reached by the held frame as well as by those just read, and after the conversion to T.
		CheckFrame(m_s_name, p_xyz, m_n_point_num, n_frame);
		return true;
	}

private:
	template <class T>
	static void Store(const Vector3<double> &v, T *p_xyz)
	{
		p_xyz[0] = T(v.x);
		p_xyz[1] = T(v.y);
		p_xyz[2] = T(v.z);
	}

	CXYZReader m_t_reader;
	CFirstFrame m_t_first;
};

} // namespace

// Since the constructor reads frame 0, a fault in that frame or an input without points is thrown
// from here, not from the first b_Frame.
std::unique_ptr<CFrameSource> p_OpenXYZ(std::unique_ptr<CInputBytes> p_bytes, const std::string &)
{
	return std::make_unique<CXYZFrames>(std::move(p_bytes));
}

} // namespace tarnwick
