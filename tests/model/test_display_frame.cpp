// The display similarity: the constant it matches, where it puts list A, the
// way back for points and for estimates.
#include <cmath>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "model/display_frame.h"
#include "model/scene.h"

namespace
{

std::vector<Vector3<double>> t_InDouble(const PointList &points)
{
	std::vector<Vector3<double>> result;
	for (const Vector3<float> &r_v : points)
		result.push_back(Vector3<double>(r_v.x, r_v.y, r_v.z));
	return result;
}

// A non-planar cloud of ten points centred on v_centre, offsets of about f_spread.
std::vector<Vector3<double>> t_Cloud(const Vector3<double> &v_centre, double f_spread)
{
	static const double p_offset[10][3] = {
	    {0.1, -0.4, 0.9}, {-1, 0.2, 0.3},    {0.5, 0.8, -0.6}, {0.9, -0.9, 0},    {-0.3, -0.7, -1},
	    {0.2, 1, 0.4},    {-0.8, 0.6, -0.2}, {0.7, 0.1, 0.8},  {-0.5, -0.2, 0.5}, {0, 0.3, -0.9}};
	Vector3<double> v_mean(0, 0, 0);
	for (const auto &r_p : p_offset)
		v_mean += Vector3<double>(r_p[0], r_p[1], r_p[2]) * 0.1;
	std::vector<Vector3<double>> points;
	for (const auto &r_p : p_offset)
		points.push_back(v_centre + (Vector3<double>(r_p[0], r_p[1], r_p[2]) - v_mean) * f_spread);
	return points;
}

TEST(DisplayFrame, GeneratedExtentIsThatOfTheFirstScene)
{
	Scene t_scene;
	Generate_PointSet(t_scene, nullptr);
	EXPECT_NEAR(f_Extent(t_InDouble(t_scene.vertex_listA)), f_generated_extent, 1e-7);
	// The user's list A floats where a generated one does.
	Vector3<double> v_sum(0, 0, 0);
	for (const Vector3<double> &r_v : t_InDouble(t_scene.vertex_listA))
		v_sum += r_v;
	const Vector3<double> v_mean = v_sum * (1.0 / double(t_scene.vertex_listA.size()));
	EXPECT_LT((v_mean - Vector3<double>(0, f_generated_height, 0)).f_Length(), 0.3);
}

struct CloudCase
{
	const char *p_s_name;
	Vector3<double> v_centre;
	double f_spread;
};

class DisplayFrameOfCloud : public testing::TestWithParam<CloudCase>
{
};

// List A lands centred where a generated one floats, with its extent, whatever its
// place and size, and every point comes back to within float's rounding of the scene.
TEST_P(DisplayFrameOfCloud, CentresScalesAndComesBack)
{
	const CloudCase &r_t_case = GetParam();
	const std::vector<Vector3<double>> points = t_Cloud(r_t_case.v_centre, r_t_case.f_spread);
	const DisplayFrame t_frame = t_DisplayFrameOf(points);
	const double f_extent = f_Extent(points);

	for (int i = 0; i < 3; ++i)
		EXPECT_NEAR(t_frame.v_centre[i], r_t_case.v_centre[i],
		            1e-12 * (std::fabs(r_t_case.v_centre[i]) + f_extent))
		    << i;
	EXPECT_NEAR(t_frame.f_scale * f_extent, f_generated_extent, 1e-12);

	const PointList scene_points = t_ToScene(t_frame, points);
	const std::vector<Vector3<double>> scene_in_double = t_InDouble(scene_points);
	EXPECT_NEAR(f_Extent(scene_in_double), f_generated_extent, 1e-6);
	Vector3<double> v_sum(0, 0, 0);
	for (const Vector3<double> &r_v : scene_in_double)
		v_sum += r_v;
	EXPECT_LT((v_sum * 0.1 - Vector3<double>(0, f_generated_height, 0)).f_Length(), 1e-6);

	// The scene's coordinates are below 8 units: float keeps them to 2^-21.
	for (size_t i = 0; i < points.size(); ++i)
		EXPECT_LT((v_ToUser(t_frame, scene_points[i]) - points[i]).f_Length(),
		          3 * std::ldexp(1.0, -21) / t_frame.f_scale)
		    << "point " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Clouds, DisplayFrameOfCloud,
    testing::Values(CloudCase{"AtTheOrigin", {0, 0, 0}, 1},
                    CloudCase{"MillimetresFarAway", {4.2e6, -1.3e6, 250}, 1e-3},
                    CloudCase{"Kilometres", {-3e4, 1e3, 7e4}, 5e3},
                    CloudCase{"Tiny", {1e-9, 0, -1e-9}, 1e-12}),
    [](const testing::TestParamInfo<CloudCase> &r_t_info) { return r_t_info.param.p_s_name; });

TEST(DisplayFrame, ListWithoutExtentIsOnlyMoved)
{
	for (const std::vector<Vector3<double>> &points :
	     {std::vector<Vector3<double>>{{5, 6, 7}},
	      std::vector<Vector3<double>>(4, Vector3<double>(-1e5, 2, 3))})
	{
		const DisplayFrame t_frame = t_DisplayFrameOf(points);
		EXPECT_EQ(t_frame.f_scale, 1);
		EXPECT_EQ(t_frame.v_centre.x, points[0].x);
		const Vector3<float> v_scene = t_ToScene(t_frame, points)[0];
		EXPECT_EQ(v_scene.x, 0);
		EXPECT_EQ(v_scene.y, float(f_generated_height));
		EXPECT_EQ(v_scene.z, 0);
	}
}

// The user's B is A moved by a known rigid motion; the estimate of the scene's
// lists, taken back, is that motion between the user's points.
TEST(DisplayFrame, EstimateComesBackInTheUsersUnits)
{
	const std::vector<Vector3<double>> points_A = t_Cloud({2500, 1200, -800}, 40);
	const Eigen::Matrix3d t_rotation =
	    Eigen::AngleAxisd(1.7, Eigen::Vector3d(1, 2, 2).normalized()).toRotationMatrix();
	const Eigen::Vector3d v_translation(-300, 50, 20);
	// B = R^T (A - t), so that A = R B + t.
	std::vector<Vector3<double>> points_B;
	for (const Vector3<double> &r_v_a : points_A)
	{
		const Eigen::Vector3d v_b = t_rotation.transpose() * (v_ToEigen(r_v_a) - v_translation);
		points_B.push_back(Vector3<double>(v_b.x(), v_b.y(), v_b.z()));
	}
	const DisplayFrame t_frame = t_DisplayFrameOf(points_A);
	const PointList scene_A = t_ToScene(t_frame, points_A), scene_B = t_ToScene(t_frame, points_B);

	for (int n_method : {0, 2, 3})
	{
		SCOPED_TRACE(n_method);
		const Motion t_user =
		    t_MotionToUser(t_frame, t_MotionOf(t_Register(n_method, scene_A, scene_B, nullptr)));
		EXPECT_LT(f_RotationAngleDeg(t_user.t_rotation, t_rotation), 1e-3);
		EXPECT_NEAR(t_user.f_scale, 1, 1e-4);
		// List B lies about 100 scene units from A: float keeps its points to 1e-5 there.
		for (size_t i = 0; i < points_A.size(); ++i)
			EXPECT_LT((t_user.v_Apply(v_ToEigen(points_B[i])) - v_ToEigen(points_A[i])).norm(),
			          0.02)
			    << "pair " << i;
	}
}

// Exact algebra, no float in between: the user motion of a scene motion moves
// a user point to where the scene motion moves its scene image.
TEST(DisplayFrame, MotionToUserCommutesWithTheSimilarity)
{
	DisplayFrame t_frame;
	t_frame.v_centre = Vector3<double>(10, -20, 30);
	t_frame.f_scale = 0.25;
	t_frame.v_scene_centre = Vector3<double>(0.5, 2, -1);
	Motion t_scene;
	t_scene.t_rotation =
	    Eigen::AngleAxisd(0.6, Eigen::Vector3d(0, 1, 1).normalized()).toRotationMatrix();
	t_scene.v_translation = Eigen::Vector3d(1, 2, -3);
	t_scene.f_scale = 1.5;
	const Motion t_user = t_MotionToUser(t_frame, t_scene);
	const Eigen::Vector3d v_centre = v_ToEigen(t_frame.v_centre);
	const Eigen::Vector3d v_scene_centre = v_ToEigen(t_frame.v_scene_centre);
	for (const Eigen::Vector3d &v_b : {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(7, -5, 100)})
	{
		const Eigen::Vector3d v_moved_scene =
		    t_scene.v_Apply(t_frame.f_scale * (v_b - v_centre) + v_scene_centre);
		const Eigen::Vector3d v_expected =
		    (v_moved_scene - v_scene_centre) / t_frame.f_scale + v_centre;
		EXPECT_LT((t_user.v_Apply(v_b) - v_expected).norm(), 1e-12);
	}
	EXPECT_EQ(t_user.f_scale, 1.5);
}

} // namespace
