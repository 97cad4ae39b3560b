// The float32 watch of tarnwick/float_resolution.h.
#include "tarnwick/float_resolution.h"

#include <cmath>

#include <Eigen/Core>

namespace tarnwick
{

// Counts float32 values whose magnitude reaches a bound, NaN included through the negated
// comparison, and gives the float spacing and the points' spread in double.
__attribute__((target_clones("avx512f", "avx2", "default"))) uint32_t
n_ValuesPast(const float *p_value, size_t n, float f_bound)
{
	uint32_t n_past = 0;
	for (size_t i = 0; i < n; ++i)
		n_past += !(std::fabs(p_value[i]) < f_bound);
	return n_past;
}

double f_Float32Step(float f_largest)
{
	// A float keeps 23 fraction bits below its leading one: for 1000, ilogb gives 9, so the step
	// is 2^-14.
	return std::ldexp(1.0, std::ilogb(f_largest) - 23);
}

double f_RmsSpread(const float *p_point, size_t n_point_num)
{
	Eigen::Vector3d v_sum = Eigen::Vector3d::Zero();
	for (size_t i = 0; i < n_point_num; ++i)
		v_sum += Eigen::Vector3d(p_point[3 * i], p_point[3 * i + 1], p_point[3 * i + 2]);
	// Needs a point: zero points give 0/0, so NaN.
	const Eigen::Vector3d v_centroid = v_sum / double(n_point_num);
	double f_spread2 = 0;
	for (size_t i = 0; i < n_point_num; ++i)
		f_spread2 +=
		    (Eigen::Vector3d(p_point[3 * i], p_point[3 * i + 1], p_point[3 * i + 2]) - v_centroid)
		        .squaredNorm();
	return std::sqrt(f_spread2 / double(n_point_num));
}

} // namespace tarnwick
