// The registration step and its four methods, checked by properties of the
// estimate and against Eigen's umeyama in double precision.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "every_method.h"
#include "report_fixtures.h"
#include "feldspar/dense_matrix.h"
#include "feldspar/svd.h"
#include "model/scene.h"
#include "tarnwick/align.h"
#include "tarnwick/qcp.h"
#include "tarnwick/registration.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

enum
{
	n_tamsel = 0,
	n_morvas = 1,
	n_kabsch = 2,
	n_coutsias = 3,
	n_qcp = 4
};

// Scene n_index of a run: the first point set, then n_index new motions.
Scene t_GeneratedScene(int n_index)
{
	Scene t_scene;
	Generate_PointSet(t_scene, nullptr);
	for (int i = 0; i < n_index; ++i)
		Generate_Transform(t_scene, nullptr);
	return t_scene;
}

Matrix4f t_Identity()
{
	Matrix4f t_identity;
	t_identity.Identity();
	return t_identity;
}

// The larger of the two; a NaN on either side wins, so that no check passes on it.
float f_Worse(float f_a, float f_b)
{
	return (f_a >= f_b || std::isnan(f_a)) ? f_a : f_b;
}

float f_MaxDifference(const Matrix4f &r_t_a, const Matrix4f &r_t_b)
{
	float f_max = 0;
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			f_max = f_Worse(f_max, std::fabs(r_t_a[c][r] - r_t_b[c][r]));
	return f_max;
}

bool b_SameBits(const Estimate &r_t_a, const Estimate &r_t_b)
{
	return std::memcmp(&r_t_a.t_transform, &r_t_b.t_transform, sizeof(Matrix4f)) == 0 &&
	       std::memcmp(&r_t_a.f_scale, &r_t_b.f_scale, sizeof(float)) == 0;
}

// Largest distance between a point of list A and its partner carried by the estimate.
float f_MaxResidual(const Matrix4f &r_t_transform, const PointList &r_list_A,
                    const PointList &r_list_B)
{
	float f_max = 0;
	for (size_t i = 0; i < r_list_A.size(); ++i)
		f_max =
		    f_Worse(f_max, (r_t_transform.v_Transform_Pos(r_list_B[i]) - r_list_A[i]).f_Length());
	return f_max;
}

// The upper-left block divided by the scale is a rotation: orthonormal, det +1.
void ExpectProperRotation(const Estimate &r_t_estimate)
{
	Matrix3f R;
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			R[c][r] = r_t_estimate.t_transform[c][r] / r_t_estimate.f_scale;
	const Matrix3f t_product = R * R.t_Transpose();
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			EXPECT_NEAR(t_product[c][r], (r == c) ? 1.0f : 0.0f, 1e-5f);
	EXPECT_NEAR(R.f_Determinant(), 1.0f, 1e-5f);
	const Matrix4f &t = r_t_estimate.t_transform;
	EXPECT_EQ(t[0][3], 0.0f);
	EXPECT_EQ(t[1][3], 0.0f);
	EXPECT_EQ(t[2][3], 0.0f);
	EXPECT_EQ(t[3][3], 1.0f);
}

void ExpectCentroidOntoCentroid(const Estimate &r_t_estimate, const PointList &r_list_A,
                                const PointList &r_list_B)
{
	const Vector3<float> v_moved = r_t_estimate.t_transform.v_Transform_Pos(v_Centroid(r_list_B));
	EXPECT_LT((v_moved - v_Centroid(r_list_A)).f_Length(), 1e-5f);
}

// The least-squares similarity (or rigid motion) from list B onto list A,
// independently in double.
Matrix4f t_Umeyama(const PointList &r_list_A, const PointList &r_list_B, bool b_with_scaling)
{
	Eigen::Matrix3Xd t_src(3, r_list_B.size()), t_dst(3, r_list_A.size());
	for (size_t i = 0; i < r_list_A.size(); ++i)
	{
		t_src.col(i) << r_list_B[i].x, r_list_B[i].y, r_list_B[i].z;
		t_dst.col(i) << r_list_A[i].x, r_list_A[i].y, r_list_A[i].z;
	}
	const Eigen::Matrix4d t_double = Eigen::umeyama(t_src, t_dst, b_with_scaling);
	Matrix4f t_result;
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			t_result[c][r] = float(t_double(r, c));
	return t_result;
}

