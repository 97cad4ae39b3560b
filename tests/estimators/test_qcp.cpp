// The fifth method's solver on configurations that are hard for a root of the
// characteristic polynomial or for its cofactors: its eigenvalue and rotation
// against Eigen's eigensolver, and where it hands over to that solver.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include "batch_fixtures.h"
#include "tarnwick/qcp.h"
#include "tarnwick/registration.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

// The sums t_SolveQcp takes, by two passes in double.
struct PairSums
{
	Eigen::Matrix3d t_cross = Eigen::Matrix3d::Zero();
	double f_spread_A = 0, f_spread_B = 0;
};

PairSums t_SumsOf(const std::vector<Eigen::Vector3d> &r_a, const std::vector<Eigen::Vector3d> &r_b)
{
	Eigen::Vector3d v_centre_a = Eigen::Vector3d::Zero(), v_centre_b = Eigen::Vector3d::Zero();
	for (size_t i = 0; i < r_a.size(); ++i)
		v_centre_a += r_a[i], v_centre_b += r_b[i];
	v_centre_a /= double(r_a.size());
	v_centre_b /= double(r_a.size());
	PairSums t_sums;
	for (size_t i = 0; i < r_a.size(); ++i)
	{
		const Eigen::Vector3d a = r_a[i] - v_centre_a, b = r_b[i] - v_centre_b;
		t_sums.t_cross += a * b.transpose();
		t_sums.f_spread_A += a.squaredNorm();
		t_sums.f_spread_B += b.squaredNorm();
	}
	return t_sums;
}

struct HardCase
{
	const char *p_s_label;
	// Reference points from a random vector u (entries in -1..1) and i.
	Eigen::Vector3d (*p_Point)(const Eigen::Vector3d &u, size_t i);
	Eigen::Quaterniond t_motion; // the frame is the reference turned by it (and noise)
	double f_noise;
	bool b_falls_back;
};

Eigen::Vector3d v_Solid(const Eigen::Vector3d &u, size_t)
{
	return Eigen::Vector3d(u.x(), 0.7 * u.y(), 0.4 * u.z());
}
Eigen::Vector3d v_Planar(const Eigen::Vector3d &u, size_t)
{
	return Eigen::Vector3d(u.x(), 0.6 * u.y(), 0);
}
Eigen::Vector3d v_Collinear(const Eigen::Vector3d &u, size_t)
{
	return u.x() * Eigen::Vector3d(1, 2, -1);
}
Eigen::Vector3d v_NearlyCollinear(const Eigen::Vector3d &u, size_t)
{
	return u.x() * Eigen::Vector3d(1, 2, -1) + 1e-4 * Eigen::Vector3d(u.y(), 0, u.z());
}

// A rod a hundredth as thick as it is long: under heavy noise the misfit is
// large enough that Newton's root passes, but its cofactors' vector does not.
Eigen::Vector3d v_Thin(const Eigen::Vector3d &u, size_t)
{
	return u.x() * Eigen::Vector3d(1, 2, -1) + 0.01 * Eigen::Vector3d(u.y(), 0, u.z());
}

const Eigen::Quaterniond t_turn = Eigen::Quaterniond(0.8, 0.2, -0.4, 0.4).normalized();
const Eigen::Quaterniond t_half_turn(0, 0.6, 0, 0.8); // w = 0: the first cofactor column vanishes
const Eigen::Quaterniond t_identity = Eigen::Quaterniond::Identity(); // three columns vanish

class QcpHardCase : public testing::TestWithParam<HardCase>
{
};

