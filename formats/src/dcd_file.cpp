// DCD trajectories as CHARMM, NAMD and X-PLOR write them: Fortran
// unformatted records (each framed by its length in 4 bytes) of either byte
// order; a header of three records (the 84 bytes of "CORD" and twenty control
// integers, the title lines, the atom count), then per frame an optional
// unit cell of six doubles and the x, y and z records of float32 in Ångström.
// With fixed atoms (their count the ninth control integer) a fourth header
// record lists the free atoms, numbered from 1 and ascending; the first frame
// holds every atom, each later frame only the free ones, the fixed atoms
// keeping their places of the first frame.
#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_cursor.h"
#include "trajectory_frames.h"

namespace tarnwick
{

namespace
{

constexpr size_t n_fixed_control = 8; // the control integer counting fixed atoms

struct DcdLayout
{
	bool b_swap = false;
	bool b_cell = false;   // a unit-cell record leads each frame
	bool b_fourth = false; // a fourth coordinate record ends each frame
	size_t n_point_num = 0;
	size_t n_free_num = 0;      // the atoms of the frames after the first
	std::vector<uint32_t> free; // the free atoms, from 0, when some are fixed
	uint64_t n_header_size = 0;
	uint64_t n_first_frame_size = 0; // of frame 0, every atom in it
	uint64_t n_frame_size = 0;       // of each later frame

	bool b_Fixed() const { return n_free_num != n_point_num; }

	// The atoms in the coordinate records of frame n_frame.
	size_t n_RecordPointNum(size_t n_frame) const { return n_frame ? n_free_num : n_point_num; }
	uint64_t n_FrameSize(size_t n_frame) const
	{
		return n_frame ? n_frame_size : n_first_frame_size;
	}
	uint64_t n_CoordinateOffset() const { return b_cell ? 56 : 0; } // of the x record in a frame
	static uint64_t n_CoordinateRecord(size_t n_record_point_num)
	{
		return 8 + 4 * uint64_t(n_record_point_num);
	}
	uint64_t n_SizeOfFrame(size_t n_record_point_num) const
	{
		return n_CoordinateOffset() + (b_fourth ? 4 : 3) * n_CoordinateRecord(n_record_point_num);
	}
	// The frames of a regular file of n_file_size bytes, a cut last one counted.
	size_t n_FrameNum(uint64_t n_file_size) const
	{
		const uint64_t n_rest = n_file_size - n_header_size;
		if (n_rest == 0)
			return 0;
		if (n_rest <= n_first_frame_size)
			return 1;
		return size_t(1 + (n_rest - n_first_frame_size + n_frame_size - 1) / n_frame_size);
	}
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

// Reads the record of the free atoms into r_layout.free (from 0), refusing
// an atom out of the count or not above the one before it.
void ReadFreeAtoms(CByteCursor &r_cursor, const CInputBytes &r_bytes, DcdLayout &r_layout)
{
	const std::string &s_name = r_cursor.s_Name();
	const uint64_t n_at = r_cursor.n_Offset();
	const size_t n_free_num = r_layout.n_free_num;
	const uint64_t n_size = 4 * uint64_t(n_free_num);
	const std::string s_what = "the record of " + std::to_string(n_free_num) + " free atoms";
	if (r_bytes.b_Regular() && n_at + n_size + 8 > r_bytes.n_RegularSize())
		FailAtByte(s_name, n_at,
		           s_what + " needs " + std::to_string(n_size + 8) + " bytes, but " +
		               std::to_string(r_bytes.n_RegularSize() - n_at) + " are left");
	if (!r_cursor.b_Need(size_t(n_size) + 8) ||
	    n_Int(r_cursor.p_Here(), r_layout.b_swap) != int32_t(n_size) ||
	    n_Int(r_cursor.p_Here() + 4 + n_size, r_layout.b_swap) != int32_t(n_size))
		FailAtByte(s_name, n_at,
		           "expected " + s_what + ", of " + std::to_string(n_size) + " bytes");
	r_layout.free.resize(n_free_num);
	const char *p = r_cursor.p_Here() + 4;
	for (size_t i = 0; i < n_free_num; ++i)
	{
		const int32_t n_atom = n_Int(p + 4 * i, r_layout.b_swap);
		const int64_t n_after = i ? int64_t(r_layout.free[i - 1]) + 1 : 0;
		if (n_atom <= n_after || uint64_t(n_atom) > r_layout.n_point_num)
			FailAtByte(s_name, n_at + 4 + 4 * i,
			           "free atom " + std::to_string(n_atom) +
			               (i ? " after " + std::to_string(n_after) : std::string()) + " of " +
			               std::to_string(r_layout.n_point_num));
		r_layout.free[i] = uint32_t(n_atom - 1);
	}
	r_cursor.Skip(size_t(n_size) + 8);
}

// Reads the header records off the cursor, which is left at the first
// frame; the bytes of the first three are appended to *p_s_header when given
// (the free atoms' record is not: the writer gives every atom in every frame).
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
	const int32_t n_fixed_num = n_control(n_fixed_control);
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
	if (n_fixed_num < 0 || n_fixed_num > n_atom_num)
		FailAtByte(s_name, 8 + 4 * n_fixed_control,
		           std::to_string(n_fixed_num) + " fixed atoms of " + std::to_string(n_atom_num));
	t_layout.n_free_num = size_t(n_atom_num - n_fixed_num);
	if (n_fixed_num)
		ReadFreeAtoms(r_cursor, r_bytes, t_layout);
	t_layout.n_header_size = r_cursor.n_Offset();
	t_layout.n_first_frame_size = t_layout.n_SizeOfFrame(t_layout.n_point_num);
	t_layout.n_frame_size = t_layout.n_SizeOfFrame(t_layout.n_free_num);
	CheckFrameFits(r_bytes, t_layout.n_header_size, t_layout.n_first_frame_size,
	               std::to_string(n_atom_num) + " atoms");
	return t_layout;
}

// Checks the framing of frame n_frame at p (r_layout.n_FrameSize(n_frame)
// bytes, at the input's offset n_offset).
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
	const size_t n_record_point_num = r_layout.n_RecordPointNum(n_frame);
	const int32_t n_size = int32_t(4 * n_record_point_num);
	for (int k = 0; k < (r_layout.b_fourth ? 4 : 3); ++k)
		check(r_layout.n_CoordinateOffset() + k * r_layout.n_CoordinateRecord(n_record_point_num),
		      n_size, k < 3 ? std::string(1, "xyz"[k]).c_str() : "fourth coordinate");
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
		if (!m_p_bytes->b_Regular() && !m_t_cursor.b_Need(size_t(m_t_layout.n_first_frame_size)) &&
		    m_t_cursor.n_Available())
			FailAtByte(m_s_name, m_t_cursor.n_Offset() + m_t_cursor.n_Available(),
			           "the file ends inside frame 0");
		if (m_p_bytes->b_Regular())
			m_t_frame_num = m_t_layout.n_FrameNum(m_p_bytes->n_RegularSize());
	}

