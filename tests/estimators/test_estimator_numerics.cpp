// The numerics of the estimators, pinned where a property check cannot see
// them: the estimates of methods 0, 2 and 3 against transcriptions written
// here (float, in the order the methods are defined), method 0 against its
// own definition in double, the precision report against a double
// computation, method 1's skip bound, and inputs that once gave NaNs or
// stopped the debug configuration.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "report_fixtures.h"
#include "tarnwick/registration.h"
#include "model/scene.h"
#include "feldspar/dense_matrix.h"
#include "feldspar/svd.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

using Vec3 = Vector3<float>;

enum
{
	n_tamsel = 0,
	n_morvas = 1,
	n_kabsch = 2,
	n_coutsias = 3
};

// A handful of fixed scenes: motions and noise as the keys t and n make them.
Scene t_FixedScene(int n_index)
{
	Scene t_scene;
	Generate_PointSet(t_scene, nullptr);
	for (int i = 0; i < n_index; ++i)
		Generate_Transform(t_scene, nullptr);
	for (int i = 0; i < n_index % 3; ++i)
		Add_Noise(t_scene, 0.01f);
	return t_scene;
}

bool b_SameBits(const Matrix4f &r_t_a, const Matrix4f &r_t_b)
{
	return std::memcmp(&r_t_a, &r_t_b, sizeof(Matrix4f)) == 0;
}

bool b_AllFinite(const Matrix4f &r_t)
{
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			if (!std::isfinite(r_t[c][r]))
				return false;
	return true;
}

// ---------------------------------------------------------------------------
// Float transcriptions.

// Float sum in list order, times the float of the reciprocal taken in double.
Vec3 v_CentroidOf(const PointList &r_list)
{
	float f_x = 0, f_y = 0, f_z = 0;
	for (const Vec3 &r_v : r_list)
	{
		f_x += r_v.x;
		f_y += r_v.y;
		f_z += r_v.z;
	}
	const float f_inv_n = float(1.0 / double(r_list.size()));
	return Vec3(f_x * f_inv_n, f_y * f_inv_n, f_z * f_inv_n);
}

// R(r, c) = sum of a_r * b_c over the centred pairs, each entry summed in list order.
Matrix3f t_CrossCovariance(const PointList &r_A, const PointList &r_B, const Vec3 &v_average_A,
                           const Vec3 &v_average_B)
{
	Matrix3f R;
	R.SetZero();
	for (size_t i = 0; i < r_A.size(); ++i)
	{
		const float p_a[3] = {r_A[i].x - v_average_A.x, r_A[i].y - v_average_A.y,
		                      r_A[i].z - v_average_A.z};
		const float p_b[3] = {r_B[i].x - v_average_B.x, r_B[i].y - v_average_B.y,
		                      r_B[i].z - v_average_B.z};
		for (int c = 0; c < 3; ++c)
			for (int r = 0; r < 3; ++r)
				R[c][r] += p_a[r] * p_b[c];
	}
	return R;
}

Eigen::Vector4f v_Eigenvector(const Matrix4f &r_t_symmetric, int n_column)
{
	Eigen::Matrix4f t_matrix;
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			t_matrix(r, c) = r_t_symmetric[c][r];
	return Eigen::SelfAdjointEigenSolver<Eigen::Matrix4f>(t_matrix, Eigen::ComputeEigenvectors)
	    .eigenvectors()
	    .col(n_column);
}

// T(v_average_A) * M * T(-v_average_B), the products taken from the left.
Matrix4f t_Compose(const Vec3 &v_average_A, const Matrix4f &M, const Vec3 &v_average_B)
{
	Matrix4f t_to_A, t_from_B;
	t_to_A.Translation(v_average_A);
	t_from_B.Translation(-v_average_B);
	return (t_to_A * M) * t_from_B;
}

Matrix4f t_FromEigenvector(const Eigen::Vector4f &r_v_wxyz, const Vec3 &v_average_A,
                           const Vec3 &v_average_B)
{
	const Quatf q(r_v_wxyz(1), r_v_wxyz(2), r_v_wxyz(3), r_v_wxyz(0));
	return t_Compose(v_average_A, q.t_ToMatrix4().t_Transpose(), v_average_B);
}

