// The NumPy .npy format: a magic string, a version, the length of a header
// that is a Python dict literal ({'descr': '<f8', 'fortran_order': False,
// 'shape': (n, 3), }), then the array's bytes. Read: float32 or float64 of
// either byte order, C order, shape (n, 3) or (frames, n, 3).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "input_bytes.h"

namespace tarnwick
{

struct NpyHeader
{
	bool b_float64 = true;
	bool b_swap = false; // the data's byte order is not the host's
	size_t n_frame_num = 1, n_point_num = 0;
	bool b_frames = false;    // the shape is (frames, n, 3), not (n, 3)
	size_t n_data_offset = 0; // bytes before the data

	size_t n_ValueSize() const { return b_float64 ? 8 : 4; }
};

// Reads the magic, version and header off the input into r_s_prefix (every
// byte before the data) and parses them; throws "NAME: byte N: ..." for
// anything it does not read.
NpyHeader t_ReadNpyHeader(CInputBytes &r_bytes, std::string &r_s_prefix);

} // namespace tarnwick
