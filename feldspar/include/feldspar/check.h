// The checks that feldspar's headers make in the debug configuration, without
// a macro: a check site reads `if constexpr (detail::b_checked) detail::Check(
// condition, "condition", __LINE__, __FILE__);`, so that release builds neither
// evaluate the condition nor report. The report itself is AssertionFailed.
#pragma once

#include "feldspar/export.h"

namespace feldspar
{

// Prints the assertion report to standard error and ends the process with
// status -1. Not thread-safe: it reads the debug call stack as it is.
[[noreturn]] FELDSPAR_EXPORT void AssertionFailed(const char *p_s_expression, int n_line, const char *p_s_file);

namespace detail
{

#ifdef NDEBUG
inline constexpr bool b_checked = false;
#else
inline constexpr bool b_checked = true;
#endif

inline void Check(bool b_holds, const char *p_s_expression, int n_line, const char *p_s_file)
{
	if (!b_holds)
		AssertionFailed(p_s_expression, n_line, p_s_file);
}

} // namespace detail

} // namespace feldspar
