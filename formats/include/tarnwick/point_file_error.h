// The one error every reader of the formats library throws for bad input,
// placed as compilers place it; nothing else.
// Thread safety: a plain exception value.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "tarnwick/formats_export.h"

namespace tarnwick
{

// Bad input, placed as compilers place it: "A.txt:17:9: expected a number, found "1,5e"".
// n_line and n_column count from 1 (columns in bytes); both 0 when the error
// concerns the whole file (it cannot be opened or read, or holds no points) or
// a binary file, whose message then starts with the place: "byte 1234: ...".
struct TARNWICK_FORMATS_EXPORT PointFileError : std::runtime_error
{
	PointFileError(const std::string &s_name, size_t n_line, size_t n_column,
	               const std::string &s_problem);

	std::string s_name;
	size_t n_line, n_column;
	std::string s_problem; // the message without its place
};

} // namespace tarnwick
