// A list of 3-D points, packed three floats a point.
#pragma once

#include <vector>

#include "feldspar/vector.h"

using PointList = std::vector<Vector3<float>>;
