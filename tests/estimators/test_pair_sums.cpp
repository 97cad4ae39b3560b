// The fast passes over the pairs give the bits of their plain definitions, for
// every length (the four-pair steps, the tail, the last point) and any data.
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <string>

#include <gtest/gtest.h>

#include "pair_sums.h"
#include "model/random.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

// Components of at most four significant bits spread over 33 binary orders:
// about zero their squares meet the double sum's last bit in ties, and about
// the centroids every float sum rounds, so any change of order shows.
std::vector<Vector3<float>> t_Points(RandomGenerator &r_random, size_t n)
{
	auto f_value = [&r_random]()
	{
		const int n_mantissa = r_random.n_Rand() % 17 - 8;
		return std::ldexp(float(n_mantissa), r_random.n_Rand() % 33 - 20);
	};
	std::vector<Vector3<float>> t_list(n);
	for (Vector3<float> &r_v : t_list)
	{
		const float f_x = f_value(), f_y = f_value(), f_z = f_value();
		r_v = Vector3<float>(f_x, f_y, f_z);
	}
	return t_list;
}

template <class T>
bool b_SameBits(const T &r_a, const T &r_b)
{
	return std::memcmp(&r_a, &r_b, sizeof(T)) == 0;
}

class PairSumLength : public testing::TestWithParam<size_t>
{
};

TEST_P(PairSumLength, FastPassesGiveThePlainBits)
{
	const size_t n = GetParam();
	RandomGenerator t_random;
	for (int n_round = 0; n_round < 20; ++n_round)
	{
		const std::vector<Vector3<float>> list_A = t_Points(t_random, n);
		const std::vector<Vector3<float>> list_B = t_Points(t_random, n);

		Vector3<float> v_average_A, v_average_B, v_plain_A, v_plain_B;
		Centroids(list_A.data(), list_B.data(), n, v_average_A, v_average_B);
		Centroids_Plain(list_A.data(), list_B.data(), n, v_plain_A, v_plain_B);
		ASSERT_TRUE(b_SameBits(v_average_A, v_plain_A));
		ASSERT_TRUE(b_SameBits(v_average_B, v_plain_B));

		const Vector3<float> v_zero(0, 0, 0);
		for (const auto &[r_v_centre_A, r_v_centre_B] :
		     {std::make_pair(v_average_A, v_average_B), std::make_pair(v_zero, v_zero)})
		{
			const PairSums t_fast =
			    t_PairSums<true>(list_A.data(), list_B.data(), n, r_v_centre_A, r_v_centre_B);
			const PairSums t_plain =
			    t_PairSums_Plain<true>(list_A.data(), list_B.data(), n, r_v_centre_A, r_v_centre_B);
			ASSERT_TRUE(b_SameBits(t_fast.t_R, t_plain.t_R)) << "round " << n_round;
			ASSERT_TRUE(b_SameBits(t_fast.f_b2_sum, t_plain.f_b2_sum)) << "round " << n_round;

			const PairSums t_without_b2 =
			    t_PairSums<false>(list_A.data(), list_B.data(), n, r_v_centre_A, r_v_centre_B);
			ASSERT_TRUE(b_SameBits(t_without_b2.t_R, t_plain.t_R));
			EXPECT_EQ(t_without_b2.f_b2_sum, 0.0);
		}
	}
}

INSTANTIATE_TEST_SUITE_P(PairSums, PairSumLength,
                         testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 100, 1001),
                         [](const testing::TestParamInfo<size_t> &r_info)
                         { return std::to_string(r_info.param) + "Pairs"; });

} // namespace
