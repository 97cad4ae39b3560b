// The debug checks as the window and the libraries' sources write them, and
// the call stack their report prints. Release builds compile the checks out
// completely: the condition is not evaluated, so it must not have side
// effects. Not installed: a macro and a variable stay out of public headers,
// which check through feldspar/check.h.
#pragma once

#include <utility>
#include <vector>

#include "feldspar/check.h"

namespace feldspar
{

// Names of the active call-stack entries, printed by the report in list order;
// the int is kept for whoever pushes entries and is not printed.
extern std::vector<std::pair<int, const char *>> g_call_stack;

} // namespace feldspar

#ifdef NDEBUG
#define DEBUG_ASSERT(condition) ((void)0)
#else
#define DEBUG_ASSERT(condition)                                                                    \
	((condition) ? (void)0 : ::feldspar::AssertionFailed(#condition, __LINE__, __FILE__))
#endif
