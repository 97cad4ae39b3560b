// How finely float32 frames hold their coordinates, beside their spread: the
// watch that the command and the Python module keep over every frame, and
// the fraction of the spread past which the spacing is worth a warning.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarnwick/formats_export.h"

namespace tarnwick
{

// float32 values as coarse beside their frame's spread as this are worth a warning.
constexpr double f_coarse_fraction = 1e-5;

// How many of n values are not below f_bound in magnitude (NaN among them):
// a count, not a bool, so that the loop vectorizes, in the widest registers
// the processor has.
TARNWICK_FORMATS_EXPORT uint32_t n_ValuesPast(const float *p_value, size_t n, float f_bound);

// The spacing of float32 values of the binade of f_largest (> 0).
TARNWICK_FORMATS_EXPORT double f_Float32Step(float f_largest);

// The root mean square distance of n packed points from their centroid, in double.
TARNWICK_FORMATS_EXPORT double f_RmsSpread(const float *p_point, size_t n_point_num);

} // namespace tarnwick