	template <class T>
	bool b_Frame(T *p_xyz, size_t n_frame)
	{
		const size_t n_frame_size = size_t(m_t_layout.n_FrameSize(n_frame));
		if (!m_t_cursor.b_Need(n_frame_size))
		{
			if (m_t_cursor.n_Available() == 0)
				return false;
			FailAtByte(m_s_name, m_t_cursor.n_Offset() + m_t_cursor.n_Available(),
			           "the file ends inside frame " + std::to_string(n_frame));
		}
		const char *p = m_t_cursor.p_Here();
		CheckFrameRecords(m_s_name, m_t_layout, p, m_t_cursor.n_Offset(), n_frame);
		const size_t n = m_t_layout.n_RecordPointNum(n_frame);
		const uint64_t n_record = m_t_layout.n_CoordinateRecord(n);
		const bool b_free_only = n_frame && m_t_layout.b_Fixed();
		if (b_free_only)
			std::copy(m_first.begin(), m_first.end(), p_xyz);
		for (int k = 0; k < 3; ++k)
		{
			const char *p_value = p + m_t_layout.n_CoordinateOffset() + k * n_record + 4;
			if (b_free_only)
			{
				const uint32_t *p_n_free = m_t_layout.free.data();
				for (size_t i = 0; i < n; ++i)
					p_xyz[3 * size_t(p_n_free[i]) + k] =
					    T(t_LoadBinary<float>(p_value + 4 * i, m_t_layout.b_swap));
			}
			else if (m_t_layout.b_swap)
				for (size_t i = 0; i < n; ++i)
					p_xyz[3 * i + k] = T(t_Load<float, true>(p_value + 4 * i));
			else
				for (size_t i = 0; i < n; ++i)
					p_xyz[3 * i + k] = T(t_Load<float, false>(p_value + 4 * i));
		}
		CheckFrame(m_s_name, p_xyz, m_n_point_num, n_frame);
		// The fixed atoms' places, for the frames after: float32 as in the file.
		if (n_frame == 0 && m_t_layout.b_Fixed())
			m_first.assign(p_xyz, p_xyz + 3 * m_n_point_num);
		m_t_cursor.Skip(n_frame_size);
		return true;
	}

private:
	std::unique_ptr<CInputBytes> m_p_bytes;
	CByteCursor m_t_cursor;
	DcdLayout m_t_layout;
	std::vector<float> m_first; // frame 0, when atoms are fixed
};

} // namespace

