
namespace tarnwick
{
// The 4x4 key matrix of a 3x3 cross-covariance, which turns the best rotation
// into the eigenvector of its largest eigenvalue; shared by Coutsias' method in
// float and the reference in double.
#pragma once

// R[c][r] = sum of s_r * d_c over the pairs (s from the list that is turned, d
// from the one it is turned onto); F in the same [c][r] order, index 0 the
// scalar part w. The unit quaternion q maximising q^T F q is the rotation that
// maximises the sum of d . (R(q) s); F is symmetric by construction.
template <class T>
void KeyMatrix(const T (&R)[3][3], T (&F)[4][4])
{
	auto r = [&R](int n_row, int n_column) { return R[n_column][n_row]; };
	F[0][0] = (r(0, 0) + r(1, 1)) + r(2, 2);
	F[1][1] = (r(0, 0) - r(1, 1)) - r(2, 2);
	F[2][2] = (r(1, 1) - r(0, 0)) - r(2, 2);
	F[3][3] = (r(2, 2) - r(0, 0)) - r(1, 1);
	F[1][0] = F[0][1] = r(1, 2) - r(2, 1);
	F[2][0] = F[0][2] = r(2, 0) - r(0, 2);
	F[3][0] = F[0][3] = r(0, 1) - r(1, 0);
	F[2][1] = F[1][2] = r(0, 1) + r(1, 0);
	F[3][1] = F[1][3] = r(0, 2) + r(2, 0);
	F[3][2] = F[2][3] = r(1, 2) + r(2, 1);
}

} // namespace tarnwick
