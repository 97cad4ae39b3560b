// XTC trajectories: XDR (big-endian) frames of the magic 1995, the atom
// count, step, time and box, then the positions in nm, compressed: rounded
// to integers at the file's precision, offset by their minimum, each atom
// either packed whole (the three values as one mixed-radix number of the
// bits their ranges need) or, in runs, as small differences from the atom
// before it (the radix one of a table of "magic" sizes whose cube fits a bit
// count, the table's index moving by one per run). Files of 9 atoms or fewer
// hold plain floats. Frames of the magic 2023 (written for systems whose
// compressed positions may exceed 2 GB) are the same but for the byte count
// of the compressed block, a 64-bit XDR hyper (high word first). Read into
// Ångström; written again at the file's precision and magic.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "byte_cursor.h"
#include "formats.h"
#include "trajectory_frames.h"

namespace tarnwick
{

namespace
{

__extension__ typedef unsigned __int128 BigUint; // three radices of up to 24 bits

constexpr int32_t n_xtc_magic = 1995;
constexpr int32_t n_xtc_wide_magic = 2023; // the byte count in 64 bits
// Sizes whose cube fits in i bits, from i = 9 on: the radices of small differences.
constexpr int32_t p_n_magic[] = {
    0,        0,        0,       0,       0,       0,       0,       0,       0,       8,
    10,       12,       16,      20,      25,      32,      40,      50,      64,      80,
    101,      128,      161,     203,     256,     322,     406,     512,     645,     812,
    1024,     1290,     1625,    2048,    2580,    3250,    4096,    5060,    6501,    8192,
    10321,    13003,    16384,   20642,   26007,   32768,   41285,   52015,   65536,   82570,
    104031,   131072,   165140,  208063,  262144,  330280,  416127,  524287,  660561,  832255,
    1048576,  1321122,  1664510, 2097152, 2642245, 3329021, 4194304, 5284491, 6658042, 8388607,
    10568983, 13316085, 16777216};
constexpr int n_first_magic = 9;
constexpr int n_magic_end = int(sizeof(p_n_magic) / sizeof(p_n_magic[0]));
constexpr size_t n_header_size = 56; // magic, atoms, step, time, box, atoms again
// Precision, minimum, maximum, small index and byte count: 36 bytes, 40
// with the 64-bit count.
constexpr size_t n_packing_size = 36;
// Beyond any file: the frame's size is then sure to fit 64 bits.
constexpr uint64_t n_byte_num_bound = uint64_t(1) << 62;
constexpr int32_t n_value_bound = INT_MAX - 2; // of a rounded coordinate

int32_t n_Int(const char *p)
{
	return t_Load<int32_t, b_host_little_endian>(p);
}
float f_Float(const char *p)
{
	return t_Load<float, b_host_little_endian>(p);
}
void PutInt(std::string &r_s, int32_t n)
{
	char p[4];
	StoreBinary<int32_t>(p, n, b_host_little_endian);
	r_s.append(p, 4);
}
void PutFloat(std::string &r_s, float f)
{
	char p[4];
	StoreBinary<float>(p, f, b_host_little_endian);
	r_s.append(p, 4);
}

// The bits a count of n values takes: the bit length of n.
int n_BitsFor(uint64_t n)
{
	int n_bits = 0;
	while (n_bits < 64 && (uint64_t(1) << n_bits) <= n)
		++n_bits;
	return n_bits;
}
int n_BitsFor(BigUint n)
{
	int n_bits = 0;
	while (n_bits < 128 && (BigUint(1) << n_bits) <= n)
		++n_bits;
	return n_bits;
}

// Bits, most significant first, from a run of bytes; false past its end.
class CBitReader
{
public:
	CBitReader(const unsigned char *p, size_t n_size) : m_p(p), m_n_size(n_size) {}
	bool b_Bits(int n_bits, uint32_t &r_n_value)
	{
		while (m_n_held < n_bits)
		{
			if (m_n_at == m_n_size)
				return false;
			m_n_acc = (m_n_acc << 8) | m_p[m_n_at++];
			m_n_held += 8;
		}
		m_n_held -= n_bits;
		r_n_value = uint32_t((m_n_acc >> m_n_held) & ((uint64_t(1) << n_bits) - 1));
		m_n_acc &= (uint64_t(1) << m_n_held) - 1;
		return true;
	}
	// Three values packed as one number of n_bits bits, radices p_n_size: the
	// number's bytes come least significant first, the last one short.
	bool b_Ints(int n_bits, const uint32_t (&p_n_size)[3], int64_t (&p_n_value)[3])
	{
		BigUint n_number = 0;
		for (int n_shift = 0; n_bits > 0; n_shift += 8, n_bits -= 8)
		{
			uint32_t n_byte;
			if (!b_Bits(std::min(n_bits, 8), n_byte))
				return false;
			n_number |= BigUint(n_byte) << n_shift;
		}
		p_n_value[2] = int64_t(n_number % p_n_size[2]);
		n_number /= p_n_size[2];
		p_n_value[1] = int64_t(n_number % p_n_size[1]);
		p_n_value[0] = int64_t(n_number / p_n_size[1]);
		return true;
	}

private:
	const unsigned char *m_p;
	size_t m_n_size;
	size_t m_n_at = 0;
	uint64_t m_n_acc = 0;
	int m_n_held = 0;
};

class CBitWriter
{
public:
	void Bits(int n_bits, uint32_t n_value)
	{
		m_n_acc = (m_n_acc << n_bits) | (uint64_t(n_value) & ((uint64_t(1) << n_bits) - 1));
		m_n_held += n_bits;
		while (m_n_held >= 8)
		{
			m_n_held -= 8;
			m_bytes.push_back(char((m_n_acc >> m_n_held) & 0xff));
		}
		m_n_acc &= (uint64_t(1) << m_n_held) - 1;
	}
	void Ints(int n_bits, const uint32_t (&p_n_size)[3], const int64_t (&p_n_value)[3])
	{
		BigUint n_number =
		    (BigUint(uint64_t(p_n_value[0])) * p_n_size[1] + uint64_t(p_n_value[1])) * p_n_size[2] +
		    uint64_t(p_n_value[2]);
		for (; n_bits > 0; n_bits -= 8, n_number >>= 8)
			Bits(std::min(n_bits, 8), uint32_t(n_number & 0xff));
	}
	std::string s_Finish()
	{
		if (m_n_held)
			m_bytes.push_back(char((m_n_acc << (8 - m_n_held)) & 0xff));
		m_n_held = 0;
		return std::move(m_bytes);
	}

private:
	std::string m_bytes;
	uint64_t m_n_acc = 0;
	int m_n_held = 0;
};

// The packing of one frame: how its integers are coded.
struct Packing
{
	int64_t p_n_min[3] = {}, p_n_max[3] = {};
	uint32_t p_n_size[3] = {};
	int p_n_bits[3] = {}; // each value on its own, when a range exceeds 24 bits
	int n_bits = 0;       // the three as one number; 0: each on its own
	bool b_Set(const std::string &s_name, uint64_t n_at)
	{
		bool b_large = false;
		for (int k = 0; k < 3; ++k)
		{
			const int64_t n_size = p_n_max[k] - p_n_min[k] + 1;
			if (n_size <= 0 || n_size > (int64_t(1) << 32) - 1)
				FailAtByte(s_name, n_at,
				           "a coordinate range of " + std::to_string(n_size) + " values");
			p_n_size[k] = uint32_t(n_size);
			b_large |= n_size > 0xffffff;
			p_n_bits[k] = n_BitsFor(uint64_t(n_size));
		}
		n_bits = b_large ? 0 : n_BitsFor(BigUint(p_n_size[0]) * p_n_size[1] * p_n_size[2]);
		return true;
	}
};

// One frame's header and positions, as integers at the precision (or
// floats, for 9 atoms or fewer).
struct XtcFrame
{
	bool b_wide = false; // the magic 2023: a 64-bit byte count
	size_t n_point_num = 0;
	std::string s_header;        // the first 56 bytes, kept for the writer
	float f_precision = 0;       // 0: plain floats
	std::vector<int64_t> values; // 3 an atom, at the precision
	std::vector<float> floats;   // 3 an atom, nm, for 9 atoms or fewer
	uint64_t n_size = 0;         // of the whole frame in the file
};

// Decodes the frame at the cursor; false when the input has ended before it.
bool b_ReadXtcFrame(CByteCursor &r_cursor, const CInputBytes &r_bytes, size_t n_frame,
                    size_t n_point_num, XtcFrame &r_frame)
{
	const std::string &s_name = r_cursor.s_Name();
	const std::string s_frame = "frame " + std::to_string(n_frame);
	const uint64_t n_at = r_cursor.n_Offset();
	if (!r_cursor.b_Need(n_header_size))
	{
		if (r_cursor.n_Available() == 0)
			return false;
		FailAtByte(s_name, n_at, "the file ends inside the header of " + s_frame);
	}
	const char *p = r_cursor.p_Here();
	if (n_Int(p) != n_xtc_magic && n_Int(p) != n_xtc_wide_magic)
		FailAtByte(s_name, n_at,
		           n_frame ? s_frame + ": expected the XTC magic 1995 or 2023"
		                   : std::string("not an XTC file (no magic 1995 or 2023)"));
	r_frame.b_wide = n_Int(p) == n_xtc_wide_magic;
	const int32_t n_atom_num = n_Int(p + 4);
	if (n_atom_num <= 0 || n_Int(p + 52) != n_atom_num)
		FailAtByte(s_name, n_at + 4,
		           s_frame + ": an atom count of " + std::to_string(n_atom_num) + " and of " +
		               std::to_string(n_Int(p + 52)));
	if (n_point_num && size_t(n_atom_num) != n_point_num)
		FailAtByte(s_name, n_at + 4,
		           s_frame + " has " + std::to_string(n_atom_num) + " atoms, the first " +
		               std::to_string(n_point_num));
	r_frame.n_point_num = size_t(n_atom_num);
	r_frame.s_header.assign(p, n_header_size);
	const size_t n_value_num = 3 * r_frame.n_point_num;
	if (n_atom_num <= 9)
	{
		r_frame.n_size = n_header_size + 4 * n_value_num;
		if (!r_cursor.b_Need(size_t(r_frame.n_size)))
			FailAtByte(s_name, n_at, "the file ends inside " + s_frame);
		r_frame.f_precision = 0;
		r_frame.floats.resize(n_value_num);
		for (size_t i = 0; i < n_value_num; ++i)
			r_frame.floats[i] = f_Float(r_cursor.p_Here() + n_header_size + 4 * i);
		r_cursor.Skip(size_t(r_frame.n_size));
		return true;
	}
	const size_t n_packing = n_packing_size + (r_frame.b_wide ? 4 : 0);
	if (!r_cursor.b_Need(n_header_size + n_packing))
		FailAtByte(s_name, n_at, "the file ends inside the header of " + s_frame);
	p = r_cursor.p_Here() + n_header_size;
	r_frame.f_precision = f_Float(p);
	if (!(r_frame.f_precision > 0) || !std::isfinite(r_frame.f_precision))
		FailAtByte(s_name, n_at + n_header_size,
		           s_frame + ": a precision of " + std::to_string(r_frame.f_precision));
	Packing t_packing;
	for (int k = 0; k < 3; ++k)
	{
		t_packing.p_n_min[k] = n_Int(p + 4 + 4 * k);
		t_packing.p_n_max[k] = n_Int(p + 16 + 4 * k);
	}
	t_packing.b_Set(s_name, n_at + n_header_size + 4);
	int n_small = n_Int(p + 28);
	// Read as the unsigned number of its bits: a negative count is then a huge one.
	const uint64_t n_byte_num =
	    r_frame.b_wide ? (uint64_t(uint32_t(n_Int(p + 32))) << 32) | uint32_t(n_Int(p + 36))
	                   : uint64_t(uint32_t(n_Int(p + 32)));
	if (n_small < n_first_magic || n_small >= n_magic_end)
		FailAtByte(s_name, n_at + n_header_size + 28,
		           s_frame + ": a small-difference index of " + std::to_string(n_small));
	if (n_byte_num >= (r_frame.b_wide ? n_byte_num_bound : uint64_t(INT32_MAX) + 1))
		FailAtByte(s_name, n_at + n_header_size + 32,
		           s_frame + ": a compressed block of " + std::to_string(n_byte_num) + " bytes");
	// The fewest bits an atom takes is two: a one-bit range and the run flag.
	if (uint64_t(n_atom_num) > 4 * n_byte_num + 1)
		FailAtByte(s_name, n_at + n_header_size + 32,
		           s_frame + ": " + std::to_string(n_byte_num) + " bytes cannot hold " +
		               std::to_string(n_atom_num) + " atoms");
	const uint64_t n_padded = (n_byte_num + 3) / 4 * 4;
	r_frame.n_size = n_header_size + n_packing + n_padded;
	CheckFrameFits(r_bytes, n_at, r_frame.n_size, s_frame);
	if (!r_cursor.b_Need(size_t(r_frame.n_size)))
		FailAtByte(s_name, r_cursor.n_Offset() + r_cursor.n_Available(),
		           "the file ends inside " + s_frame);

	CBitReader t_bits(reinterpret_cast<const unsigned char *>(r_cursor.p_Here()) + n_header_size +
	                      n_packing,
	                  size_t(n_byte_num));
	const auto fail = [&](const char *p_s_problem)
	{
		FailAtByte(s_name, n_at + n_header_size + n_packing,
		           s_frame + ": the compressed positions " + p_s_problem);
	};
	r_frame.values.resize(n_value_num);
	int64_t *p_out = r_frame.values.data();
	int64_t *const p_end = p_out + n_value_num;
	int n_smaller = p_n_magic[std::max(n_first_magic, n_small - 1)] / 2;
	int n_small_half = p_n_magic[n_small] / 2;
	uint32_t p_n_small_size[3];
	std::fill(p_n_small_size, p_n_small_size + 3, uint32_t(p_n_magic[n_small]));
	uint32_t n_run = 0; // values (three an atom) of small atoms after each whole one
	while (p_out < p_end)
	{
		int64_t p_n_this[3];
		if (t_packing.n_bits == 0)
		{
			for (int k = 0; k < 3; ++k)
			{
				uint32_t n_value;
				if (!t_bits.b_Bits(t_packing.p_n_bits[k], n_value))
					fail("end early");
				p_n_this[k] = n_value;
			}
		}
		else if (!t_bits.b_Ints(t_packing.n_bits, t_packing.p_n_size, p_n_this))
			fail("end early");
		for (int k = 0; k < 3; ++k)
			p_n_this[k] += t_packing.p_n_min[k];
		// A run's length holds for the atoms after it until a flag gives a new one.
		uint32_t n_flag, n_field = 0;
		if (!t_bits.b_Bits(1, n_flag) || (n_flag && !t_bits.b_Bits(5, n_field)))
			fail("end early");
		int n_step = 0; // of the small index, after this run
		if (n_flag)
		{
			n_step = int(n_field % 3) - 1;
			n_run = n_field - n_field % 3;
		}
		if (p_out + 3 + n_run > p_end)
			fail("hold more atoms than the frame");
		if (n_run == 0)
		{
			std::copy(p_n_this, p_n_this + 3, p_out);
			p_out += 3;
		}
		// A run: the first small atom comes before the whole one, and each
		// later one is a difference from the small atom before it.
		int64_t p_n_prev[3] = {p_n_this[0], p_n_this[1], p_n_this[2]};
		for (uint32_t n_k = 0; n_k < n_run; n_k += 3)
		{
			int64_t p_n_small[3];
			if (!t_bits.b_Ints(n_small, p_n_small_size, p_n_small))
				fail("end early");
			for (int k = 0; k < 3; ++k)
				p_n_small[k] += p_n_prev[k] - n_small_half;
			std::copy(p_n_small, p_n_small + 3, p_out);
			p_out += 3;
			if (n_k == 0)
			{
				std::copy(p_n_this, p_n_this + 3, p_out);
				p_out += 3;
			}
			std::copy(p_n_small, p_n_small + 3, p_n_prev);
		}
		n_small += n_step;
		if (n_small < n_first_magic || n_small >= n_magic_end)
			fail("move the small-difference index out of its table");
		if (n_step < 0)
		{
			n_small_half = n_smaller;
			n_smaller = (n_small > n_first_magic) ? p_n_magic[n_small - 1] / 2 : 0;
		}
		else if (n_step > 0)
		{
			n_smaller = n_small_half;
			n_small_half = p_n_magic[n_small] / 2;
		}
		std::fill(p_n_small_size, p_n_small_size + 3, uint32_t(p_n_magic[n_small]));
	}
	r_cursor.Skip(size_t(r_frame.n_size));
	return true;
}

class CXtcFrames : public CFramesOf<CXtcFrames>
{
public:
	explicit CXtcFrames(std::unique_ptr<CInputBytes> p_bytes)
	    : m_p_bytes(std::move(p_bytes)), m_t_cursor(*m_p_bytes)
	{
		m_s_name = m_p_bytes->s_Name();
		m_t_format = PointFormat::XTC;
		// The first frame is decoded now: its atom count is then known to be true.
		if (!b_ReadXtcFrame(m_t_cursor, *m_p_bytes, 0, 0, m_t_frame))
			FailAtByte(m_s_name, 0, "not an XTC file: empty");
		m_n_point_num = m_t_frame.n_point_num;
		m_b_have = true;
	}

