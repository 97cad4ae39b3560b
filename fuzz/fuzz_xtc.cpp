// Fuzz target of the reader and writer of XTC trajectories, plain and compressed: any bytes as
// such a file, read frame by frame, written back unmoved and read again.
#include <cstdint>

#include "input_oracle.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t n_size)
{
	// Packed again at the file's precision: the same integers, but those beyond
	// float's 24 bits read through float, and a range at int's end may not fit again.
	p_CheckRoundTrip("fuzz.xtc", std::string_view(reinterpret_cast<const char *>(p_data), n_size),
	                 ReadOptions(), 0, true, 1e-6);
	return 0;
}
