// A NumPy array of frames (frames x n x 3, float32 or float64) read a few
// frames at a time, so that a trajectory larger than memory streams through:
// the header once, then the raw values of the next frames into a buffer the
// caller reuses. Reads front to back, as the reading layer does.
// Thread safety: readers of different files may run on different threads; one reader is one
// thread's at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "tarnwick/formats_export.h"

namespace tarnwick
{

class CInputBytes;

// Whether the options' format or the path's extension name .npy, or, for
// neither, whether the input starts with the NumPy magic.
TARNWICK_FORMATS_EXPORT bool b_IsNpyInput(const std::string &s_path, const std::string &s_format);

class TARNWICK_FORMATS_EXPORT CNpyFrames
{
public:
	// Opens the path ("-": standard input) and reads the header; throws
	// PointFileError ("NAME: byte N: ...") for anything that is not such an
	// array, and for a regular file whose size is not the header's.
	explicit CNpyFrames(const std::string &s_path);
	~CNpyFrames();
	CNpyFrames(const CNpyFrames &) = delete; // sole reader of the input
	CNpyFrames &operator=(const CNpyFrames &) = delete;

	const std::string &s_Name() const;
	size_t n_Frame_Num() const { return m_n_frame_num; }
	size_t n_Point_Num() const { return m_n_point_num; }
	bool b_Float64() const { return m_b_float64; }
	bool b_Swapped() const { return m_b_swap; } // the values are not in the host's byte order
	size_t n_Frame_Size() const { return 3 * m_n_point_num * (m_b_float64 ? 8 : 4); } // bytes
	// Every byte before the data, to write the array back with the same header.
	const std::string &s_Prefix() const { return m_s_prefix; }

	// The raw bytes of the next frames, at most n_max of them, into p_buffer
	// (n_Frame_Size() bytes a frame); the number read, 0 after the last.
	// Throws PointFileError where the input ends before the shape's last frame,
	// or holds bytes after it.
	size_t n_Read(void *p_buffer, size_t n_max);
	size_t n_Frames_Read() const { return m_n_done; }

private:
	std::unique_ptr<CInputBytes> m_p_bytes;
	std::string m_s_prefix;
	size_t m_n_frame_num = 0, m_n_point_num = 0, m_n_done = 0;
	bool m_b_float64 = false, m_b_swap = false;
};

} // namespace tarnwick
