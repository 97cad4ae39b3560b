// Method 4, the quaternion characteristic polynomial: the largest eigenvalue of
// the 4x4 key matrix by Newton's method on the matrix's characteristic
// polynomial, the rotation from the cofactors of the key matrix shifted by
// that eigenvalue, and Eigen's 4x4 eigensolver where either is ill-conditioned.
// Double precision throughout; the batch engine solves its frames by the same
// operations, a frame a vector lane.
// Thread safety: pure functions, callable from several threads at once.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "tarnwick/export.h"
#include "tarnwick/point_list.h"
#include "tarnwick/registration.h"

namespace tarnwick
{

struct TARNWICK_EXPORT QcpSolution
{
	Eigen::Quaterniond t_rotation; // carries b onto a; unit, w >= 0 (identity unless asked for)
	double f_eigenvalue;           // the largest one: the maximum over R of sum w a . (R b)
	// The eigensolver decided: Newton's root or its cofactors' vector was ill-conditioned.
	bool b_eigensolver;
};

// From the sums over centred pairs (a, b) with weights w: t_cross = sum of
// w a b^T (row from a, column from b), f_spread_A = sum of w |a|^2 and
// f_spread_B = sum of w |b|^2. The eigenvalue is computed to within a few
// units in the last place of sqrt(f_spread_A * f_spread_B), or to 1e-9 of
// that bound's distance from it, whichever is larger; the rotation to about
// 1e-10. A list on one point (a spread of 0) gives the identity and 0;
// non-finite sums give NaN.
TARNWICK_EXPORT QcpSolution t_SolveQcp(const Eigen::Matrix3d &t_cross, double f_spread_A,
                                       double f_spread_B, bool b_with_rotation = true);

// Method 4 on two lists, as the commands run a method: the motion that carries
// list B onto list A from the batch engine's double sums and solve (summed
// from the lists in place, without the engine's reference), rounded to
// the estimate's floats; with b_with_scale the similarity. Lists of unequal
// length are a caller error, as for t_Register; empty lists give the identity.
TARNWICK_EXPORT Estimate t_Estimate_Qcp(const PointList &vertex_listA,
                                        const PointList &vertex_listB, bool b_with_scale = false);

} // namespace tarnwick