PointList t_Moved(const PointList &r_list, float f_scale, const Vector3<float> &v_offset)
{
	PointList t_result = r_list;
	for (Vector3<float> &r_v : t_result)
		r_v = r_v * f_scale + v_offset;
	return t_result;
}

PointList t_Mirrored(const PointList &r_list)
{
	PointList t_result = r_list;
	for (Vector3<float> &r_v : t_result)
		r_v.x = -r_v.x;
	return t_result;
}

// The window's methods through its registration step, the others through
// their table line as the commands run them, rigid.
class EveryMethod : public testing::TestWithParam<int>
{
protected:
	int n_method = GetParam();
	Estimate t_Run(const PointList &r_list_A, const PointList &r_list_B) const
	{
		if (n_method < n_window_method_num)
			return t_Register(n_method, r_list_A, r_list_B, nullptr);
		return r_t_MethodFacts(Method(n_method))
		    .t_estimator.p_Estimate(r_list_A, r_list_B, EstimateRequest())
		    .t_estimate;
	}
};

TEST_P(EveryMethod, EqualListsGiveTheIdentity)
{
	for (int n_scene = 0; n_scene < 5; ++n_scene)
	{
		Scene t_scene = t_GeneratedScene(n_scene);
		for (int n_press = 0; n_press < 4; ++n_press)
		{
			for (float f_lift : {0.0f, -1.0f, 3.0f})
			{
				const PointList list =
				    t_Moved(t_scene.vertex_listA, 1, Vector3<float>(0, f_lift, 0));
				const Estimate t_estimate = t_Run(list, list);
				// Method 1 keeps w of its average and rebuilds the vector part as
				// sqrt(1 - w^2): one rounding of w below 1 is already 3.5e-4 of turn.
				const float f_tolerance = (n_method == n_morvas) ? 1e-2f : 2e-6f;
				EXPECT_LT(f_MaxDifference(t_estimate.t_transform, t_Identity()), f_tolerance)
				    << "scene " << n_scene << ", press " << n_press << ", lift " << f_lift;
				EXPECT_NEAR(t_estimate.f_scale, 1.0f, 2e-6f);
			}
			Add_Noise(t_scene, 0.01f);
		}
	}
}

TEST_P(EveryMethod, RigidMotionIsUndone)
{
	for (int n_scene = 0; n_scene < 20; ++n_scene)
	{
		const Scene t_scene = t_GeneratedScene(n_scene);
		const Estimate t_estimate = t_Run(t_scene.vertex_listA, t_scene.vertex_listB);
		const float f_residual =
		    f_MaxResidual(t_estimate.t_transform, t_scene.vertex_listA, t_scene.vertex_listB);
		if (n_method == n_morvas)
		{
			// Three averaging passes approach the motion without reaching it.
			const float f_before =
			    f_MaxResidual(t_Identity(), t_scene.vertex_listA, t_scene.vertex_listB);
			EXPECT_LT(f_residual, 0.05f * f_before) << "scene " << n_scene;
		}
		else
			EXPECT_LT(f_residual, 1e-5f) << "scene " << n_scene;
		EXPECT_NEAR(t_estimate.f_scale, 1.0f, 2e-6f);
		ExpectProperRotation(t_estimate);
		ExpectCentroidOntoCentroid(t_estimate, t_scene.vertex_listA, t_scene.vertex_listB);
	}
}

TEST_P(EveryMethod, OnlyKabschEstimatesTheScale)
{
	const Scene t_scene = t_GeneratedScene(1);
	const PointList list_B = t_Moved(t_scene.vertex_listB, 1.7f, Vector3<float>(0.5f, -1, 2));
	const Estimate t_estimate = t_Run(t_scene.vertex_listA, list_B);
	if (n_method == n_kabsch)
	{
		EXPECT_NEAR(t_estimate.f_scale, 1 / 1.7f, 1e-6f);
		EXPECT_LT(f_MaxResidual(t_estimate.t_transform, t_scene.vertex_listA, list_B), 1e-5f);
	}
	else
		EXPECT_EQ(t_estimate.f_scale, 1.0f);
	ExpectProperRotation(t_estimate);
	ExpectCentroidOntoCentroid(t_estimate, t_scene.vertex_listA, list_B);
}