// The eigenvalue as the eigensolver's to the stated accuracy, a rotation that
// attains it (where the rotation is not unique, any that does), and the
// eigensolver deciding exactly where the root is ill-separated.
TEST_P(QcpHardCase, AgreesWithTheEigensolver)
{
	const HardCase &r_case = GetParam();
	std::mt19937 t_random(17);
	std::uniform_real_distribution<double> t_uniform(-1, 1);
	std::vector<Eigen::Vector3d> a(60), b(60);
	const Eigen::Matrix3d R = r_case.t_motion.toRotationMatrix();
	for (size_t i = 0; i < a.size(); ++i)
	{
		const Eigen::Vector3d u(t_uniform(t_random), t_uniform(t_random), t_uniform(t_random));
		a[i] = r_case.p_Point(u, i);
		const Eigen::Vector3d v_noise(t_uniform(t_random), t_uniform(t_random),
		                              t_uniform(t_random));
		b[i] = R * a[i] + Eigen::Vector3d(1, -2, 3) + r_case.f_noise * v_noise;
	}
	const PairSums t_sums = t_SumsOf(a, b);
	const double f_bound = std::sqrt(t_sums.f_spread_A * t_sums.f_spread_B);
	const QcpSolution t_qcp = t_SolveQcp(t_sums.t_cross, t_sums.f_spread_A, t_sums.f_spread_B);

	Eigen::Matrix4d F; // the key matrix whose top eigenvector turns b onto a
	{
		const Eigen::Matrix3d C = t_sums.t_cross.transpose();
		F << C.trace(), C(1, 2) - C(2, 1), C(2, 0) - C(0, 2), C(0, 1) - C(1, 0), //
		    C(1, 2) - C(2, 1), C(0, 0) - C(1, 1) - C(2, 2), C(0, 1) + C(1, 0), C(0, 2) + C(2, 0),
		    C(2, 0) - C(0, 2), C(0, 1) + C(1, 0), C(1, 1) - C(0, 0) - C(2, 2), C(1, 2) + C(2, 1),
		    C(0, 1) - C(1, 0), C(0, 2) + C(2, 0), C(1, 2) + C(2, 1), C(2, 2) - C(0, 0) - C(1, 1);
	}
	const double f_eigenvalue = Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d>(F).eigenvalues()(3);
	EXPECT_NEAR(t_qcp.f_eigenvalue, f_eigenvalue,
	            std::max(1e-13 * f_bound, 1e-9 * (f_bound - f_eigenvalue)));
	const Eigen::Matrix3d R_qcp = t_qcp.t_rotation.toRotationMatrix();
	EXPECT_NEAR((R_qcp * t_sums.t_cross.transpose()).trace(), f_eigenvalue, 1e-12 * f_bound);
	EXPECT_GE(t_qcp.t_rotation.w(), 0);
	EXPECT_NEAR(t_qcp.t_rotation.norm(), 1, 1e-15);
	if (r_case.f_noise == 0 && r_case.p_Point != v_Collinear)
	{
		// The motion is unique: the rotation is the frame's, turned back.
		const Eigen::Quaterniond t_back = r_case.t_motion.conjugate();
		EXPECT_LT(std::fabs(std::fabs(t_back.dot(t_qcp.t_rotation)) - 1), 1e-13);
		EXPECT_LT((R_qcp - R.transpose()).norm(), 1e-10);
	}
	EXPECT_EQ(t_qcp.b_eigensolver, r_case.b_falls_back);
}

INSTANTIATE_TEST_SUITE_P(
    Qcp, QcpHardCase,
    testing::Values(HardCase{"Solid", v_Solid, t_turn, 0.01, false},
                    HardCase{"Planar", v_Planar, t_turn, 0, false},
                    HardCase{"PlanarNoisy", v_Planar, t_turn, 0.01, false},
                    HardCase{"HalfTurn", v_Solid, t_half_turn, 0, false},
                    HardCase{"HalfTurnPlanar", v_Planar, t_half_turn, 0, false},
                    HardCase{"Identical", v_Solid, t_identity, 0, false},
                    HardCase{"IdenticalPlanar", v_Planar, t_identity, 0, false},
                    HardCase{"Collinear", v_Collinear, t_turn, 0, true},
                    HardCase{"CollinearIdentical", v_Collinear, t_identity, 0, true},
                    HardCase{"NearlyCollinear", v_NearlyCollinear, t_turn, 0.01, true},
                    HardCase{"ThinNoisy", v_Thin, t_turn, 0.3, true}),
    [](const testing::TestParamInfo<HardCase> &r_info) { return r_info.param.p_s_label; });

TEST(Qcp, PointsOnOnePointAndNonFiniteSums)
{
	const QcpSolution t_point = t_SolveQcp(Eigen::Matrix3d::Zero(), 0, 2);
	EXPECT_EQ(t_point.f_eigenvalue, 0);
	EXPECT_EQ(t_point.t_rotation.coeffs(), Eigen::Quaterniond::Identity().coeffs());
	Eigen::Matrix3d t_cross = Eigen::Matrix3d::Identity();
	t_cross(1, 2) = NAN;
	EXPECT_TRUE(std::isnan(t_SolveQcp(t_cross, 3, 3).f_eigenvalue));
}

// The single-pair entry on the window's lists: the motion of method 3, and
// with a scale that of method 2, to float accuracy.
TEST(Qcp, SinglePairAgreesWithTheWindowsMethods)
{
	const Trajectory t = t_Trajectory(100, 4, 23);
	PointList vertex_listA(t.n_point_num), vertex_listB(t.n_point_num);
	std::memcpy(vertex_listA.data(), t.reference.data(), t.reference.size() * sizeof(float));
	for (size_t f = 0; f < t.n_frame_num; ++f)
	{
		std::memcpy(vertex_listB.data(), t.p_Frame(f), 3 * t.n_point_num * sizeof(float));
		for (const bool b_with_scale : {false, true})
		{
			const Estimate t_qcp = t_Estimate_Qcp(vertex_listA, vertex_listB, b_with_scale);
			const Estimate t_window =
			    t_Register(b_with_scale ? 2 : 3, vertex_listA, vertex_listB, nullptr);
			for (int c = 0; c < 4; ++c)
				for (int r = 0; r < 4; ++r)
					EXPECT_NEAR(t_qcp.t_transform[c][r], t_window.t_transform[c][r], 1e-4)
					    << "frame " << f << ", entry (" << r << ", " << c << ")";
			EXPECT_NEAR(t_qcp.f_scale, t_window.f_scale, 2e-5);
		}
	}
	const Estimate t_empty = t_Estimate_Qcp(PointList(), PointList());
	Matrix4f t_identity;
	t_identity.Identity();
	EXPECT_EQ(std::memcmp(&t_empty.t_transform, &t_identity, sizeof(Matrix4f)), 0);
}

} // namespace
