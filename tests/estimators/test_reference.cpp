// The double reference against Eigen's umeyama and an independent weighted
// solve, its smallest rotation where the data leave it free, and the measures
// built on it.
#include <cstring>
#include <random>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "tarnwick/reference.h"

using namespace tarnwick;

namespace
{

// Column i of A and column i of B are one pair. The moments are a separate accumulation and do not
// follow the matrices by themselves: whoever fills the columns must also call Add, and a test may
// fill the moments alone.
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
	// Four independent normal draws, normalized, give a rotation with no preferred direction, so
	// the tests do not favour some axis.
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
		// The motion runs from B to A, the direction in which t_ReferenceMotion estimates it. The
		// offset is added to B before the scale and rotation, so A lies far from the origin too.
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
			// Eigen's umeyama takes the source first and the destination second, so B comes before
			// A here, while Add takes A first.
			const Eigen::Matrix4d t_expected = Eigen::umeyama(t_pairs.B, t_pairs.A, b_with_scale);
			const Eigen::Matrix4d t_matrix =
			    t_ReferenceMotion(t_pairs.t_moments, b_with_scale).t_Matrix();
			// Entries of the translation grow with the coordinates and so does their rounding: the
			// set near 1e3 is allowed 1e-9, the others 1e-12.
			EXPECT_LT((t_matrix - t_expected).cwiseAbs().maxCoeff(),
			          1e-12 * (n_seed == 5 ? 1e3 : 1))
			    << "seed " << n_seed << " scale " << b_with_scale;
		}
	}
}

// Exactly reflected data: the best proper rotation, never the reflection.
TEST(Reference, NeverReturnsAReflection)
{
	// A is B mirrored in x, so the best orthogonal fit is diag(-1, 1, 1) with determinant -1. A
	// solver that skips the sign correction would return exactly that.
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
	// The B points for i = 0..3 are (0,0,0), (1,1,1), (2,4,2) and (3,4,0), which span all three
	// dimensions. With four pairs, the shape of A therefore decides the answer.
	const auto p_s_why = [](const std::vector<Eigen::Vector3d> &A)
	{
		PairMoments t_moments;
		for (size_t i = 0; i < A.size(); ++i)
			t_moments.Add(A[i], Eigen::Vector3d(double(i), double(i * i % 5), double(i % 3)));
		const char *p_s = p_s_RotationNotUnique(t_moments);
		// A null pointer means that the rotation is unique. It has to be replaced before the
		// conversion, since a std::string must not be built from null.
		return std::string(p_s ? p_s : "");
	};
	using E = Eigen::Vector3d;
	EXPECT_NE(p_s_why({E(0, 0, 0), E(1, 0, 0)}).find("fewer than three pairs"), std::string::npos);
	EXPECT_NE(p_s_why({E(1, 2, 3), E(1, 2, 3), E(1, 2, 3), E(1, 2, 3)}).find("coincide"),
	          std::string::npos);
	// All four points are multiples of (1, 2, 3), but decimals such as 0.1 and 0.3 are rounded in
	// binary. The points are on one line only up to rounding, and the test for a line has to
	// tolerate that.
	EXPECT_NE(p_s_why({E(0.1, 0.2, 0.3), E(0.2, 0.4, 0.6), E(0.3, 0.6, 0.9), E(-1, -2, -3)})
	              .find("one line"),
	          std::string::npos);
	EXPECT_EQ(p_s_why({E(0, 0, 0), E(1, 0, 0), E(0, 1, 0), E(0, 0, 1)}), "");
}

