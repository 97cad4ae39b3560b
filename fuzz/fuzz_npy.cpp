// Fuzz target of the NumPy reader and writer: any bytes as an .npy file.
#include <cstdint>

#include "input_oracle.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t n_size)
{
	p_CheckRoundTrip("fuzz.npy", std::string_view(reinterpret_cast<const char *>(p_data), n_size),
	                 ReadOptions(), 0, false);
	return 0;
}
