// Point views: every layout a caller may hold (Eigen's 3 x n, 4 x n and n x 3
// of either storage order, a block of an n x 4, numpy's n x 4 and 3 x n, one
// frame of a trajectory) gives the bits of a packed list, in every method and
// in the reference, for float and double, reading the caller's storage; and a
// view that cannot be one is refused in every configuration.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "every_method.h"
#include "model/scene.h"
#include "tarnwick/align.h"
#include "tarnwick/registration.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

bool b_SameBits(const Alignment &r_t_a, const Alignment &r_t_b)
{
	const Motion &a = r_t_a.t_motion, &b = r_t_b.t_motion;
	return std::memcmp(a.t_rotation.data(), b.t_rotation.data(), 9 * sizeof(double)) == 0 &&
	       std::memcmp(a.v_translation.data(), b.v_translation.data(), 3 * sizeof(double)) == 0 &&
	       std::memcmp(&a.f_scale, &b.f_scale, sizeof(double)) == 0 &&
	       std::memcmp(r_t_a.t_quaternion.coeffs().data(), r_t_b.t_quaternion.coeffs().data(),
	                   4 * sizeof(double)) == 0 &&
	       std::memcmp(&r_t_a.f_rmsd, &r_t_b.f_rmsd, sizeof(double)) == 0;
}

bool b_SameBits(const Estimate &r_t_a, const Estimate &r_t_b)
{
	return std::memcmp(&r_t_a.t_transform, &r_t_b.t_transform, sizeof(Matrix4f)) == 0 &&
	       std::memcmp(&r_t_a.f_scale, &r_t_b.f_scale, sizeof(float)) == 0;
}

// A moved and noisy scene, as the window makes it.
Scene t_NoisyScene()
{
	Scene t_scene;
	Generate_PointSet(t_scene, nullptr);
	Generate_Transform(t_scene, nullptr);
	Add_Noise(t_scene, 0.01f);
	return t_scene;
}

// One list held in the layouts of the callers, each with its view. What lies
// between the points is NaN, so that a view reading it would show.
template <class T>
struct Layouts
{
	static constexpr T f_nan = std::numeric_limits<T>::quiet_NaN();
	std::vector<Vector3<T>> t_packed;
	Eigen::Matrix<T, 3, Eigen::Dynamic> t_eigen_3xn;
	Eigen::Matrix<T, 4, Eigen::Dynamic> t_eigen_4xn; // homogeneous columns, row 3 unused
	std::vector<T> t_n_by_4;                         // numpy's n x 4, C order
	std::vector<T> t_trajectory;                     // three frames of n x 3; the list is the last
	Eigen::Matrix<T, Eigen::Dynamic, 3> t_eigen_nx3; // column-major: x of every point, then y
	Eigen::Matrix<T, Eigen::Dynamic, 3, Eigen::RowMajor> t_eigen_nx3_rows;
	Eigen::Matrix<T, Eigen::Dynamic, 4> t_eigen_nx4; // column 3 unused, read through a block
	Eigen::Matrix<T, 3, Eigen::Dynamic, Eigen::RowMajor> t_numpy_3xn; // numpy's 3 x n, C order

	explicit Layouts(const PointList &r_list)
	{
		const size_t n = r_list.size();
		t_eigen_3xn.resize(3, Eigen::Index(n));
		t_eigen_4xn.setConstant(4, Eigen::Index(n), f_nan);
		t_n_by_4.assign(4 * n, f_nan);
		t_trajectory.assign(9 * n, T(-7));
		t_eigen_nx3.resize(Eigen::Index(n), 3);
		t_eigen_nx3_rows.resize(Eigen::Index(n), 3);
		t_eigen_nx4.setConstant(Eigen::Index(n), 4, f_nan);
		t_numpy_3xn.resize(3, Eigen::Index(n));
		for (size_t i = 0; i < n; ++i)
		{
			const Vector3<T> v(T(r_list[i].x), T(r_list[i].y), T(r_list[i].z));
			t_packed.push_back(v);
			for (int k = 0; k < 3; ++k)
			{
				t_eigen_3xn(k, Eigen::Index(i)) = v[k];
				t_eigen_4xn(k, Eigen::Index(i)) = v[k];
				t_n_by_4[4 * i + k] = v[k];
				t_trajectory[6 * n + 3 * i + k] = v[k];
				t_eigen_nx3(Eigen::Index(i), k) = v[k];
				t_eigen_nx3_rows(Eigen::Index(i), k) = v[k];
				t_eigen_nx4(Eigen::Index(i), k) = v[k];
				t_numpy_3xn(k, Eigen::Index(i)) = v[k];
			}
		}
	}

