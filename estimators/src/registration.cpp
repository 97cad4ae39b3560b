// The registration step and its four estimators. After the centroids, each
// method is one pass over the pairs (Morvas: three) into fixed-size sums on the
// stack, then a fixed-size decomposition; nothing allocates per pair. The
// passes that Kabsch and Coutsias share live in pair_sums.h, the table of the
// methods in methods.cpp; drawing and the animation live elsewhere.
#include "tarnwick/registration.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <Eigen/Eigenvalues>

#include "feldspar/debug.h"
#include "feldspar/dense_matrix.h"
#include "feldspar/svd.h"
#include "key_matrix.h"
#include "method_estimators.h"
#include "pair_sums.h"
#include "weight_scale.h"

namespace tarnwick
{

using namespace feldspar;

namespace
{

Estimate t_IdentityEstimate()
{
	Estimate t_estimate;
	t_estimate.t_transform.Identity();
	t_estimate.f_scale = 1;
	return t_estimate;
}

// Column n_column of the eigenvectors of a symmetric 4x4 float matrix, in
// increasing order of the eigenvalues, as the quaternion (index 0 is w). The
// solver's status is not consulted: it always yields some unit column.
Eigen::Vector4f v_EigenvectorColumn(const Matrix4f &r_t_symmetric, int n_column)
{
	const Eigen::Map<const Eigen::Matrix4f> t_matrix(&r_t_symmetric.m_p_column[0][0]);
	const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4f> t_eigensolver(t_matrix,
	                                                                   Eigen::ComputeEigenvectors);
	return t_eigensolver.eigenvectors().col(n_column);
}

Quatf t_QuaternionOf(const Eigen::Vector4f &r_v_wxyz)
{
	return Quatf(r_v_wxyz(1), r_v_wxyz(2), r_v_wxyz(3), r_v_wxyz(0));
}

// Euclidean or Frobenius norm of n_num floats, squares summed in order, in float.
float f_NormOf(const float *p_value, int n_num)
{
	float f_sum = 0;
	for (int i = 0; i < n_num; ++i)
		f_sum += p_value[i] * p_value[i];
	return std::sqrt(f_sum);
}

// The same quantities as the float estimate, once more in double; four lines,
// each the relative float error of one stage (the last one squared, unscaled).
void PrintPrecisionReport(PointView<float> t_A, PointView<float> t_B, const Matrix3f &R,
                          const Matrix4f &F, const Eigen::Vector4f &Q, const Quatf &q,
                          std::FILE *p_report)
{
	const size_t n = t_A.n_Point_Num();
	double p_average_A[3] = {0, 0, 0}, p_average_B[3] = {0, 0, 0};
	for (size_t i = 0; i < n; ++i)
	{
		for (int k = 0; k < 3; ++k)
		{
			p_average_A[k] += double(t_A.f_Coordinate(i, k));
			p_average_B[k] += double(t_B.f_Coordinate(i, k));
		}
	}
	const double f_inv_n = 1.0 / double(n);
	for (int k = 0; k < 3; ++k)
	{
		p_average_A[k] *= f_inv_n;
		p_average_B[k] *= f_inv_n;
	}

	double R_d[3][3] = {}; // [c][r], as Matrix3f
	for (size_t i = 0; i < n; ++i)
	{
		double p_a[3], p_b[3];
		for (int k = 0; k < 3; ++k)
		{
			p_a[k] = double(t_A.f_Coordinate(i, k)) - p_average_A[k];
			p_b[k] = double(t_B.f_Coordinate(i, k)) - p_average_B[k];
		}
		for (int c = 0; c < 3; ++c)
			for (int r = 0; r < 3; ++r)
				R_d[c][r] += p_a[r] * p_b[c];
	}
	double F_d[4][4];
	KeyMatrix(R_d, F_d);

	float p_R_error[9], p_F_error[16], p_Q_error[4];
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			p_R_error[3 * c + r] = R[c][r] - float(R_d[c][r]);
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 4; ++r)
			p_F_error[4 * c + r] = F[c][r] - float(F_d[c][r]);

	const Eigen::Map<const Eigen::Matrix4d> t_F_d(&F_d[0][0]);
	const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> t_eigensolver(t_F_d,
	                                                                   Eigen::ComputeEigenvectors);
	const Eigen::Vector4d Q_d = t_eigensolver.eigenvectors().col(3);
	for (int k = 0; k < 4; ++k)
		p_Q_error[k] = Q(k) - float(Q_d(k));
	const float p_Q[4] = {Q(0), Q(1), Q(2), Q(3)};

