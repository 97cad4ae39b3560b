// Fuzz target of the AMBER NetCDF reader and writer: any bytes starting as a
// classic NetCDF file does, read through libnetcdf from memory, written back
// unmoved and read again. NetCDF-4 files are HDF5, whose own parser is not
// what this target checks: bytes with its signature are passed over.
#include <cstdint>

#include "input_oracle.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t n_size)
{
	const std::string_view s_bytes(reinterpret_cast<const char *>(p_data), n_size);
	if (s_bytes.substr(0, 3) != "CDF")
		return 0;
	// A scale factor divides and multiplies again: within an ulp or two. The
	// writer copies every variable, and one the reader never looked at may be
	// damaged: it may refuse what the reader passed.
	p_CheckRoundTrip("fuzz.nc", s_bytes, ReadOptions(), 0, true, 1e-15);
	return 0;
}
