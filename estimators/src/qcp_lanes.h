// The fifth method's solve written once over the lane type of lanes.h, so
// that a frame gets the same bits solved alone (t_SolveQcp) and in a group
// of frames (the batch): the key matrix in units of its bound, Newton's root
// of its characteristic polynomial, the eigenvector from the cofactors, and
// the tests that decide whether the eigensolver has to take over. The
// eigensolver itself runs lane by lane, in qcp.cpp.
#pragma once

#include <cfloat>

#include "lanes.h"

namespace tarnwick
{

namespace qcp
{

using lanes::MaskOf;

constexpr int n_max_iteration_num = 50;

// In the units of the bound every coefficient and every power of a root is at
// most 1 (and |c2| at most 2), so the rounding of the coefficients and of the
// polynomial's value stays below this many units of 1; a root is then off by
// at most that divided by the derivative, and so is every cofactor.
constexpr double f_value_error = 64 * DBL_EPSILON;

// Newton's root is kept when its error is below 1e-9 of the distance from the
// bound (the RMSD's square is then right to that relative amount) or within
// this many units of the bound, the eigensolver's own accuracy.
constexpr double f_root_tolerance = 1e-9, f_root_floor = 256 * DBL_EPSILON;
// The cofactors' eigenvector is kept when its estimated angle is below this.
constexpr double f_rotation_tolerance = 1e-10;

// The key matrix of C = m^T for a cross-covariance m = sum of a b^T: its
// largest eigenvalue's eigenvector turns b onto a. Index 0 is the scalar part.
template <class T>
TARNWICK_INLINE void KeyMatrixOfTranspose(const T (&m)[3][3], T (&F)[4][4])
{
	// C(r, c) = m[c][r]
	F[0][0] = (m[0][0] + m[1][1]) + m[2][2];
	F[1][1] = (m[0][0] - m[1][1]) - m[2][2];
	F[2][2] = (m[1][1] - m[0][0]) - m[2][2];
	F[3][3] = (m[2][2] - m[0][0]) - m[1][1];
	F[1][0] = F[0][1] = m[2][1] - m[1][2];
	F[2][0] = F[0][2] = m[0][2] - m[2][0];
	F[3][0] = F[0][3] = m[1][0] - m[0][1];
	F[2][1] = F[1][2] = m[1][0] + m[0][1];
	F[3][1] = F[1][3] = m[2][0] + m[0][2];
	F[3][2] = F[2][3] = m[2][1] + m[1][2];
}

// The 2x2 minors of rows 0 and 1 (s) and of rows 2 and 3 (c) of a 4x4
// matrix a, from which its determinant and every entry of its adjugate
// follow in three products.
template <class T>
struct Minors4
{
	T s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5;

	TARNWICK_INLINE explicit Minors4(const T (&a)[4][4])
	    : s0(a[0][0] * a[1][1] - a[1][0] * a[0][1]), s1(a[0][0] * a[1][2] - a[1][0] * a[0][2]),
	      s2(a[0][0] * a[1][3] - a[1][0] * a[0][3]), s3(a[0][1] * a[1][2] - a[1][1] * a[0][2]),
	      s4(a[0][1] * a[1][3] - a[1][1] * a[0][3]), s5(a[0][2] * a[1][3] - a[1][2] * a[0][3]),
	      c0(a[2][0] * a[3][1] - a[3][0] * a[2][1]), c1(a[2][0] * a[3][2] - a[3][0] * a[2][2]),
	      c2(a[2][0] * a[3][3] - a[3][0] * a[2][3]), c3(a[2][1] * a[3][2] - a[3][1] * a[2][2]),
	      c4(a[2][1] * a[3][3] - a[3][1] * a[2][3]), c5(a[2][2] * a[3][3] - a[3][2] * a[2][3])
	{
	}

	TARNWICK_INLINE T t_Determinant() const
	{
		return ((s0 * c5 - s1 * c4) + (s2 * c3 + s3 * c2)) + (s5 * c0 - s4 * c1);
	}

