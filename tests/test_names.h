// Names of parameterised test cases made from their numbers, so that ctest
// lists each case by what it holds, the same in every build: 0.48 is "0p48",
// -2.5 "m2p5", 1e-10 "1em10", and a list joins its numbers with "_".
#pragma once

#include <initializer_list>
#include <sstream>
#include <string>

inline std::string s_NumberName(double f_value)
{
	std::ostringstream t_text;
	t_text.precision(6);
	t_text << f_value;
	std::string s_name;
	for (const char c : t_text.str())
		s_name += (c == '-') ? "m" : (c == '.') ? "p" : (c == '+') ? "" : std::string(1, c);
	return s_name;
}

inline std::string s_NumbersName(std::initializer_list<double> values)
{
	std::string s_name;
	for (const double f_value : values)
		s_name += (s_name.empty() ? "" : "_") + s_NumberName(f_value);
	return s_name;
}
