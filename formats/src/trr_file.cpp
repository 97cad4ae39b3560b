// TRR trajectories: XDR (big-endian) frames, each a header (the magic 1993,
// the version string "GMX_trn_file", the sizes of its blocks, the atom count,
// step, time and lambda) then the blocks it declares: box, virial, pressure,
// positions, velocities, forces, in float or double as the sizes say, in nm.
// Positions are read (in Ångström); a frame without them is refused by number.
#include <cstring>
#include <vector>

#include "byte_cursor.h"
#include "trajectory_frames.h"

namespace tarnwick
{

namespace
{

constexpr int32_t n_trr_magic = 1993;
constexpr size_t n_fixed_size = 24 + 13 * 4; // magic, version string, thirteen integers

struct TrrFrame
{
	size_t n_real_size = 4;    // float or double
	size_t n_header_size = 0;  // with time and lambda
	uint64_t n_sizes[10] = {}; // ir, e, box, vir, pres, top, sym, x, v, f
	size_t n_point_num = 0;
	uint64_t n_Size() const
	{
		uint64_t n_size = n_header_size;
		for (uint64_t n : n_sizes)
			n_size += n;
		return n_size;
	}
	// Of a block from the frame's start: the blocks follow one another in that order.
	uint64_t n_BlockOffset(int n_block) const
	{
		uint64_t n_at = n_header_size;
		for (int i = 0; i < n_block; ++i)
			n_at += n_sizes[i];
		return n_at;
	}
};

enum
{
	block_box = 2,
	block_x = 7,
	block_v = 8,
	block_f = 9
};

int32_t n_Int(const char *p)
{
	return t_Load<int32_t, b_host_little_endian>(p);
}

// The header of the frame at the cursor (at least n_fixed_size bytes there),
// checked; n_frame for messages.
TrrFrame t_ReadFrameHeader(CByteCursor &r_cursor, size_t n_frame)
{
	const std::string &s_name = r_cursor.s_Name();
	const uint64_t n_at = r_cursor.n_Offset();
	const char *p = r_cursor.p_Here();
	const std::string s_frame = "frame " + std::to_string(n_frame);
	if (n_Int(p) != n_trr_magic)
		FailAtByte(s_name, n_at,
		           n_frame ? s_frame + ": expected the TRR magic 1993"
		                   : std::string("not a TRR file (no magic 1993)"));
	if (n_Int(p + 4) != 13 || n_Int(p + 8) != 12 || std::memcmp(p + 12, "GMX_trn_file", 12) != 0)
		FailAtByte(s_name, n_at + 4, s_frame + ": expected the version string \"GMX_trn_file\"");
	TrrFrame t_frame;
	for (int i = 0; i < 10; ++i)
	{
		const int32_t n_size = n_Int(p + 24 + 4 * i);
		if (n_size < 0)
			FailAtByte(s_name, n_at + 24 + 4 * i,
			           s_frame + ": a block of " + std::to_string(n_size) + " bytes");
		t_frame.n_sizes[i] = uint64_t(n_size);
	}
	const int32_t n_atom_num = n_Int(p + 64);
	if (n_atom_num <= 0)
		FailAtByte(s_name, n_at + 64, s_frame + ": an atom count of " + std::to_string(n_atom_num));
	t_frame.n_point_num = size_t(n_atom_num);
	const uint64_t n_vector = 3 * uint64_t(n_atom_num);
	// The real's size from the first block that says it.
	uint64_t n_real = 0;
	if (t_frame.n_sizes[block_box])
		n_real = t_frame.n_sizes[block_box] / 9;
	else
	{
		for (int n_block : {block_x, block_v, block_f})
		{
			if (t_frame.n_sizes[n_block])
			{
				n_real = t_frame.n_sizes[n_block] / n_vector;
				break;
			}
		}
	}
	if (n_real != 4 && n_real != 8)
		FailAtByte(s_name, n_at + 24,
		           s_frame + ": the block sizes are neither of float nor of double");
	t_frame.n_real_size = size_t(n_real);
	for (int n_block : {block_x, block_v, block_f})
	{
		if (t_frame.n_sizes[n_block] && t_frame.n_sizes[n_block] != n_vector * n_real)
			FailAtByte(s_name, n_at + 24 + 4 * n_block,
			           s_frame + ": a block of " + std::to_string(t_frame.n_sizes[n_block]) +
			               " bytes for " + std::to_string(n_atom_num) + " atoms");
	}
	if (!t_frame.n_sizes[block_x])
		FailAtByte(s_name, n_at + 24 + 4 * block_x, s_frame + " has no positions");
	t_frame.n_header_size = n_fixed_size + 2 * size_t(n_real);
	return t_frame;
}

template <class TReal, class T>
void DecodeVectors(const char *p, size_t n_value_num, double f_scale, T *p_out)
{
	for (size_t i = 0; i < n_value_num; ++i)
		p_out[i] = T(f_scale * double(t_Load<TReal, b_host_little_endian>(p + sizeof(TReal) * i)));
}

class CTrrFrames : public CFramesOf<CTrrFrames>
{
public:
	explicit CTrrFrames(std::unique_ptr<CInputBytes> p_bytes)
	    : m_p_bytes(std::move(p_bytes)), m_t_cursor(*m_p_bytes)
	{
		m_s_name = m_p_bytes->s_Name();
		m_t_format = PointFormat::TRR;
		if (!m_t_cursor.b_Need(n_fixed_size + 16))
			FailAtByte(m_s_name, 0, "not a TRR file: shorter than a frame's header");
		const TrrFrame t_first = t_ReadFrameHeader(m_t_cursor, 0);
		m_n_point_num = t_first.n_point_num;
		CheckFrameFits(*m_p_bytes, 0, t_first.n_Size(), std::to_string(m_n_point_num) + " atoms");
		// A stream shows its first frame before the count is given out.
		if (!m_t_cursor.b_Need(size_t(t_first.n_Size())))
			FailAtByte(m_s_name, m_t_cursor.n_Offset() + m_t_cursor.n_Available(),
			           "the file ends inside frame 0");
		// Frames of one size (the usual case) count from the file's size.
		if (m_p_bytes->b_Regular() && m_p_bytes->n_RegularSize() % t_first.n_Size() == 0)
			m_t_frame_num = size_t(m_p_bytes->n_RegularSize() / t_first.n_Size());
	}