	// A relative error, or, where the float matrix is zero (every point of a list
	// in one place: no spread), the two norms it would have divided.
	auto PrintRelative = [p_report](float f_error, float f_norm, const double *p_exact, int n_num)
	{
		if (f_norm != 0)
		{
			std::fprintf(p_report, "%g\n", double(f_error / f_norm));
			return;
		}
		double f_sum = 0;
		for (int i = 0; i < n_num; ++i)
			f_sum += p_exact[i] * p_exact[i];
		std::fprintf(p_report, "no spread: norm 0 in float, %g in double\n", std::sqrt(f_sum));
	};
	PrintRelative(f_NormOf(p_R_error, 9), R.f_Norm(), &R_d[0][0], 9);
	PrintRelative(f_NormOf(p_F_error, 16), F.f_Norm(), &F_d[0][0], 16);
	PrintRelative(f_NormOf(p_Q_error, 4), f_NormOf(p_Q, 4), Q_d.data(), 4);
	const double f_dx = q.x - Q_d(1), f_dy = q.y - Q_d(2), f_dz = q.z - Q_d(3), f_dw = q.w - Q_d(0);
	const float f_q_error2 = float(f_dx * f_dx + f_dy * f_dy + f_dz * f_dz + f_dw * f_dw);
	std::fprintf(p_report, "%g\n", double(f_q_error2));
}

// Coutsias' solve, with the stages the precision report compares.
struct CoutsiasSolve
{
	Vector3<float> v_average_A, v_average_B;
	Matrix3f R;
	Matrix4f F;
	Eigen::Vector4f Q;
	Quatf q;

	explicit CoutsiasSolve(const PairSums &r_t_sums)
	    : v_average_A(r_t_sums.v_average_A), v_average_B(r_t_sums.v_average_B), R(r_t_sums.t_R)
	{
		KeyMatrix(R.m_p_column, F.m_p_column);
		// The largest eigenvalue's eigenvector maximises the sum of b . (R(q) a).
		Q = v_EigenvectorColumn(F, 3);
		q = t_QuaternionOf(Q);
	}

	Estimate t_Estimate() const
	{
		Estimate t_estimate;
		t_estimate.t_transform = t_EstimateFromQuaternion(q, v_average_A, v_average_B);
		t_estimate.f_scale = 1;
		return t_estimate;
	}
};

} // namespace

Vector3<float> v_Centroid(PointView<float> t_points) noexcept
{
	if (t_points.b_Empty())
		return Vector3<float>(0, 0, 0);
	return v_Centroid_Plain(t_points);
}

Matrix4f t_EstimateFromQuaternion(const Quatf &r_t_q, const Vector3<float> &v_average_A,
                                  const Vector3<float> &v_average_B) noexcept
{
	Matrix4f t_transform;
	t_transform.Translation(v_average_A);
	t_transform *= r_t_q.t_ToMatrix4().t_Transpose(); // R(q) turns A onto B; B onto A needs R^T
	t_transform.Translate(-v_average_B);
	return t_transform;
}

Estimate t_Register(int n_method, const PointList &vertex_listA, const PointList &vertex_listB,
                    std::FILE *p_report)
{
	const size_t n = vertex_listA.size();
	// The report quotes the condition as written: keep the formatter off it.
	// clang-format off
	DEBUG_ASSERT(n == vertex_listB.size());
	// clang-format on
	if (n == 0 || vertex_listB.size() != n)
		return t_IdentityEstimate(); // no centroid exists; unequal lengths are never read past

	const Method t_method = t_WindowMethod(n_method);
	return r_t_MethodFacts(t_method)
	    .t_estimator.p_Estimate(vertex_listA, vertex_listB, t_WindowRequest(t_method, p_report))
	    .t_estimate;
}

