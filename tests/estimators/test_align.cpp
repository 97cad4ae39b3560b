// The typed entry points: what every result promises, float views run as the
// window runs them, double points conditioned for the float methods (offsets of
// 1e6 and 1e7 with millimetre noise, 1e30, 1e-30, a turn within 1e-4 degrees of
// a half-turn, a scale of 4 far from the origin), weights against a weighted
// solve written here, the rigid Kabsch, and the requests that are refused.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <gtest/gtest.h>

#include "every_method.h"
#include "model/scene.h"
#include "tarnwick/align.h"
#include "tarnwick/reference.h"
#include "tarnwick/registration.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

// Pairs in double, packed n x 3: A is B moved by a known similarity, plus noise.
struct Pairs
{
	std::vector<double> A, B;
	size_t n = 0;

	PointView<double> t_A() const { return PointView<double>(A.data(), n); }
	PointView<double> t_B() const { return PointView<double>(B.data(), n); }
	Eigen::Vector3d v_A(size_t i) const
	{
		return Eigen::Vector3d(A[3 * i], A[3 * i + 1], A[3 * i + 2]);
	}
	Eigen::Vector3d v_B(size_t i) const
	{
		return Eigen::Vector3d(B[3 * i], B[3 * i + 1], B[3 * i + 2]);
	}
	Eigen::Vector3d v_Centroid_B() const
	{
		Eigen::Vector3d v_sum = Eigen::Vector3d::Zero();
		for (size_t i = 0; i < n; ++i)
			v_sum += v_B(i);
		return v_sum / double(n);
	}
	// The same numbers rounded to float, as a caller with float arrays holds them.
	PointList t_Float(const std::vector<double> &r_list) const
	{
		PointList t_list(n);
		for (size_t i = 0; i < n; ++i)
			t_list[i] = Vector3<float>(float(r_list[3 * i]), float(r_list[3 * i + 1]),
			                           float(r_list[3 * i + 2]));
		return t_list;
	}
};

struct Case
{
	const char *p_s_name;
	int n;
	double f_offset;    // of both lists from the origin
	double f_spread;    // of the points about their centroid
	double f_noise;     // standard deviation per coordinate, added to A
	double f_angle_deg; // of the rotation from B to A
	double f_scale;     // from B to A
};

Pairs t_MakePairs(const Case &r_t_case, unsigned n_seed = 1)
{
	std::mt19937 t_random(n_seed);
	std::normal_distribution<double> t_normal;
	auto v_Normal = [&]()
	{ return Eigen::Vector3d(t_normal(t_random), t_normal(t_random), t_normal(t_random)); };
	const Eigen::Matrix3d R =
	    Eigen::AngleAxisd(r_t_case.f_angle_deg * M_PI / 180, v_Normal().normalized()).matrix();
	const Eigen::Vector3d v_offset_B = r_t_case.f_offset * Eigen::Vector3d(0.125, 1, 0.0625);
	const Eigen::Vector3d v_offset_A = r_t_case.f_offset * Eigen::Vector3d(1, 0.5, -0.25);
	Pairs t_pairs;
	t_pairs.n = size_t(r_t_case.n);
	for (int i = 0; i < r_t_case.n; ++i)
	{
		const Eigen::Vector3d v_b = r_t_case.f_spread * v_Normal();
		const Eigen::Vector3d v_a =
		    r_t_case.f_scale * (R * v_b) + v_offset_A + r_t_case.f_noise * v_Normal();
		for (int k = 0; k < 3; ++k)
		{
			t_pairs.B.push_back(v_b(k) + v_offset_B(k));
			t_pairs.A.push_back(v_a(k) - r_t_case.f_scale * (R * v_offset_B)(k));
		}
	}
	return t_pairs;
}

