// The rotation quaternion: its matrix convention, the four branches of the
// conversion from a matrix with their ties, the shortest-arc constructor,
// t_Positive and the interpolation. The debug checks of the two-vector
// constructor are exercised with the report in test_debug.cpp.
#include <cmath>
#include <cstdint>
#include <ostream>
#include <type_traits>

#include <gtest/gtest.h>

#include "test_names.h"

#include "feldspar/quaternion.h"

using namespace feldspar;

// Printers for the failure messages, where GoogleTest looks for them.
namespace feldspar
{

std::ostream &operator<<(std::ostream &r_stream, const Vector3<float> &r_v)
{
	return r_stream << "(" << r_v.x << ", " << r_v.y << ", " << r_v.z << ")";
}

std::ostream &operator<<(std::ostream &r_stream, const Quatf &r_q)
{
	return r_stream << "(" << r_q.x << ", " << r_q.y << ", " << r_q.z << ", " << r_q.w << ")";
}

} // namespace feldspar

namespace
{

using Vec3 = Vector3<float>;

const float f_pi = 3.14159265f;
const float f_sqrt_half = std::sqrt(0.5f);

// The rotation by f_angle about the (normalised) axis, (u sin(a/2), cos(a/2)).
Quatf q_AxisAngle(float f_angle, const Vec3 &r_v_axis)
{
	const Vec3 v_unit = r_v_axis.v_Normalized();
	const float f_sin = std::sin(f_angle / 2);
	return Quatf(v_unit.x * f_sin, v_unit.y * f_sin, v_unit.z * f_sin, std::cos(f_angle / 2));
}

void ExpectQuatNear(const Quatf &r_q_actual, const Quatf &r_q_expected, float f_tolerance)
{
	EXPECT_NEAR(r_q_actual.x, r_q_expected.x, f_tolerance)
	    << r_q_actual << " expected " << r_q_expected;
	EXPECT_NEAR(r_q_actual.y, r_q_expected.y, f_tolerance)
	    << r_q_actual << " expected " << r_q_expected;
	EXPECT_NEAR(r_q_actual.z, r_q_expected.z, f_tolerance)
	    << r_q_actual << " expected " << r_q_expected;
	EXPECT_NEAR(r_q_actual.w, r_q_expected.w, f_tolerance)
	    << r_q_actual << " expected " << r_q_expected;
}

void ExpectQuatExactly(const Quatf &r_q_actual, const Quatf &r_q_expected)
{
	EXPECT_TRUE(r_q_actual.x == r_q_expected.x && r_q_actual.y == r_q_expected.y &&
	            r_q_actual.z == r_q_expected.z && r_q_actual.w == r_q_expected.w)
	    << r_q_actual << " expected " << r_q_expected;
}

void ExpectVectorNear(const Vec3 &r_v_actual, const Vec3 &r_v_expected, float f_tolerance)
{
	EXPECT_LE((r_v_actual - r_v_expected).f_Length(), f_tolerance)
	    << r_v_actual << " expected " << r_v_expected;
}

// Rotations given as angle and axis, covering every branch of the conversion
// from a matrix, w < 0, nearly half turns and angles near a full turn. (At an
// exact half turn w is rounding noise and t_Positive cannot settle the sign.)
struct AxisAngle
{
	float f_angle;
	Vec3 v_axis;
};

std::string s_AxisAngleName(const testing::TestParamInfo<AxisAngle> &r_info)
{
	const AxisAngle &r = r_info.param;
	return "Angle" + s_NumberName(r.f_angle) + "About" +
	       s_NumbersName({r.v_axis.x, r.v_axis.y, r.v_axis.z});
}

class QuaternionRotation : public testing::TestWithParam<AxisAngle>
{
};

TEST_P(QuaternionRotation, MatrixIsTheRightHandedRotation)
{
	const Quatf q = q_AxisAngle(GetParam().f_angle, GetParam().v_axis);
	Matrix4f t_expected;
	t_expected.Rotation(GetParam().f_angle, GetParam().v_axis.v_Normalized());

	const Matrix4f t_matrix4 = q.t_ToMatrix4();
	const Matrix3f t_matrix3 = q.t_ToMatrix();
	for (int c = 0; c < 4; ++c)
	{
		for (int r = 0; r < 4; ++r)
		{
			EXPECT_NEAR(t_matrix4[c][r], t_expected[c][r], 1e-6f)
			    << "row " << r << ", column " << c;
			if (r < 3 && c < 3)
				EXPECT_EQ(t_matrix3[c][r], t_matrix4[c][r]) << "row " << r << ", column " << c;
			else
				EXPECT_EQ(t_matrix4[c][r], (r == c) ? 1 : 0) << "row " << r << ", column " << c;
		}
	}
	// q and -q are the same rotation.
	const Matrix3f t_negated = (-q).t_ToMatrix();
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			EXPECT_EQ(t_negated[c][r], t_matrix3[c][r]) << "row " << r << ", column " << c;
}

TEST_P(QuaternionRotation, TransformAgreesWithTheMatrix)
{
	const Quatf q = q_AxisAngle(GetParam().f_angle, GetParam().v_axis);
	const Matrix4f t_matrix = q.t_ToMatrix4();
	for (const Vec3 &v : {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(-0.3f, 2, 1.5f)})
	{
		const Vec3 v_rotated = q.v_Transform(v);
		ExpectVectorNear(v_rotated, t_matrix.v_Transform_Dir(v), 1e-5f);
		EXPECT_NEAR(v_rotated.f_Length(), v.f_Length(), 1e-5f);
	}
}

TEST_P(QuaternionRotation, RoundTripsThroughTheMatrix)
{
	for (const Quatf &q : {q_AxisAngle(GetParam().f_angle, GetParam().v_axis),
	                       -q_AxisAngle(GetParam().f_angle, GetParam().v_axis)})
	{
		const Quatf q_back = Quatf(q.t_ToMatrix());
		ExpectQuatNear(q_back.t_Positive(), q.t_Positive(), 1e-5f);
		ExpectQuatExactly(Quatf(q.t_ToMatrix4()), q_back);
	}
}

INSTANTIATE_TEST_SUITE_P(
    Rotations, QuaternionRotation,
    testing::Values(AxisAngle{0, Vec3(1, 0, 0)}, AxisAngle{0.5f, Vec3(0.48f, 0.6f, 0.64f)},
                    AxisAngle{-2.5f, Vec3(0, 0, 1)}, AxisAngle{2, Vec3(0, 1, 0)},
                    AxisAngle{3.1f, Vec3(0, 0.6f, 0.8f)}, AxisAngle{3.1f, Vec3(0.9f, 0.3f, -0.2f)},
                    AxisAngle{2.9f, Vec3(0.1f, -0.95f, 0.3f)},
                    AxisAngle{3.0f, Vec3(0.2f, 0.3f, 0.9f)}, AxisAngle{3.1f, Vec3(1, 1, 1)},
                    AxisAngle{5.5f, Vec3(-2, 1, 2)}, AxisAngle{6.2f, Vec3(0.3f, 0.4f, -0.5f)}),
    s_AxisAngleName);

// A unit quaternion whose matrix takes a known branch of the conversion. The
// branch leaves its own component positive: w, x, y or z for branches 1 to 4.
// n_tie_branch is the branch that a non-strict comparison would take instead,
// and the case is built so that the two give opposite signs.
struct BranchCase
{
	const char *p_s_name;
	Quatf q_source;
	int n_branch;
	int n_tie_branch; // 0: no tie
};

float f_BranchComponent(const Quatf &r_q, int n_branch)
{
	const float p_component[] = {r_q.w, r_q.x, r_q.y, r_q.z};
	return p_component[n_branch - 1];
}

class QuaternionFromMatrix : public testing::TestWithParam<BranchCase>
{
};

TEST_P(QuaternionFromMatrix, TakesTheBranchWithTiesGoingLater)
{
	const BranchCase &r_case = GetParam();
	const Quatf &q = r_case.q_source;
	if (r_case.n_tie_branch)
	{
		ASSERT_NE(f_BranchComponent(q, r_case.n_branch) > 0,
		          f_BranchComponent(q, r_case.n_tie_branch) > 0)
		    << "case does not tell the branches apart";
	}
	// The diagonal of a matrix from a quaternion with dyadic components is
	// exact, so the ties hold exactly.
	const Quatf q_expected = (f_BranchComponent(q, r_case.n_branch) > 0) ? q : -q;
	ExpectQuatNear(Quatf(q.t_ToMatrix()), q_expected, 1e-6f);
}

const float f_tie_w = std::sqrt(0.15625f); // with two components ±0.625 and one 0.25

INSTANTIATE_TEST_SUITE_P(
    Branches, QuaternionFromMatrix,
    testing::Values(
        BranchCase{"PositiveTrace", q_AxisAngle(-0.5f, Vec3(0.48f, 0.6f, 0.64f)), 1, 0},
        BranchCase{"PositiveTraceNegativeW", -q_AxisAngle(1.5f, Vec3(0.2f, -0.3f, 0.9f)), 1, 0},
        // A 120° turn about (1, 1, 1) is a permutation matrix: trace exactly 0.
        BranchCase{"ZeroTraceFallsToTheDiagonal", Quatf(-0.5f, -0.5f, -0.5f, 0.5f), 4, 1},
        BranchCase{"XLargest", Quatf(-0.8f, 0.4f, 0.2f, 0.4f), 2, 0},
        BranchCase{"YLargest", Quatf(0.2f, -0.8f, 0.4f, 0.4f), 3, 0},
        BranchCase{"ZLargest", Quatf(0.4f, 0.2f, -0.8f, 0.4f), 4, 0},
        BranchCase{"XTiesYGoesToY", Quatf(0.625f, -0.625f, 0.25f, f_tie_w), 3, 2},
        BranchCase{"XTiesZGoesToZ", Quatf(0.625f, 0.25f, -0.625f, f_tie_w), 4, 2},
        BranchCase{"YTiesZGoesToZ", Quatf(0.25f, 0.625f, -0.625f, f_tie_w), 4, 3}),
    [](const testing::TestParamInfo<BranchCase> &r_info) { return r_info.param.p_s_name; });

TEST(QuaternionFromMatrix, KnownMatricesAndTheFourByFourBlock)
{
	Matrix3f t_identity;
	t_identity.Identity();
	ExpectQuatExactly(Quatf(t_identity), Quatf(0, 0, 0, 1)); // d = 4, h = 0.25

	Matrix4f t_half_turn;
	t_half_turn.RotationX(f_pi);
	const Quatf q_half_turn(t_half_turn);
	EXPECT_EQ(q_half_turn.x, 1);
	EXPECT_EQ(q_half_turn.y, 0);
	EXPECT_EQ(q_half_turn.z, 0);
	EXPECT_NEAR(q_half_turn.w, 0, 1e-7f);

	// Only the upper-left block is read: translation and row 3 do not matter.
	Matrix4f t_rigid;
	t_rigid.Rotation(1.1f, Vec3(0.48f, 0.6f, 0.64f));
	Matrix3f t_block;
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			t_block[c][r] = t_rigid[c][r];
	for (int n_index = 0; n_index < 4; ++n_index)
	{
		t_rigid[3][n_index] = float(5 + n_index);
		t_rigid[n_index][3] = float(-7 - n_index);
	}
	ExpectQuatExactly(Quatf(t_rigid), Quatf(t_block));
}

struct ArcCase
{
	const char *p_s_name;
	Vec3 v_original, v_align_to;
	Quatf q_expected;
	float f_carry_tolerance = 2e-5f;
	float f_tolerance = 1e-6f;
};

class QuaternionShortestArc : public testing::TestWithParam<ArcCase>
{
};

TEST_P(QuaternionShortestArc, CarriesTheFirstOntoTheSecond)
{
	const ArcCase &r_case = GetParam();
	const Quatf q(r_case.v_original, r_case.v_align_to);
	ExpectQuatNear(q, r_case.q_expected, r_case.f_tolerance);
	EXPECT_NEAR(q.f_Length(), 1, 1e-6f);
	EXPECT_GE(q.w, -1e-6f) << "not the shorter arc";
	ExpectVectorNear(q.v_Transform(r_case.v_original), r_case.v_align_to, r_case.f_carry_tolerance);
	// The axis is perpendicular to the first direction.
	EXPECT_NEAR(q.v_xyz().f_Dot(r_case.v_original), 0, 1e-6f);
}

// The half-angle form of the rotation from o to a (not parallel), in double.
Quatf q_HalfAngle(const Vec3 &o, const Vec3 &a)
{
	const double f_cos = double(o.x) * a.x + double(o.y) * a.y + double(o.z) * a.z;
	const Vec3 v_axis = o.v_Cross(a).v_Normalized();
	const double f_sin_half = std::sqrt((1 - f_cos) / 2);
	return Quatf(float(v_axis.x * f_sin_half), float(v_axis.y * f_sin_half),
	             float(v_axis.z * f_sin_half), float(std::sqrt((1 + f_cos) / 2)));
}

const Vec3 v_tilted = Vec3(0.48f, 0.6f, 0.64f);
const Vec3 v_diagonal_xy = Vec3(f_sqrt_half, f_sqrt_half, 0);

INSTANTIATE_TEST_SUITE_P(
    Pairs, QuaternionShortestArc,
    testing::Values(
        ArcCase{"XOntoY", Vec3(1, 0, 0), Vec3(0, 1, 0), Quatf(0, 0, f_sqrt_half, f_sqrt_half)},
        ArcCase{"OntoItself", v_tilted, v_tilted, Quatf(0, 0, 0, 1)},
        ArcCase{"General", v_tilted, Vec3(-0.6f, 0, 0.8f),
                q_HalfAngle(v_tilted, Vec3(-0.6f, 0, 0.8f))},
        ArcCase{"Obtuse", Vec3(0, 0, 1), Vec3(0.6f, 0, -0.8f),
                q_HalfAngle(Vec3(0, 0, 1), Vec3(0.6f, 0, -0.8f))},
        // Opposite directions: the axis is (-o.z, 0, o.x) normalised while
        // |o.y| <= |o.x|, otherwise (0, o.z, -o.y) normalised.
        ArcCase{"OppositeX", Vec3(1, 0, 0), Vec3(-1, 0, 0), Quatf(0, 0, 1, 0)},
        ArcCase{"OppositeY", Vec3(0, 1, 0), Vec3(0, -1, 0), Quatf(0, 0, -1, 0)},
        // o·a rounds to -0.99999994, where acos is steep: w is only near 0.
        ArcCase{"OppositeTieXY", v_diagonal_xy, -v_diagonal_xy, Quatf(0, 0, 1, 0), 4e-4f, 2e-4f},
        ArcCase{"OppositeTieAtZero", Vec3(0, 0, 1), Vec3(0, 0, -1), Quatf(-1, 0, 0, 0)},
        ArcCase{"OppositeTilted", v_tilted, -v_tilted,
                Quatf(0, 0.64f, -0.6f, 0) / std::sqrt(0.6f * 0.6f + 0.64f * 0.64f)},
        // The half-way vector of length 4e-6 is below 1e-5: the opposite rule.
        // (The y component of the second input rounds to -1, so the half turn
        // misses it by its z component.)
        ArcCase{"NearlyOppositeBelowThreshold", Vec3(0, 1, 0), Vec3(0, -1, 4e-6f),
                Quatf(0, 0, -1, 0), 5e-6f},
        // Length 4e-5 is above: the turn by pi - 4e-5 about x, which the
        // half-way vector (0, 0, 1) would round to a half turn.
        ArcCase{"NearlyOppositeAboveThreshold", Vec3(0, 1, 0), Vec3(0, -1, 4e-5f),
                Quatf(1, 0, 0, 2e-5f), 1e-6f}),
    [](const testing::TestParamInfo<ArcCase> &r_info) { return r_info.param.p_s_name; });

// Nearly opposite unit directions, each rounded to float as the registration
// divides its centred points by their lengths: the rounding of the lengths
// would decide w of the half-way rule when |o + a| is small. Over the whole
// band between the opposite rule (1e-5) and 1e-3 the rotation carries o onto a
// to float accuracy, and the three checks of the registration hold.
TEST(QuaternionShortestArc, NearlyOppositeDirectionsAreCarriedToFloatAccuracy)
{
	uint32_t n_state = 12345;
	auto f_Uniform = [&n_state]() // -1 to 1
	{
		n_state = n_state * 1664525u + 1013904223u;
		return float(n_state >> 8) / float(1 << 23) - 1;
	};
	int n_case_num = 0;
	for (int i = 0; i < 20000; ++i)
	{
		Vec3 o(f_Uniform(), f_Uniform(), f_Uniform());
		if (o.f_Length2() < 0.01f)
			continue;
		o /= std::sqrt(o.f_Length2());
		// |o + a| from 1.2e-5 to 1e-3, spread evenly in its logarithm.
		const float f_gap = 1.2e-5f * std::pow(80.0f, 0.5f * (f_Uniform() + 1));
		Vec3 a = Vec3(f_Uniform(), f_Uniform(), f_Uniform()) * f_gap - o;
		a /= std::sqrt(a.f_Length2());
		const float f_sum_length = (o + a).f_Length();
		if (!(f_sum_length > 1.2e-5f && f_sum_length <= 1e-3f))
			continue;
		++n_case_num;
		const Quatf q(o, a);
		ASSERT_LT((q.v_Transform(o) - a).f_Length(), 2e-6f) << o << " onto " << a;
		ASSERT_LT((q.t_ToMatrix4().v_Transform_Dir(o) - a).f_Length(), 2e-6f) << o << " onto " << a;
		ASSERT_LT((q.t_Positive() - Quatf(q.t_ToMatrix()).t_Positive()).f_Length(), 1e-4f)
		    << o << " onto " << a;
		ASSERT_NEAR(q.f_Length(), 1, 1e-6f);
		ASSERT_GT(q.w, 0) << "not the shorter arc";
	}
	EXPECT_GT(n_case_num, 5000);
}

#ifdef NDEBUG
TEST(QuaternionShortestArc, ReleaseAcceptsNonUnitInputs)
{
	const Quatf q(Vec3(2, 0, 0), Vec3(0, 2, 0));
	ExpectQuatNear(q, Quatf(0, 0, std::sqrt(2.0f), std::sqrt(2.0f)), 1e-6f);
}
#endif

TEST(Quaternion, PositivePicksNonNegativeW)
{
	struct
	{
		Quatf q_input, q_expected;
	} p_case[] = {
	    {Quatf(0, 0, 0, -1), Quatf(0, 0, 0, 1)},
	    {Quatf(1, 0, 0, 0), Quatf(1, 0, 0, 0)},
	    {Quatf(0.5f, -0.5f, 0.5f, -0.5f), Quatf(-0.5f, 0.5f, -0.5f, 0.5f)},
	    {Quatf(0.1f, -0.2f, 0.3f, 0.9f), Quatf(0.1f, -0.2f, 0.3f, 0.9f)},
	};
	for (const auto &r_case : p_case)
		ExpectQuatExactly(r_case.q_input.t_Positive(), r_case.q_expected);

	// -0 >= 0: left as it is.
	const Quatf q_negative_zero = Quatf(0.6f, 0, -0.8f, -0.0f).t_Positive();
	EXPECT_EQ(q_negative_zero.x, 0.6f);
	EXPECT_TRUE(std::signbit(q_negative_zero.w));
}

TEST(Quaternion, LengthNormalisationAndArithmetic)
{
	static_assert(std::is_same_v<decltype(Quatf() + Quatf()), Quatf>);
	static_assert(std::is_same_v<decltype(Quatf() - Quatf()), Quatf>);
	static_assert(std::is_same_v<decltype(-Quatf()), Quatf>);
	static_assert(std::is_same_v<decltype(Quatf() * 1.0f), Quatf>);

	EXPECT_EQ(Quatf(1, 2, 2, 4).f_Length(), 5);
	ExpectQuatExactly(Quatf(0, 0, 0, 0).t_Normalized(), Quatf(0, 0, 0, 0));
	// A true division per component: 3 / sqrt(11) differs from 3 * (1 / sqrt(11)).
	const float f_length = std::sqrt(11.0f);
	const volatile float f_reciprocal = 1 / f_length;
	ASSERT_NE(3 / f_length, 3 * f_reciprocal) << "input does not tell the two apart";
	ExpectQuatExactly(Quatf(1, 3, 0, 1).t_Normalized(),
	                  Quatf(1 / f_length, 3 / f_length, 0, 1 / f_length));

	Quatf q_zero(0, 0, 0, 0);
	q_zero.Normalize();
	EXPECT_TRUE(std::isnan(q_zero.w)) << "Normalize has no zero rule";

	const Quatf q_a(1, -2, 3, 0.5f), q_b(0.25f, 4, -1, 2);
	ExpectQuatExactly(q_a + q_b, Quatf(1.25f, 2, 2, 2.5f));
	ExpectQuatExactly(q_a - q_b, Quatf(0.75f, -6, 4, -1.5f));
	ExpectQuatExactly(-q_a, Quatf(-1, 2, -3, -0.5f));
	ExpectQuatExactly(q_a * 2, Quatf(2, -4, 6, 1));
	EXPECT_EQ(q_a.f_Dot(q_b), 0.25f - 8 - 3 + 1);

	Quatf q_sum = q_a;
	q_sum += q_b;
	q_sum *= 2;
	q_sum /= 4;
	ExpectQuatExactly(q_sum, Quatf(0.625f, 1, 1, 1.25f));
}

const Quatf q_identity(0, 0, 0, 1);

class QuaternionSlerp : public testing::TestWithParam<AxisAngle>
{
};

TEST_P(QuaternionSlerp, FromIdentityScalesTheAngle)
{
	const float f_angle = GetParam().f_angle;
	const Vec3 &r_v_axis = GetParam().v_axis;
	const Quatf q_target = q_AxisAngle(f_angle, r_v_axis);

	ExpectQuatNear(q_identity.t_Slerp(0, q_target), q_identity, 1e-7f);
	ExpectQuatNear(q_identity.t_Slerp(1, q_target), q_target.t_Normalized(), 1e-6f);
	ExpectQuatNear(q_identity.t_Slerp(0.5f, q_target), q_AxisAngle(0.5f * f_angle, r_v_axis),
	               1e-6f);
	// The registration extrapolates a quarter beyond the target.
	ExpectQuatNear(q_identity.t_Slerp(1.25f, q_target), q_AxisAngle(1.25f * f_angle, r_v_axis),
	               1e-5f);

	// From the target back to the identity the parameter runs the other way.
	ExpectQuatNear(q_target.t_Slerp(1, q_identity), q_identity, 1e-6f);
	ExpectQuatNear(q_target.t_Slerp(0.25f, q_identity), q_AxisAngle(0.75f * f_angle, r_v_axis),
	               1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Angles, QuaternionSlerp,
    testing::Values(
        AxisAngle{0.3f, Vec3(0, 0, 1)}, AxisAngle{1, Vec3(0.48f, 0.6f, 0.64f)},
        AxisAngle{2, Vec3(1, 0, 0)}, AxisAngle{3, Vec3(-2, 1, 2)},
        // cos(0.01 / 2) > 0.99999: the linear blend, still a rotation by f_t times the angle
        AxisAngle{0.01f, Vec3(0, 1, 0)}),
    s_AxisAngleName);

TEST(QuaternionSlerp, IdentityToIdentityStaysExact)
{
	for (float f_t : {0.0f, 0.5f, 1.0f, 1.25f})
		ExpectQuatExactly(q_identity.t_Slerp(f_t, q_identity), q_identity);
}

TEST(QuaternionSlerp, NegativeCosineTakesTheLongerArc)
{
	// -q is the 0.2 rad turn about z, but the blend runs the long way round.
	const Quatf q_far = -q_AxisAngle(0.2f, Vec3(0, 0, 1));
	ExpectQuatNear(q_identity.t_Slerp(0.5f, q_far), Quatf(0, 0, -std::cos(0.05f), std::sin(0.05f)),
	               1e-6f);
	ExpectQuatNear(q_identity.t_Slerp(0.5f, -q_far), q_AxisAngle(0.1f, Vec3(0, 0, 1)), 1e-6f);
}

// The sine ratio is used below the cosine 0.99999 and the linear blend from
// there on: cosines on either side of it, and one that a threshold of 0.999
// would already send to the linear blend. The expected values are both
// branches written out in float; each case is checked to tell them apart.
TEST(QuaternionSlerp, LinearBlendOnlyFromTheCosine099999)
{
	struct
	{
		float f_cos;
		bool b_linear;
	} p_case[] = {{0.9995f, false}, {0.9999f, false}, {0.99998f, false}, {0.999995f, true}};
	for (const auto &r_case : p_case)
	{
		const float f_cos = r_case.f_cos;
		const Quatf q_target(std::sqrt(1 - f_cos * f_cos), 0, 0, f_cos);
		for (float f_t : {0.25f, 1.25f}) // half way both give the same direction
		{
			const float f_angle = std::acos(f_cos);
			const float f_inv_sin = 1 / std::sin(f_angle);
			const Quatf q_sine = (q_identity * (std::sin((1 - f_t) * f_angle) * f_inv_sin) +
			                      q_target * (std::sin(f_t * f_angle) * f_inv_sin))
			                         .t_Normalized();
			const Quatf q_linear = (q_identity * (1 - f_t) + q_target * f_t).t_Normalized();
			ASSERT_FALSE(q_sine.x == q_linear.x && q_sine.w == q_linear.w)
			    << "cosine " << f_cos << ", t " << f_t << " does not tell them apart";
			ExpectQuatExactly(q_identity.t_Slerp(f_t, q_target),
			                  r_case.b_linear ? q_linear : q_sine);
		}
	}
}

TEST(QuaternionSlerp, DegenerateCosinesStayFinite)
{
	// A cosine rounded above 1 takes the linear blend instead of acos.
	ExpectQuatExactly(q_identity.t_Slerp(0.5f, Quatf(0, 0, 0, 1.0000001f)), q_identity);

	// A cosine below -1 is clamped to -1 instead of giving acos a NaN.
	const Quatf q_clamped = q_identity.t_Slerp(0.25f, Quatf(0, 0, 0, -1.0000001f));
	EXPECT_TRUE(std::isfinite(q_clamped.w)) << q_clamped;

	// Opposite ends blend to nothing half way: the zero quaternion, not NaNs.
	const Quatf q = q_AxisAngle(1.2f, Vec3(0.48f, 0.6f, 0.64f));
	ExpectQuatExactly(q.t_Slerp(0.5f, -q), Quatf(0, 0, 0, 0));
}

} // namespace
