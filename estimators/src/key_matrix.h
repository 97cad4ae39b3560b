// The double forms that the batch's solvers share: the 4x4 key matrix of a
// cross-covariance and the one sign of a rotation's quaternion.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

// The key matrix of t_C = sum of p q^T (row from p, column from q), index 0
// the scalar part: the eigenvector of its largest eigenvalue is the quaternion
// of the rotation R that maximises sum q . (R p), and that eigenvalue is the
// maximum. Its trace is 0.
inline Eigen::Matrix4d t_KeyMatrix(const Eigen::Matrix3d &t_C)
{
	const Eigen::Matrix3d &C = t_C;
	Eigen::Matrix4d F;
	F(0, 0) = (C(0, 0) + C(1, 1)) + C(2, 2);
	F(1, 1) = (C(0, 0) - C(1, 1)) - C(2, 2);
	F(2, 2) = (C(1, 1) - C(0, 0)) - C(2, 2);
	F(3, 3) = (C(2, 2) - C(0, 0)) - C(1, 1);
	F(1, 0) = F(0, 1) = C(1, 2) - C(2, 1);
	F(2, 0) = F(0, 2) = C(2, 0) - C(0, 2);
	F(3, 0) = F(0, 3) = C(0, 1) - C(1, 0);
	F(2, 1) = F(1, 2) = C(0, 1) + C(1, 0);
	F(3, 1) = F(1, 3) = C(0, 2) + C(2, 0);
	F(3, 2) = F(2, 3) = C(1, 2) + C(2, 1);
	return F;
}

// The unit quaternion of (w, x, y, z) with w >= 0, and where w is 0 with the
// first non-zero of x, y, z positive: one of the two signs of every rotation,
// always the same. A zero vector gives NaN.
inline Eigen::Quaterniond t_CanonicalQuaternion(const Eigen::Vector4d &v_wxyz)
{
	Eigen::Vector4d v = v_wxyz / v_wxyz.norm();
	for (int k = 0; k < 4; ++k)
	{
		if (v(k) != 0)
		{
			if (v(k) < 0)
				v = -v;
			break;
		}
	}
	v.array() += 0.0; // no negative zeros
	return Eigen::Quaterniond(v(0), v(1), v(2), v(3));
}