Matrix4f t_Tamsel(const PointList &r_A, const PointList &r_B)
{
	const Vec3 v_average_A = v_CentroidOf(r_A), v_average_B = v_CentroidOf(r_B);
	Matrix4f A;
	A.SetZero();
	for (size_t i = 0; i < r_A.size(); ++i)
	{
		const Vec3 Vs = (r_A[i] - v_average_A).v_Normalized();
		const Vec3 Vm = (r_B[i] - v_average_B).v_Normalized();
		const float b0 = Vs.x + Vm.x, b1 = Vs.y + Vm.y, b2 = Vs.z + Vm.z;
		const float c0 = Vs.x - Vm.x, c1 = Vs.y - Vm.y, c2 = Vs.z - Vm.z;
		const float p_increment[4][4] = {
		    {c0 * c0 + c1 * c1 + c2 * c2, b1 * c2 - b2 * c1, b2 * c0 - b0 * c2, b0 * c1 - b1 * c0},
		    {b1 * c2 - b2 * c1, c0 * c0 + b2 * b2 + b1 * b1, c0 * c1 - b0 * b1, c0 * c2 - b0 * b2},
		    {b2 * c0 - b0 * c2, c0 * c1 - b0 * b1, c1 * c1 + b2 * b2 + b0 * b0, c1 * c2 - b1 * b2},
		    {b0 * c1 - b1 * c0, c0 * c2 - b0 * b2, c1 * c2 - b1 * b2, c2 * c2 + b1 * b1 + b0 * b0}};
		for (int r = 0; r < 4; ++r)
			for (int k = 0; k < 4; ++k)
				A[k][r] += p_increment[r][k];
	}
	return t_FromEigenvector(v_Eigenvector(A, 0), v_average_A, v_average_B);
}

// The key matrix of a cross-covariance, index 0 the scalar part, in float.
Matrix4f t_KeyMatrix(const Matrix3f &m)
{
	auto R = [&m](int r, int c) { return m[c][r]; };
	Matrix4f F;
	F[0][0] = (R(0, 0) + R(1, 1)) + R(2, 2);
	F[1][1] = (R(0, 0) - R(1, 1)) - R(2, 2);
	F[2][2] = (R(1, 1) - R(0, 0)) - R(2, 2);
	F[3][3] = (R(2, 2) - R(0, 0)) - R(1, 1);
	F[1][0] = F[0][1] = R(1, 2) - R(2, 1);
	F[2][0] = F[0][2] = R(2, 0) - R(0, 2);
	F[3][0] = F[0][3] = R(0, 1) - R(1, 0);
	F[2][1] = F[1][2] = R(0, 1) + R(1, 0);
	F[3][1] = F[1][3] = R(0, 2) + R(2, 0);
	F[3][2] = F[2][3] = R(1, 2) + R(2, 1);
	return F;
}

Matrix4f t_Coutsias(const PointList &r_A, const PointList &r_B)
{
	const Vec3 v_average_A = v_CentroidOf(r_A), v_average_B = v_CentroidOf(r_B);
	const Matrix4f F = t_KeyMatrix(t_CrossCovariance(r_A, r_B, v_average_A, v_average_B));
	return t_FromEigenvector(v_Eigenvector(F, 3), v_average_A, v_average_B);
}

struct KabschTranscription
{
	Matrix4f t_transform;
	float f_scale;
	float f_scale_in_float; // the same quotient with a float denominator
};

KabschTranscription t_Kabsch(const PointList &r_A, const PointList &r_B)
{
	const Vec3 v_average_A = v_CentroidOf(r_A), v_average_B = v_CentroidOf(r_B);
	const Matrix3f A = t_CrossCovariance(r_A, r_B, v_average_A, v_average_B);
	double f_b2_sum = 0;
	for (const Vec3 &r_v : r_B)
		f_b2_sum += double((r_v - v_average_B).f_Length2());
	const CSVD svd(CDenseMatrix<float>(A), 30);
	const Matrix3f U = svd.r_U().t_ToFixed<Matrix3f>();
	const Matrix3f VT = svd.r_V().t_Transpose().t_ToFixed<Matrix3f>();
	Matrix3f D;
	D.Identity();
	D[2][2] = ((U * VT).f_Determinant() < 0) ? -1.0f : 1.0f;
	const float f_sum =
	    (svd.f_SingularValue(0) + svd.f_SingularValue(1)) + D[2][2] * svd.f_SingularValue(2);
	KabschTranscription t_result;
	t_result.f_scale = float(f_sum / f_b2_sum);
	t_result.f_scale_in_float = f_sum / float(f_b2_sum);
	const Matrix3f T = ((U * D) * VT) * t_result.f_scale;
	Matrix4f T4;
	T4.Identity();
	T4.Set3x3(T);
	t_result.t_transform = t_Compose(v_average_A, T4, v_average_B);
	return t_result;
}