TEST_P(EveryMethod, MirroredListGivesAProperRotation)
{
	for (int n_scene = 0; n_scene < 5; ++n_scene)
	{
		const Scene t_scene = t_GeneratedScene(n_scene);
		const PointList list_B = t_Mirrored(t_scene.vertex_listB);
		const Estimate t_estimate = t_Run(t_scene.vertex_listA, list_B);
		ExpectProperRotation(t_estimate);
		ExpectCentroidOntoCentroid(t_estimate, t_scene.vertex_listA, list_B);
		if (n_method == n_kabsch)
		{
			// umeyama corrects the reflection along the smallest singular value
			// too, and takes its scale with that sign: w0 + w1 - w2, not + w2.
			EXPECT_LT(f_MaxDifference(t_estimate.t_transform,
			                          t_Umeyama(t_scene.vertex_listA, list_B, true)),
			          1e-4f);
			EXPECT_LT(t_estimate.f_scale, 0.9f);
		}
	}
}

TEST_P(EveryMethod, NoisyListsCarryCentroidOntoCentroid)
{
	Scene t_scene = t_GeneratedScene(2);
	for (int n_press = 0; n_press < 10; ++n_press)
	{
		Add_Noise(t_scene, 0.01f);
		const Estimate t_estimate = t_Run(t_scene.vertex_listA, t_scene.vertex_listB);
		ExpectProperRotation(t_estimate);
		ExpectCentroidOntoCentroid(t_estimate, t_scene.vertex_listA, t_scene.vertex_listB);
	}
}

TEST_P(EveryMethod, RegisterDispatchesToItsMethod)
{
	const Scene t_scene = t_GeneratedScene(3);
	const PointList &r_A = t_scene.vertex_listA, &r_B = t_scene.vertex_listB;
	const Vector3<float> v_average_A = v_Centroid(r_A), v_average_B = v_Centroid(r_B);
	Estimate t_direct;
	switch (n_method)
	{
		case n_tamsel:
			t_direct = t_Estimate_Tamsel(r_A, r_B, v_average_A, v_average_B);
			break;
		case n_morvas:
			t_direct = t_Estimate_Morvas(r_A, r_B, v_average_A, v_average_B);
			break;
		case n_kabsch:
			t_direct = t_Estimate_Kabsch(r_A, r_B, v_average_A, v_average_B);
			break;
		case n_coutsias:
			t_direct = t_Estimate_Coutsias(r_A, r_B, v_average_A, v_average_B, nullptr);
			break;
		case n_qcp:
			t_direct = t_Estimate_Qcp(r_A, r_B);
			break;
		default:
			FAIL() << "no direct call for method " << n_method;
	}
	EXPECT_TRUE(b_SameBits(t_Run(r_A, r_B), t_direct));
	for (int n_other : {0, 1, 2, 3})
	{
		if (n_other != n_method)
		{
			EXPECT_FALSE(b_SameBits(t_Register(n_other, r_A, r_B, nullptr), t_direct));
		}
	}
	if (n_method == n_morvas)
	{
		for (int n_unknown : {-1, 4, 1000})
			EXPECT_TRUE(b_SameBits(t_Register(n_unknown, r_A, r_B, nullptr), t_direct));
	}
}

TEST_P(EveryMethod, EmptyListsGiveTheIdentity)
{
	// Beyond the window a method runs through t_Align, which refuses no pairs.
	if (n_method >= n_window_method_num)
	{
		EXPECT_THROW(t_Align(Method(n_method), PointView<float>(), PointView<float>()),
		             std::invalid_argument);
		return;
	}
	const Estimate t_estimate = t_Run(PointList(), PointList());
	EXPECT_EQ(f_MaxDifference(t_estimate.t_transform, t_Identity()), 0.0f);
	EXPECT_EQ(t_estimate.f_scale, 1.0f);
}

// Every point of a list on its centroid: method 1 finds no pair with a
// direction, method 2 no spread of list B; the estimate still moves centroid
// onto centroid. A single pair is such a case.
TEST_P(EveryMethod, CoincidentPointsGiveTheTranslationBetweenTheCentroids)
{
	const Vector3<float> v_a(1, 2, 3), v_b(-4, 0.5f, 7);
	for (size_t n : {1, 5})
	{
		const PointList list_A(n, v_a), list_B(n, v_b);
		const Estimate t_estimate = t_Run(list_A, list_B);
		EXPECT_TRUE(std::isfinite(t_estimate.f_scale));
		ExpectCentroidOntoCentroid(t_estimate, list_A, list_B);
		if (n_method == n_morvas || n_method == n_kabsch)
		{
			Matrix4f t_translation;
			t_translation.Translation(v_a - v_b);
			EXPECT_LT(f_MaxDifference(t_estimate.t_transform, t_translation), 1e-6f);
			EXPECT_EQ(t_estimate.f_scale, 1.0f);
		}
	}
}

