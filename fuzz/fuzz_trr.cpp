// Fuzz target of the reader and writer of TRR trajectories: any bytes as
// such a file, read frame by frame, written back unmoved and read again.
#include <cstdint>

#include "input_oracle.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t n_size)
{
	// nm times ten and back: exact for float, within an ulp for double.
	p_CheckRoundTrip("fuzz.trr", std::string_view(reinterpret_cast<const char *>(p_data), n_size),
	                 ReadOptions(), 0, false, 1e-15);
	return 0;
}
