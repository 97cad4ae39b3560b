// The double-precision reference: weighted moments by West's update, then the
// eigenvector of the key matrix's largest eigenvalue, which is always a
// proper rotation, chosen nearest to the identity where it is not unique.
#include "tarnwick/reference.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include "key_matrix.h"
#include "method_estimators.h"

namespace tarnwick
{

using namespace feldspar;

Motion t_MotionOf(const Estimate &r_t_estimate)
{
	const Matrix4f &M = r_t_estimate.t_transform;
	Motion t_motion;
	t_motion.f_scale = double(r_t_estimate.f_scale);
	const double f_inv_scale = (t_motion.f_scale != 0) ? 1 / t_motion.f_scale : 1;
	for (int r = 0; r < 3; ++r)
	{
		for (int c = 0; c < 3; ++c)
			t_motion.t_rotation(r, c) = double(M[c][r]) * f_inv_scale;
		t_motion.v_translation(r) = double(M[3][r]);
	}
	return t_motion;
}

void PairMoments::Add(const Eigen::Vector3d &v_a, const Eigen::Vector3d &v_b, double f_weight)
{
	if (f_weight == 0)
		return; // as if the pair were not there
	++n_pair_num;
	const double f_old_sum = f_weight_sum;
	f_weight_sum += f_weight;
	const Eigen::Vector3d v_da = v_a - v_average_A, v_db = v_b - v_average_B;
	const double f_step = f_weight / f_weight_sum; // 1/n without weights
	v_average_A += v_da * f_step;
	v_average_B += v_db * f_step;
	// The deviation from the new centroid is the old one times W_old / W_new,
	// so each product is formed once, from the old deviations, and multiplied
	// by the factor afterwards: entry (r, c) and (c, r) round alike.
	const double f_factor = f_weight * (f_old_sum / f_weight_sum);
	for (int c = 0; c < 3; ++c)
	{
		for (int r = 0; r < 3; ++r)
		{
			t_AB(r, c) += f_factor * (v_da(r) * v_db(c));
			t_AA(r, c) += f_factor * (v_da(r) * v_da(c));
			t_BB(r, c) += f_factor * (v_db(r) * v_db(c));
		}
	}
}

template <class T>
PairMoments t_PairMoments(PointView<T> t_A, PointView<T> t_B, const double *p_weight)
{
	PairMoments t_moments;
	for (size_t i = 0, n = t_A.n_Point_Num(); i < n; ++i)
	{
		t_moments.Add(v_ToEigen(t_A[i]), v_ToEigen(t_B[i]), p_weight ? p_weight[i] : 1.0);
	}
	return t_moments;
}

template PairMoments t_PairMoments(PointView<float>, PointView<float>, const double *);
template PairMoments t_PairMoments(PointView<double>, PointView<double>, const double *);

namespace
{

// The unit quaternion (w, x, y, z), w >= 0, of the smallest rotation that
// maximises the sum of a . (R b), from the symmetric key matrix F of the
// moments. The rotations that fit are the unit vectors of the eigenspace of
// F's largest eigenvalue; the largest w among them is that of the identity's
// projection onto the space. Eigenvalues within 2^-40 of the norm of F count
// as one. For points near a line the gap is about 4 (width / length)^2, so
// this is a width below 5e-7 of the length, where p_s_RotationNotUnique speaks
// too; the rounding of the sums leaves gaps near 1e-15, a hundred times less.
Eigen::Vector4d v_SmallestFittingRotation(const double (&F)[4][4])
{
	const Eigen::Map<const Eigen::Matrix4d> t_F(&F[0][0]);
	const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> t_solver(t_F, Eigen::ComputeEigenvectors);
	const Eigen::Vector4d v_lambda = t_solver.eigenvalues(); // increasing
	const Eigen::Matrix4d &V = t_solver.eigenvectors();
	const double f_fit = v_lambda(3) - 0x1p-40 * std::max(-v_lambda(0), v_lambda(3));

	// The identity fits when it is an eigenvector of the top eigenvalue: then
	// it is the answer, exactly. Its column of F is zero off the diagonal
	// exactly when the cross-covariance is symmetric, as identical lists make it.
	if (F[0][1] == 0 && F[0][2] == 0 && F[0][3] == 0 && F[0][0] >= f_fit)
		return Eigen::Vector4d(1, 0, 0, 0);

	Eigen::Vector4d q = V.col(3);
	if (v_lambda(2) >= f_fit)
	{
		Eigen::Vector4d v_projection = Eigen::Vector4d::Zero();
		for (int k = 0; k < 4; ++k)
			if (v_lambda(k) >= f_fit)
				v_projection += V(0, k) * V.col(k);
		// The identity orthogonal to the space: every rotation that fits is a
		// half-turn, and the solver's is as small as any.
		if (v_projection.norm() > 0)
			q = v_projection;
	}
	q.normalize();
	return q(0) < 0 ? Eigen::Vector4d(-q) : q;
}

} // namespace

Motion t_ReferenceMotion(const PairMoments &r_t_moments, bool b_with_scale)
{
	// The key matrix turns the list of the rows of its argument onto that of
	// the columns: t_AB^T, so that R(q) carries B onto A.
	const Eigen::Matrix3d &M = r_t_moments.t_AB;
	double S[3][3], F[4][4];
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			S[c][r] = M(c, r);
	KeyMatrix(S, F);
	const Eigen::Vector4d q = v_SmallestFittingRotation(F);

	Motion t_motion;
	t_motion.t_rotation = Eigen::Quaterniond(q(0), q(1), q(2), q(3)).toRotationMatrix();
	// The optimal scale for this rotation, sum of a . (R b) over sum of |b|^2,
	// both summed in the same order, so that identical lists give exactly 1.
	double f_aRb = 0;
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			f_aRb += t_motion.t_rotation(r, c) * M(r, c);
	const Eigen::Matrix3d &t_BB = r_t_moments.t_BB;
	const double f_b2 = (t_BB(0, 0) + t_BB(1, 1)) + t_BB(2, 2);
	t_motion.f_scale = (b_with_scale && f_b2 > 0) ? f_aRb / f_b2 : 1;
	t_motion.v_translation = r_t_moments.v_average_A -
	                         t_motion.f_scale * (t_motion.t_rotation * r_t_moments.v_average_B);
	return t_motion;
}

namespace
{

// Whether the points spread in fewer than two directions: all on one line or one point.
bool b_OnOneLine(const Eigen::Matrix3d &r_t_scatter)
{
	const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> t_solver(r_t_scatter,
	                                                              Eigen::EigenvaluesOnly);
	const Eigen::Vector3d v_lambda = t_solver.eigenvalues().cwiseMax(0.0); // increasing
	return std::sqrt(v_lambda(1)) <= 1e-6 * std::sqrt(v_lambda(2));
}

} // namespace

const char *p_s_RotationNotUnique(const PairMoments &r_t_moments)
{
	if (r_t_moments.n_pair_num < 3)
		return "fewer than three pairs: the rotation about the line through them is not determined";
	if (r_t_moments.t_AA.trace() == 0 || r_t_moments.t_BB.trace() == 0)
		return "all points of one list coincide: the rotation is not determined";
	if (b_OnOneLine(r_t_moments.t_AA) || b_OnOneLine(r_t_moments.t_BB))
		return "all points of one list lie on one line: the rotation about it is not determined";
	return nullptr;
}

void ResidualStats::Add(const Eigen::Vector3d &v_a, const Eigen::Vector3d &v_moved_b,
                        double f_weight)
{
	if (f_weight == 0)
		return;
	const double f_d2 = (v_a - v_moved_b).squaredNorm();
	++n_pair_num;
	f_weight_sum += f_weight;
	f_sum2 += f_weight * f_d2;
	f_max = std::max(f_max, std::sqrt(f_d2));
}

double ResidualStats::f_RMS() const
{
	return n_pair_num ? std::sqrt(f_sum2 / f_weight_sum) : 0;
}

template <class T>
ResidualStats t_Residuals(const Motion &r_t_motion, PointView<T> t_A, PointView<T> t_B,
                          const double *p_weight)
{
	ResidualStats t_residuals;
	for (size_t i = 0, n = t_A.n_Point_Num(); i < n; ++i)
		t_residuals.Add(v_ToEigen(t_A[i]), r_t_motion.v_Apply(v_ToEigen(t_B[i])),
		                p_weight ? p_weight[i] : 1.0);
	return t_residuals;
}

template ResidualStats t_Residuals(const Motion &, PointView<float>, PointView<float>,
                                   const double *);
template ResidualStats t_Residuals(const Motion &, PointView<double>, PointView<double>,
                                   const double *);

MethodEstimate t_MethodEstimate_Reference(PointView<float> t_A, PointView<float> t_B,
                                          const EstimateRequest &r_t_request)
{
	MethodEstimate t_result;
	t_result.t_motion =
	    t_ReferenceMotion(t_PairMoments(t_A, t_B, r_t_request.p_weight), r_t_request.b_with_scale);
	t_result.t_rotation = t_NonNegativeW(Eigen::Quaterniond(t_result.t_motion.t_rotation));
	t_result.b_rmsd = false;
	t_result.f_rmsd = std::numeric_limits<double>::quiet_NaN();
	Estimate &r_t_estimate = t_result.t_estimate;
	r_t_estimate.t_transform.Identity();
	const Eigen::Matrix4d t_matrix = t_result.t_motion.t_Matrix();
	for (int c = 0; c < 4; ++c)
		for (int r = 0; r < 3; ++r)
			r_t_estimate.t_transform[c][r] = float(t_matrix(r, c));
	r_t_estimate.f_scale = float(t_result.t_motion.f_scale);
	return t_result;
}

} // namespace tarnwick