// The weighted least-squares motion written out: weighted centroids, the
// weighted cross-covariance about them, its SVD with the sign correction.
Motion t_WeightedUmeyama(const Pairs &r_pairs, const double *p_weight, bool b_with_scale)
{
	Eigen::Vector3d v_average_A = Eigen::Vector3d::Zero(), v_average_B = Eigen::Vector3d::Zero();
	double f_weight_sum = 0;
	for (size_t i = 0; i < r_pairs.n; ++i)
	{
		const double f_w = p_weight ? p_weight[i] : 1;
		v_average_A += f_w * r_pairs.v_A(i);
		v_average_B += f_w * r_pairs.v_B(i);
		f_weight_sum += f_w;
	}
	v_average_A /= f_weight_sum;
	v_average_B /= f_weight_sum;
	Eigen::Matrix3d t_sigma = Eigen::Matrix3d::Zero();
	double f_b2 = 0;
	for (size_t i = 0; i < r_pairs.n; ++i)
	{
		const double f_w = p_weight ? p_weight[i] : 1;
		const Eigen::Vector3d a = r_pairs.v_A(i) - v_average_A, b = r_pairs.v_B(i) - v_average_B;
		t_sigma += f_w * a * b.transpose();
		f_b2 += f_w * b.squaredNorm();
	}
	const Eigen::JacobiSVD<Eigen::Matrix3d> t_svd(t_sigma,
	                                              Eigen::ComputeFullU | Eigen::ComputeFullV);
	const Eigen::Matrix3d U = t_svd.matrixU(), V = t_svd.matrixV();
	const Eigen::Vector3d v_d(1, 1, (U * V.transpose()).determinant() < 0 ? -1 : 1);
	Motion t_motion;
	t_motion.t_rotation = U * v_d.asDiagonal() * V.transpose();
	t_motion.f_scale = b_with_scale ? t_svd.singularValues().dot(v_d) / f_b2 : 1;
	t_motion.v_translation = v_average_A - t_motion.f_scale * (t_motion.t_rotation * v_average_B);
	return t_motion;
}

double f_RMSDOf(const Motion &r_t_motion, const Pairs &r_pairs, const double *p_weight = nullptr)
{
	double f_sum = 0, f_weight_sum = 0;
	for (size_t i = 0; i < r_pairs.n; ++i)
	{
		const double f_w = p_weight ? p_weight[i] : 1;
		f_sum += f_w * (r_pairs.v_A(i) - r_t_motion.v_Apply(r_pairs.v_B(i))).squaredNorm();
		f_weight_sum += f_w;
	}
	return std::sqrt(f_sum / f_weight_sum);
}

bool b_SameBits(const Alignment &r_t_a, const Alignment &r_t_b)
{
	const Motion &a = r_t_a.t_motion, &b = r_t_b.t_motion;
	return std::memcmp(a.t_rotation.data(), b.t_rotation.data(), 9 * sizeof(double)) == 0 &&
	       std::memcmp(a.v_translation.data(), b.v_translation.data(), 3 * sizeof(double)) == 0 &&
	       std::memcmp(&a.f_scale, &b.f_scale, sizeof(double)) == 0 &&
	       std::memcmp(&r_t_a.f_rmsd, &r_t_b.f_rmsd, sizeof(double)) == 0;
}

