// The yardstick the float methods are measured against: least squares in
// double precision of the rigid motion or similarity that carries list B onto
// list A, optionally weighted, and the measures that compare an estimate with
// it. Typed results with the RMSD are in align.h.
// Thread safety: the functions may run on several threads at once; an accumulator (PairMoments,
// ResidualStats) is one thread's at a time.
#pragma once

#include <cstddef>

#include <Eigen/Core>

#include "feldspar/vector.h"
#include "tarnwick/export.h"
#include "tarnwick/motion.h"
#include "tarnwick/points.h"
#include "tarnwick/registration.h"

namespace tarnwick
{

// The double estimate of a method: its matrix read in double, the scale
// divided out of the upper-left block (which then holds the method's rotation,
// orthonormal to float accuracy).
TARNWICK_EXPORT Motion t_MotionOf(const Estimate &r_t_estimate);

// Weighted centroids and centred second moments of the pairs, updated one pair
// at a time (West's 1979 weighted form of Welford's update), so that a stream
// of pairs needs no second pass and large offsets cost no precision. Each
// update adds w * (W_old / W_new) times the product of the deviations from the
// old centroids, so an entry and its transpose round alike: t_AA and t_BB are
// exactly symmetric, and identical lists give t_AB == t_AA == t_BB bit for bit.
struct TARNWICK_EXPORT PairMoments
{
	size_t n_pair_num = 0;   // pairs of positive weight
	double f_weight_sum = 0; // W, their total weight (n_pair_num without weights)
	Eigen::Vector3d v_average_A = Eigen::Vector3d::Zero(), v_average_B = Eigen::Vector3d::Zero();
	Eigen::Matrix3d t_AB = Eigen::Matrix3d::Zero(); // sum of w (a - average_A)(b - average_B)^T
	Eigen::Matrix3d t_AA = Eigen::Matrix3d::Zero(); // sum of w (a - average_A)(a - average_A)^T
	Eigen::Matrix3d t_BB = Eigen::Matrix3d::Zero();

	// f_weight is finite and >= 0; a pair of weight 0 is not counted at all.
	// Without weights (all 1) W counts the pairs and this is Welford's update.
	void Add(const Eigen::Vector3d &v_a, const Eigen::Vector3d &v_b, double f_weight = 1);
};

// The moments of two equally long views, with p_weight nullptr or one weight a pair.
template <class T>
TARNWICK_EXPORT PairMoments t_PairMoments(PointView<T> t_A, PointView<T> t_B,
                                          const double *p_weight = nullptr);

// The least-squares motion (with b_with_scale, the similarity) from the
// moments of at least one pair: the unit quaternion of the largest eigenvalue
// of the key matrix, so the rotation is proper even where a reflection would
// fit better. Where the data leave the rotation not unique (identical lists,
// fewer than three pairs, collinear or coincident points), the smallest
// rotation among those that fit: exactly the identity where it fits, so
// identical lists give the identity motion exactly; otherwise the one nearest
// to it (for collinear lists, the shortest arc between the lines). Points count
// as collinear when their width is below about 5e-7 of their length. The scale
// is the optimal one for that rotation; a list B all on one point gives scale 1.
TARNWICK_EXPORT Motion t_ReferenceMotion(const PairMoments &r_t_moments, bool b_with_scale);

// Why the rotation of these pairs is not unique, or nullptr when it is: fewer
// than three pairs, or all points of one list on one point or one line (to
// float accuracy: the second spread below 1e-6 of the first).
TARNWICK_EXPORT const char *p_s_RotationNotUnique(const PairMoments &r_t_moments);

// The distances of the moved points of B from their partners in A, a pair at
// a time, weighted; a pair of weight 0 is skipped, and without weights (all
// 1) every sum has the unweighted bits.
struct TARNWICK_EXPORT ResidualStats
{
	size_t n_pair_num = 0;   // pairs of positive weight
	double f_weight_sum = 0; // their total weight
	double f_sum2 = 0;       // of w |a - moved b|^2, units of A squared
	double f_max = 0;        // of |a - moved b|, units of A

	void Add(const Eigen::Vector3d &v_a, const Eigen::Vector3d &v_moved_b, double f_weight = 1);
	// The weighted RMS, sqrt(f_sum2 / f_weight_sum); 0 without pairs.
	double f_RMS() const;
};

// The residuals of the motion over two equally long views, with p_weight
// nullptr or one weight a pair; in double.
template <class T>
TARNWICK_EXPORT ResidualStats t_Residuals(const Motion &r_t_motion, PointView<T> t_A,
                                          PointView<T> t_B, const double *p_weight = nullptr);

inline Eigen::Vector3d v_ToEigen(const feldspar::Vector3<float> &v)
{
	return Eigen::Vector3d(double(v.x), double(v.y), double(v.z));
}
inline Eigen::Vector3d v_ToEigen(const feldspar::Vector3<double> &v)
{
	return Eigen::Vector3d(v.x, v.y, v.z);
}

} // namespace tarnwick