	std::vector<PointView<T>> v_Views() const
	{
		const size_t n = t_packed.size();
		return {PointView<T>(t_eigen_3xn.data(), n, 3),
		        PointView<T>(t_eigen_4xn.data(), n, 4),
		        PointView<T>(t_n_by_4.data(), n, 4),
		        PointView<T>(t_trajectory.data() + 6 * n, n),
		        t_ColumnPoints(t_eigen_3xn),
		        t_ColumnPoints(t_eigen_4xn.topRows(3)),
		        t_RowPoints(t_eigen_nx3),
		        t_RowPoints(t_eigen_nx3_rows),
		        t_RowPoints(t_eigen_nx4.leftCols(3)),
		        t_ColumnPoints(t_numpy_3xn),
		        t_RowPoints(Eigen::Map<const Eigen::Matrix<T, Eigen::Dynamic, 3>>(
		            t_eigen_nx3.data(), Eigen::Index(n), 3)),
		        t_ColumnPoints(Eigen::Ref<const Eigen::Matrix<T, 3, Eigen::Dynamic>>(t_eigen_3xn))};
	}

	// Where each view of v_Views must start: in the storage it views, not in a copy.
	std::vector<const T *> v_Storage() const
	{
		const size_t n = t_packed.size();
		return {t_eigen_3xn.data(),          t_eigen_4xn.data(),      t_n_by_4.data(),
		        t_trajectory.data() + 6 * n, t_eigen_3xn.data(),      t_eigen_4xn.data(),
		        t_eigen_nx3.data(),          t_eigen_nx3_rows.data(), t_eigen_nx4.data(),
		        t_numpy_3xn.data(),          t_eigen_nx3.data(),      t_eigen_3xn.data()};
	}
};

TEST(PointView, EigenMatricesAreViewedInPlace)
{
	const Layouts<double> t_layouts(t_NoisyScene().vertex_listA);
	const std::vector<PointView<double>> v_views = t_layouts.v_Views();
	const std::vector<const double *> v_storage = t_layouts.v_Storage();
	ASSERT_EQ(v_views.size(), v_storage.size());
	for (size_t k = 0; k < v_views.size(); ++k)
		EXPECT_EQ(v_views[k].p_Point(0), v_storage[k]) << "layout " << k;
}

template <class T>
class StridedViews : public testing::Test
{
};

using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(StridedViews, Precisions);

TYPED_TEST(StridedViews, GiveThePackedBits)
{
	using T = TypeParam;
	const Scene t_scene = t_NoisyScene();
	const Layouts<T> t_A(t_scene.vertex_listA), t_B(t_scene.vertex_listB);
	const std::vector<PointView<T>> v_views_A = t_A.v_Views(), v_views_B = t_B.v_Views();
	const std::vector<double> v_weight(t_scene.vertex_listA.size(), 0.5);
	for (const Method t_method : v_EveryRow())
	{
		const MethodFacts &r_t_facts = r_t_MethodFacts(t_method);
		for (const bool b_weighted : {false, true})
		{
			if (b_weighted && !r_t_facts.b_takes_weights)
				continue;
			AlignOptions t_options;
			t_options.b_with_scale = r_t_facts.b_fits_scale;
			t_options.p_weight = b_weighted ? v_weight.data() : nullptr;
			const Alignment t_packed = t_Align(t_method, t_A.t_packed, t_B.t_packed, t_options);
			for (size_t k = 0; k < v_views_A.size(); ++k)
			{
				EXPECT_TRUE(
				    b_SameBits(t_Align(t_method, v_views_A[k], v_views_B[k], t_options), t_packed))
				    << r_t_facts.p_s_key << (b_weighted ? " weighted" : "") << ", layout " << k;
			}
		}
	}
}