// What every result promises, whatever the method.
void ExpectWellFormed(const Alignment &r_t, Method t_method, bool b_with_scale)
{
	EXPECT_EQ(r_t.t_method, t_method);
	EXPECT_EQ(r_t.t_model, b_with_scale ? Model::Similarity : Model::Rigid);
	if (!b_with_scale)
	{
		EXPECT_EQ(r_t.t_motion.f_scale, 1.0);
	}
	EXPECT_NEAR(r_t.t_quaternion.norm(), 1, 1e-15);
	EXPECT_GE(r_t.t_quaternion.w(), 0);
	const Eigen::Matrix3d &R = r_t.t_motion.t_rotation;
	EXPECT_LT((R - r_t.t_quaternion.toRotationMatrix()).cwiseAbs().maxCoeff(), 1e-14);
	EXPECT_LT((R * R.transpose() - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-14);
	EXPECT_NEAR(R.determinant(), 1, 1e-14);
}

// ---------------------------------------------------------------------------

// Float views run the methods as the window does; the result is their estimate
// with the rotation made orthonormal in double, and the RMSD of that.
TEST(Align, FloatViewsAreTheWindowsMethods)
{
	Scene t_scene;
	Generate_PointSet(t_scene, nullptr);
	Generate_Transform(t_scene, nullptr);
	Add_Noise(t_scene, 0.01f);
	const PointList &r_A = t_scene.vertex_listA, &r_B = t_scene.vertex_listB;
	Pairs t_pairs;
	t_pairs.n = r_A.size();
	for (size_t i = 0; i < t_pairs.n; ++i)
		for (int k = 0; k < 3; ++k)
		{
			t_pairs.A.push_back(double(r_A[i][k]));
			t_pairs.B.push_back(double(r_B[i][k]));
		}
	for (int n_method = 0; n_method < n_window_method_num; ++n_method)
	{
		const Method t_method = Method(n_method);
		AlignOptions t_options;
		t_options.b_with_scale = t_method == Method::Kabsch;
		const Alignment t_result = t_Align(t_method, r_A, r_B, t_options);
		ExpectWellFormed(t_result, t_method, t_options.b_with_scale);
		const Motion t_window = t_MotionOf(t_Register(n_method, r_A, r_B, nullptr));
		EXPECT_LT((t_result.t_motion.t_rotation - t_window.t_rotation).cwiseAbs().maxCoeff(), 1e-6);
		EXPECT_EQ(t_result.t_motion.v_translation, t_window.v_translation);
		EXPECT_EQ(t_result.t_motion.f_scale, t_window.f_scale);
		EXPECT_NEAR(t_result.f_rmsd, f_RMSDOf(t_result.t_motion, t_pairs), 1e-15);
	}
}

// Turns of more than 90 degrees about axes of every sign: the quaternion keeps w >= 0.
TEST(Align, QuaternionsOfLargeTurnsHaveNonNegativeW)
{
	const Pairs t_pairs = t_MakePairs(Case{"", 10, 0, 1, 0, 0, 1});
	for (const Eigen::Vector3d &r_v_axis :
	     {Eigen::Vector3d(-1, 0.2, 0.1), Eigen::Vector3d(0.1, -1, 0.3),
	      Eigen::Vector3d(0.2, 0.1, -1)})
	{
		for (const double f_angle_deg : {100.0, 179.0})
		{
			const Eigen::Matrix3d R =
			    Eigen::AngleAxisd(f_angle_deg * M_PI / 180, r_v_axis.normalized()).matrix();
			Pairs t_turned = t_pairs;
			for (size_t i = 0; i < t_pairs.n; ++i)
			{
				const Eigen::Vector3d v_a = R * t_pairs.v_B(i);
				for (int k = 0; k < 3; ++k)
					t_turned.A[3 * i + size_t(k)] = v_a(k);
			}
			for (const Method t_method : v_EveryRow())
				ExpectWellFormed(t_Align(t_method, t_turned.t_A(), t_turned.t_B()), t_method,
				                 false);
		}
	}
}

// ---------------------------------------------------------------------------
// Conditioning of double points.

class Conditioning : public testing::TestWithParam<Case>
{
};

// The float methods that minimise the squared distances come within 1 % of
// the optimum's RMS and, with a scale, 1e-5 of its scale; the reference's
// translation is the optimum's to 1e-9 of its length.
TEST_P(Conditioning, FloatMethodsReachTheOptimum)
{
	const Case &r_t_case = GetParam();
	const Pairs t_pairs = t_MakePairs(r_t_case);
	const bool b_with_scale = r_t_case.f_scale != 1;
	const Motion t_optimum = t_WeightedUmeyama(t_pairs, nullptr, b_with_scale);
	const double f_optimum_rmsd = f_RMSDOf(t_optimum, t_pairs);

	AlignOptions t_scaled;
	t_scaled.b_with_scale = b_with_scale;
	const Alignment t_reference =
	    t_Align(Method::Reference, t_pairs.t_A(), t_pairs.t_B(), t_scaled);
	ExpectWellFormed(t_reference, Method::Reference, b_with_scale);
	const Eigen::Vector3d &v_t = t_optimum.v_translation;
	EXPECT_LT((t_reference.t_motion.v_translation - v_t).norm(),
	          1e-9 * std::max(v_t.norm(), r_t_case.f_spread));
	EXPECT_NEAR(t_reference.f_rmsd, f_optimum_rmsd, 1e-6 * f_optimum_rmsd);

	for (const Method t_method : {Method::Kabsch, Method::Coutsias})
	{
		AlignOptions t_options;
		t_options.b_with_scale = t_method == Method::Kabsch && b_with_scale;
		if (b_with_scale && !t_options.b_with_scale)
			continue; // Coutsias cannot fit a scale
		const Alignment t_result = t_Align(t_method, t_pairs.t_A(), t_pairs.t_B(), t_options);
		ExpectWellFormed(t_result, t_method, t_options.b_with_scale);
		EXPECT_LT(t_result.f_rmsd, 1.01 * f_optimum_rmsd) << p_s_MethodShortName(int(t_method));
		EXPECT_NEAR(t_result.f_rmsd, f_RMSDOf(t_result.t_motion, t_pairs), 1e-9 * t_result.f_rmsd);
		EXPECT_NEAR(t_result.t_motion.f_scale, t_optimum.f_scale, 1e-5 * t_optimum.f_scale);
		// Where the optimum takes B's centroid, to 1e-5 of the spread.
		const Eigen::Vector3d v_centroid_B = t_pairs.v_Centroid_B();
		EXPECT_LT(
		    (t_result.t_motion.v_Apply(v_centroid_B) - t_optimum.v_Apply(v_centroid_B)).norm(),
		    1e-5 * r_t_case.f_spread);
	}
}

// Every method gives on these pairs what it gives on the same pairs at the
// origin in units of their spread: nothing of the input was lost to float.
// Morvas' three overshooting passes stop short of a fixed point and carry
// float rounding some tens of times over, so its bound is looser.
TEST_P(Conditioning, EveryMethodIgnoresTheOffsetAndTheUnit)
{
	const Case &r_t_case = GetParam();
	const Case t_unit_case = {"",
	                          r_t_case.n,
	                          0,
	                          1,
	                          r_t_case.f_noise / r_t_case.f_spread,
	                          r_t_case.f_angle_deg,
	                          r_t_case.f_scale};
	const Pairs t_pairs = t_MakePairs(r_t_case), t_unit = t_MakePairs(t_unit_case);
	const PointList t_unit_A = t_unit.t_Float(t_unit.A), t_unit_B = t_unit.t_Float(t_unit.B);
	for (int n_method = 0; n_method < n_method_num; ++n_method)
	{
		const Method t_method = Method(n_method);
		AlignOptions t_options;
		t_options.b_with_scale = r_t_case.f_scale != 1 && r_t_MethodFacts(t_method).b_fits_scale;
		const Alignment t_result = t_Align(t_method, t_pairs.t_A(), t_pairs.t_B(), t_options);
		const Alignment t_expected = t_Align(t_method, t_unit_A, t_unit_B, t_options);
		ExpectWellFormed(t_result, t_method, t_options.b_with_scale);
		EXPECT_LT(f_RotationAngleDeg(t_result.t_motion.t_rotation, t_expected.t_motion.t_rotation),
		          t_method == Method::Morvas ? 1e-2 : 1e-3)
		    << p_s_MethodShortName(n_method);
		EXPECT_NEAR(t_result.t_motion.f_scale, t_expected.t_motion.f_scale, 1e-5);
	}
}

INSTANTIATE_TEST_SUITE_P(Align, Conditioning,
                         testing::Values(Case{"SurveyNear1e6", 12, 4e6, 300, 5e-3, 37, 1},
                                         Case{"Near1e7", 1000, 1e7, 100, 1e-3, 120, 1},
                                         Case{"At1e30", 20, 1e30, 1e30, 1e27, 64, 1},
                                         Case{"At1e30FarOut", 20, 3e31, 1e30, 1e27, 64, 1},
                                         Case{"At1eMinus30", 20, 0, 1e-30, 1e-33, 151, 1},
                                         Case{"AlmostAHalfTurn", 200, 50, 1, 1e-3, 180 - 1e-4, 1},
                                         Case{"Scale4At400Spreads", 20000, 400, 1, 1e-3, 75, 4}),
                         [](const testing::TestParamInfo<Case> &r_t_info)
                         { return r_t_info.param.p_s_name; });

// ---------------------------------------------------------------------------
// Weights.

std::vector<double> v_RandomWeights(size_t n, unsigned n_seed)
{
	std::mt19937 t_random(n_seed);
	std::uniform_real_distribution<double> t_uniform(0, 3);
	std::vector<double> v_weight(n);
	for (double &r_f : v_weight)
		r_f = t_uniform(t_random);
	v_weight[3] = v_weight[7] = 0;
	return v_weight;
}

// Weighted Kabsch and Coutsias, on float views and on double ones far from
// the origin, reach the weighted optimum to float accuracy.
TEST(AlignWeights, EqualAnIndependentWeightedSolve)
{
	const Pairs t_pairs = t_MakePairs(Case{"", 50, 1e3, 2, 0.05, 100, 0.7});
	const std::vector<double> v_weight = v_RandomWeights(t_pairs.n, 2);
	const PointList t_float_A = t_pairs.t_Float(t_pairs.A), t_float_B = t_pairs.t_Float(t_pairs.B);
	Pairs t_rounded = t_pairs; // the numbers the float views hold
	for (size_t i = 0; i < 3 * t_pairs.n; ++i)
	{
		t_rounded.A[i] = double(float(t_pairs.A[i]));
		t_rounded.B[i] = double(float(t_pairs.B[i]));
	}
	for (const Method t_method : {Method::Kabsch, Method::Coutsias, Method::Reference})
	{
		for (const bool b_with_scale : {false, true})
		{
			if (b_with_scale && !r_t_MethodFacts(t_method).b_fits_scale)
				continue;
			const Motion t_optimum = t_WeightedUmeyama(t_pairs, v_weight.data(), b_with_scale);
			AlignOptions t_options;
			t_options.b_with_scale = b_with_scale;
			t_options.p_weight = v_weight.data();
			const Alignment t_double = t_Align(t_method, t_pairs.t_A(), t_pairs.t_B(), t_options);
			const Alignment t_float = t_Align(t_method, t_float_A, t_float_B, t_options);
			for (const Alignment *p_t : {&t_double, &t_float})
			{
				ExpectWellFormed(*p_t, t_method, b_with_scale);
				const Motion &r_t_motion = p_t->t_motion;
				// Float input is already 3e-5 off at 1e3; double input is conditioned.
				const double f_tolerance =
				    (t_method == Method::Reference && p_t == &t_double) ? 1e-12 : 1e-4;
				EXPECT_LT(f_RotationAngleDeg(r_t_motion.t_rotation, t_optimum.t_rotation),
				          f_tolerance * 180 / M_PI)
				    << r_t_MethodFacts(t_method).p_s_key << " scale " << b_with_scale;
				EXPECT_NEAR(r_t_motion.f_scale, t_optimum.f_scale, f_tolerance);
				EXPECT_LT((r_t_motion.v_translation - t_optimum.v_translation).norm(),
				          f_tolerance * 1e3);
				const Pairs &r_seen = (p_t == &t_double) ? t_pairs : t_rounded;
				EXPECT_NEAR(p_t->f_rmsd, f_RMSDOf(r_t_motion, r_seen, v_weight.data()), 1e-15);
			}
		}
	}
}

// A pair of weight 0 is exactly as if dropped, and weights all 1 are exactly
// no weights: no operation rounds differently (each product by 1 is exact and
// the weights sum to n in double).
TEST(AlignWeights, ZeroDropsThePairAndOneIsNoWeight)
{
	Pairs t_pairs = t_MakePairs(Case{"", 30, 1e5, 3, 0.01, 50, 1.5});
	PointList t_float_A = t_pairs.t_Float(t_pairs.A), t_float_B = t_pairs.t_Float(t_pairs.B);
	std::vector<double> v_weight(t_pairs.n, 1.0);
	Pairs t_kept;
	for (size_t i = 0; i < t_pairs.n; ++i)
	{
		if (i % 4 == 1)
		{
			// Nothing of a dropped pair is read, nor rounded to float.
			v_weight[i] = 0;
			t_pairs.A[3 * i] = std::numeric_limits<double>::quiet_NaN();
			t_pairs.B[3 * i + 1] = 1e300;
			t_float_A[i].x = std::numeric_limits<float>::quiet_NaN();
			t_float_B[i].y = std::numeric_limits<float>::infinity();
			continue;
		}
		for (int k = 0; k < 3; ++k)
		{
			t_kept.A.push_back(t_pairs.A[3 * i + size_t(k)]);
			t_kept.B.push_back(t_pairs.B[3 * i + size_t(k)]);
		}
		++t_kept.n;
	}
	const std::vector<double> v_ones(t_pairs.n, 1.0);
	const PointList t_kept_A = t_kept.t_Float(t_kept.A), t_kept_B = t_kept.t_Float(t_kept.B);
	const Pairs t_clean = t_MakePairs(Case{"", 30, 1e5, 3, 0.01, 50, 1.5});
	const PointList t_clean_A = t_clean.t_Float(t_clean.A), t_clean_B = t_clean.t_Float(t_clean.B);
	for (const Method t_method : {Method::Kabsch, Method::Coutsias, Method::Reference})
	{
		AlignOptions t_options, t_weighted, t_all_ones;
		t_options.b_with_scale = t_weighted.b_with_scale = t_all_ones.b_with_scale =
		    r_t_MethodFacts(t_method).b_fits_scale;
		t_weighted.p_weight = v_weight.data();
		t_all_ones.p_weight = v_ones.data();
		const char *p_s_key = r_t_MethodFacts(t_method).p_s_key;
		EXPECT_TRUE(b_SameBits(t_Align(t_method, t_pairs.t_A(), t_pairs.t_B(), t_weighted),
		                       t_Align(t_method, t_kept.t_A(), t_kept.t_B(), t_options)))
		    << p_s_key;
		EXPECT_TRUE(b_SameBits(t_Align(t_method, t_float_A, t_float_B, t_weighted),
		                       t_Align(t_method, t_kept_A, t_kept_B, t_options)))
		    << p_s_key;
		EXPECT_TRUE(b_SameBits(t_Align(t_method, t_clean.t_A(), t_clean.t_B(), t_all_ones),
		                       t_Align(t_method, t_clean.t_A(), t_clean.t_B(), t_options)))
		    << p_s_key;
		EXPECT_TRUE(b_SameBits(t_Align(t_method, t_clean_A, t_clean_B, t_all_ones),
		                       t_Align(t_method, t_clean_A, t_clean_B, t_options)))
		    << p_s_key;
	}
}

// ---------------------------------------------------------------------------
// The rigid Kabsch: the window's decomposition with the scale kept at 1.

TEST(AlignRigidKabsch, KeepsScale1AndTheReferencesRotation)
{
	for (const double f_scale : {1.0, 1.7})
	{
		const Pairs t_pairs = t_MakePairs(Case{"", 40, 20, 1, 0, 140, f_scale});
		const Alignment t_rigid = t_Align(Method::Kabsch, t_pairs.t_A(), t_pairs.t_B());
		const Alignment t_reference = t_Align(Method::Reference, t_pairs.t_A(), t_pairs.t_B());
		ExpectWellFormed(t_rigid, Method::Kabsch, false);
		EXPECT_EQ(t_rigid.t_motion.f_scale, 1.0);
		EXPECT_LT(f_RotationAngleDeg(t_rigid.t_motion.t_rotation, t_reference.t_motion.t_rotation),
		          1e-4);
		EXPECT_LT((t_rigid.t_motion.v_translation - t_reference.t_motion.v_translation).norm(),
		          1e-5 * 20);
		EXPECT_LT(t_rigid.f_rmsd, (1 + 1e-6) * t_reference.f_rmsd + 1e-6);
	}
}

// ---------------------------------------------------------------------------
// Refusals.

TEST(Align, RefusesWhatItCannotDo)
{
	const Pairs t_pairs = t_MakePairs(Case{"", 5, 0, 1, 0.01, 30, 1});
	const double f_nan = std::numeric_limits<double>::quiet_NaN();
	const double f_inf = std::numeric_limits<double>::infinity();
	const std::vector<double> v_ones(5, 1.0);
	const std::vector<double> v_negative = {1, 1, -0.5, 1, 1}, v_nan = {1, f_nan, 1, 1, 1},
	                          v_zero(5, 0.0);
	Pairs t_nan_point = t_pairs, t_inf_point = t_pairs;
	t_nan_point.B[7] = f_nan;
	t_inf_point.A[14] = -f_inf;
	struct Refusal
	{
		Method t_method;
		const Pairs *p_pairs;
		size_t n_point_num_B;
		bool b_with_scale;
		const std::vector<double> *p_weight;
		const char *p_s_message;
	};
	const Refusal p_refusal[] = {
	    {Method::Kabsch, &t_pairs, 4, false, nullptr, "the lists differ in length: 5 and 4 points"},
	    {Method(7), &t_pairs, 5, false, nullptr, "no method 7"},
	    {Method::Tamsel, &t_pairs, 5, false, &v_ones, "Tamsel's method takes no weights"},
	    {Method::Morvas, &t_pairs, 5, false, &v_ones, "Morvas' method takes no weights"},
	    {Method::Coutsias, &t_pairs, 5, true, nullptr, "Coutsias' method fits no scale"},
	    {Method::Kabsch, &t_pairs, 5, false, &v_negative, "the weight of pair 2 is negative"},
	    {Method::Reference, &t_pairs, 5, false, &v_nan, "the weight of pair 1 is not finite"},
	    {Method::Coutsias, &t_pairs, 5, false, &v_zero, "every weight is zero"}};
	for (const Refusal &r : p_refusal)
	{
		AlignOptions t_options;
		t_options.b_with_scale = r.b_with_scale;
		t_options.p_weight = r.p_weight ? r.p_weight->data() : nullptr;
		const PointView<double> t_B(r.p_pairs->B.data(), r.n_point_num_B);
		try
		{
			t_Align(r.t_method, r.p_pairs->t_A(), t_B, t_options);
			ADD_FAILURE() << "accepted: " << r.p_s_message;
		}
		catch (const std::invalid_argument &r_t_error)
		{
			EXPECT_STREQ(r_t_error.what(), r.p_s_message);
		}
	}
	EXPECT_THROW(t_Align(Method::Reference, PointView<float>(), PointView<float>()),
	             std::invalid_argument);
	for (const Method t_method : v_EveryRow())
	{
		for (const Pairs *p_pairs : {&t_nan_point, &t_inf_point})
		{
			const PointList t_float_A = p_pairs->t_Float(p_pairs->A);
			const PointList t_float_B = p_pairs->t_Float(p_pairs->B);
			EXPECT_THROW(t_Align(t_method, p_pairs->t_A(), p_pairs->t_B()), std::invalid_argument);
			EXPECT_THROW(t_Align(t_method, t_float_A, t_float_B), std::invalid_argument);
		}
	}
}

} // namespace