// A non-finite point gives no motion that looks like one: Kabsch refuses the
// sums and gives the identity, the others NaN in every entry of their
// motion. That is the matrix the window then shows; none of them hangs or
// fails a check of the debug configuration.
void ExpectNoFiniteMotion(const Estimate &r_t_estimate)
{
	const Matrix4f t_identity = t_Identity();
	bool b_identity = true;
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			b_identity &= r_t_estimate.t_transform[c][r] == t_identity[c][r]; // false for NaN
	if (b_identity)
		return;
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 3; ++r)
			EXPECT_TRUE(std::isnan(r_t_estimate.t_transform[c][r]))
			    << "column " << c << ", row " << r;
}

TEST_P(EveryMethod, NonFinitePointsGiveSomeMatrix)
{
	const float f_nan = std::numeric_limits<float>::quiet_NaN();
	const float f_inf = std::numeric_limits<float>::infinity();
	const Scene t_scene = t_GeneratedScene(4);
	for (const Vector3<float> &v_bad : {Vector3<float>(f_nan, 0, 0), Vector3<float>(0, f_inf, 0),
	                                    Vector3<float>(-f_inf, f_inf, f_nan)})
	{
		for (size_t n_bad : {size_t(0), size_t(57)})
		{
			PointList list_A = t_scene.vertex_listA, list_B = t_scene.vertex_listB;
			list_A[n_bad] = v_bad;
			ExpectNoFiniteMotion(t_Run(list_A, list_B));
			ExpectNoFiniteMotion(t_Run(list_B, list_A));
			for (Vector3<float> &r_v : list_B)
				r_v = v_bad;
			ExpectNoFiniteMotion(t_Run(list_A, list_B));
		}
	}
}

// The estimate does not depend on the unit of the coordinates, but for
// method 1, whose pairs within 1e-3 of their centroids carry no direction.
TEST_P(EveryMethod, FarAndNearScalesOfTheScene)
{
	const Scene t_scene = t_GeneratedScene(5);
	for (float f_unit : {1e-15f, 1e-8f, 1e8f, 1e15f})
	{
		const Vector3<float> v_zero(0, 0, 0);
		const PointList list_A = t_Moved(t_scene.vertex_listA, f_unit, v_zero);
		const PointList list_B = t_Moved(t_scene.vertex_listB, f_unit, v_zero);
		const Estimate t_estimate = t_Run(list_A, list_B);
		const float f_residual = f_MaxResidual(t_estimate.t_transform, list_A, list_B);
		if (n_method != n_morvas)
			EXPECT_LT(f_residual, 1e-5f * f_unit) << "unit " << f_unit;
		else if (f_unit > 1)
			EXPECT_LT(f_residual, 0.05f * f_MaxResidual(t_Identity(), list_A, list_B));
		else
		{
			Matrix4f t_translation;
			t_translation.Translation(v_Centroid(list_A) - v_Centroid(list_B));
			EXPECT_LT(f_MaxDifference(t_estimate.t_transform, t_translation), 1e-6f);
		}
		EXPECT_NEAR(t_estimate.f_scale, 1.0f, 1e-5f);
	}
}

std::string s_MethodName(const testing::TestParamInfo<int> &r_info)
{
	return s_MethodParamName(Method(r_info.param));
}

std::vector<int> v_EveryMethodNumber()
{
	std::vector<int> numbers;
	for (const Method t_method : v_EveryMethod())
		numbers.push_back(int(t_method));
	return numbers;
}

INSTANTIATE_TEST_SUITE_P(Registration, EveryMethod, testing::ValuesIn(v_EveryMethodNumber()),
                         s_MethodName);

// Methods 2 and 3 are least-squares estimators: with noise on both lists they
// agree with umeyama in double, the similarity for Kabsch, the rigid motion
// for Coutsias.
class LeastSquares : public testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P(LeastSquares, AgreesWithUmeyamaInDouble)
{
	const int n_method = std::get<0>(GetParam()), n_press_num = std::get<1>(GetParam());
	for (int n_scene = 0; n_scene < 5; ++n_scene)
	{
		Scene t_scene = t_GeneratedScene(n_scene);
		for (int n_press = 0; n_press < n_press_num; ++n_press)
			Add_Noise(t_scene, 0.01f);
		const Estimate t_estimate =
		    t_Register(n_method, t_scene.vertex_listA, t_scene.vertex_listB, nullptr);
		const bool b_with_scaling = n_method == n_kabsch;
		EXPECT_LT(
		    f_MaxDifference(t_estimate.t_transform,
		                    t_Umeyama(t_scene.vertex_listA, t_scene.vertex_listB, b_with_scaling)),
		    1e-4f)
		    << "scene " << n_scene;
	}
}

