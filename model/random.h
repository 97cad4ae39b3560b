// The scene's source of randomness: a deterministic generator of 15-bit
// integers that gives the same sequence on every platform and compiler.
#pragma once

#include <cstdint>

// The linear congruential generator of the C standard's example rand(), kept
// here so that no library's rand() can change the scenes. Starts from the
// fixed state 1, as an unseeded rand() would; never seeded from the time.
struct RandomGenerator
{
	uint32_t m_n_state = 1;

	// Uniform in 0 to 32767.
	int n_Rand()
	{
		m_n_state = m_n_state * 1103515245u + 12345u;
		return int((m_n_state >> 16) & 0x7fffu);
	}
};