std::unique_ptr<CFrameSource> p_OpenDCD(std::unique_ptr<CInputBytes> p_bytes, const std::string &)
{
	return std::make_unique<CDcdFrames>(std::move(p_bytes));
}

// Fixed atoms stay where the first frame has them only while every frame is
// moved alike: the moved file gives every atom in every frame and no fixed
// atoms, its header else as it was.
void WriteMovedDCD(std::ostream &r_out, CInputBytes &r_bytes, const CFrameMotions &r_motions)
{
	CByteCursor t_cursor(r_bytes);
	std::string s_header;
	const DcdLayout t_layout = t_ReadHeader(t_cursor, r_bytes, &s_header);
	StoreBinary<int32_t>(s_header.data() + 8 + 4 * n_fixed_control, 0, t_layout.b_swap);
	r_out << s_header;
	// The frame written, every atom in it: for a frame of free atoms only,
	// the first frame with the free atoms' values and the unit cell replaced.
	std::vector<char> frame(size_t(t_layout.n_first_frame_size));
	const std::string &s_name = r_bytes.s_Name();
	const size_t n_step = size_t(t_layout.n_CoordinateRecord(t_layout.n_point_num));
	const size_t n_record_num = t_layout.b_fourth ? 4 : 3;
	std::vector<char> first;
	for (size_t n_frame = 0;; ++n_frame)
	{
		const size_t n_frame_size = size_t(t_layout.n_FrameSize(n_frame));
		if (!t_cursor.b_Need(n_frame_size))
		{
			if (t_cursor.n_Available())
				FailAtByte(s_name, t_cursor.n_Offset() + t_cursor.n_Available(),
				           "the file ends inside frame " + std::to_string(n_frame));
			break;
		}
		const char *p_in = t_cursor.p_Here();
		CheckFrameRecords(s_name, t_layout, p_in, t_cursor.n_Offset(), n_frame);
		const bool b_free_only = n_frame && t_layout.b_Fixed();
		if (!b_free_only)
			std::memcpy(frame.data(), p_in, frame.size());
		else
		{
			std::memcpy(frame.data(), first.data(), frame.size());
			std::memcpy(frame.data(), p_in, size_t(t_layout.n_CoordinateOffset()));
			const size_t n_in_step = size_t(t_layout.n_CoordinateRecord(t_layout.n_free_num));
			for (size_t n_record = 0; n_record < n_record_num; ++n_record)
			{
				const char *p_value =
				    p_in + t_layout.n_CoordinateOffset() + n_record * n_in_step + 4;
				char *p_out = frame.data() + t_layout.n_CoordinateOffset() + n_record * n_step + 4;
				for (size_t i = 0; i < t_layout.n_free_num; ++i)
					std::memcpy(p_out + 4 * size_t(t_layout.free[i]), p_value + 4 * i, 4);
			}
		}
		if (n_frame == 0 && t_layout.b_Fixed())
			first = frame;
		const Motion &r_t_motion = r_motions.r_Of(n_frame);
		char *p_x = frame.data() + t_layout.n_CoordinateOffset() + 4;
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
					           t_cursor.n_Offset() +
					               (b_free_only ? 0 : (p_x - frame.data()) + k * n_step + 4 * i),
					           "frame " + std::to_string(n_frame) + ", point " + std::to_string(i) +
					               ": the moved value does not fit float32");
				StoreBinary<float>(p_x + k * n_step + 4 * i, float(p_value[k]), t_layout.b_swap);
			}
		}
		r_out.write(frame.data(), std::streamsize(frame.size()));
		t_cursor.Skip(n_frame_size);
	}
}

} // namespace tarnwick