INSTANTIATE_TEST_SUITE_P(Registration, LeastSquares,
                         testing::Combine(testing::Values(n_kabsch, n_coutsias),
                                          testing::Values(1, 5, 30)),
                         [](const testing::TestParamInfo<std::tuple<int, int>> &r_info)
                         {
	                         return "Method" + std::to_string(std::get<0>(r_info.param)) + "After" +
	                                std::to_string(std::get<1>(r_info.param)) + "Presses";
                         });

// Twelve points in the plane z = 0 at several radii, and their images under t_motion.
void MakePlanarPairs(const Matrix4f &t_motion, PointList &r_list_A, PointList &r_list_B)
{
	for (int i = 0; i < 12; ++i)
	{
		const float f_polar = 0.5236f * float(i), f_radius = 1 + 0.1f * float(i % 5);
		r_list_A.push_back(
		    Vector3<float>(f_radius * std::cos(f_polar), f_radius * std::sin(f_polar), 0));
		r_list_B.push_back(t_motion.v_Transform_Pos(r_list_A.back()));
	}
}

// Every pair of a planar set turned about its normal has the same rotation,
// so each pass turns by 1.25 times what is left: -0.25 of it remains, and
// three passes estimate (1 - (-0.25)^3) = 1.015625 times the angle.
TEST(Morvas, EachOfThreePassesOvershootsByAQuarter)
{
	const float f_angle = 0.8f;
	Matrix4f t_motion;
	t_motion.Rotation(f_angle, Vector3<float>(0, 0, 1));
	t_motion[3][0] = 0.3f;
	t_motion[3][1] = -0.2f;
	PointList list_A, list_B;
	MakePlanarPairs(t_motion, list_A, list_B);
	const Estimate t_estimate = t_Register(n_morvas, list_A, list_B, nullptr);
	const Matrix4f &t = t_estimate.t_transform;
	EXPECT_NEAR(std::atan2(t[0][1], t[0][0]), -1.015625f * f_angle, 1e-5f);
	EXPECT_NEAR(t[2][2], 1.0f, 1e-6f);
	ExpectProperRotation(t_estimate);
	ExpectCentroidOntoCentroid(t_estimate, list_A, list_B);
}

// A pair near the centroids whose partner turned by a further radian barely
// moves the estimate: each pair counts by its squared distances.
TEST(Morvas, PairsCountByTheirSquaredDistancesFromTheCentroids)
{
	const float f_angle = 0.8f;
	Matrix4f t_motion, t_outlier_turn;
	t_motion.Rotation(f_angle, Vector3<float>(0, 0, 1));
	t_outlier_turn.Rotation(1, Vector3<float>(0, 0, 1));
	PointList list_A, list_B;
	MakePlanarPairs(t_motion, list_A, list_B);
	const Vector3<float> v_centre = v_Centroid(list_A), v_near(0.05f, 0, 0);
	list_A.push_back(v_centre + v_near);
	list_B.push_back(t_motion.v_Transform_Pos(v_centre + t_outlier_turn.v_Transform_Dir(v_near)));

	const Matrix4f t = t_Register(n_morvas, list_A, list_B, nullptr).t_transform;
	EXPECT_NEAR(std::atan2(t[0][1], t[0][0]), -1.015625f * f_angle, 0.01f); // equal weights: 0.08
}

TEST(QuaternionEstimate, SignOfTheEigenvectorDoesNotMatter)
{
	const Vector3<float> v_average_A(1, 2, -3), v_average_B(0.5f, 0, 4);
	for (const Quatf &t_q : {Quatf(0, 0, 0, 1), Quatf(0, 0, 1, 0), Quatf(0.5f, -0.5f, 0.5f, 0.5f),
	                         Quatf(0.1f, 0.7f, -0.3f, 0.2f).t_Normalized()})
	{
		const Matrix4f t_plus = t_EstimateFromQuaternion(t_q, v_average_A, v_average_B);
		const Matrix4f t_minus = t_EstimateFromQuaternion(-t_q, v_average_A, v_average_B);
		EXPECT_EQ(std::memcmp(&t_plus, &t_minus, sizeof(Matrix4f)), 0);
		EXPECT_LT((t_plus.v_Transform_Pos(v_average_B) - v_average_A).f_Length(), 1e-6f);
	}
}