// The raw estimators and the pass, below the typed calls.
TEST(StridedViews, FloatMethodsAndPassGiveThePackedBits)
{
	const Scene t_scene = t_NoisyScene();
	const PointList &r_A = t_scene.vertex_listA, &r_B = t_scene.vertex_listB;
	const Layouts<float> t_A(r_A), t_B(r_B);
	const std::vector<PointView<float>> v_views_A = t_A.v_Views(), v_views_B = t_B.v_Views();
	const Vector3<float> v_average_A = v_Centroid(r_A), v_average_B = v_Centroid(r_B);
	for (size_t k = 0; k < v_views_A.size(); ++k)
	{
		const PointView<float> A = v_views_A[k], B = v_views_B[k];
		EXPECT_TRUE(b_SameBits(t_Estimate_Tamsel(A, B, v_average_A, v_average_B),
		                       t_Register(0, r_A, r_B, nullptr)));
		EXPECT_TRUE(b_SameBits(t_Estimate_Morvas(A, B, v_average_A, v_average_B),
		                       t_Register(1, r_A, r_B, nullptr)));
		EXPECT_TRUE(b_SameBits(t_Estimate_Kabsch(A, B, v_average_A, v_average_B),
		                       t_Register(2, r_A, r_B, nullptr)));
		EXPECT_TRUE(b_SameBits(t_Estimate_Coutsias(A, B, v_average_A, v_average_B, nullptr),
		                       t_Register(3, r_A, r_B, nullptr)));
		const PairSums t_sums = t_SumPairs(A, B), t_packed = t_SumPairs(r_A, r_B);
		EXPECT_EQ(
		    std::memcmp(&t_sums.v_average_A, &t_packed.v_average_A, 2 * sizeof(Vector3<float>)), 0);
		EXPECT_EQ(std::memcmp(&t_sums.t_R, &t_packed.t_R, sizeof(Matrix3f)), 0) << "layout " << k;
		EXPECT_EQ(std::memcmp(&t_sums.f_b2_sum, &t_packed.f_b2_sum, sizeof(double)), 0);
	}
}

TEST(PointView, ReadsEachPointAtItsStride)
{
	const double p_array[] = {1, 2, 3, -1, 4, 5, 6, -1, 7, 8, 9};
	const PointView<double> t_view(p_array, 3, 4);
	EXPECT_EQ(t_view.n_Point_Num(), 3u);
	EXPECT_EQ(t_view.n_Stride(), 4u);
	EXPECT_EQ(t_view[2].x, 7);
	EXPECT_EQ(t_view[1].z, 6);
	EXPECT_TRUE(PointView<float>().b_Empty());
	EXPECT_TRUE(PointView<float>(PointList()).b_Empty());
}

struct BadView
{
	const char *p_s_name;
	size_t n_point_num, n_point_stride, n_coordinate_stride;
	bool b_null;
};

class PointViewRefuses : public testing::TestWithParam<BadView>
{
};

// Refused whatever NDEBUG says: two coordinates on one element, or no pointer.
TEST_P(PointViewRefuses, WithInvalidArgument)
{
	const BadView &r_case = GetParam();
	const float p_array[64] = {};
	EXPECT_THROW(PointView<float>(r_case.b_null ? nullptr : p_array, r_case.n_point_num,
	                              r_case.n_point_stride, r_case.n_coordinate_stride),
	             std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Strides, PointViewRefuses,
                         testing::Values(BadView{"PointStrideTwo", 2, 2, 1, false},
                                         BadView{"PointStrideZero", 2, 0, 1, false},
                                         BadView{"CoordinateStrideZero", 1, 3, 0, false},
                                         BadView{"ColumnsShorterThanTheList", 3, 1, 2, false},
                                         BadView{"ColumnsOverlapTheThird", 4, 1, 3, false},
                                         BadView{"BeyondTheAddressSpace", 5, size_t(1) << 62, 1,
                                                 false},
                                         BadView{"NoPointer", 2, 3, 1, true}),
                         [](const testing::TestParamInfo<BadView> &r_info)
                         { return r_info.param.p_s_name; });

TEST(PointView, TakesEveryLayoutWhoseCoordinatesAreDistinct)
{
	const float p_array[64] = {};
	EXPECT_NO_THROW(PointView<float>(p_array, 4, 1, 4)); // columns of exactly n
	EXPECT_NO_THROW(PointView<float>(p_array, 2, 1, 2)); // x0 x1 y0 y1 z0 z1
	EXPECT_NO_THROW(PointView<float>(p_array, 3, 5, 2)); // coordinates two apart
	EXPECT_NO_THROW(PointView<float>(p_array, 1, 0, 1)); // one point: its stride is unused
	EXPECT_NO_THROW(PointView<float>(nullptr, 0, 0, 0)); // no points
}

TEST(PointView, EigenHelpersRefuseTheWrongShape)
{
	const Eigen::MatrixXd t_four_columns = Eigen::MatrixXd::Zero(5, 4);
	EXPECT_THROW(t_RowPoints(t_four_columns), std::invalid_argument);
	EXPECT_THROW(t_ColumnPoints(t_four_columns), std::invalid_argument);
	EXPECT_EQ(t_RowPoints(t_four_columns.leftCols(3)).n_Point_Num(), 5u);
}

} // namespace