Estimate t_Estimate_Tamsel(PointView<float> t_A, PointView<float> t_B,
                           const Vector3<float> &v_average_A, const Vector3<float> &v_average_B)
{
	// Both triangles of the sum of B * B^T get the same increments from the
	// same start, so one triangle is summed and mirrored: f_rk, r <= k.
	float f_00 = 0, f_11 = 0, f_22 = 0, f_33 = 0, f_01 = 0, f_02 = 0, f_03 = 0, f_12 = 0, f_13 = 0,
	      f_23 = 0;
	for (size_t i = 0, n = t_A.n_Point_Num(); i < n; ++i)
	{
		// Only the directions count; a point on its centroid gives the zero vector.
		const Vector3<float> Vs = (t_A[i] - v_average_A).v_Normalized();
		const Vector3<float> Vm = (t_B[i] - v_average_B).v_Normalized();
		const float b0 = Vs.x + Vm.x, b1 = Vs.y + Vm.y, b2 = Vs.z + Vm.z;
		const float c0 = Vs.x - Vm.x, c1 = Vs.y - Vm.y, c2 = Vs.z - Vm.z;
		f_00 += c0 * c0 + c1 * c1 + c2 * c2;
		f_11 += c0 * c0 + b2 * b2 + b1 * b1;
		f_22 += c1 * c1 + b2 * b2 + b0 * b0;
		f_33 += c2 * c2 + b1 * b1 + b0 * b0;
		f_01 += b1 * c2 - b2 * c1;
		f_02 += b2 * c0 - b0 * c2;
		f_03 += b0 * c1 - b1 * c0;
		f_12 += c0 * c1 - b0 * b1;
		f_13 += c0 * c2 - b0 * b2;
		f_23 += c1 * c2 - b1 * b2;
	}
	Matrix4f A;
	A[0][0] = f_00, A[1][1] = f_11, A[2][2] = f_22, A[3][3] = f_33;
	A[1][0] = A[0][1] = f_01;
	A[2][0] = A[0][2] = f_02;
	A[3][0] = A[0][3] = f_03;
	A[2][1] = A[1][2] = f_12;
	A[3][1] = A[1][3] = f_13;
	A[3][2] = A[2][3] = f_23;

	// The smallest eigenvalue's eigenvector minimises the summed squared
	// distances between the directions of list B and the rotated ones of list A.
	const Quatf q = t_QuaternionOf(v_EigenvectorColumn(A, 0));
	Estimate t_estimate;
	t_estimate.t_transform = t_EstimateFromQuaternion(q, v_average_A, v_average_B);
	t_estimate.f_scale = 1;
	return t_estimate;
}

Estimate t_Estimate_Morvas(PointView<float> t_A, PointView<float> t_B,
                           const Vector3<float> &v_average_A, const Vector3<float> &v_average_B_in)
{
	constexpr int n_pass_num = 3;
	const float f_min_length2 = 1e-6f; // pairs nearer to their centroids carry no direction
	Vector3<float> v_average_B = v_average_B_in;
	Matrix4f t_transform;
	t_transform.Identity();
	const size_t n = t_A.n_Point_Num();
	for (int n_pass = 0; n_pass < n_pass_num; ++n_pass)
	{
		// The first correction already carried the centroid of list B onto that of list A.
		if (n_pass == 1)
			v_average_B = v_average_A;
		Quatf t_average_rotation(0, 0, 0, 0);
		float f_weight_sum = 0;
		for (size_t i = 0; i < n; ++i)
		{
			Vector3<float> v_a = t_A[i] - v_average_A;
			const Vector3<float> p = (n_pass == 0) ? t_B[i] : t_transform.v_Transform_Pos(t_B[i]);
			Vector3<float> v_b = p - v_average_B;
			const float f_a2 = v_a.f_Length2(), f_b2 = v_b.f_Length2();
			// The upper bounds keep non-finite points, whose directions are not
			// unit vectors, away from the quaternion and its checks.
			if (!(f_a2 > f_min_length2 && f_b2 > f_min_length2 && f_a2 <= FLT_MAX &&
			      f_b2 <= FLT_MAX))
				continue;
			v_a /= std::sqrt(f_a2);
			v_b /= std::sqrt(f_b2);
			const Quatf q(v_b, v_a);
			// The report quotes these conditions as written: keep the formatter off them.
			// clang-format off
			DEBUG_ASSERT((q.t_ToMatrix4().v_Transform_Dir(v_b) - v_a).f_Length() < 1e-3f);
			DEBUG_ASSERT((q.v_Transform(v_b) - v_a).f_Length() < 1e-3f);
			DEBUG_ASSERT((q.t_Positive() - Quatf(q.t_ToMatrix()).t_Positive()).f_Length() < 1e-3f);
			// clang-format on
			const float f_weight = f_a2 + f_b2;
			t_average_rotation += q.t_Positive() * f_weight;
			f_weight_sum += f_weight;
		}

		if (f_weight_sum > 0)
		{
			t_average_rotation *= 1 / f_weight_sum; // reciprocal once, four products
			// Keep w and give the vector part the length that makes the whole
			// unit; a w rounded beyond 1 gets a zero vector part, not a NaN.
			const float f_w = t_average_rotation.w;
			const float f_sin = std::sqrt(std::max(0.0f, 1 - f_w * f_w));
			const Vector3<float> v_axis = t_average_rotation.v_xyz().v_Normalized() * f_sin;
			t_average_rotation = Quatf(v_axis.x, v_axis.y, v_axis.z, f_w);
			t_average_rotation = Quatf(0, 0, 0, 1).t_Slerp(1.25f, t_average_rotation);
		}
		else
			t_average_rotation = Quatf(0, 0, 0, 1); // no pair with a direction: rotate by nothing

		Matrix4f t_transform2;
		t_transform2.Translation(v_average_A);
		t_transform2 *= t_average_rotation.t_ToMatrix4();
		t_transform2.Translate(-v_average_B);
		t_transform = t_transform2 * t_transform; // the correction acts after the estimate so far
	}
	Estimate t_estimate;
	t_estimate.t_transform = t_transform;
	t_estimate.f_scale = 1;
	return t_estimate;
}