	template <class T>
	bool b_Frame(T *p_xyz, size_t n_frame)
	{
		if (!m_t_cursor.b_Need(n_fixed_size + 16))
		{
			if (m_t_cursor.n_Available() == 0)
				return false;
			FailAtByte(m_s_name, m_t_cursor.n_Offset(),
			           "the file ends inside the header of frame " + std::to_string(n_frame));
		}
		const TrrFrame t_frame = t_ReadFrameHeader(m_t_cursor, n_frame);
		if (t_frame.n_point_num != m_n_point_num)
			FailAtByte(m_s_name, m_t_cursor.n_Offset() + 64,
			           "frame " + std::to_string(n_frame) + " has " +
			               std::to_string(t_frame.n_point_num) + " atoms, the first " +
			               std::to_string(m_n_point_num));
		CheckFrameFits(*m_p_bytes, m_t_cursor.n_Offset(), t_frame.n_Size(),
		               "frame " + std::to_string(n_frame));
		const uint64_t n_x = t_frame.n_BlockOffset(block_x);
		if (!m_t_cursor.b_Need(size_t(n_x + t_frame.n_sizes[block_x])))
			FailAtByte(m_s_name, m_t_cursor.n_Offset() + m_t_cursor.n_Available(),
			           "the file ends inside frame " + std::to_string(n_frame));
		const char *p = m_t_cursor.p_Here() + n_x;
		if (t_frame.n_real_size == 8)
			DecodeVectors<double>(p, 3 * m_n_point_num, 10.0, p_xyz);
		else
			DecodeVectors<float>(p, 3 * m_n_point_num, 10.0, p_xyz);
		CheckFrame(m_s_name, p_xyz, m_n_point_num, n_frame);
		m_t_cursor.Skip(size_t(n_x + t_frame.n_sizes[block_x]));
		if (!m_t_cursor.b_SkipStream(t_frame.n_Size() - n_x - t_frame.n_sizes[block_x]))
			FailAtByte(m_s_name, m_t_cursor.n_Offset(),
			           "the file ends inside frame " + std::to_string(n_frame));
		return true;
	}

private:
	std::unique_ptr<CInputBytes> m_p_bytes;
	CByteCursor m_t_cursor;
};

// Moves the n vectors at p, of real type TReal in nm: positions by the
// motion, velocities and forces turned (and scaled) with it.
template <class TReal>
bool b_MoveVectors(char *p, size_t n_point_num, const Motion &r_t_motion, bool b_position)
{
	const Eigen::Matrix3d t_turn = r_t_motion.f_scale * r_t_motion.t_rotation;
	bool b_good = true;
	for (size_t i = 0; i < n_point_num; ++i)
	{
		char *p_point = p + 3 * sizeof(TReal) * i;
		Eigen::Vector3d v;
		for (int k = 0; k < 3; ++k)
			v[k] = double(t_Load<TReal, b_host_little_endian>(p_point + sizeof(TReal) * k));
		// A velocity or force that is no number stays none, as NetCDF's do;
		// only a number turned beyond float's range is refused.
		const bool b_finite = v.allFinite();
		v = b_position ? Eigen::Vector3d(r_t_motion.v_Apply(10.0 * v) / 10.0)
		               : Eigen::Vector3d(t_turn * v);
		for (int k = 0; k < 3; ++k)
		{
			b_good &= std::is_same_v<TReal, double> || !b_finite || std::fabs(v[k]) < f_float_bound;
			StoreBinary<TReal>(p_point + sizeof(TReal) * k, TReal(v[k]), b_host_little_endian);
		}
	}
	return b_good;
}

} // namespace

std::unique_ptr<CFrameSource> p_OpenTRR(std::unique_ptr<CInputBytes> p_bytes, const std::string &)
{
	return std::make_unique<CTrrFrames>(std::move(p_bytes));
}

void WriteMovedTRR(std::ostream &r_out, CInputBytes &r_bytes, const CFrameMotions &r_motions)
{
	CByteCursor t_cursor(r_bytes);
	std::vector<char> frame;
	for (size_t n_frame = 0; t_cursor.b_Need(1); ++n_frame)
	{
		if (!t_cursor.b_Need(n_fixed_size + 16))
			FailAtByte(r_bytes.s_Name(), t_cursor.n_Offset(),
			           "the file ends inside the header of frame " + std::to_string(n_frame));
		const TrrFrame t_frame = t_ReadFrameHeader(t_cursor, n_frame);
		CheckFrameFits(r_bytes, t_cursor.n_Offset(), t_frame.n_Size(),
		               "frame " + std::to_string(n_frame));
		if (!t_cursor.b_Need(size_t(t_frame.n_Size())))
			FailAtByte(r_bytes.s_Name(), t_cursor.n_Offset() + t_cursor.n_Available(),
			           "the file ends inside frame " + std::to_string(n_frame));
		frame.assign(t_cursor.p_Here(), t_cursor.p_Here() + t_frame.n_Size());
		const Motion &r_t_motion = r_motions.r_Of(n_frame);
		for (int n_block : {block_x, block_v, block_f})
		{
			if (!t_frame.n_sizes[n_block])
				continue;
			char *p = frame.data() + t_frame.n_BlockOffset(n_block);
			const bool b_good =
			    (t_frame.n_real_size == 8)
			        ? b_MoveVectors<double>(p, t_frame.n_point_num, r_t_motion, n_block == block_x)
			        : b_MoveVectors<float>(p, t_frame.n_point_num, r_t_motion, n_block == block_x);
			if (!b_good)
				FailAtByte(r_bytes.s_Name(), t_cursor.n_Offset() + t_frame.n_BlockOffset(n_block),
				           "frame " + std::to_string(n_frame) +
				               ": a moved value does not fit float32");
		}
		r_out.write(frame.data(), std::streamsize(frame.size()));
		t_cursor.Skip(frame.size());
	}
}

} // namespace tarnwick
