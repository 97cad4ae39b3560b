// The double reference against Eigen's umeyama, and the measures built on it.
#include <random>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "tarnwick/reference.h"

namespace
{

struct Pairs
{
	Eigen::Matrix3Xd A, B;
	PairMoments t_moments;
};

// B is A moved by an arbitrary similarity, both with noise; far from the origin on request.
Pairs t_RandomPairs(unsigned n_seed, int n, double f_scale, double f_noise, double f_offset)
{
	std::mt19937 t_random(n_seed);
	std::normal_distribution<double> t_normal;
	const Eigen::Quaterniond q = Eigen::Quaterniond(t_normal(t_random), t_normal(t_random),
	                                                t_normal(t_random), t_normal(t_random))
	                                 .normalized();
	Pairs t_pairs;
	t_pairs.A.resize(3, n);
	t_pairs.B.resize(3, n);
	for (int i = 0; i < n; ++i)
	{
		const Eigen::Vector3d v_b =
		    Eigen::Vector3d(t_normal(t_random), t_normal(t_random), t_normal(t_random)) +
		    Eigen::Vector3d::Constant(f_offset);
		const Eigen::Vector3d v_noise(t_normal(t_random), t_normal(t_random), t_normal(t_random));
		t_pairs.B.col(i) = v_b;
		t_pairs.A.col(i) = f_scale * (q * v_b) + Eigen::Vector3d(1, -2, 3) + f_noise * v_noise;
		t_pairs.t_moments.Add(t_pairs.A.col(i), t_pairs.B.col(i));
	}
	return t_pairs;
}

TEST(Reference, EqualsUmeyamaInDouble)
{
	for (const bool b_with_scale : {false, true})
	{
		for (unsigned n_seed = 1; n_seed <= 5; ++n_seed)
		{
			const Pairs t_pairs = t_RandomPairs(n_seed, 50, 1.7, 0.05, n_seed == 5 ? 1e3 : 0);
			const Eigen::Matrix4d t_expected = Eigen::umeyama(t_pairs.B, t_pairs.A, b_with_scale);
			const Eigen::Matrix4d t_matrix =
			    t_ReferenceMotion(t_pairs.t_moments, b_with_scale).t_Matrix();
			EXPECT_LT((t_matrix - t_expected).cwiseAbs().maxCoeff(),
			          1e-12 * (n_seed == 5 ? 1e3 : 1))
			    << "seed " << n_seed << " scale " << b_with_scale;
		}
	}
}

// Exactly reflected data: the best proper rotation, never the reflection.
// The two passes over pairs in memory give the moments of one pass a pair at a time.
TEST(Reference, MomentsOfPairsInMemory)
{
	for (const double f_offset : {0.0, 1e6})
	{
		const Pairs t_pairs = t_RandomPairs(9, 500, 1.5, 0.01, f_offset);
		std::vector<Vector3<double>> points_A, points_B;
		for (int i = 0; i < 500; ++i)
		{
			points_A.push_back(Vector3<double>(t_pairs.A(0, i), t_pairs.A(1, i), t_pairs.A(2, i)));
			points_B.push_back(Vector3<double>(t_pairs.B(0, i), t_pairs.B(1, i), t_pairs.B(2, i)));
		}
		const PairMoments t_moments = t_PairMomentsOf(points_A.data(), points_B.data(), 500);
		const PairMoments &r_one_pass = t_pairs.t_moments;
		EXPECT_EQ(t_moments.n_pair_num, 500u);
		EXPECT_LT((t_moments.v_average_A - r_one_pass.v_average_A).norm(), 1e-9 * (1 + f_offset));
		EXPECT_LT((t_moments.v_average_B - r_one_pass.v_average_B).norm(), 1e-9 * (1 + f_offset));
		for (const auto &[p_t_two, p_t_one] : {std::pair(&t_moments.t_AB, &r_one_pass.t_AB),
		                                       std::pair(&t_moments.t_AA, &r_one_pass.t_AA),
		                                       std::pair(&t_moments.t_BB, &r_one_pass.t_BB)})
			EXPECT_LT((*p_t_two - *p_t_one).norm(), 1e-9 * p_t_one->norm())
			    << "offset " << f_offset;
	}
	EXPECT_EQ(t_PairMomentsOf(nullptr, nullptr, 0).t_AB, Eigen::Matrix3d::Zero());
}

TEST(Reference, NeverReturnsAReflection)
{
	PairMoments t_moments;
	const double p_point[4][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 1, 1}};
	for (const auto &p : p_point)
		t_moments.Add(Eigen::Vector3d(-p[0], p[1], p[2]), Eigen::Vector3d(p[0], p[1], p[2]));
	for (const bool b_with_scale : {false, true})
	{
		const Motion t_motion = t_ReferenceMotion(t_moments, b_with_scale);
		EXPECT_NEAR(t_motion.t_rotation.determinant(), 1, 1e-12);
		EXPECT_GT(t_motion.f_scale, 0);
	}
}

TEST(Reference, SaysWhyTheRotationIsNotUnique)
{
	const auto p_s_why = [](const std::vector<Eigen::Vector3d> &A)
	{
		PairMoments t_moments;
		for (size_t i = 0; i < A.size(); ++i)
			t_moments.Add(A[i], Eigen::Vector3d(double(i), double(i * i % 5), double(i % 3)));
		const char *p_s = p_s_RotationNotUnique(t_moments);
		return std::string(p_s ? p_s : "");
	};
	using E = Eigen::Vector3d;
	EXPECT_NE(p_s_why({E(0, 0, 0), E(1, 0, 0)}).find("fewer than three pairs"), std::string::npos);
	EXPECT_NE(p_s_why({E(1, 2, 3), E(1, 2, 3), E(1, 2, 3), E(1, 2, 3)}).find("coincide"),
	          std::string::npos);
	EXPECT_NE(p_s_why({E(0.1, 0.2, 0.3), E(0.2, 0.4, 0.6), E(0.3, 0.6, 0.9), E(-1, -2, -3)})
	              .find("one line"),
	          std::string::npos);
	EXPECT_EQ(p_s_why({E(0, 0, 0), E(1, 0, 0), E(0, 1, 0), E(0, 0, 1)}), "");
}

TEST(Reference, RotationAngle)
{
	const Eigen::Matrix3d R1 =
	    Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 2, 3).normalized()).matrix();
	for (const double f_angle : {1e-9, 0.5, 3.0, M_PI})
	{
		const Eigen::Matrix3d R2 =
		    R1 * Eigen::AngleAxisd(f_angle, Eigen::Vector3d(-1, 0, 2).normalized()).matrix();
		EXPECT_NEAR(f_RotationAngleDeg(R1, R2), f_angle * 180 / M_PI, 1e-9 * 180);
	}
}

TEST(Reference, MotionOfAnEstimate)
{
	Estimate t_estimate;
	t_estimate.t_transform.Identity();
	t_estimate.t_transform[0][0] = t_estimate.t_transform[1][1] = t_estimate.t_transform[2][2] = 2;
	t_estimate.t_transform[3][1] = 5;
	t_estimate.f_scale = 2;
	const Motion t_motion = t_MotionOf(t_estimate);
	EXPECT_EQ(t_motion.f_scale, 2);
	EXPECT_TRUE(t_motion.t_rotation.isIdentity(0));
	EXPECT_EQ(t_motion.v_Apply(Eigen::Vector3d(1, 1, 1)), Eigen::Vector3d(2, 7, 2));
}

} // namespace
