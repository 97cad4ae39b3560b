// A motion as a matrix, and the angle between two rotations.
#include "tarnwick/motion.h"

#include <cmath>

#include <Eigen/Geometry>

namespace tarnwick
{

Eigen::Matrix4d Motion::t_Matrix() const noexcept
{
	Eigen::Matrix4d t_matrix = Eigen::Matrix4d::Identity();
	t_matrix.topLeftCorner<3, 3>() = f_scale * t_rotation;
	t_matrix.topRightCorner<3, 1>() = v_translation;
	return t_matrix;
}

double f_RotationAngleDeg(const Eigen::Matrix3d &r_t_R1, const Eigen::Matrix3d &r_t_R2) noexcept
{
	// From the quaternion of R1^T R2: atan2 keeps small angles accurate, where acos of the trace
	// would not.
	const Eigen::Quaterniond q(Eigen::Matrix3d(r_t_R1.transpose() * r_t_R2));
	const double f_angle = 2 * std::atan2(q.vec().norm(), std::fabs(q.w()));
	return f_angle * (180 / M_PI);
}

} // namespace tarnwick
