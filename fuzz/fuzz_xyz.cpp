// Fuzz target of the XYZ reader and writer: any bytes as an .xyz file, read,
// written back unmoved and read again to the same points.
#include <cstdint>

#include "input_oracle.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t n_size)
{
	p_CheckRoundTrip("fuzz.xyz", std::string_view(reinterpret_cast<const char *>(p_data), n_size),
	                 ReadOptions(), 0, false);
	return 0;
}