	// The adjugate of a symmetric a, which is symmetric too.
	TARNWICK_INLINE void Adjugate(const T (&a)[4][4], T (&b)[4][4]) const
	{
		b[0][0] = (a[1][1] * c5 - a[1][2] * c4) + a[1][3] * c3;
		b[1][1] = (a[0][0] * c5 - a[0][2] * c2) + a[0][3] * c1;
		b[2][2] = (a[3][0] * s4 - a[3][1] * s2) + a[3][3] * s0;
		b[3][3] = (a[2][0] * s3 - a[2][1] * s1) + a[2][2] * s0;
		b[1][0] = b[0][1] = (a[0][2] * c4 - a[0][1] * c5) - a[0][3] * c3;
		b[2][0] = b[0][2] = (a[3][1] * s5 - a[3][2] * s4) + a[3][3] * s3;
		b[3][0] = b[0][3] = (a[2][2] * s4 - a[2][1] * s5) - a[2][3] * s3;
		b[2][1] = b[1][2] = (a[3][2] * s2 - a[3][0] * s5) - a[3][3] * s1;
		b[3][1] = b[1][3] = (a[2][0] * s5 - a[2][2] * s2) + a[2][3] * s1;
		b[3][2] = b[2][3] = (a[2][1] * s2 - a[2][0] * s4) - a[2][3] * s0;
	}
};

template <class T>
TARNWICK_INLINE T t_Determinant3(const T (&m)[3][3])
{
	return (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
	        m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])) +
	       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// One lane's or several lanes' solve, up to the eigensolver.
template <class T>
struct Root
{
	T F[4][4];  // the key matrix in units of the bound
	T t_lambda; // its largest eigenvalue, in units of the bound
	T p_q[4];   // the eigenvector, w, x, y, z, of any length
	MaskOf<T> b_root_kept, b_vector_kept;
};

// From m, the cross-covariance sum of w a b^T divided by the bound
// sqrt(spread_a * spread_b) (so that every eigenvalue lies in [-1, 1]).
// Without b_with_rotation the vector is not formed and counts as kept.
template <class T>
TARNWICK_INLINE void SolveRoot(const T (&m)[3][3], bool b_with_rotation, Root<T> &r_root)
{
	using lanes::t_Constant;
	using lanes::t_Select;
	KeyMatrixOfTranspose(m, r_root.F);
	const T(&F)[4][4] = r_root.F;
	// det(F - l I) = l^4 + c2 l^2 + c1 l + c0: the trace of F is 0, the sum of
	// the squares of its entries four times that of m, and c1 is -8 det(m).
	T t_norm2 = t_Constant<T>(0);
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			t_norm2 += m[r][c] * m[r][c];
	const T c2 = -2.0 * t_norm2, c1 = -8.0 * t_Determinant3(m);
	const T c0 = Minors4<T>(F).t_Determinant();

	// From the bound the iterates fall monotonically onto the largest root:
	// every root lies below them, where the polynomial and all its
	// derivatives are positive. A step that does not fall is rounding noise;
	// a lane stops there, or where quadratic convergence leaves nothing to
	// take, and keeps its value while the other lanes go on.
	T t_lambda = t_Constant<T>(1);
	MaskOf<T> b_active = t_lambda == t_lambda;
	for (int n_iteration = 0; n_iteration < n_max_iteration_num && lanes::b_Any(b_active);
	     ++n_iteration)
	{
		const T t_l2 = t_lambda * t_lambda;
		const T t_p = ((t_l2 + c2) * t_lambda + c1) * t_lambda + c0;
		const T t_dp = (4.0 * t_l2 + 2.0 * c2) * t_lambda + c1;
		const T t_step = t_p / t_dp;
		b_active = lanes::t_And(b_active, t_step > t_Constant<T>(0));
		t_lambda = t_Select(b_active, t_lambda - t_step, t_lambda);
		// The error that the step leaves is about step^2 p'' / (2 p'); near
		// a double root that estimate stays large.
		b_active = lanes::t_And(
		    b_active, lanes::t_Not((12.0 * t_l2 + 2.0 * c2) * (t_step * t_step) <= 0x1p-52 * t_dp));
	}
	r_root.t_lambda = t_lambda;

	// The derivative at the root is the product of its distances from the
	// other three roots, each at most 2: it bounds the gap to the next from
	// below by a quarter of itself. The tests below are those quotients
	// multiplied out.
	const T t_dp = (4.0 * t_lambda * t_lambda + 2.0 * c2) * t_lambda + c1;
	r_root.b_root_kept = lanes::t_And(
	    t_dp > t_Constant<T>(0),
	    t_Constant<T>(f_value_error) <=
	        t_dp * lanes::t_Max(t_Constant<T>(f_root_floor), f_root_tolerance * (1.0 - t_lambda)));
	r_root.b_vector_kept = t_lambda == t_lambda;
	for (T &r_q : r_root.p_q)
		r_q = t_Constant<T>(0);
	if (!b_with_rotation)
		return;

	// Every column of the adjugate of G = F - l I is a multiple of the
	// eigenvector q: column k is -p'(l) q_k q. The one with the largest
	// diagonal entry (the first of equals) has |q_k| >= 1/2 and is the best
	// conditioned.
	T G[4][4], b[4][4];
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			G[r][c] = (r == c) ? F[r][c] - t_lambda : F[r][c];
	Minors4<T>(G).Adjugate(G, b);
	T t_best = lanes::t_Abs(b[0][0]);
	for (int j = 0; j < 4; ++j)
		r_root.p_q[j] = b[j][0];
	for (int k = 1; k < 4; ++k)
	{
		const MaskOf<T> b_better = lanes::t_Abs(b[k][k]) > t_best;
		t_best = t_Select(b_better, lanes::t_Abs(b[k][k]), t_best);
		for (int j = 0; j < 4; ++j)
			r_root.p_q[j] = t_Select(b_better, b[j][k], r_root.p_q[j]);
	}
	// The root's error turns q by about itself over the gap, the cofactors'
	// rounding by itself over the column's length, which |b_kk| = p' q_k^2
	// bounds from below: 4 e / p'^2 + 2 e / |b_kk|.
	r_root.b_vector_kept = f_value_error * (4.0 * t_best + 2.0 * (t_dp * t_dp)) <=
	                       f_rotation_tolerance * (t_dp * t_dp) * t_best;
}

// The eigensolver's answer for a lane whose root or vector the tests above
// reject: its eigenvector of the largest eigenvalue of F, and that eigenvalue
// unless b_root_kept (r_f_lambda is Newton's then and stays).
void SolveByEigensolver(const double (&F)[4][4], bool b_root_kept, double &r_f_lambda,
                        double (&r_q)[4]);

// q / |q| with w >= 0, and where w is 0 with the first non-zero of x, y, z
// positive: one of the two signs of every rotation, always the same.
template <class T>
TARNWICK_INLINE void CanonicalUnit(T (&r_q)[4])
{
	using lanes::t_Constant;
	using lanes::t_Select;
	const T t_norm2 = ((r_q[0] * r_q[0] + r_q[1] * r_q[1]) + r_q[2] * r_q[2]) + r_q[3] * r_q[3];
	const T t_inverse = 1.0 / lanes::t_Sqrt(t_norm2); // reciprocal once, then products
	const T t_zero = t_Constant<T>(0);
	const T t_first =
	    t_Select(r_q[0] != t_zero, r_q[0],
	             t_Select(r_q[1] != t_zero, r_q[1], t_Select(r_q[2] != t_zero, r_q[2], r_q[3])));
	const T t_sign = t_Select(t_first < t_zero, -t_inverse, t_inverse);
	for (T &r : r_q)
		r = r * t_sign + 0.0; // no negative zeros
}

} // namespace qcp

} // namespace tarnwick
