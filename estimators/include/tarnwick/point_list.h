// A list of 3-D points, packed three floats a point.
// Thread safety: a std::vector, as the standard library has it.
#pragma once

#include <vector>

#include "feldspar/vector.h"

namespace tarnwick
{

using PointList = std::vector<feldspar::Vector3<float>>;

} // namespace tarnwick
