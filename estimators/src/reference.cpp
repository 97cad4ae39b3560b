// The double-precision reference: moments by Welford's update, then the
// singular value decomposition of the cross-covariance with the sign
// correction that keeps the rotation proper.
#include "tarnwick/reference.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Eigenvalues>
#include <Eigen/SVD>

Eigen::Matrix4d Motion::t_Matrix() const
{
	Eigen::Matrix4d t_matrix = Eigen::Matrix4d::Identity();
	t_matrix.topLeftCorner<3, 3>() = f_scale * t_rotation;
	t_matrix.topRightCorner<3, 1>() = v_translation;
	return t_matrix;
}

Motion t_MotionOf(const Estimate &r_t_estimate)
{
	const Matrix4f &M = r_t_estimate.t_transform;
	Motion t_motion;
	t_motion.f_scale = double(r_t_estimate.f_scale);
	const double f_inv_scale = (t_motion.f_scale != 0) ? 1 / t_motion.f_scale : 1;
	for (int r = 0; r < 3; ++r)
	{
		for (int c = 0; c < 3; ++c)
			t_motion.t_rotation(r, c) = double(M[c][r]) * f_inv_scale;
		t_motion.v_translation(r) = double(M[3][r]);
	}
	return t_motion;
}

void PairMoments::Add(const Eigen::Vector3d &v_a, const Eigen::Vector3d &v_b)
{
	++n_pair_num;
	const double f_inv_n = 1 / double(n_pair_num);
	const Eigen::Vector3d v_da = v_a - v_average_A, v_db = v_b - v_average_B;
	v_average_A += v_da * f_inv_n;
	v_average_B += v_db * f_inv_n;
	// The deviation from the old mean times that from the new one: exact sums of centred products.
	const Eigen::Vector3d v_da_new = v_a - v_average_A, v_db_new = v_b - v_average_B;
	t_AB += v_da * v_db_new.transpose();
	t_AA += v_da * v_da_new.transpose();
	t_BB += v_db * v_db_new.transpose();
}

PairMoments t_PairMomentsOf(const Vector3<double> *p_A, const Vector3<double> *p_B,
                            size_t n_pair_num)
{
	PairMoments t_moments;
	t_moments.n_pair_num = n_pair_num;
	if (!n_pair_num)
		return t_moments;
	Eigen::Vector3d v_sum_A = Eigen::Vector3d::Zero(), v_sum_B = Eigen::Vector3d::Zero();
	for (size_t i = 0; i < n_pair_num; ++i)
	{
		v_sum_A += v_ToEigen(p_A[i]);
		v_sum_B += v_ToEigen(p_B[i]);
	}
	t_moments.v_average_A = v_sum_A / double(n_pair_num);
	t_moments.v_average_B = v_sum_B / double(n_pair_num);
	// An error d in a centroid adds only n d d^T to the sums: second order.
	for (size_t i = 0; i < n_pair_num; ++i)
	{
		const Eigen::Vector3d v_a = v_ToEigen(p_A[i]) - t_moments.v_average_A;
		const Eigen::Vector3d v_b = v_ToEigen(p_B[i]) - t_moments.v_average_B;
		t_moments.t_AB += v_a * v_b.transpose();
		t_moments.t_AA += v_a * v_a.transpose();
		t_moments.t_BB += v_b * v_b.transpose();
	}
	return t_moments;
}

Motion t_ReferenceMotion(const PairMoments &r_t_moments, bool b_with_scale)
{
	// A = s R B in the least-squares sense: R = U D V^T from the SVD of sum a b^T.
	const Eigen::JacobiSVD<Eigen::Matrix3d> t_svd(r_t_moments.t_AB,
	                                              Eigen::ComputeFullU | Eigen::ComputeFullV);
	const Eigen::Matrix3d U = t_svd.matrixU(), V = t_svd.matrixV();
	Eigen::Vector3d v_d(1, 1, (U * V.transpose()).determinant() < 0 ? -1 : 1);
	Motion t_motion;
	t_motion.t_rotation = U * v_d.asDiagonal() * V.transpose();
	const double f_b2 = r_t_moments.t_BB.trace();
	t_motion.f_scale = (b_with_scale && f_b2 > 0) ? t_svd.singularValues().dot(v_d) / f_b2 : 1;
	t_motion.v_translation = r_t_moments.v_average_A -
	                         t_motion.f_scale * (t_motion.t_rotation * r_t_moments.v_average_B);
	return t_motion;
}

namespace
{

// Whether the points spread in fewer than two directions: all on one line or one point.
bool b_OnOneLine(const Eigen::Matrix3d &r_t_scatter)
{
	const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> t_solver(r_t_scatter,
	                                                              Eigen::EigenvaluesOnly);
	const Eigen::Vector3d v_lambda = t_solver.eigenvalues().cwiseMax(0.0); // increasing
	return std::sqrt(v_lambda(1)) <= 1e-6 * std::sqrt(v_lambda(2));
}

} // namespace

const char *p_s_RotationNotUnique(const PairMoments &r_t_moments)
{
	if (r_t_moments.n_pair_num < 3)
		return "fewer than three pairs: the rotation about the line through them is not determined";
	if (r_t_moments.t_AA.trace() == 0 || r_t_moments.t_BB.trace() == 0)
		return "all points of one list coincide: the rotation is not determined";
	if (b_OnOneLine(r_t_moments.t_AA) || b_OnOneLine(r_t_moments.t_BB))
		return "all points of one list lie on one line: the rotation about it is not determined";
	return nullptr;
}

double f_RotationAngleDeg(const Eigen::Matrix3d &r_t_R1, const Eigen::Matrix3d &r_t_R2)
{
	// From the quaternion of R1^T R2: atan2 keeps small angles accurate, where acos of the trace
	// would not.
	const Eigen::Quaterniond q(Eigen::Matrix3d(r_t_R1.transpose() * r_t_R2));
	const double f_angle = 2 * std::atan2(q.vec().norm(), std::fabs(q.w()));
	return f_angle * (180 / M_PI);
}

void ResidualStats::Add(const Eigen::Vector3d &v_a, const Eigen::Vector3d &v_moved_b)
{
	const double f_d2 = (v_a - v_moved_b).squaredNorm();
	++n_pair_num;
	f_sum2 += f_d2;
	f_max = std::max(f_max, std::sqrt(f_d2));
}

double ResidualStats::f_RMS() const
{
	return n_pair_num ? std::sqrt(f_sum2 / double(n_pair_num)) : 0;
}