// Every bit of the closed-form estimates follows from the order of their float
// arithmetic: the centroids, the sums in list order, the key matrices' entries
// (F(1, 1) as (R00 - R11) - R22, ...), the Kabsch product (U * D) * V^T and its
// scale divided in double, and the composition with the two translations.
TEST(EstimatorBits, ClosedFormMethodsFollowTheirFloatArithmetic)
{
	int n_scale_divisions_told_apart = 0;
	for (int n_scene = 0; n_scene < 6; ++n_scene)
	{
		const Scene t_scene = t_FixedScene(n_scene);
		const PointList &r_A = t_scene.vertex_listA, &r_B = t_scene.vertex_listB;
		EXPECT_TRUE(
		    b_SameBits(t_Register(n_tamsel, r_A, r_B, nullptr).t_transform, t_Tamsel(r_A, r_B)))
		    << "Tamsel, scene " << n_scene;
		EXPECT_TRUE(
		    b_SameBits(t_Register(n_coutsias, r_A, r_B, nullptr).t_transform, t_Coutsias(r_A, r_B)))
		    << "Coutsias, scene " << n_scene;

		// A scaled copy, so that the scale is not 1 up to rounding.
		PointList list_B = r_B;
		for (Vec3 &r_v : list_B)
			r_v = r_v * 1.37f + Vec3(0.25f, -0.5f, 1);
		const Estimate t_estimate = t_Register(n_kabsch, r_A, list_B, nullptr);
		const KabschTranscription t_expected = t_Kabsch(r_A, list_B);
		EXPECT_EQ(t_estimate.f_scale, t_expected.f_scale) << "Kabsch, scene " << n_scene;
		EXPECT_TRUE(b_SameBits(t_estimate.t_transform, t_expected.t_transform))
		    << "Kabsch, scene " << n_scene;
		if (t_expected.f_scale != t_expected.f_scale_in_float)
			++n_scale_divisions_told_apart;
	}
	EXPECT_GE(n_scale_divisions_told_apart, 1) << "no scene tells a float denominator apart";
}

// ---------------------------------------------------------------------------
// Method 0 in double, from its definition: the unit directions of the centred
// points, the pair matrices B, the sum of B * B^T and the eigenvector of its
// smallest eigenvalue. With noise this is not the least-squares rotation,
// which weights each pair by its distances from the centroids.

Eigen::Matrix3d t_DirectionsOnlyRotation(const PointList &r_A, const PointList &r_B)
{
	const size_t n = r_A.size();
	Eigen::Vector3d v_average_A = Eigen::Vector3d::Zero(), v_average_B = Eigen::Vector3d::Zero();
	for (size_t i = 0; i < n; ++i)
	{
		v_average_A += Eigen::Vector3d(r_A[i].x, r_A[i].y, r_A[i].z);
		v_average_B += Eigen::Vector3d(r_B[i].x, r_B[i].y, r_B[i].z);
	}
	v_average_A /= double(n);
	v_average_B /= double(n);
	Eigen::Matrix4d A = Eigen::Matrix4d::Zero();
	for (size_t i = 0; i < n; ++i)
	{
		const Eigen::Vector3d s =
		    (Eigen::Vector3d(r_A[i].x, r_A[i].y, r_A[i].z) - v_average_A).normalized();
		const Eigen::Vector3d m =
		    (Eigen::Vector3d(r_B[i].x, r_B[i].y, r_B[i].z) - v_average_B).normalized();
		const Eigen::Vector3d b = s + m, c = s - m;
		Eigen::Matrix4d B;
		B << 0, -c(0), -c(1), -c(2), //
		    c(0), 0, b(2), -b(1),    //
		    c(1), -b(2), 0, b(0),    //
		    c(2), b(1), -b(0), 0;
		A += B * B.transpose();
	}
	const Eigen::Vector4d v_wxyz =
	    Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d>(A).eigenvectors().col(0);
	// Its rotation turns list A onto list B; the estimate runs the other way.
	return Eigen::Quaterniond(v_wxyz(0), v_wxyz(1), v_wxyz(2), v_wxyz(3))
	    .toRotationMatrix()
	    .transpose();
}

