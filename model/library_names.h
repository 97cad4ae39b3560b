// The window calls the libraries' types and functions by their own names
// (Vector3, Matrix4f, PointList, t_Register), so its sources see both
// namespaces whole. Only the window's model and program include this.
#pragma once

namespace feldspar
{
}
namespace tarnwick
{
}

using namespace feldspar;
using namespace tarnwick;