TEST(Reference, RotationAngle)
{
	const Eigen::Matrix3d R1 =
	    Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 2, 3).normalized()).matrix();
	// Near 0 and pi the cosine is flat: an error of 1e-16 in it moves the angle by about 1e-8
	// radians, or 8e-7 degrees. That exceeds the 1.8e-7 degrees allowed below, so an arccosine of
	// the trace alone would not do at pi.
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
	// The transform is indexed column first, so [3][1] below is the y translation. Its upper block
	// holds rotation times scale, and t_MotionOf has to divide the 2 out again to get a pure
	// rotation.
	t_estimate.t_transform[0][0] = t_estimate.t_transform[1][1] = t_estimate.t_transform[2][2] = 2;
	t_estimate.t_transform[3][1] = 5;
	t_estimate.f_scale = 2;
	const Motion t_motion = t_MotionOf(t_estimate);
	EXPECT_EQ(t_motion.f_scale, 2);
	EXPECT_TRUE(t_motion.t_rotation.isIdentity(0));
	// Scale first, then translation: (1, 1, 1) becomes (2, 2, 2) and then (2, 2 + 5, 2).
	EXPECT_EQ(t_motion.v_Apply(Eigen::Vector3d(1, 1, 1)), Eigen::Vector3d(2, 7, 2));
}

// ---------------------------------------------------------------------------
// Where the rotation is not unique.

PairMoments t_MomentsOf(const std::vector<Eigen::Vector3d> &r_A,
                        const std::vector<Eigen::Vector3d> &r_B)
{
	PairMoments t_moments;
	for (size_t i = 0; i < r_A.size(); ++i)
		t_moments.Add(r_A[i], r_B[i]);
	return t_moments;
}

// Identical lists of any shape: the identity motion, not merely near it.
TEST(ReferenceSmallestRotation, IdenticalListsGiveExactlyTheIdentity)
{
	using E = Eigen::Vector3d;
	// One point, two points, four on a line and three coincident ones all leave the rotation free.
	// The list appended below has full spread but lies near 1e6, where rounding would easily spoil
	// an exact identity.
	std::vector<std::vector<E>> lists = {
	    {E(1, 2, 3)},
	    {E(0.1, 0.2, 0.3), E(-1.7, 5, 1e-3)},
	    {E(0.1, 0.2, 0.3), E(0.2, 0.4, 0.6), E(0.3, 0.6, 0.9), E(-1, -2, -3)},
	    {E(4, 4, 4), E(4, 4, 4), E(4, 4, 4)}};
	const Pairs t_pairs = t_RandomPairs(7, 30, 1, 0, 1e6);
	lists.emplace_back();
	for (int i = 0; i < t_pairs.A.cols(); ++i)
		lists.back().push_back(t_pairs.A.col(i));
	for (const std::vector<E> &r_list : lists)
	{
		for (const bool b_with_scale : {false, true})
		{
			const Motion t_motion = t_ReferenceMotion(t_MomentsOf(r_list, r_list), b_with_scale);
			// Compared without tolerance: a rotation that is off by one rounding step fails.
			EXPECT_EQ(t_motion.t_rotation, Eigen::Matrix3d::Identity())
			    << r_list.size() << " points";
			EXPECT_EQ(t_motion.v_translation, E::Zero()) << r_list.size() << " points";
			EXPECT_EQ(t_motion.f_scale, 1.0);
		}
	}
}

// Points along a line, turned by R and moved; f_width spreads them off it.
struct LineCase
{
	// The points are one unit apart along the line, so n is also roughly its length. f_offset
	// multiplies a fixed vector that carries the line away from the origin, and f_width is a
	// fraction of n, not an absolute distance.
	int n;
	double f_offset, f_width;
};

// Appends to both lists, so callers pass empty ones. The generator is seeded anew in each call,
// which makes the points of a given case repeatable.
void MakeLine(const LineCase &r_t_case, const Eigen::Matrix3d &R, std::vector<Eigen::Vector3d> &r_A,
              std::vector<Eigen::Vector3d> &r_B)
{
	using E = Eigen::Vector3d;
	std::mt19937 t_random(5);
	std::normal_distribution<double> t_normal;
	const E v_direction_B = E(1, -2, 0.5).normalized();
	for (int i = 0; i < r_t_case.n; ++i)
	{
		const E v_off_line(t_normal(t_random), t_normal(t_random), t_normal(t_random));
		// The positions along the line are not centred on zero: n = 2 gives -0.8 and 0.2. With
		// f_width 0 the last term is exactly zero, and only rounding moves points off the line.
		r_B.push_back(E(3, 1, -2) * r_t_case.f_offset + (i - 0.4 * r_t_case.n) * v_direction_B +
		              r_t_case.f_width * r_t_case.n * v_off_line);
		r_A.push_back(R * r_B.back() + E(10, 20, -5));
	}
}

