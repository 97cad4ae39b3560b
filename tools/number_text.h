// Numbers as the commands write them: the shortest text that reads back to the
// same value, for machine outputs; printf-formatted, for tables people read.
#pragma once

#include <string>

// The shortest decimal text that std::from_chars reads back to the same value;
// "nan", "inf" and "-inf" for the non-finite ones.
std::string s_ShortestText(double f_value);
std::string s_ShortestText(float f_value);

// One number through a printf format with one conversion, e.g. "%.6g".
std::string s_Formatted(const char *p_s_format, double f_value);
