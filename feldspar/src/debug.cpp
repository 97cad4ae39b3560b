// The assertion report; the checks themselves live in debug.h.
#include "feldspar/debug.h"

#include <cstdio>
#include <cstdlib>

namespace feldspar
{

std::vector<std::pair<int, const char *>> g_call_stack;

void AssertionFailed(const char *p_s_expression, int n_line, const char *p_s_file)
{
	// Write errors are ignored: nothing sensible is left to report them to.
	std::fprintf(stderr, "=== Assertion failed ===\nexpression: '%s'\nfile: '%s'\nline: %d\n",
	             p_s_expression, p_s_file, n_line);
	std::fputs("call stack: ", stderr);
	for (size_t i = 0, n = g_call_stack.size(); i < n; ++i)
		std::fprintf(stderr, (i) ? " -> %s" : "%s", g_call_stack[i].second);
	std::fputs("\n", stderr);
	std::exit(-1); // normal exit: atexit handlers run and static objects are destroyed
}

} // namespace feldspar