Estimate t_Estimate_Kabsch(PointView<float> t_A, PointView<float> t_B,
                           const Vector3<float> &v_average_A, const Vector3<float> &v_average_B,
                           int n_max_iteration_num)
{
	return t_Solve_Kabsch(t_PairSums<true>(t_A, t_B, v_average_A, v_average_B), true,
	                      n_max_iteration_num);
}

Estimate t_Solve_Kabsch(const PairSums &r_t_sums, bool b_with_scale, int n_max_iteration_num)
{
	const Matrix3f &A = r_t_sums.t_R;
	const double f_b2_sum = r_t_sums.f_b2_sum;
	float f_max = 0;
	for (int c = 0; c < 3; ++c)
	{
		for (int r = 0; r < 3; ++r)
		{
			if (!std::isfinite(A[c][r]))
				return t_IdentityEstimate(); // a non-finite point: nothing to decompose
			f_max = std::max(f_max, std::fabs(A[c][r]));
		}
	}
	// The decomposition squares its entries, which overflows or underflows far
	// from 1. Scaling by a power of two is exact and leaves U and V as they
	// are, so sums outside [2^-32, 2^32] go in scaled and w comes back unscaled.
	int n_exponent = 0;
	if (f_max != 0 && (f_max > 0x1p32f || f_max < 0x1p-32f))
		n_exponent = std::ilogb(f_max);
	Matrix3f A_scaled = A;
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			A_scaled[c][r] = std::ldexp(A[c][r], -n_exponent);

	Matrix3f U, VT;
	float w[3];
	try
	{
		const CSVD svd{CDenseMatrix<float>(A_scaled), n_max_iteration_num}; // the copy dies here
		U = svd.r_U().t_ToFixed<Matrix3f>();
		VT = svd.r_V().t_Transpose().t_ToFixed<Matrix3f>();
		for (int k = 0; k < 3; ++k)
			w[k] = std::ldexp(svd.f_SingularValue(k), n_exponent);
	}
	catch (const std::runtime_error &)
	{
		return t_IdentityEstimate(); // no convergence: this frame shows no motion
	}

	// Correcting along the smallest singular value (the last) keeps R proper.
	const float f_d = ((U * VT).f_Determinant() < 0) ? -1.0f : 1.0f;
	Matrix3f D;
	D.Identity();
	D[2][2] = f_d;
	const Matrix3f T_unscaled = (U * D) * VT;
	// All of list B on its centroid leaves the scale undefined; it stays 1. So
	// it does when the squared distances sum to less than the normal float
	// range: they have lost their precision, and the quotient would overflow.
	const float f_scale = (b_with_scale && f_b2_sum >= double(FLT_MIN))
	                          ? float((w[0] + w[1] + f_d * w[2]) / f_b2_sum)
	                          : 1.0f;
	const Matrix3f T = T_unscaled * f_scale;

	Matrix4f T4;
	T4.Identity();
	T4.Set3x3(T);
	Estimate t_estimate;
	t_estimate.t_transform.Translation(r_t_sums.v_average_A);
	t_estimate.t_transform *= T4;
	t_estimate.t_transform.Translate(-r_t_sums.v_average_B);
	t_estimate.f_scale = f_scale;
	return t_estimate;
}

