// A rigid motion or similarity in double, and the angle between two
// rotations: the common currency of the reference, the aligned results and
// the commands. How a motion is estimated is told elsewhere.
// Thread safety: plain values and a pure function, for any number of threads.
#pragma once

#include <Eigen/Core>

#include "tarnwick/export.h"

namespace tarnwick
{

// p goes to f_scale * t_rotation * p + v_translation; t_rotation is proper
// (orthonormal, determinant +1), f_scale >= 0 and 1 for a rigid motion.
struct TARNWICK_EXPORT Motion
{
	Eigen::Matrix3d t_rotation;
	Eigen::Vector3d v_translation;
	double f_scale;

	Eigen::Vector3d v_Apply(const Eigen::Vector3d &v_point) const
	{
		return f_scale * (t_rotation * v_point) + v_translation;
	}
	// [f_scale * t_rotation, v_translation; 0 0 0 1], acting on column vectors.
	Eigen::Matrix4d t_Matrix() const noexcept;
};

// The angle of the rotation between two rotations, degrees in [0, 180].
TARNWICK_EXPORT double f_RotationAngleDeg(const Eigen::Matrix3d &r_t_R1,
                                          const Eigen::Matrix3d &r_t_R2) noexcept;

} // namespace tarnwick