double f_MaxDifference(const Matrix4f &r_t_estimate, const Eigen::Matrix3d &r_t_rotation)
{
	double f_max = 0;
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			f_max = std::max(f_max, std::fabs(r_t_estimate[c][r] - r_t_rotation(r, c)));
	return f_max;
}

TEST(Tamsel, UsesOnlyTheDirectionsOfTheCentredPoints)
{
	for (int n_scene = 0; n_scene < 4; ++n_scene)
	{
		Scene t_scene = t_FixedScene(n_scene);
		for (int n_press = 0; n_press < 3; ++n_press)
			Add_Noise(t_scene, 0.1f);
		const PointList &r_A = t_scene.vertex_listA, &r_B = t_scene.vertex_listB;
		const Matrix4f t_estimate = t_Register(n_tamsel, r_A, r_B, nullptr).t_transform;
		const double f_error = f_MaxDifference(t_estimate, t_DirectionsOnlyRotation(r_A, r_B));
		EXPECT_LT(f_error, 2e-5) << "scene " << n_scene;

		Eigen::Matrix3Xd t_src(3, r_B.size()), t_dst(3, r_A.size());
		for (size_t i = 0; i < r_A.size(); ++i)
		{
			t_src.col(i) << r_B[i].x, r_B[i].y, r_B[i].z;
			t_dst.col(i) << r_A[i].x, r_A[i].y, r_A[i].z;
		}
		const Eigen::Matrix3d t_least_squares =
		    Eigen::umeyama(t_src, t_dst, false).topLeftCorner<3, 3>();
		EXPECT_GT(f_MaxDifference(t_estimate, t_least_squares), 50 * 2e-5)
		    << "scene " << n_scene << " does not tell the weightings apart";
	}
}

// ---------------------------------------------------------------------------
// Method 3's report: four numbers against the same quantities computed here,
// the double centroids and key matrix from their definitions. Far from the
// origin the float centroids are off by a few units in the last place, which
// the report's first two lines show and double centroids do not hide.

float f_FloatNorm(const float *p_value, int n_num)
{
	float f_sum = 0;
	for (int i = 0; i < n_num; ++i)
		f_sum += p_value[i] * p_value[i];
	return std::sqrt(f_sum);
}

// The key matrix of a cross-covariance, index 0 the scalar part, in double.
Eigen::Matrix4d t_KeyMatrixDouble(const Eigen::Matrix3d &R)
{
	Eigen::Matrix4d F;
	F << R(0, 0) + R(1, 1) + R(2, 2), R(1, 2) - R(2, 1), R(2, 0) - R(0, 2), R(0, 1) - R(1, 0),
	    R(1, 2) - R(2, 1), R(0, 0) - R(1, 1) - R(2, 2), R(0, 1) + R(1, 0), R(0, 2) + R(2, 0),
	    R(2, 0) - R(0, 2), R(0, 1) + R(1, 0), -R(0, 0) + R(1, 1) - R(2, 2), R(1, 2) + R(2, 1),
	    R(0, 1) - R(1, 0), R(0, 2) + R(2, 0), R(1, 2) + R(2, 1), -R(0, 0) - R(1, 1) + R(2, 2);
	return F;
}

