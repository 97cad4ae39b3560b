// The readers' error: its message, the place and then the problem.
#include "tarnwick/point_file_error.h"

namespace tarnwick
{

namespace
{

std::string s_Place(const std::string &s_name, size_t n_line, size_t n_column)
{
	std::string s_place = s_name;
	if (n_line)
		s_place += ':' + std::to_string(n_line) + ':' + std::to_string(n_column);
	return s_place;
}

} // namespace

PointFileError::PointFileError(const std::string &s_name, size_t n_line, size_t n_column,
                               const std::string &s_problem)
    : std::runtime_error(s_Place(s_name, n_line, n_column) + ": " + s_problem), s_name(s_name),
      n_line(n_line), n_column(n_column), s_problem(s_problem)
{
}

} // namespace tarnwick
