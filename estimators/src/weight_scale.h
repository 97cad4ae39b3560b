// The common factor that the estimators take out of the weights.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tarnwick
{

// The power of two that brings the largest of n weights into [1, 2): no fit
// changes with a common factor of the weights, a product by it is exact, and
// the weighted sums then neither overflow nor underflow where the weights
// alone would (1e-300 each, or 1e300). 1 when no weight is positive.
inline double f_WeightScale(const double *p_weight, size_t n)
{
	double f_max = 0;
	for (size_t i = 0; i < n; ++i)
		f_max = std::max(f_max, p_weight[i]);
	return (f_max > 0 && std::isfinite(f_max)) ? std::ldexp(1.0, -std::ilogb(f_max)) : 1.0;
}

} // namespace tarnwick
