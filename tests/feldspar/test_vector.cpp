// The small vectors: layout, the fixed order of accumulation, the normalisation
// rules, the cross product's orientation and the four-component extras. The
// failing index check is exercised with the report in test_debug.cpp.
#include <cmath>
#include <initializer_list>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "test_names.h"

#include "feldspar/vector.h"

using namespace feldspar;

// Printers for the failure messages, where GoogleTest looks for them.
namespace feldspar
{

// Argument-dependent lookup searches the namespace of the vector type, so an operator in the
// unnamed namespace below would not be seen from inside GoogleTest's templates, and failures would
// print raw bytes.
template <class T>
std::ostream &operator<<(std::ostream &r_stream, const Vector3<T> &r_v)
{
	return r_stream << "(" << r_v.x << ", " << r_v.y << ", " << r_v.z << ")";
}

template <class T>
std::ostream &operator<<(std::ostream &r_stream, const Vector4<T> &r_v)
{
	return r_stream << "(" << r_v.x << ", " << r_v.y << ", " << r_v.z << ", " << r_v.w << ")";
}

} // namespace feldspar

namespace
{

using Vec3 = Vector3<float>;
using Vec4 = Vector4<float>;

// Exact, component by component; -0 and +0 compare equal.
template <class TVector>
void ExpectExactly(const TVector &r_v_actual, std::initializer_list<float> t_expected)
{
	// Stops before the loop when the list and the vector differ in length, so the subscript stays
	// in range. A fatal assertion returns only from this helper; the calling test carries on.
	ASSERT_EQ(int(t_expected.size()), TVector::n_dim);
	unsigned int n_index = 0;
	for (float f_expected : t_expected)
	{
		EXPECT_EQ(r_v_actual[n_index], f_expected)
		    << "component " << n_index << " of " << r_v_actual;
		++n_index;
	}
}

// Fills the first three components through the subscript, the rest with 0.
template <class TVector>
TVector v_Make(std::initializer_list<float> t_values)
{
	// Starting from zero gives a Vec4 built from three values a w of 0, so the same list and the
	// same expected sums serve both types. The list must not hold more than n_dim values; nothing
	// here checks that.
	TVector v_result = TVector::v_Zero();
	unsigned int n_index = 0;
	for (float f_value : t_values)
		v_result[n_index++] = f_value;
	return v_result;
}

// The arithmetic written once over the dimension, checked for both forms.
template <class TVector>
class VectorGeneric : public testing::Test
{
};

using VectorTypes = testing::Types<Vec3, Vec4>;
TYPED_TEST_SUITE(VectorGeneric, VectorTypes);

TYPED_TEST(VectorGeneric, SubscriptAddressesThePackedFieldsInOrder)
{
	TypeParam v_value = TypeParam::v_Zero();
	const float *p_first = &v_value.x;
	for (unsigned int i = 0; i < unsigned(TypeParam::n_dim); ++i)
	{
		EXPECT_EQ(&v_value[i], p_first + i) << "index " << i;
		// The cast makes the subscript run on a const object, which must also give a reference to
		// the field itself and not to a copy.
		EXPECT_EQ(&static_cast<const TypeParam &>(v_value)[i], p_first + i) << "index " << i;
		EXPECT_EQ(v_value[i], 0) << "v_Zero, index " << i;
	}
	v_value[1] = 7;
	EXPECT_EQ(v_value.y, 7);

	// The point lists hand std::vector storage around as a flat float array.
	std::vector<TypeParam> t_list(3, TypeParam::v_Zero());
	// Holds only if the type has no padding: element 2 of a Vec3 list starts 6 floats in, of a
	// Vec4 list 8. A Vec3 padded to 16 bytes would start at 8 and fail.
	EXPECT_EQ(&t_list[2].x, &t_list[0].x + 2 * TypeParam::n_dim);
}

TYPED_TEST(VectorGeneric, DotAndLengthAccumulateFromFirstToLastComponent)
{
	// 1e8 + 1 rounds back to 1e8, so only the first-to-last order gives 0.
	const TypeParam v_cancelling = v_Make<TypeParam>({1, 1e8f, -1e8f});
	EXPECT_EQ(v_cancelling.f_Dot(v_Make<TypeParam>({1, 1, 1})), 0.0f);
	// The mirror of the case above: 1e8 - 1e8 is 0, then + 1 gives 1. Summed from the last
	// component, 1 - 1e8 rounds to -1e8 and the result would be 0.
	EXPECT_EQ(v_Make<TypeParam>({1e8f, -1e8f, 1}).f_Dot(v_Make<TypeParam>({1, 1, 1})), 1.0f);

	// 2^24 + 1 is not a float: 1 + 1 must be summed before 4096^2 is added.
	EXPECT_EQ(v_Make<TypeParam>({1, 1, 4096}).f_Length2(), 16777218.0f);
	// Here each 1 is added to 2^24 on its own; the tie rounds to the even neighbour, 2^24, both
	// times, so both are lost.
	EXPECT_EQ(v_Make<TypeParam>({4096, 1, 1}).f_Length2(), 16777216.0f);

	EXPECT_EQ(v_Make<TypeParam>({3, 4, 0}).f_Length(), 5.0f);
	EXPECT_EQ(v_Make<TypeParam>({1, 2, 2}).f_Length2(), 9.0f);
	EXPECT_EQ(v_Make<TypeParam>({1, -2, 3}).f_Dot(v_Make<TypeParam>({4, 5, -6})), -24.0f);
}

TYPED_TEST(VectorGeneric, ArithmeticIsComponentWise)
{
	const TypeParam v_a = v_Make<TypeParam>({5, 7, 10});
	const TypeParam v_b = v_Make<TypeParam>({1, 2, 4});
	const TypeParam v_difference = v_a - v_b;
	const TypeParam v_sum = v_a + v_b;
	const TypeParam v_negated = -v_a;
	const TypeParam v_scaled = v_a * 0.5f;
	// Stops at 3 for Vec4 too, so its w, which is 0 in both operands, is not compared.
	for (unsigned int i = 0; i < 3; ++i)
	{
		EXPECT_EQ(v_difference[i], v_a[i] - v_b[i]) << "a - b is a minus b, index " << i;
		EXPECT_EQ(v_sum[i], v_a[i] + v_b[i]) << "index " << i;
		EXPECT_EQ(v_negated[i], -v_a[i]) << "index " << i;
		EXPECT_EQ(v_scaled[i], v_a[i] * 0.5f) << "index " << i;
	}

	// 5 / 3, 7 / 3 and 10 / 3 all differ from a product with the float 1 / 3.
	const TypeParam v_quotient = v_a / 3.0f;
	for (unsigned int i = 0; i < 3; ++i)
	{
		// volatile forces the rounded float to be read at run time, so the compiler cannot fold
		// the product below into an exact division.
		const volatile float f_reciprocal = 1.0f / 3.0f;
		// Guards the next check: if quotient and product were equal for an input, passing would
		// not show which one the operator uses.
		ASSERT_NE(v_a[i] / 3.0f, v_a[i] * f_reciprocal) << "input does not tell the two apart";
		EXPECT_EQ(v_quotient[i], v_a[i] / 3.0f) << "true division, index " << i;
	}
}

TYPED_TEST(VectorGeneric, CompoundOperatorsChangeAndReturnTheLeftOperand)
{
	TypeParam v_value = v_Make<TypeParam>({5, 7, 10});
	const TypeParam v_other = v_Make<TypeParam>({1, 2, 4});
	// Each line changes the value the next one starts from, so their order matters. The first
	// component goes 5, 6, 5, 10, 10 / 3; only the last step rounds, which allows the exact
	// comparisons below. Equal addresses show that the operators return the left operand itself.
	EXPECT_EQ(&(v_value += v_other), &v_value);
	EXPECT_EQ(&(v_value -= v_other), &v_value);
	EXPECT_EQ(&(v_value *= 2.0f), &v_value);
	EXPECT_EQ(&(v_value /= 3.0f), &v_value);
	EXPECT_EQ(v_value[0], 10.0f / 3.0f);
	EXPECT_EQ(v_value[1], 14.0f / 3.0f);
	EXPECT_EQ(v_value[2], 20.0f / 3.0f);

	// The vector must not be zero here, since the in-place form would turn it into NaNs. The
	// length is compared with a tolerance because the divisions and the root round.
	EXPECT_EQ(&v_value.Normalize(), &v_value);
	EXPECT_NEAR(v_value.f_Length(), 1.0f, 1e-6f);
}

struct NormalizeCase
{
	// Becomes part of the test's name, so it must be unique in the table and hold only letters,
	// digits and underscores.
	const char *p_s_name;
	Vec3 v_input;
	Vec3 v_expected;
};

class Vector3Normalized : public testing::TestWithParam<NormalizeCase>
{
};

TEST_P(Vector3Normalized, FollowsTheExactZeroRule)
{
	const NormalizeCase &r_case = GetParam();
	const Vec3 v_result = r_case.v_input.v_Normalized();
	ExpectExactly(v_result, {r_case.v_expected.x, r_case.v_expected.y, r_case.v_expected.z});
}

// sqrt(11) makes 3 / length differ from 3 * (1 / length): the components are divided.
const float f_sqrt11 = std::sqrt(11.0f);

// The tiny inputs rule out a threshold on the length: 1e-10 squared is 1e-20, still a normal
// float, so the length is not zero and the result is a full unit vector. In the last case the
// squared length is 1 + 9 + 1 = 11.
INSTANTIATE_TEST_SUITE_P(
    Rules, Vector3Normalized,
    testing::Values(NormalizeCase{"Zero", Vec3(0, 0, 0), Vec3(0, 0, 0)},
                    NormalizeCase{"AxisLengthTwo", Vec3(0, 0, 2), Vec3(0, 0, 1)},
                    NormalizeCase{"TinyIsNotZero", Vec3(0, 0, 1e-10f), Vec3(0, 0, 1)},
                    NormalizeCase{"TinyNegative", Vec3(-1e-10f, 0, 0), Vec3(-1, 0, 0)},
                    NormalizeCase{"TrueDivision", Vec3(1, 3, 1),
                                  Vec3(1 / f_sqrt11, 3 / f_sqrt11, 1 / f_sqrt11)}),
    [](const testing::TestParamInfo<NormalizeCase> &r_info) { return r_info.param.p_s_name; });

TEST(Vector3, NormalizeHasNoZeroRule)
{
	Vec3 v_zero(0, 0, 0);
	// The length is 0, so every component becomes 0 / 0, which is NaN. Code that may meet a zero
	// vector needs v_Normalized.
	v_zero.Normalize();
	EXPECT_TRUE(std::isnan(v_zero.x) && std::isnan(v_zero.y) && std::isnan(v_zero.z)) << v_zero;
}

struct CrossCase
{
	// v_expected is a cross b; the test derives the opposite order from it.
	Vec3 v_a, v_b, v_expected;
};

class Vector3Cross : public testing::TestWithParam<CrossCase>
{
};

TEST_P(Vector3Cross, IsRightHanded)
{
	const CrossCase &r_case = GetParam();
	ExpectExactly(r_case.v_a.v_Cross(r_case.v_b),
	              {r_case.v_expected.x, r_case.v_expected.y, r_case.v_expected.z});
	// Swapping the operands flips the sign. Negating a zero component gives -0, which still
	// compares equal to +0.
	ExpectExactly(r_case.v_b.v_Cross(r_case.v_a),
	              {-r_case.v_expected.x, -r_case.v_expected.y, -r_case.v_expected.z});
}

// The axis cases run through the cycle x, y, z. The fourth mixes all components: (2*6 - 3*5, 3*4 -
// 1*6, 1*5 - 2*4) = (-3, 6, -3). The last crosses a vector with itself, which gives zero.
INSTANTIATE_TEST_SUITE_P(Cases, Vector3Cross,
                         testing::Values(CrossCase{Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)},
                                         CrossCase{Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 0, 0)},
                                         CrossCase{Vec3(0, 0, 1), Vec3(1, 0, 0), Vec3(0, 1, 0)},
                                         CrossCase{Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(-3, 6, -3)},
                                         CrossCase{Vec3(2, -1, 0.5f), Vec3(2, -1, 0.5f),
                                                   Vec3(0, 0, 0)}),
                         [](const testing::TestParamInfo<CrossCase> &r_info)
                         {
	                         // The cases carry no name, so one is built from both inputs; two
	                         // cases with the same inputs would clash.
	                         const Vec3 &r_a = r_info.param.v_a;
	                         const Vec3 &r_b = r_info.param.v_b;
	                         return s_NumbersName({r_a.x, r_a.y, r_a.z}) + "_By_" +
	                                s_NumbersName({r_b.x, r_b.y, r_b.z});
                         });

TEST(Vector4, FromVector3AndXyzDropW)
{
	const Vec3 v_point(1.5f, -2, 3);
	ExpectExactly(Vec4(v_point, 1), {1.5f, -2, 3, 1});
	// With w = 1, dropping and dividing give the same result, so this line alone cannot tell them
	// apart. The next case can: dividing by 2 would give (1, 2, 3).
	ExpectExactly(Vec4(v_point, 1).v_xyz(), {1.5f, -2, 3});
	// w is dropped, not divided by.
	ExpectExactly(Vec4(2, 4, 6, 2).v_xyz(), {2, 4, 6});
	// A w of 0 needs no special treatment, whereas a division would give infinities.
	ExpectExactly(Vec4(2, 4, 6, 0).v_xyz(), {2, 4, 6});
}

} // namespace
