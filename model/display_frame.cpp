// The display similarity, all in double; only the scene's points are rounded.
#include "model/display_frame.h"

#include <cmath>

namespace
{

Vector3<double> v_Mean(const std::vector<Vector3<double>> &points)
{
	Vector3<double> v_sum(0, 0, 0);
	for (const Vector3<double> &r_v_point : points)
		v_sum += r_v_point;
	return points.empty() ? v_sum : v_sum * (1.0 / double(points.size()));
}

} // namespace

double f_Extent(const std::vector<Vector3<double>> &points)
{
	if (points.empty())
		return 0;
	const Vector3<double> v_centre = v_Mean(points);
	double f_sum2 = 0;
	for (const Vector3<double> &r_v_point : points)
	{
		const Vector3<double> v_offset = r_v_point - v_centre;
		f_sum2 += v_offset.x * v_offset.x + v_offset.y * v_offset.y + v_offset.z * v_offset.z;
	}
	return std::sqrt(f_sum2 / double(points.size()));
}

DisplayFrame t_DisplayFrameOf(const std::vector<Vector3<double>> &points_A)
{
	DisplayFrame t_frame;
	t_frame.v_centre = v_Mean(points_A);
	t_frame.v_scene_centre = Vector3<double>(0, f_generated_height, 0);
	const double f_extent = f_Extent(points_A);
	// Below this the spread is rounding noise of the centroid, not a size.
	if (f_extent > 1e-300 && std::isfinite(f_extent))
		t_frame.f_scale = f_generated_extent / f_extent;
	return t_frame;
}

PointList t_ToScene(const DisplayFrame &r_t_frame, const std::vector<Vector3<double>> &points)
{
	PointList scene_points;
	scene_points.reserve(points.size());
	for (const Vector3<double> &r_v_point : points)
	{
		const Vector3<double> v =
		    (r_v_point - r_t_frame.v_centre) * r_t_frame.f_scale + r_t_frame.v_scene_centre;
		scene_points.push_back(Vector3<float>(float(v.x), float(v.y), float(v.z)));
	}
	return scene_points;
}

Vector3<double> v_ToUser(const DisplayFrame &r_t_frame, const Vector3<float> &v_scene)
{
	const Vector3<double> v(double(v_scene.x), double(v_scene.y), double(v_scene.z));
	return (v - r_t_frame.v_scene_centre) * (1 / r_t_frame.f_scale) + r_t_frame.v_centre;
}

Motion t_MotionToUser(const DisplayFrame &r_t_frame, const Motion &r_t_scene_motion)
{
	// s (a - c) + d = k R (s (b - c) + d) + t  gives
	// a = k R b + c - k R c + (k R d - d + t) / s.
	const Eigen::Vector3d v_centre = v_ToEigen(r_t_frame.v_centre);
	const Eigen::Vector3d v_scene_centre = v_ToEigen(r_t_frame.v_scene_centre);
	const double k = r_t_scene_motion.f_scale;
	const Eigen::Matrix3d &R = r_t_scene_motion.t_rotation;
	Motion t_user = r_t_scene_motion;
	t_user.v_translation =
	    v_centre - k * (R * v_centre) +
	    (k * (R * v_scene_centre) - v_scene_centre + r_t_scene_motion.v_translation) /
	        r_t_frame.f_scale;
	return t_user;
}
