// Debug-configuration checks and their report. Release builds compile the
// checks out completely: the condition is not evaluated, so it must not have
// side effects.
#pragma once

#include <utility>
#include <vector>

// Names of the active call-stack entries, printed by the report in list order;
// the int is kept for whoever pushes entries and is not printed.
extern std::vector<std::pair<int, const char *>> g_call_stack;

// Prints the report to standard error and ends the process with status -1.
[[noreturn]] void AssertionFailed(const char *p_s_expression, int n_line, const char *p_s_file);

#ifdef NDEBUG
#define DEBUG_ASSERT(condition) ((void)0)
#else
#define DEBUG_ASSERT(condition)                                                                    \
	((condition) ? (void)0 : AssertionFailed(#condition, __LINE__, __FILE__))
#endif
