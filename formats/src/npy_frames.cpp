/*
 * Decides whether an input is a .npy array and hands out such an array frame by frame. The
 * constructor takes the header off the input and leaves it at the first data byte, so n_Read can
 * only go forward from there. Frames reach the caller's buffer as the file stores them, with
 * neither conversion nor byte swap; a regular file's length is checked at opening, a stream's as
 * it is read.
 */
#include "tarnwick/npy_frames.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

#include "binary_values.h"
#include "npy_file.h"
#include "tarnwick/point_input.h"

namespace tarnwick
{

// A format given by the caller decides alone, then what t_FormatFor makes of the path; the content
// is looked at last.
bool b_IsNpyInput(const std::string &s_path, const std::string &s_format)
{
	if (!s_format.empty())
		return s_format == "npy";
	ReadOptions t_options;
	if (const std::optional<PointFormat> t_format = t_FormatFor(s_path, t_options))
		return *t_format == PointFormat::NPY;
	// Only a regular file is opened twice: a pipe's first bytes would be lost.
	struct stat t_stat;
	if (s_path == "-" || ::stat(s_path.c_str(), &t_stat) != 0 || !S_ISREG(t_stat.st_mode))
		return false;
	CInputBytes t_bytes(s_path);
	return t_bytes.s_Peek(6) == "\x93NUMPY";
}

CNpyFrames::CNpyFrames(const std::string &s_path) : m_p_bytes(std::make_unique<CInputBytes>(s_path))
{
	const NpyHeader t_header = t_ReadNpyHeader(*m_p_bytes, m_s_prefix);
	m_n_frame_num = t_header.n_frame_num;
	m_n_point_num = t_header.n_point_num;
	m_b_float64 = t_header.b_float64;
	m_b_swap = t_header.b_swap;
	if (m_n_frame_num == 0 || m_n_point_num == 0)
		throw PointFileError(s_Name(), 0, 0, "no points");
	const uint64_t n_data_size = uint64_t(m_n_frame_num) * n_Frame_Size();
	if (m_p_bytes->b_Regular())
	{
		const uint64_t n_size = m_p_bytes->n_RegularSize();
		const uint64_t n_have = n_size - std::min<uint64_t>(n_size, t_header.n_data_offset);
		if (n_have < n_data_size)
			FailAtByte(s_Name(), n_size,
			           "the file ends after " + std::to_string(n_have) + " of the " +
			               std::to_string(n_data_size) + " bytes of data the shape declares");
		if (n_have > n_data_size)
			FailAtByte(s_Name(), t_header.n_data_offset + n_data_size,
			           std::to_string(n_have - n_data_size) + " bytes after the data");
	}
}

// Destroying the unique_ptr needs CInputBytes complete, as it is here.
CNpyFrames::~CNpyFrames() = default;

const std::string &CNpyFrames::s_Name() const
{
	return m_p_bytes->s_Name();
}

// n_max counts frames, not bytes, and the buffer must hold that many. Ten frames asked for by
// fours come as 4, 4, 2, then 0.
size_t CNpyFrames::n_Read(void *p_buffer, size_t n_max)
{
	const size_t n_num = std::min(n_max, m_n_frame_num - m_n_done);
	const size_t n_size = n_num * n_Frame_Size();
	const size_t n_got = m_p_bytes->n_Read(p_buffer, n_size);
	if (n_got < n_size)
		FailAtByte(s_Name(), m_p_bytes->n_Offset(),
		           "the file ends inside frame " +
		               std::to_string(m_n_done + n_got / n_Frame_Size()) + " of the " +
		               std::to_string(m_n_frame_num) + " the shape declares");
	m_n_done += n_num;
	// One byte more is tried after the last frame, to catch a stream that runs on; n_num keeps
	// later, empty calls from trying again.
	if (m_n_done == m_n_frame_num && n_num)
	{
		char c;
		if (m_p_bytes->n_Read(&c, 1))
			FailAtByte(s_Name(), m_p_bytes->n_Offset() - 1, "bytes after the data");
	}
	return n_num;
}

} // namespace tarnwick
