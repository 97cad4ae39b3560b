
namespace tarnwick
{
// The estimators by number, with their facts in one table: what every
// consumer (the window, the commands, the library's callers) knows of a
// method without running it. How a method computes is told in
// registration.h, qcp.h and reference.h.
#pragma once

// The numbers 0 and up are the window's keys and the commands' --method
// values; the reference has no key and stands apart from them.
enum class Method : int
{
	Reference = -1, // least squares in double (reference.h)
	Tamsel = 0,     // eigenvector of a 4x4 matrix of the centred points' directions
	Morvas = 1,     // iterative average of one quaternion per pair
	Kabsch = 2,     // 3x3 singular value decomposition; fits a uniform scale
	Coutsias = 3,   // eigenvector of the 4x4 quaternion key matrix
	Qcp = 4,        // the key matrix's largest eigenvalue by Newton's method on its
	                // characteristic polynomial, the rotation from cofactors (qcp.h); in
	                // double from float points; the commands' and the batch's only
};

constexpr int n_method_num = 5; // every method of the table, 0 to n_method_num - 1

// The window's keys 0 to 3 and the four viewports of its quad view; methods
// beyond them are the commands' and the library's only.
constexpr int n_window_method_num = 4;

struct MethodFacts
{
	Method t_method;
	const char *p_s_name;       // as the key help gives it: "Kabsch's method"
	const char *p_s_short_name; // "Kabsch"
	const char *p_s_key;        // "kabsch": lower case, one word, for options and file columns
	bool b_fits_scale;          // can estimate a uniform scale beside the motion
	bool b_takes_weights;       // can weigh the pairs
	bool b_float;               // reads float points (double points are conditioned first)
};

// The facts of a method of the table or of the reference (a debug check
// refuses any other value).
const MethodFacts &r_t_MethodFacts(Method t_method);

// A method's names by number; any value but 0, 2 and 3 names method 1, as
// t_Register dispatches.
const char *p_s_MethodName(int n_method);
const char *p_s_MethodShortName(int n_method);

} // namespace tarnwick