// Of the rotations that lay B's line onto A's, the smallest is the shortest arc
// between the two directions. Far from the origin the rounding of the
// coordinates leaves the points off their line, and it must not decide.
TEST(ReferenceSmallestRotation, LinesGiveTheShortestArc)
{
	const Eigen::Vector3d v_direction_B = Eigen::Vector3d(1, -2, 0.5).normalized();
	// The last case has coordinates of about 3e6, where neighbouring doubles are some 5e-10 apart.
	// Across 20000 points this rounding looks like a tiny width, which must not be taken for real
	// spread.
	for (const LineCase &r_t_case :
	     {LineCase{2, 0, 0}, LineCase{3, 3e4, 0}, LineCase{7, 1, 0}, LineCase{20000, 1e6, 0}})
	{
		for (const double f_angle : {0.3, 2.0, M_PI - 1e-3})
		{
			// The axis is not perpendicular to the line, so R also twists about the line, which
			// the points cannot show. At the largest angle R turns by almost 180 degrees, while
			// the arc between the two directions is only about 74.
			const Eigen::Matrix3d R =
			    Eigen::AngleAxisd(f_angle, Eigen::Vector3d(0.2, 1, -0.4).normalized())
			        .toRotationMatrix();
			std::vector<Eigen::Vector3d> list_A, list_B;
			MakeLine(r_t_case, R, list_A, list_B);
			const Motion t_motion = t_ReferenceMotion(t_MomentsOf(list_A, list_B), false);
			const Eigen::Matrix3d t_arc =
			    Eigen::Quaterniond::FromTwoVectors(v_direction_B, R * v_direction_B)
			        .toRotationMatrix();
			EXPECT_LT((t_motion.t_rotation - t_arc).cwiseAbs().maxCoeff(), 1e-9)
			    << r_t_case.n << " points, angle " << f_angle;
			// The translation has to fit the rotation that was chosen, not R. An error in the
			// rotation moves a point in proportion to its distance from the centroid, hence the
			// factor n.
			EXPECT_LT((t_motion.v_Apply(list_B[0]) - list_A[0]).norm(), 1e-9 * r_t_case.n);
		}
	}
}

// Points 1e-5 of their length off a line fix the rotation about it: the
// reference finds the motion, not the shortest arc.
TEST(ReferenceSmallestRotation, NarrowSetsKeepTheirRotation)
{
	const Eigen::Matrix3d R =
	    Eigen::AngleAxisd(2.0, Eigen::Vector3d(0.2, 1, -0.4).normalized()).toRotationMatrix();
	// With n = 1000 the points lie about 0.01 off the line, far above the rounding of coordinates
	// near 3000. This is the counterpart to the pure lines: a threshold for lines set too wide
	// would fail here.
	for (const LineCase &r_t_case : {LineCase{3, 0, 1e-5}, LineCase{1000, 1e3, 1e-5}})
	{
		std::vector<Eigen::Vector3d> list_A, list_B;
		MakeLine(r_t_case, R, list_A, list_B);
		const Motion t_motion = t_ReferenceMotion(t_MomentsOf(list_A, list_B), false);
		// For this R the shortest arc is about 102 degrees away, so falling back to it cannot
		// pass.
		EXPECT_LT(f_RotationAngleDeg(t_motion.t_rotation, R), 1e-4) << r_t_case.n << " points";
	}
}

