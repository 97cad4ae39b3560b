// DCD trajectories as CHARMM, NAMD and X-PLOR write them: Fortran
// unformatted records (each framed by its length in 4 bytes) of either byte
// order; a header of three records (the 84 bytes of "CORD" and twenty control
// integers, the title lines, the atom count), then per frame an optional
// unit cell of six doubles and the x, y and z records of float32 in Ångström.
// Fixed atoms (frames after the first holding only the free ones) are refused.
#include <cstring>
#include <vector>

#include "byte_cursor.h"
#include "trajectory_frames.h"

namespace tarnwick
{

namespace
{

struct DcdLayout
{
	bool b_swap = false;
	bool b_cell = false;   // a unit-cell record leads each frame
	bool b_fourth = false; // a fourth coordinate record ends each frame
	size_t n_point_num = 0;
	uint64_t n_header_size = 0;
	uint64_t n_frame_size = 0;

	uint64_t n_CoordinateRecord() const { return 8 + 4 * uint64_t(n_point_num); }
	uint64_t n_CoordinateOffset() const { return b_cell ? 56 : 0; } // of the x record in a frame
};

int32_t n_Int(const char *p, bool b_swap)
{
	return t_LoadBinary<int32_t>(p, b_swap);
}

// Passes over n_size bytes, appending them to *p_s_kept when there is one.
void Pass(CByteCursor &r_cursor, size_t n_size, std::string *p_s_kept)
{
	if (p_s_kept)
		p_s_kept->append(r_cursor.p_Here(), n_size);
	r_cursor.Skip(n_size);
}

// Reads the three header records off the cursor, which is left at the first
// frame; their bytes are appended to *p_s_header when given.
DcdLayout t_ReadHeader(CByteCursor &r_cursor, const CInputBytes &r_bytes,
                       std::string *p_s_header = nullptr)
{
	const std::string &s_name = r_cursor.s_Name();
	DcdLayout t_layout;
	if (!r_cursor.b_Need(92))
		FailAtByte(s_name, 0, "not a DCD file: shorter than its first record");
	const char *p = r_cursor.p_Here();
	if (n_Int(p, false) == 84)
		t_layout.b_swap = false;
	else if (n_Int(p, true) == 84)
		t_layout.b_swap = true;
	else
		FailAtByte(s_name, 0, "not a DCD file: the first record is not 84 bytes long");
	const bool b_swap = t_layout.b_swap;
	if (std::memcmp(p + 4, "CORD", 4) != 0)
		FailAtByte(s_name, 4, "not a coordinate DCD file (no \"CORD\")");
	if (n_Int(p + 88, b_swap) != 84)
		FailAtByte(s_name, 88, "the first record does not end where its length says");
	const char *p_control = p + 8; // twenty integers
	const auto n_control = [&](int i) { return n_Int(p_control + 4 * i, b_swap); };
	const bool b_charmm = n_control(19) != 0; // the version; X-PLOR writes 0
	if (n_control(8) != 0)
		FailAtByte(s_name, 8 + 4 * 8,
		           std::to_string(n_control(8)) +
		               " fixed atoms: DCD files with fixed atoms are not read");
	t_layout.b_cell = b_charmm && n_control(10) != 0;
	t_layout.b_fourth = b_charmm && n_control(11) != 0;
	Pass(r_cursor, 92, p_s_header);

	// The title: a count and that many lines of 80 characters.
	const uint64_t n_title_at = r_cursor.n_Offset();
	if (!r_cursor.b_Need(8))
		FailAtByte(s_name, n_title_at, "the file ends before the title record");
	const int32_t n_title_size = n_Int(r_cursor.p_Here(), b_swap);
	if (n_title_size < 4 || n_title_size > (1 << 20))
		FailAtByte(s_name, n_title_at,
		           "a title record of " + std::to_string(n_title_size) + " bytes");
	if (!r_cursor.b_Need(size_t(n_title_size) + 8) ||
	    n_Int(r_cursor.p_Here() + 4 + n_title_size, b_swap) != n_title_size)
		FailAtByte(s_name, n_title_at, "the title record does not end where its length says");
	Pass(r_cursor, size_t(n_title_size) + 8, p_s_header);

	const uint64_t n_atom_at = r_cursor.n_Offset();
	if (!r_cursor.b_Need(12) || n_Int(r_cursor.p_Here(), b_swap) != 4 ||
	    n_Int(r_cursor.p_Here() + 8, b_swap) != 4)
		FailAtByte(s_name, n_atom_at, "expected the atom count's record of 4 bytes");
	const int32_t n_atom_num = n_Int(r_cursor.p_Here() + 4, b_swap);
	// Four bytes a coordinate, and a record's length must hold them.
	if (n_atom_num <= 0 || n_atom_num > (INT32_MAX - 8) / 4)
		FailAtByte(s_name, n_atom_at + 4, "an atom count of " + std::to_string(n_atom_num));
	Pass(r_cursor, 12, p_s_header);
	t_layout.n_point_num = size_t(n_atom_num);
	t_layout.n_header_size = r_cursor.n_Offset();
	t_layout.n_frame_size =
	    t_layout.n_CoordinateOffset() + (t_layout.b_fourth ? 4 : 3) * t_layout.n_CoordinateRecord();
	CheckFrameFits(r_bytes, t_layout.n_header_size, t_layout.n_frame_size,
	               std::to_string(n_atom_num) + " atoms");
	return t_layout;
}

// Checks the framing of the frame at p (n_frame_size bytes, the input's offset n_offset).
void CheckFrameRecords(const std::string &s_name, const DcdLayout &r_layout, const char *p,
                       uint64_t n_offset, size_t n_frame)
{
	const auto check = [&](uint64_t n_at, int32_t n_size, const char *p_s_what)
	{
		if (n_Int(p + n_at, r_layout.b_swap) != n_size ||
		    n_Int(p + n_at + 4 + uint64_t(n_size), r_layout.b_swap) != n_size)
			FailAtByte(s_name, n_offset + n_at,
			           "frame " + std::to_string(n_frame) + ": the " + p_s_what +
			               " record is not of " + std::to_string(n_size) + " bytes");
	};
	if (r_layout.b_cell)
		check(0, 48, "unit cell");
	const int32_t n_size = int32_t(4 * r_layout.n_point_num);
	for (int k = 0; k < (r_layout.b_fourth ? 4 : 3); ++k)
		check(r_layout.n_CoordinateOffset() + k * r_layout.n_CoordinateRecord(), n_size,
		      k < 3 ? std::string(1, "xyz"[k]).c_str() : "fourth coordinate");
}

class CDcdFrames : public CFramesOf<CDcdFrames>
{
public:
	explicit CDcdFrames(std::unique_ptr<CInputBytes> p_bytes)
	    : m_p_bytes(std::move(p_bytes)), m_t_cursor(*m_p_bytes)
	{
		m_s_name = m_p_bytes->s_Name();
		m_t_format = PointFormat::DCD;
		m_t_layout = t_ReadHeader(m_t_cursor, *m_p_bytes);
		m_n_point_num = m_t_layout.n_point_num;
		// A stream shows its first frame before the count is given out.
		if (!m_p_bytes->b_Regular() && !m_t_cursor.b_Need(size_t(m_t_layout.n_frame_size)) &&
		    m_t_cursor.n_Available())
			FailAtByte(m_s_name, m_t_cursor.n_Offset() + m_t_cursor.n_Available(),
			           "the file ends inside frame 0");
		if (m_p_bytes->b_Regular())
			m_t_frame_num = size_t((m_p_bytes->n_RegularSize() - m_t_layout.n_header_size +
			                        m_t_layout.n_frame_size - 1) /
			                       m_t_layout.n_frame_size);
	}