TEST(Centroid, FloatSumTimesTheRoundedReciprocal)
{
	const PointList list = {Vector3<float>(7, 0, 0), Vector3<float>(0, 0, 0),
	                        Vector3<float>(0, 0, 0)};
	const Vector3<float> v_average = v_Centroid(list);
	EXPECT_EQ(v_average.x, 7 * (1 / 3.0f));
	EXPECT_NE(v_average.x, 7 / 3.0f);
	EXPECT_EQ(v_Centroid(PointList()).x, 0.0f);
}

TEST(Kabsch, DecompositionThatDoesNotConvergeGivesTheIdentity)
{
	const Scene t_scene = t_GeneratedScene(0);
	const PointList &r_A = t_scene.vertex_listA, &r_B = t_scene.vertex_listB;
	const Vector3<float> v_average_A = v_Centroid(r_A), v_average_B = v_Centroid(r_B);
	Matrix3f t_covariance;
	t_covariance.SetZero();
	for (size_t i = 0; i < r_A.size(); ++i)
		for (int c = 0; c < 3; ++c)
			for (int r = 0; r < 3; ++r)
				t_covariance[c][r] += (r_A[i] - v_average_A)[r] * (r_B[i] - v_average_B)[c];
	EXPECT_THROW(CSVD(CDenseMatrix<float>(t_covariance), 1), std::runtime_error);

	const Estimate t_estimate = t_Estimate_Kabsch(r_A, r_B, v_average_A, v_average_B, 1);
	EXPECT_EQ(f_MaxDifference(t_estimate.t_transform, t_Identity()), 0.0f);
	EXPECT_EQ(t_estimate.f_scale, 1.0f);
	EXPECT_LT(
	    f_MaxResidual(t_Estimate_Kabsch(r_A, r_B, v_average_A, v_average_B).t_transform, r_A, r_B),
	    1e-5f); // the next frame, with the usual limit, converges again
}

// Four numbers: the relative float errors of the cross-covariance, the key
// matrix and the eigenvector, then the squared quaternion difference. The
// last two are near 2 and 4 when the two solvers return opposite signs, which
// a few frames of a long run do.
TEST(PrecisionReport, FourSmallNumbersOrTheSignFlip)
{
	Scene t_scene = t_GeneratedScene(0);
	for (int n_frame = 0; n_frame < 300; ++n_frame)
	{
		for (int n_press = 0; n_press < n_frame % 3; ++n_press)
			Add_Noise(t_scene, 0.01f);
		const std::vector<double> t_line = v_PrecisionReportNumbers(t_scene.vertex_listA, t_scene.vertex_listB);
		ASSERT_EQ(t_line.size(), 4u);
		EXPECT_LT(t_line[0], 1e-5) << "frame " << n_frame;
		EXPECT_LT(t_line[1], 1e-5) << "frame " << n_frame;
		const bool b_same_sign = t_line[2] < 1e-5 && t_line[3] < 1e-10;
		const bool b_sign_flip = std::fabs(t_line[2] - 2) < 1e-5 && std::fabs(t_line[3] - 4) < 1e-5;
		EXPECT_TRUE(b_same_sign || b_sign_flip)
		    << "frame " << n_frame << ": " << t_line[2] << ", " << t_line[3];
		Generate_Transform(t_scene, nullptr);
	}
}

#ifndef NDEBUG
TEST(RegisterDeathTest, UnequalLengthsFailTheDebugCheck)
{
	const Scene t_scene = t_GeneratedScene(0);
	PointList list_B = t_scene.vertex_listB;
	list_B.pop_back();
	EXPECT_EXIT(t_Register(n_kabsch, t_scene.vertex_listA, list_B, nullptr),
	            testing::ExitedWithCode(255), "expression: 'n == vertex_listB.size\\(\\)'");
}
#else
TEST(Register, UnequalLengthsAreNeverReadPast)
{
	const Scene t_scene = t_GeneratedScene(0);
	PointList list_B = t_scene.vertex_listB;
	list_B.pop_back();
	const Estimate t_estimate = t_Register(n_kabsch, t_scene.vertex_listA, list_B, nullptr);
	EXPECT_EQ(f_MaxDifference(t_estimate.t_transform, t_Identity()), 0.0f);
}
#endif

} // namespace
