// std::to_chars without a precision gives the shortest round-trip text.
#include "tools/number_text.h"

#include <charconv>
#include <cstdio>

namespace
{

template <class T>
std::string s_Shortest(T f_value)
{
	// The longest shortest text of a double, such as -2.2250738585072014e-308, has 24 characters,
	// so 32 suffice.
	char p_s_buffer[32];
	const std::to_chars_result t_result =
	    std::to_chars(p_s_buffer, p_s_buffer + sizeof(p_s_buffer), f_value);
	return std::string(p_s_buffer, t_result.ptr);
}

} // namespace

std::string s_ShortestText(double f_value)
{
	return s_Shortest(f_value);
}

// Its own overload: 0.1f gives "0.1", but widened to double 0.10000000149011612.
std::string s_ShortestText(float f_value)
{
	return s_Shortest(f_value);
}

std::string s_Formatted(const char *p_s_format, double f_value)
{
	char p_s_buffer[64];
	// Cuts the text at 63 characters.
	std::snprintf(p_s_buffer, sizeof(p_s_buffer), p_s_format, f_value);
	return p_s_buffer;
}