Estimate t_Estimate_Coutsias(PointView<float> t_A, PointView<float> t_B,
                             const Vector3<float> &v_average_A, const Vector3<float> &v_average_B,
                             std::FILE *p_report)
{
	const CoutsiasSolve t_solve(t_PairSums<false>(t_A, t_B, v_average_A, v_average_B));
	if (p_report)
		PrintPrecisionReport(t_A, t_B, t_solve.R, t_solve.F, t_solve.Q, t_solve.q, p_report);
	return t_solve.t_Estimate();
}

Estimate t_Solve_Coutsias(const PairSums &r_t_sums)
{
	return CoutsiasSolve(r_t_sums).t_Estimate();
}

PairSums t_SumPairs(PointView<float> t_A, PointView<float> t_B, const float *p_weight)
{
	DEBUG_ASSERT(!t_A.b_Empty() && t_B.n_Point_Num() == t_A.n_Point_Num());
	if (!p_weight)
	{
		Vector3<float> v_average_A, v_average_B;
		Centroids(t_A, t_B, v_average_A, v_average_B);
		return t_PairSums<true>(t_A, t_B, v_average_A, v_average_B);
	}
	return t_PairSums_Plain<true>(t_A, t_B, v_Centroid_Plain(t_A, p_weight),
	                              v_Centroid_Plain(t_B, p_weight), p_weight);
}

namespace
{

// The weights in float, scaled by f_WeightScale (weights all 1 stay 1). A
// weight below 2^-149 of the largest becomes 0.
std::vector<float> v_FloatWeights(const double *p_weight, size_t n)
{
	const double f_scale = f_WeightScale(p_weight, n);
	std::vector<float> v_weight(n);
	for (size_t i = 0; i < n; ++i)
		v_weight[i] = float(p_weight[i] * f_scale);
	return v_weight;
}

// The sums of Kabsch and Coutsias, weighted when asked.
PairSums t_RequestedSums(PointView<float> t_A, PointView<float> t_B,
                         const EstimateRequest &r_t_request)
{
	if (!r_t_request.p_weight)
		return t_SumPairs(t_A, t_B);
	const std::vector<float> v_weight = v_FloatWeights(r_t_request.p_weight, t_A.n_Point_Num());
	return t_SumPairs(t_A, t_B, v_weight.data());
}

} // namespace

MethodEstimate t_MethodEstimate_Tamsel(PointView<float> t_A, PointView<float> t_B,
                                       const EstimateRequest &)
{
	Vector3<float> v_average_A, v_average_B;
	Centroids(t_A, t_B, v_average_A, v_average_B);
	return t_FromFloatEstimate(t_Estimate_Tamsel(t_A, t_B, v_average_A, v_average_B));
}

MethodEstimate t_MethodEstimate_Morvas(PointView<float> t_A, PointView<float> t_B,
                                       const EstimateRequest &)
{
	Vector3<float> v_average_A, v_average_B;
	Centroids(t_A, t_B, v_average_A, v_average_B);
	return t_FromFloatEstimate(t_Estimate_Morvas(t_A, t_B, v_average_A, v_average_B));
}

MethodEstimate t_MethodEstimate_Kabsch(PointView<float> t_A, PointView<float> t_B,
                                       const EstimateRequest &r_t_request)
{
	return t_FromFloatEstimate(
	    t_Solve_Kabsch(t_RequestedSums(t_A, t_B, r_t_request), r_t_request.b_with_scale));
}

MethodEstimate t_MethodEstimate_Coutsias(PointView<float> t_A, PointView<float> t_B,
                                         const EstimateRequest &r_t_request)
{
	if (r_t_request.p_weight)
		return t_FromFloatEstimate(t_Solve_Coutsias(t_RequestedSums(t_A, t_B, r_t_request)));
	Vector3<float> v_average_A, v_average_B;
	Centroids(t_A, t_B, v_average_A, v_average_B);
	return t_FromFloatEstimate(
	    t_Estimate_Coutsias(t_A, t_B, v_average_A, v_average_B, r_t_request.p_report));
}

} // namespace tarnwick