// List B all on one point fits every rotation: the identity, and scale 1.
TEST(ReferenceSmallestRotation, CoincidentPointsGiveTheIdentityRotation)
{
	const Pairs t_pairs = t_RandomPairs(3, 10, 1, 0, 0);
	PairMoments t_moments;
	// Only A is random. B has no spread, so a scale computed as a quotient over that spread would
	// be 0 / 0.
	for (int i = 0; i < t_pairs.A.cols(); ++i)
		t_moments.Add(t_pairs.A.col(i), Eigen::Vector3d(-2, 0.5, 9));
	for (const bool b_with_scale : {false, true})
	{
		const Motion t_motion = t_ReferenceMotion(t_moments, b_with_scale);
		EXPECT_EQ(t_motion.t_rotation, Eigen::Matrix3d::Identity());
		EXPECT_EQ(t_motion.f_scale, 1.0);
		// With B on a single point, the best translation takes it to the centroid of A.
		EXPECT_LT((t_motion.v_Apply(Eigen::Vector3d(-2, 0.5, 9)) - t_moments.v_average_A).norm(),
		          1e-12);
	}
}

// ---------------------------------------------------------------------------
// Weights.

// The weighted least-squares similarity written out in two passes: weighted
// centroids, weighted cross-covariance, its SVD with the sign correction.
Motion t_WeightedUmeyama(const Pairs &r_pairs, const std::vector<double> &r_weight,
                         bool b_with_scale)
{
	const Eigen::Map<const Eigen::VectorXd> t_w(r_weight.data(), Eigen::Index(r_weight.size()));
	const double f_w = t_w.sum();
	const Eigen::Vector3d v_average_A = r_pairs.A * t_w / f_w, v_average_B = r_pairs.B * t_w / f_w;
	const Eigen::Matrix3Xd a = r_pairs.A.colwise() - v_average_A;
	const Eigen::Matrix3Xd b = r_pairs.B.colwise() - v_average_B;
	// A stands on the left, so U times V transposed turns B onto A. The sum is not divided by the
	// total weight, and neither is the spread of B in the scale below, so the factor cancels.
	const Eigen::Matrix3d t_sigma = a * t_w.asDiagonal() * b.transpose();
	const Eigen::JacobiSVD<Eigen::Matrix3d> t_svd(t_sigma,
	                                              Eigen::ComputeFullU | Eigen::ComputeFullV);
	Eigen::Vector3d v_d(1, 1, 1);
	// Eigen sorts singular values in decreasing order, so index 2 is the smallest and flipping it
	// costs the least fit. The same sign must enter the scale, which becomes (s1 + s2 - s3) over
	// the weighted spread of B.
	if ((t_svd.matrixU() * t_svd.matrixV().transpose()).determinant() < 0)
		v_d(2) = -1;
	Motion t_motion;
	t_motion.t_rotation = t_svd.matrixU() * v_d.asDiagonal() * t_svd.matrixV().transpose();
	t_motion.f_scale =
	    b_with_scale ? t_svd.singularValues().dot(v_d) / (b.colwise().squaredNorm() * t_w)(0) : 1;
	t_motion.v_translation = v_average_A - t_motion.f_scale * t_motion.t_rotation * v_average_B;
	return t_motion;
}

PairMoments t_WeightedMoments(const Pairs &r_pairs, const std::vector<double> &r_weight)
{
	PairMoments t_moments;
	for (int i = 0; i < r_pairs.A.cols(); ++i)
		t_moments.Add(r_pairs.A.col(i), r_pairs.B.col(i), r_weight[size_t(i)]);
	return t_moments;
}

// Compares bytes rather than values, so 0 and -0 count as different, and a nan equals a nan with
// the same bits.
bool b_SameBits(const Motion &r_t_a, const Motion &r_t_b)
{
	return std::memcmp(r_t_a.t_rotation.data(), r_t_b.t_rotation.data(), 9 * sizeof(double)) == 0 &&
	       std::memcmp(r_t_a.v_translation.data(), r_t_b.v_translation.data(),
	                   3 * sizeof(double)) == 0 &&
	       std::memcmp(&r_t_a.f_scale, &r_t_b.f_scale, sizeof(double)) == 0;
}