std::vector<double> v_ExpectedReport(const PointList &r_A, const PointList &r_B)
{
	const size_t n = r_A.size();
	// The float side, as the estimate computes it.
	const Vec3 v_average_A = v_CentroidOf(r_A), v_average_B = v_CentroidOf(r_B);
	const Matrix3f R = t_CrossCovariance(r_A, r_B, v_average_A, v_average_B);
	const Matrix4f F = t_KeyMatrix(R);
	const Eigen::Vector4f Q = v_Eigenvector(F, 3);

	// The double side.
	Eigen::Vector3d v_mean_A = Eigen::Vector3d::Zero(), v_mean_B = Eigen::Vector3d::Zero();
	for (size_t i = 0; i < n; ++i)
	{
		v_mean_A += Eigen::Vector3d(r_A[i].x, r_A[i].y, r_A[i].z);
		v_mean_B += Eigen::Vector3d(r_B[i].x, r_B[i].y, r_B[i].z);
	}
	v_mean_A *= 1.0 / double(n);
	v_mean_B *= 1.0 / double(n);
	Eigen::Matrix3d R_d = Eigen::Matrix3d::Zero();
	for (size_t i = 0; i < n; ++i)
		R_d += (Eigen::Vector3d(r_A[i].x, r_A[i].y, r_A[i].z) - v_mean_A) *
		       (Eigen::Vector3d(r_B[i].x, r_B[i].y, r_B[i].z) - v_mean_B).transpose();
	const Eigen::Matrix4d F_d = t_KeyMatrixDouble(R_d);
	const Eigen::Vector4d Q_d =
	    Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d>(F_d).eigenvectors().col(3);

	float p_R[9], p_R_error[9], p_F[16], p_F_error[16], p_Q[4], p_Q_error[4];
	for (int k = 0; k < 9; ++k)
	{
		p_R[k] = R[k / 3][k % 3];
		p_R_error[k] = p_R[k] - float(R_d(k % 3, k / 3));
	}
	for (int k = 0; k < 16; ++k)
	{
		p_F[k] = F[k / 4][k % 4];
		p_F_error[k] = p_F[k] - float(F_d(k % 4, k / 4));
	}
	double f_q_error2 = 0;
	for (int k = 0; k < 4; ++k)
	{
		p_Q[k] = Q(k);
		p_Q_error[k] = Q(k) - float(Q_d(k));
		f_q_error2 += (double(Q(k)) - Q_d(k)) * (double(Q(k)) - Q_d(k));
	}
	return {f_FloatNorm(p_R_error, 9) / f_FloatNorm(p_R, 9),
	        f_FloatNorm(p_F_error, 16) / f_FloatNorm(p_F, 16),
	        f_FloatNorm(p_Q_error, 4) / f_FloatNorm(p_Q, 4), float(f_q_error2)};
}

TEST(PrecisionReport, FourLinesAgainstADoubleComputation)
{
	for (const float f_offset : {0.0f, 30000.0f})
	{
		Scene t_scene = t_FixedScene(4);
		for (Vec3 &r_v : t_scene.vertex_listA)
			r_v += Vec3(f_offset, -f_offset, 0.5f * f_offset);
		for (Vec3 &r_v : t_scene.vertex_listB)
			r_v += Vec3(0.5f * f_offset, f_offset, -f_offset);
		const std::vector<double> v_line =
		    v_PrecisionReportNumbers(t_scene.vertex_listA, t_scene.vertex_listB);
		const std::vector<double> v_expected =
		    v_ExpectedReport(t_scene.vertex_listA, t_scene.vertex_listB);
		ASSERT_EQ(v_line.size(), 4u);
		if (f_offset == 0)
			ASSERT_GT(std::fabs(v_expected[0] - v_expected[1]), 0.01 * v_expected[0])
			    << "the scene does not tell the first two lines apart";
		else
			ASSERT_GT(v_expected[0], 1e-5) << "the float centroids are too good to show";
		for (int k = 0; k < 4; ++k)
			EXPECT_NEAR(v_line[k], v_expected[k], 1e-4 * v_expected[k] + 1e-12)
			    << "line " << k + 1 << ", offset " << f_offset;
	}
}

