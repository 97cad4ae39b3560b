// The run-time version: the macros as this library was built with them.
#include "tarnwick/version.h"

namespace tarnwick
{

int n_Version() noexcept
{
	return TARNWICK_VERSION;
}

const char *p_s_Version() noexcept
{
	return TARNWICK_VERSION_STRING;
}

} // namespace tarnwick