TEST(ReferenceWeights, EqualAnIndependentWeightedSolve)
{
	std::mt19937 t_random(11);
	std::uniform_real_distribution<double> t_uniform(0.01, 5);
	for (const double f_offset : {0.0, 1e4})
	{
		const Pairs t_pairs = t_RandomPairs(21, 40, 0.6, 0.2, f_offset);
		std::vector<double> v_weight(40);
		for (double &r_f : v_weight)
			r_f = t_uniform(t_random);
		const PairMoments t_moments = t_WeightedMoments(t_pairs, v_weight);
		for (const bool b_with_scale : {false, true})
		{
			const Eigen::Matrix4d t_expected =
			    t_WeightedUmeyama(t_pairs, v_weight, b_with_scale).t_Matrix();
			const Eigen::Matrix4d t_matrix = t_ReferenceMotion(t_moments, b_with_scale).t_Matrix();
			EXPECT_LT((t_matrix - t_expected).cwiseAbs().maxCoeff(), 1e-12 * (1 + f_offset))
			    << "offset " << f_offset << " scale " << b_with_scale;
		}
	}
}

// Zero weights drop their pairs and weights 1 are no weights, bit for bit.
TEST(ReferenceWeights, ZeroDropsThePairAndOneIsNoWeight)
{
	const Pairs t_pairs = t_RandomPairs(5, 12, 1.3, 0.1, 50);
	std::vector<double> v_weight(12, 1.0), v_ones(12, 1.0);
	Pairs t_kept;
	t_kept.A.resize(3, 0);
	t_kept.B.resize(3, 0);
	for (int i : {0, 4, 5, 11})
		v_weight[size_t(i)] = 0;
	for (int i = 0; i < 12; ++i)
	{
		if (v_weight[size_t(i)] == 0)
			continue;
		// Uses Add without a weight, so the first comparison below covers both rules at once: zero
		// weights leave no trace, and weight 1 acts as none. The matrices of t_kept stay empty
		// because only its moments are read.
		t_kept.t_moments.Add(t_pairs.A.col(i), t_pairs.B.col(i));
	}
	const PairMoments t_weighted = t_WeightedMoments(t_pairs, v_weight);
	EXPECT_EQ(t_weighted.n_pair_num, 8u);
	for (const bool b_with_scale : {false, true})
	{
		// Equal bits need the same additions in the same order, so a pair of weight zero must
		// leave the running averages untouched.
		EXPECT_TRUE(b_SameBits(t_ReferenceMotion(t_weighted, b_with_scale),
		                       t_ReferenceMotion(t_kept.t_moments, b_with_scale)));
		EXPECT_TRUE(b_SameBits(t_ReferenceMotion(t_WeightedMoments(t_pairs, v_ones), b_with_scale),
		                       t_ReferenceMotion(t_pairs.t_moments, b_with_scale)));
	}
}

// The moments of views of either precision are those of the pairs added one by one.
TEST(ReferenceWeights, MomentsOfViews)
{
	const Pairs t_pairs = t_RandomPairs(9, 6, 1, 0.1, 0);
	const std::vector<double> v_weight = {1, 0, 2, 0.5, 3, 1};
	const PairMoments t_expected = t_WeightedMoments(t_pairs, v_weight);
	// Eigen stores matrices by column, so data() yields x, y, z of one point after another, as the
	// view reads them.
	const PairMoments t_moments =
	    t_PairMoments(PointView<double>(t_pairs.A.data(), 6),
	                  PointView<double>(t_pairs.B.data(), 6), v_weight.data());
	// The pair of weight 0 is not counted, leaving five of six. The weights add up to 7.5 without
	// rounding, which allows the exact comparison.
	EXPECT_EQ(t_moments.n_pair_num, 5u);
	EXPECT_EQ(t_moments.f_weight_sum, 7.5);
	EXPECT_EQ(t_moments.t_AB, t_expected.t_AB);
	EXPECT_EQ(t_moments.v_average_B, t_expected.v_average_B);
}

} // namespace
