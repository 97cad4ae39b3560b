// The scene operations: the random values, a new point set, a new rigid motion
// and noise, with the number and order of their draws.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "model/scene.h"

namespace
{

// The generator comes in by value, so the caller's own does not move; the copy returned is
// n_draw_num draws further on.
RandomGenerator t_AdvancedBy(RandomGenerator t_random, int n_draw_num)
{
	for (int i = 0; i < n_draw_num; ++i)
		t_random.n_Rand();
	return t_random;
}

Scene t_FirstScene()
{
	Scene t_scene;
	Generate_PointSet(t_scene, nullptr);
	return t_scene;
}

// Vector3 has no equality: the lists compare as the bytes they are.
bool b_SameBytes(const PointList &r_list_a, const PointList &r_list_b)
{
	// The sizes are compared first, so memcmp does not read past the end of a shorter list.
	// Comparing bytes is stricter than comparing floats: 0 and -0 would count as different.
	return r_list_a.size() == r_list_b.size() &&
	       std::memcmp(r_list_a.data(), r_list_b.data(),
	                   r_list_a.size() * sizeof(Vector3<float>)) == 0;
}

float f_Distance(const Vector3<float> &r_v_a, const Vector3<float> &r_v_b)
{
	return (r_v_a - r_v_b).f_Length();
}

// Signed volume spanned by three points seen from a fourth.
float f_Volume(const PointList &r_list, size_t i)
{
	// The triple product is six times the volume of the tetrahedron. A mirror image keeps every
	// distance but flips this sign, which is why the distances alone cannot prove a rigid motion.
	const Vector3<float> v_u = r_list[i + 1] - r_list[i], v_v = r_list[i + 2] - r_list[i],
	                     v_w = r_list[i + 3] - r_list[i];
	return v_u.v_Cross(v_v).f_Dot(v_w);
}

// List B is list A moved rigidly: every pair distance kept to float accuracy
// and no mirroring.
void ExpectRigidImage(const PointList &r_list_A, const PointList &r_list_B)
{
	// The loops index both lists by A's size, so a mismatch has to stop here. The ASSERT leaves
	// only this helper; the calling test goes on.
	ASSERT_EQ(r_list_A.size(), r_list_B.size());
	float f_worst = 0;
	// Each pair is visited once, 4950 of them for 100 points, and only the worst difference is
	// reported.
	for (size_t i = 0; i < r_list_A.size(); ++i)
		for (size_t j = i + 1; j < r_list_A.size(); ++j)
			f_worst = std::max(f_worst, std::fabs(f_Distance(r_list_A[i], r_list_A[j]) -
			                                      f_Distance(r_list_B[i], r_list_B[j])));
	EXPECT_LT(f_worst, 1e-5f);
	// Steps through separate groups of four, 25 for 100 points; i + 3 keeps the last index in
	// range and skips an incomplete group.
	for (size_t i = 0; i + 3 < r_list_A.size(); i += 4)
		EXPECT_NEAR(f_Volume(r_list_B, i), f_Volume(r_list_A, i), 1e-4f) << "points " << i;
}

std::string s_Contents(std::FILE *p_file)
{
	// A stream that was just written must be repositioned before it may be read, and the text
	// starts at the beginning.
	std::rewind(p_file);
	std::string s_text;
	// The character is held as an int so that EOF stays distinct from a byte of 255.
	for (int n_char; (n_char = std::fgetc(p_file)) != EOF;)
		s_text += char(n_char);
	return s_text;
}

TEST(RandomValues, RandCoversItsGridFromMinusOneToJustBelowOne)
{
	// Both generators start in the same default state and take one draw per turn, so n_k is the
	// raw integer from which f_value was made.
	RandomGenerator t_random, t_twin;
	bool b_saw_min = false, b_saw_max = false;
	for (int i = 0; i < (1 << 20); ++i)
	{
		const int n_k = t_twin.n_Rand();
		const float f_value = f_Rand(t_random);
		// The mapping under test is n_k / 16384 - 1: 0 gives -1, 16384 gives 0 and 32767 gives
		// 0.99993896484375. A float's 24 bits hold each of these, so the comparison needs no
		// tolerance.
		ASSERT_EQ(f_value * 16384 + 16384, float(n_k)) << "draw " << i; // exact: on the grid
		if (n_k == 0)
		{
			EXPECT_EQ(f_value, -1.0f);
			b_saw_min = true;
		}
		if (n_k == 32767)
		{
			EXPECT_EQ(f_value, 0.99993896484375f);
			b_saw_max = true;
		}
	}
	// 2^20 draws over 32768 possible values average 32 for each, enough to expect both ends to
	// turn up.
	EXPECT_TRUE(b_saw_min && b_saw_max);
}

TEST(RandomValues, RandSpreadStretchesTheEndsWithinItsBounds)
{
	RandomGenerator t_random, t_twin;
	float f_min = 0, f_max = 0;
	for (int i = 0; i < (1 << 20); ++i)
	{
		// The twin yields the u that f_RandSpread draws for itself in the same turn, so input and
		// output can be compared directly.
		const float f_u = f_Rand(t_twin);
		const float f_value = f_RandSpread(t_random);
		ASSERT_TRUE(std::isfinite(f_value));
		ASSERT_GE(std::fabs(f_value), std::fabs(f_u)); // |u / cos u| >= |u|
		// For |u| up to 1 the cosine lies between 0.5403 and 1, so dividing by it cannot change
		// the sign; at the end it gives 1 / 0.5403 = 1.8508.
		ASSERT_EQ(std::signbit(f_value), std::signbit(f_u));
		f_min = std::min(f_min, f_value);
		f_max = std::max(f_max, f_value);
	}
	EXPECT_NEAR(f_min, -1.8508f, 1e-4f); // u = -1
	EXPECT_NEAR(f_max, 1.8505f, 1e-4f);  // u = 0.99994
}

TEST(PointSet, HundredPointsInTheBoxAboveTheGrid)
{
	const Scene t_scene = t_FirstScene();
	ASSERT_EQ(t_scene.vertex_listA.size(), 100u);
	for (const Vector3<float> &r_v : t_scene.vertex_listA)
	{
		EXPECT_LE(std::fabs(r_v.x), 1.851f);
		EXPECT_LE(std::fabs(r_v.z), 1.851f);
		// The height has the same spread as x and z but is centred on 2: 2 - 1.851 = 0.149 and 2 +
		// 1.851 = 3.851.
		EXPECT_GE(r_v.y, 0.149f);
		EXPECT_LE(r_v.y, 3.851f);
	}
}

TEST(PointSet, ListBIsARigidImageOfListAForEveryNewMotion)
{
	Scene t_scene = t_FirstScene();
	ExpectRigidImage(t_scene.vertex_listA, t_scene.vertex_listB);
	for (int i = 0; i < 10; ++i)
	{
		// Copies from before the call show that a new motion leaves list A untouched to the last
		// bit and really changes list B.
		const PointList list_A = t_scene.vertex_listA, list_B = t_scene.vertex_listB;
		Generate_Transform(t_scene, nullptr);
		EXPECT_TRUE(b_SameBytes(t_scene.vertex_listA, list_A));
		EXPECT_FALSE(b_SameBytes(t_scene.vertex_listB, list_B));
		ExpectRigidImage(t_scene.vertex_listA, t_scene.vertex_listB);
	}
}

TEST(PointSet, NewMotionAfterNoiseMovesTheNoisyListAAndDropsTheNoiseOfB)
{
	Scene t_scene = t_FirstScene();
	// These clean copies must be taken before the noise goes in, as the offsets are measured
	// against them.
	const PointList list_A = t_scene.vertex_listA, list_B = t_scene.vertex_listB;
	Add_Noise(t_scene, 0.01f);
	// Every component of every offset comes from f_RandSpread: within
	// 1.8508 * 0.01, and beyond the 0.01 of a plain f_Rand for some.
	for (const auto &[p_noisy, p_clean] : {std::make_pair(&t_scene.vertex_listA, &list_A),
	                                       std::make_pair(&t_scene.vertex_listB, &list_B)})
	{
		float f_largest = 0;
		for (size_t i = 0; i < p_clean->size(); ++i)
		{
			const Vector3<float> v_offset = (*p_noisy)[i] - (*p_clean)[i];
			for (float f_component : {v_offset.x, v_offset.y, v_offset.z})
			{
				EXPECT_LE(std::fabs(f_component), 0.018509f) << "point " << i;
				f_largest = std::max(f_largest, std::fabs(f_component));
			}
		}
		EXPECT_GT(f_largest, 0.0101f);
	}

	const PointList list_noisy_A = t_scene.vertex_listA;
	Generate_Transform(t_scene, nullptr);
	EXPECT_TRUE(b_SameBytes(t_scene.vertex_listA, list_noisy_A));
	// The reference is the noisy list A. Had B kept noise of its own, up to 0.0185 a component,
	// its pair distances would miss the 1e-5 tolerance by far.
	ExpectRigidImage(list_noisy_A, t_scene.vertex_listB);
}

// The operation is a plain function pointer, so the lambdas in the table below must not capture
// anything.
struct DrawCase
{
	const char *p_s_name;
	void (*p_operation)(Scene &);
	int n_draw_num;
};

class DrawCount : public testing::TestWithParam<DrawCase>
{
};

TEST_P(DrawCount, OperationUsesExactlyItsDraws)
{
	Scene t_scene = t_FirstScene();
	// The expected state is worked out before the operation runs, from the scene's own generator,
	// which has already been used to build the first scene. Equal states afterwards also mean that
	// all later draws agree.
	const RandomGenerator t_expected = t_AdvancedBy(t_scene.t_random, GetParam().n_draw_num);
	GetParam().p_operation(t_scene);
	EXPECT_EQ(t_scene.t_random.m_n_state, t_expected.m_n_state);
}

// A point set takes three draws for each of its 100 points, then the 60 of the motion that places
// list B. Noise takes three for each point of both lists. The last lambda turns p_s_name into the
// test's name, so the names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Scene, DrawCount,
    testing::Values(DrawCase{"Rand", [](Scene &r) { f_Rand(r.t_random); }, 1},
                    DrawCase{"RandSpread", [](Scene &r) { f_RandSpread(r.t_random); }, 1},
                    DrawCase{"Transform", [](Scene &r) { Generate_Transform(r, nullptr); }, 60},
                    DrawCase{"PointSet", [](Scene &r) { Generate_PointSet(r, nullptr); }, 300 + 60},
                    DrawCase{"Noise", [](Scene &r) { Add_Noise(r, 0.01f); }, 100 * 2 * 3}),
    [](const testing::TestParamInfo<DrawCase> &r_info) { return r_info.param.p_s_name; });

