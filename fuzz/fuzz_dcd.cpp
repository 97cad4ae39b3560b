// Fuzz target of the reader and writer of DCD trajectories: any bytes as
// such a file, read frame by frame, written back unmoved and read again.
#include <cstdint>

#include "input_oracle.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t n_size)
{
	// float32 Ångström written back unmoved are the same floats.
	p_CheckRoundTrip("fuzz.dcd", std::string_view(reinterpret_cast<const char *>(p_data), n_size),
	                 ReadOptions(), 0, false);
	return 0;
}