// ---------------------------------------------------------------------------
// Method 1 skips a pair unless both squared distances from the centroids
// exceed 1e-6. Two pairs at +-d about the origin, turned by half a radian about
// z: skipped, they leave exactly the identity; counted, they turn the estimate.
TEST(Morvas, PairsCountFromASquaredDistanceOf1e6)
{
	Matrix4f t_turn;
	t_turn.Rotation(0.5f, Vec3(0, 0, 1));
	for (const float f_length2 : {5e-7f, 9e-7f, 1.1e-6f, 2e-6f, 1e-5f, 1e-3f})
	{
		const Vec3 d(std::sqrt(f_length2), 0, 0);
		const PointList list_A = {d, -d};
		const PointList list_B = {t_turn.v_Transform_Dir(d), -t_turn.v_Transform_Dir(d)};
		const Matrix4f t = t_Register(n_morvas, list_A, list_B, nullptr).t_transform;
		Matrix4f t_identity;
		t_identity.Identity();
		if (f_length2 < 1e-6f)
			EXPECT_TRUE(b_SameBits(t, t_identity)) << "squared distance " << f_length2;
		else
			EXPECT_NEAR(std::atan2(t[0][1], t[0][0]), -1.015625f * 0.5f, 1e-3f)
			    << "squared distance " << f_length2;
	}
}

// ---------------------------------------------------------------------------
// Inputs that gave NaNs or stopped the debug configuration.

// Two nearly opposite pairs: the quaternion of each must carry its direction
// onto its partner's, or method 1's checks stop a debug build.
TEST(Morvas, NearlyOppositePairsPassTheChecks)
{
	const PointList list_A = {Vec3(0.6f, -0.3f, 0.9f), Vec3(-0.6f, 0.3f, -0.9f)};
	const PointList list_B = {Vec3(-0.60001228f, 0.30001011f, -0.89998844f),
	                          Vec3(0.60001228f, -0.30001011f, 0.89998844f)};
	EXPECT_TRUE(b_AllFinite(t_Register(n_morvas, list_A, list_B, nullptr).t_transform));
	EXPECT_TRUE(b_AllFinite(t_Register(n_morvas, list_B, list_A, nullptr).t_transform));
}

// A coordinate below the normal float range once made the decomposition's U NaN.
TEST(Kabsch, SubnormalCoordinatesGiveAFiniteEstimate)
{
	for (const float f_tiny : {1e-38f, 2e-39f, 1e-40f, 1e-45f})
	{
		for (int n_axis = 0; n_axis < 3; ++n_axis)
		{
			PointList list_A = {Vec3(0, 0, 0), Vec3(0, 0, -1)};
			PointList list_B = list_A;
			list_B[0][n_axis] = f_tiny;
			for (int n_method : {n_tamsel, n_morvas, n_kabsch, n_coutsias})
			{
				const Estimate t_estimate = t_Register(n_method, list_A, list_B, nullptr);
				ASSERT_TRUE(b_AllFinite(t_estimate.t_transform))
				    << "method " << n_method << ", " << f_tiny << " on axis " << n_axis;
				EXPECT_TRUE(std::isfinite(t_estimate.f_scale));
				for (size_t i = 0; i < list_A.size(); ++i)
					EXPECT_LT(
					    (t_estimate.t_transform.v_Transform_Pos(list_B[i]) - list_A[i]).f_Length(),
					    1e-6f)
					    << "method " << n_method << ", " << f_tiny << " on axis " << n_axis;
			}
		}
	}
}

// List B so near its centroid that the squared distances sum to less than
// the normal float range, list A far apart: the scale quotient would overflow.
TEST(Kabsch, ListBWithinTheSubnormalRangeOfItsCentroidKeepsTheScale1)
{
	for (const float f_spread : {1e-19f, 1e-21f, 1e-22f, 1e-30f})
	{
		const PointList list_A = {Vec3(1e17f, 0, 0), Vec3(-1e17f, 0, 0), Vec3(0, 1e17f, 0),
		                          Vec3(0, 0, -1e17f)};
		PointList list_B = list_A;
		for (Vec3 &r_v : list_B)
			r_v = r_v * (f_spread / 1e17f);
		const Estimate t_estimate = t_Register(n_kabsch, list_A, list_B, nullptr);
		EXPECT_TRUE(b_AllFinite(t_estimate.t_transform)) << f_spread;
		ASSERT_TRUE(std::isfinite(t_estimate.f_scale)) << f_spread;
		if (f_spread >= 1e-19f)
			EXPECT_NEAR(t_estimate.f_scale, 1e17f / f_spread, 1e-5f * (1e17f / f_spread));
		else
			EXPECT_EQ(t_estimate.f_scale, 1) << f_spread;
	}
}

} // namespace