// FNV-1a over the bytes of both lists.
uint64_t n_Checksum(const Scene &r_scene)
{
	uint64_t n_hash = 14695981039346656037ull;
	for (const PointList *p_list : {&r_scene.vertex_listA, &r_scene.vertex_listB})
	{
		// One hash runs on through A and then B, so it depends on the order of the lists and on
		// every bit of every float.
		const unsigned char *p_byte = reinterpret_cast<const unsigned char *>(p_list->data());
		for (size_t i = 0; i < p_list->size() * sizeof(Vector3<float>); ++i)
			n_hash = (n_hash ^ p_byte[i]) * 1099511628211ull;
	}
	return n_hash;
}

TEST(PointSet, FirstSceneIsTheSameOnEveryRun)
{
	const Scene t_scene = t_FirstScene();
	// Two scenes built in the same run must agree; the fixed checksum extends that to separate
	// runs. A change to the number or order of draws, or to the rounding of the arithmetic,
	// changes it, and the failure message prints the new value in hex.
	EXPECT_TRUE(b_SameBytes(t_scene.vertex_listB, t_FirstScene().vertex_listB));
	EXPECT_EQ(n_Checksum(t_scene), 0x9c4c41b59f35f616ull) << std::hex << n_Checksum(t_scene);
}

TEST(PointSet, EveryNewMotionPrintsItsScale)
{
	std::FILE *p_out = std::tmpfile();
	ASSERT_NE(p_out, nullptr);
	Scene t_scene;
	// Generating the points also generates a motion, so this call prints a scale line too and the
	// text holds two.
	Generate_PointSet(t_scene, p_out);
	Generate_Transform(t_scene, p_out);
	EXPECT_EQ(s_Contents(p_out), "scale is 1.000000\nscale is 1.000000\n");
	std::fclose(p_out);
}

} // namespace
