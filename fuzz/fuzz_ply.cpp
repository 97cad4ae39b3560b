// Fuzz target of the PLY reader and writer: any bytes as a .ply file.
#include <cstdint>

#include "input_oracle.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t n_size)
{
	p_CheckRoundTrip("fuzz.ply", std::string_view(reinterpret_cast<const char *>(p_data), n_size),
	                 ReadOptions(), 0, false);
	return 0;
}