	template <class T>
	bool b_Frame(T *p_xyz, size_t n_frame)
	{
		if (!m_b_have && !b_ReadXtcFrame(m_t_cursor, *m_p_bytes, n_frame, m_n_point_num, m_t_frame))
			return false;
		m_b_have = false;
		const size_t n_value_num = 3 * m_n_point_num;
		if (m_t_frame.f_precision == 0)
			for (size_t i = 0; i < n_value_num; ++i)
				p_xyz[i] = T(10.0 * double(m_t_frame.floats[i]));
		else
		{
			// As the format's own readers round: the integer times the
			// reciprocal of the precision, in float.
			const float f_step = 1.0f / m_t_frame.f_precision;
			for (size_t i = 0; i < n_value_num; ++i)
				p_xyz[i] = T(10.0 * double(float(m_t_frame.values[i]) * f_step));
		}
		CheckFrame(m_s_name, p_xyz, m_n_point_num, n_frame);
		return true;
	}

private:
	std::unique_ptr<CInputBytes> m_p_bytes;
	CByteCursor m_t_cursor;
	XtcFrame m_t_frame;
	bool m_b_have = false; // m_t_frame is the next frame, not yet given
};

// The smallest table index whose half-size exceeds a typical difference
// between consecutive atoms: runs of near atoms (a residue's) then pack small.
int n_SmallIndexFor(const std::vector<int64_t> &values)
{
	const size_t n_point_num = values.size() / 3;
	std::vector<int64_t> steps;
	steps.reserve(n_point_num);
	for (size_t i = 1; i < n_point_num; ++i)
	{
		int64_t n_step = 0;
		for (int k = 0; k < 3; ++k)
			n_step =
			    std::max<int64_t>(n_step, std::llabs(values[3 * i + k] - values[3 * i - 3 + k]));
		steps.push_back(n_step);
	}
	std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
	const int64_t n_typical = steps[steps.size() / 2];
	int n_index = n_first_magic;
	while (n_index + 1 < n_magic_end && p_n_magic[n_index] / 2 <= n_typical)
		++n_index;
	return n_index;
}

// Appends the packed positions of one frame (more than 9 atoms) to its
// header in r_s_frame. b_wide: the byte count in 64 bits, as the magic 2023
// has it; a frame of the magic 1995 whose block outgrows 32 bits takes that
// magic, as a writer of either does.
void AppendPackedFrame(std::string &r_s_frame, float f_precision,
                       const std::vector<int64_t> &values, bool b_wide)
{
	const size_t n_point_num = values.size() / 3;
	Packing t_packing;
	for (int k = 0; k < 3; ++k)
	{
		t_packing.p_n_min[k] = INT64_MAX;
		t_packing.p_n_max[k] = INT64_MIN;
		for (size_t i = 0; i < n_point_num; ++i)
		{
			t_packing.p_n_min[k] = std::min(t_packing.p_n_min[k], values[3 * i + k]);
			t_packing.p_n_max[k] = std::max(t_packing.p_n_max[k], values[3 * i + k]);
		}
	}
	t_packing.b_Set("", 0);
	const int n_small = n_SmallIndexFor(values);
	const int64_t n_half = p_n_magic[n_small] / 2, n_size = p_n_magic[n_small];
	const uint32_t p_n_small_size[3] = {uint32_t(n_size), uint32_t(n_size), uint32_t(n_size)};
	const auto b_near = [&](size_t i, size_t j)
	{
		for (int k = 0; k < 3; ++k)
		{
			const int64_t n_coded = values[3 * i + k] - values[3 * j + k] + n_half;
			if (n_coded < 0 || n_coded >= n_size)
				return false;
		}
		return true;
	};
	CBitWriter t_bits;
	const auto put_whole = [&](size_t i)
	{
		int64_t p_n_value[3];
		for (int k = 0; k < 3; ++k)
			p_n_value[k] = values[3 * i + k] - t_packing.p_n_min[k];
		if (t_packing.n_bits == 0)
			for (int k = 0; k < 3; ++k)
				t_bits.Bits(t_packing.p_n_bits[k], uint32_t(p_n_value[k]));
		else
			t_bits.Ints(t_packing.n_bits, t_packing.p_n_size, p_n_value);
	};
	const auto put_small = [&](size_t i, size_t n_from)
	{
		int64_t p_n_value[3];
		for (int k = 0; k < 3; ++k)
			p_n_value[k] = values[3 * i + k] - values[3 * n_from + k] + n_half;
		t_bits.Ints(n_small, p_n_small_size, p_n_value);
	};
	// The reader's order: in a run, atom i is small against the whole atom
	// i + 1 that follows it, and each later one against the one before.
	constexpr size_t n_run_max = 10; // 3 * 10 + 1 fits the run's five bits
	// The run's length is written when it changes; a clear flag repeats it.
	uint32_t n_last_run = 0;
	const auto put_run = [&](uint32_t n_run)
	{
		if (n_run == n_last_run)
			t_bits.Bits(1, 0);
		else
		{
			t_bits.Bits(1, 1);
			t_bits.Bits(5, n_run + 1);
			n_last_run = n_run;
		}
	};
	for (size_t i = 0; i < n_point_num;)
	{
		if (i + 1 < n_point_num && b_near(i, i + 1))
		{
			size_t j = i + 2;
			while (j < n_point_num && j - i - 1 < n_run_max && b_near(j, j == i + 2 ? i : j - 1))
				++j;
			const size_t n_small_num = j - i - 1;
			put_whole(i + 1);
			put_run(3 * n_small_num);
			put_small(i, i + 1);
			for (size_t m = i + 2; m < j; ++m)
				put_small(m, m == i + 2 ? i : m - 1);
			i = j;
		}
		else
		{
			put_whole(i);
			put_run(0);
			++i;
		}
	}
	const std::string s_bits = t_bits.s_Finish();
	if (!b_wide && s_bits.size() > size_t(INT32_MAX))
	{
		std::string s_magic;
		PutInt(s_magic, n_xtc_wide_magic);
		r_s_frame.replace(0, 4, s_magic);
		b_wide = true;
	}
	PutFloat(r_s_frame, f_precision);
	for (int k = 0; k < 3; ++k)
		PutInt(r_s_frame, int32_t(t_packing.p_n_min[k]));
	for (int k = 0; k < 3; ++k)
		PutInt(r_s_frame, int32_t(t_packing.p_n_max[k]));
	PutInt(r_s_frame, n_small);
	if (b_wide)
		PutInt(r_s_frame, int32_t(uint64_t(s_bits.size()) >> 32));
	PutInt(r_s_frame, int32_t(uint32_t(s_bits.size())));
	r_s_frame += s_bits;
	r_s_frame.append((4 - s_bits.size() % 4) % 4, '\0');
}

} // namespace

std::unique_ptr<CFrameSource> p_OpenXTC(std::unique_ptr<CInputBytes> p_bytes, const std::string &)
{
	return std::make_unique<CXtcFrames>(std::move(p_bytes));
}

void WriteMovedXTC(std::ostream &r_out, CInputBytes &r_bytes, const CFrameMotions &r_motions)
{
	CByteCursor t_cursor(r_bytes);
	XtcFrame t_frame;
	size_t n_point_num = 0;
	std::vector<int64_t> moved;
	for (size_t n_frame = 0; b_ReadXtcFrame(t_cursor, r_bytes, n_frame, n_point_num, t_frame);
	     ++n_frame)
	{
		n_point_num = t_frame.n_point_num;
		const Motion &r_t_motion = r_motions.r_Of(n_frame);
		std::string s_frame = t_frame.s_header;
		const float f_step = t_frame.f_precision ? 1.0f / t_frame.f_precision : 0;
		moved.resize(3 * n_point_num);
		for (size_t i = 0; i < n_point_num; ++i)
		{
			double p_value[3];
			for (int k = 0; k < 3; ++k)
				p_value[k] =
				    10.0 * double(t_frame.f_precision ? float(t_frame.values[3 * i + k]) * f_step
				                                      : t_frame.floats[3 * i + k]);
			MovePoint(r_t_motion, p_value);
			for (int k = 0; k < 3; ++k)
			{
				const double f_nm = p_value[k] / 10.0;
				if (!t_frame.f_precision)
				{
					if (!(std::fabs(f_nm) < f_float_bound))
						FailAtByte(r_bytes.s_Name(), t_cursor.n_Offset() - t_frame.n_size,
						           "frame " + std::to_string(n_frame) +
						               ": a moved value does not fit float32");
					PutFloat(s_frame, float(f_nm));
					continue;
				}
				const double f_scaled = std::round(f_nm * double(t_frame.f_precision));
				if (!(std::fabs(f_scaled) < double(n_value_bound)))
					FailAtByte(r_bytes.s_Name(), t_cursor.n_Offset() - t_frame.n_size,
					           "frame " + std::to_string(n_frame) + ", point " + std::to_string(i) +
					               ": the moved position does not fit the file's precision");
				moved[3 * i + k] = int64_t(f_scaled);
			}
		}
		if (t_frame.f_precision)
			AppendPackedFrame(s_frame, t_frame.f_precision, moved, t_frame.b_wide);
		r_out << s_frame;
	}
}

void WriteNewXTC(std::ostream &r_out, const NewPoints &r_points)
{
	constexpr float f_precision = 1000;
	const size_t n_point_num = r_points.n_point_num;
	std::string s_frame;
	PutInt(s_frame, n_xtc_magic);
	PutInt(s_frame, int32_t(n_point_num));
	PutInt(s_frame, 0);      // step
	PutFloat(s_frame, 0.0f); // time
	for (int i = 0; i < 9; ++i)
		PutFloat(s_frame, 0.0f);
	PutInt(s_frame, int32_t(n_point_num));
	std::vector<int64_t> values(3 * n_point_num);
	for (size_t i = 0; i < n_point_num; ++i)
		for (int k = 0; k < 3; ++k)
		{
			const double f_nm = r_points.p_point[i][k] / 10.0;
			const double f_scaled = std::round(f_nm * double(f_precision));
			if (!(std::fabs(f_scaled) < double(n_value_bound)))
				throw std::runtime_error(r_points.s_name + ": point " + std::to_string(i) +
				                         " does not fit XTC's precision");
			if (n_point_num <= 9)
				PutFloat(s_frame, float(f_nm));
			values[3 * i + size_t(k)] = int64_t(f_scaled);
		}
	if (n_point_num > 9)
		AppendPackedFrame(s_frame, f_precision, values, false);
	r_out << s_frame;
}

} // namespace tarnwick