	template <class T>
	bool b_Frame(T *p_xyz, size_t n_frame)
	{
		if (!m_t_cursor.b_Need(size_t(m_t_layout.n_frame_size)))
		{
			if (m_t_cursor.n_Available() == 0)
				return false;
			FailAtByte(m_s_name, m_t_cursor.n_Offset() + m_t_cursor.n_Available(),
			           "the file ends inside frame " + std::to_string(n_frame));
		}
		const char *p = m_t_cursor.p_Here();
		CheckFrameRecords(m_s_name, m_t_layout, p, m_t_cursor.n_Offset(), n_frame);
		const size_t n = m_n_point_num;
		for (int k = 0; k < 3; ++k)
		{
			const char *p_value =
			    p + m_t_layout.n_CoordinateOffset() + k * m_t_layout.n_CoordinateRecord() + 4;
			if (m_t_layout.b_swap)
				for (size_t i = 0; i < n; ++i)
					p_xyz[3 * i + k] = T(t_Load<float, true>(p_value + 4 * i));
			else
				for (size_t i = 0; i < n; ++i)
					p_xyz[3 * i + k] = T(t_Load<float, false>(p_value + 4 * i));
		}
		CheckFrame(m_s_name, p_xyz, n, n_frame);
		m_t_cursor.Skip(size_t(m_t_layout.n_frame_size));
		return true;
	}

private:
	std::unique_ptr<CInputBytes> m_p_bytes;
	CByteCursor m_t_cursor;
	DcdLayout m_t_layout;
};

} // namespace

std::unique_ptr<CFrameSource> p_OpenDCD(std::unique_ptr<CInputBytes> p_bytes, const std::string &)
{
	return std::make_unique<CDcdFrames>(std::move(p_bytes));
}

void WriteMovedDCD(std::ostream &r_out, CInputBytes &r_bytes, const CFrameMotions &r_motions)
{
	CByteCursor t_cursor(r_bytes);
	std::string s_header;
	const DcdLayout t_layout = t_ReadHeader(t_cursor, r_bytes, &s_header);
	r_out << s_header;
	std::vector<char> frame(size_t(t_layout.n_frame_size));
	const std::string &s_name = r_bytes.s_Name();
	for (size_t n_frame = 0;; ++n_frame)
	{
		if (!t_cursor.b_Need(frame.size()))
		{
			if (t_cursor.n_Available())
				FailAtByte(s_name, t_cursor.n_Offset() + t_cursor.n_Available(),
				           "the file ends inside frame " + std::to_string(n_frame));
			break;
		}
		std::memcpy(frame.data(), t_cursor.p_Here(), frame.size());
		CheckFrameRecords(s_name, t_layout, frame.data(), t_cursor.n_Offset(), n_frame);
		const Motion &r_t_motion = r_motions.r_Of(n_frame);
		char *p_x = frame.data() + t_layout.n_CoordinateOffset() + 4;
		const size_t n_step = size_t(t_layout.n_CoordinateRecord());
		for (size_t i = 0; i < t_layout.n_point_num; ++i)
		{
			double p_value[3];
			for (int k = 0; k < 3; ++k)
				p_value[k] = t_LoadBinary<float>(p_x + k * n_step + 4 * i, t_layout.b_swap);
			MovePoint(r_t_motion, p_value);
			for (int k = 0; k < 3; ++k)
			{
				if (!(std::fabs(p_value[k]) < f_float_bound))
					FailAtByte(s_name,
					           t_cursor.n_Offset() + (p_x - frame.data()) + k * n_step + 4 * i,
					           "frame " + std::to_string(n_frame) + ", point " + std::to_string(i) +
					               ": the moved value does not fit float32");
				StoreBinary<float>(p_x + k * n_step + 4 * i, float(p_value[k]), t_layout.b_swap);
			}
		}
		r_out.write(frame.data(), std::streamsize(frame.size()));
		t_cursor.Skip(frame.size());
	}
}

} // namespace tarnwick
