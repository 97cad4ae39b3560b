// The estimators by number, with their facts in one table: what every
// consumer (the window, the commands, the library's callers) knows of a
// method, and the function that runs it. Every dispatch on a method goes
// through the table. How a method computes is told in registration.h, qcp.h
// and reference.h.
// Thread safety: the table is constant and every function may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "tarnwick/export.h"
#include "tarnwick/motion.h"
#include "tarnwick/points.h"
#include "tarnwick/registration.h"

namespace tarnwick
{

// The numbers 0 and up are the window's keys and the commands' --method
// values; the reference has no key and stands apart from them. A new method
// goes before End, with its line in the table (methods.cpp), which does not
// compile without it.
enum class Method : int
{
	Reference = -1, // least squares in double (reference.h)
	Tamsel = 0,     // eigenvector of a 4x4 matrix of the centred points' directions
	Morvas = 1,     // iterative average of one quaternion per pair
	Kabsch = 2,     // 3x3 singular value decomposition; fits a uniform scale
	Coutsias = 3,   // eigenvector of the 4x4 quaternion key matrix
	Qcp = 4,        // the key matrix's largest eigenvalue by Newton's method on its
	                // characteristic polynomial, the rotation from cofactors (qcp.h); in
	                // double from float points
	End             // not a method: one past the last
};

constexpr int n_method_num = int(Method::End); // every method of the table, 0 to n - 1

// The window's keys 0 to 3 and the four viewports of its quad view; methods
// beyond them are the commands' and the library's only.
constexpr int n_window_method_num = 4;

// The rows the commands report, in this order: every method of the table,
// then the reference. n_RowIndex gives a row's place in it.
constexpr int n_row_num = n_method_num + 1;
constexpr Method t_RowMethod(int n_row_index)
{
	return (n_row_index == n_method_num) ? Method::Reference : Method(n_row_index);
}
constexpr int n_RowIndex(Method t_method)
{
	return (t_method == Method::Reference) ? n_method_num : int(t_method);
}

// What a method is asked to do on two equally long float views of at least
// one pair, its options already checked against its facts (s_Unhonoured).
struct TARNWICK_EXPORT EstimateRequest
{
	const double *p_weight = nullptr; // nullptr, or one checked weight a pair
	bool b_with_scale = false;        // fit a uniform scale
	std::FILE *p_report = nullptr;    // method 3's precision report, unless nullptr
};

// A method's estimate of the motion that carries list B onto list A, in both
// the precisions its consumers read.
struct TARNWICK_EXPORT MethodEstimate
{
	Estimate t_estimate; // in float, as the window applies it (method 4's double fit rounded)
	// In double: a float method's matrix read in double with its rotation made
	// orthonormal through its quaternion (a change below float rounding), or
	// the method's own double fit. t_motion.t_rotation is the matrix of t_rotation
	// but for the reference, whose rotation comes first.
	Motion t_motion;
	Eigen::Quaterniond t_rotation; // unit, w >= 0
	// With b_rmsd, the weighted RMSD of t_motion over the views, which the method
	// has from its sums (NaN for non-finite points); without, the caller measures it.
	bool b_rmsd;
	double f_rmsd;
};

using EstimateFunction = MethodEstimate (*)(PointView<float> t_A, PointView<float> t_B,
                                            const EstimateRequest &r_t_request);

// A table line's estimate function. No default and no null: a line without
// one does not compile.
struct TARNWICK_EXPORT Estimator
{
	constexpr Estimator(EstimateFunction p_function) : p_Estimate(p_function) {}
	Estimator(std::nullptr_t) = delete;

	EstimateFunction p_Estimate;
};

// How the batch engine (batch.h) solves a method's frames from their double sums.
enum class BatchForm
{
	None,        // no batch form
	Svd,         // the singular value decomposition of the cross-covariance
	Eigensolver, // the symmetric eigensolver on the key matrix
	Polynomial   // Newton's method on the key matrix's characteristic polynomial
};

struct TARNWICK_EXPORT MethodFacts
{
	Method t_method;
	Estimator t_estimator;       // the method on float views
	BatchForm t_batch;           // its batch form
	bool b_fits_scale;           // can estimate a uniform scale beside the motion
	bool b_takes_weights;        // can weigh the pairs
	bool b_float;                // reads float points (double points are conditioned first)
	const char *p_s_name;        // as the key help gives it: "Kabsch's method"
	const char *p_s_short_name;  // "Kabsch"
	const char *p_s_key;         // "kabsch": lower case, one word, for options and file columns
	const char *p_s_plot_colour; // the row's colour in the plots, "#0072b2"
	const char *p_s_plot_points; // gnuplot's look of its median's points, "pt 6"
};

// The facts of a method of the table or of the reference (a debug check
// refuses any other value).
TARNWICK_EXPORT const MethodFacts &r_t_MethodFacts(Method t_method);

// Whether t_method is one of the table's (the reference is not).
TARNWICK_EXPORT bool b_TableMethod(Method t_method);

// Whether the batch engine runs the method (batch.h), and those methods'
// numbers for a message: "2, 3 and 4" with p_s_last_joint "and".
TARNWICK_EXPORT bool b_HasBatchForm(Method t_method);
TARNWICK_EXPORT std::vector<int> v_BatchMethodNumbers();
TARNWICK_EXPORT std::string s_BatchMethodList(const char *p_s_last_joint);

// The method the window runs for n_method, as its registration step
// dispatches: 3, 2 and 0 are themselves, any other value is method 1.
TARNWICK_EXPORT Method t_WindowMethod(int n_method);

// What the window asks of its methods: a scale wherever the method fits one
// (its Kabsch always fits one), and method 3's report to p_report.
TARNWICK_EXPORT EstimateRequest t_WindowRequest(Method t_method, std::FILE *p_report);

// Why the method cannot honour these options ("Coutsias' method fits no
// scale", "Tamsel's method takes no weights"), or "" when it can.
TARNWICK_EXPORT std::string s_Unhonoured(Method t_method, bool b_with_scale, bool b_weighted);

// A method's names by number, as the window dispatches (t_WindowMethod).
TARNWICK_EXPORT const char *p_s_MethodName(int n_method);
TARNWICK_EXPORT const char *p_s_MethodShortName(int n_method);

} // namespace tarnwick
