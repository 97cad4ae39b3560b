// The yardstick the four methods are measured against: least squares in
// double precision of the rigid motion or similarity that carries list B onto
// list A, and the measures that compare an estimate with it.
#pragma once

#include <cstddef>

#include <Eigen/Core>

#include "tarnwick/registration.h"
#include "feldspar/vector.h"

// p goes to f_scale * t_rotation * p + v_translation; t_rotation is proper.
struct Motion
{
	Eigen::Matrix3d t_rotation;
	Eigen::Vector3d v_translation;
	double f_scale;

	Eigen::Vector3d v_Apply(const Eigen::Vector3d &v_point) const
	{
		return f_scale * (t_rotation * v_point) + v_translation;
	}
	Eigen::Matrix4d t_Matrix() const;
};

// The double estimate of a method: its matrix read in double, the scale
// divided out of the upper-left block (which then holds the method's rotation,
// orthonormal to float accuracy).
Motion t_MotionOf(const Estimate &r_t_estimate);

// Centroids and centred second moments of the pairs, updated one pair at a
// time (Welford's update), so that a stream of pairs needs no second pass and
// large offsets cost no precision.
struct PairMoments
{
	size_t n_pair_num = 0;
	Eigen::Vector3d v_average_A = Eigen::Vector3d::Zero(), v_average_B = Eigen::Vector3d::Zero();
	Eigen::Matrix3d t_AB = Eigen::Matrix3d::Zero(); // sum of (a - average_A)(b - average_B)^T
	Eigen::Matrix3d t_AA = Eigen::Matrix3d::Zero(); // sum of (a - average_A)(a - average_A)^T
	Eigen::Matrix3d t_BB = Eigen::Matrix3d::Zero();

	void Add(const Eigen::Vector3d &v_a, const Eigen::Vector3d &v_b);
};

// The same moments of pairs held in memory, in two passes: the centroids,
// then the sums of the centred products; several times faster than Add.
PairMoments t_PairMomentsOf(const Vector3<double> *p_A, const Vector3<double> *p_B,
                            size_t n_pair_num);

// The least-squares motion (with b_with_scale, the similarity) from the
// moments of at least one pair; the rotation is proper even where a
// reflection would fit better, and arbitrary about any axis the points leave
// undetermined. A list B all on one point gives scale 1.
Motion t_ReferenceMotion(const PairMoments &r_t_moments, bool b_with_scale);

// Why the rotation of these pairs is not unique, or nullptr when it is: fewer
// than three pairs, or all points of one list on one point or one line (to
// float accuracy: the second spread below 1e-6 of the first).
const char *p_s_RotationNotUnique(const PairMoments &r_t_moments);

// The angle of the rotation between two rotations, degrees in [0, 180].
double f_RotationAngleDeg(const Eigen::Matrix3d &r_t_R1, const Eigen::Matrix3d &r_t_R2);

// The distance of each moved point of B from its partner in A.
struct ResidualStats
{
	size_t n_pair_num = 0;
	double f_sum2 = 0, f_max = 0;

	void Add(const Eigen::Vector3d &v_a, const Eigen::Vector3d &v_moved_b);
	double f_RMS() const;
};

inline Eigen::Vector3d v_ToEigen(const Vector3<float> &v)
{
	return Eigen::Vector3d(double(v.x), double(v.y), double(v.z));
}
inline Eigen::Vector3d v_ToEigen(const Vector3<double> &v)
{
	return Eigen::Vector3d(v.x, v.y, v.z);
}
