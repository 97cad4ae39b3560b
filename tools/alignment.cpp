// The methods are timed by repeated calls on the lists in memory; the reference
// by its moments and solve on the same pairs.
#include "tools/alignment.h"

#include <chrono>
#include <cmath>

namespace
{

// Calls f until 50 ms have passed (at least once, at most 10 000 times); the mean time of a call.
template <class CCall>
double f_NanosecondsPerCall(CCall call)
{
	using Clock = std::chrono::steady_clock;
	const Clock::time_point t_start = Clock::now();
	int n_call_num = 0;
	Clock::duration t_elapsed;
	do
	{
		call();
		++n_call_num;
		t_elapsed = Clock::now() - t_start;
	} while (t_elapsed < std::chrono::milliseconds(50) && n_call_num < 10000);
	return std::chrono::duration<double, std::nano>(t_elapsed).count() / n_call_num;
}

void SetRotation(AlignmentRow &r_t_row, const Motion &r_t_motion)
{
	Eigen::Quaterniond q(r_t_motion.t_rotation);
	q.normalize();
	if (q.w() < 0)
		q.coeffs() = -q.coeffs();
	r_t_row.t_rotation = q;
	const double f_sin = q.vec().norm();
	r_t_row.v_axis = (f_sin > 0) ? Eigen::Vector3d(q.vec() / f_sin) : Eigen::Vector3d::Zero();
	r_t_row.f_angle_deg = 2 * std::atan2(f_sin, q.w()) * (180 / M_PI);
	r_t_row.t_motion = r_t_motion;
}

} // namespace

AlignInput t_ReadAlignInput(const std::string &s_path_A, const std::string &s_path_B,
                            const InputPlan &r_t_plan)
{
	AlignInput t_input;
	t_input.t_frames = t_ReadFirstFrames(s_path_A, s_path_B, r_t_plan);
	const std::vector<Vector3<double>> &points_A = t_input.t_frames.points_A;
	const std::vector<Vector3<double>> &points_B = t_input.t_frames.points_B;
	t_input.vertex_listA.reserve(points_A.size());
	t_input.vertex_listB.reserve(points_B.size());
	for (size_t i = 0; i < points_A.size(); ++i)
	{
		const Vector3<double> &v_a = points_A[i], &v_b = points_B[i];
		t_input.vertex_listA.push_back(Vector3<float>(float(v_a.x), float(v_a.y), float(v_a.z)));
		t_input.vertex_listB.push_back(Vector3<float>(float(v_b.x), float(v_b.y), float(v_b.z)));
	}
	t_input.t_moments = t_PairMoments(PointView<double>(points_A), PointView<double>(points_B));
	return t_input;
}

AlignmentRow t_MethodRow(int n_method, const AlignInput &r_t_input)
{
	AlignmentRow t_row;
	t_row.n_row = n_method;
	const Estimate t_estimate =
	    t_MethodEstimate(n_method, r_t_input.vertex_listA, r_t_input.vertex_listB);
	t_row.t_estimate = t_estimate;
	t_row.b_float = true;
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			t_row.t_matrix(r, c) = double(t_estimate.t_transform[c][r]);
	SetRotation(t_row, t_MotionOf(t_estimate));
	// As the window draws list B: moved in float, then measured in double.
	for (size_t i = 0, n = r_t_input.vertex_listA.size(); i < n; ++i)
		t_row.t_residuals.Add(
		    v_ToEigen(r_t_input.vertex_listA[i]),
		    v_ToEigen(t_estimate.t_transform.v_Transform_Pos(r_t_input.vertex_listB[i])));
	t_row.f_ns_per_call = f_NanosecondsPerCall(
	    [&]
	    {
		    const Estimate t_timed =
		        t_MethodEstimate(n_method, r_t_input.vertex_listA, r_t_input.vertex_listB);
		    asm volatile("" : : "g"(&t_timed) : "memory"); // keep the call
	    });
	return t_row;
}

AlignmentRow t_ReferenceRow(const AlignInput &r_t_input, bool b_with_scale)
{
	AlignmentRow t_row;
	t_row.n_row = n_reference;
	const Motion t_motion = t_ReferenceMotion(r_t_input.t_moments, b_with_scale);
	t_row.b_float = false;
	t_row.t_matrix = t_motion.t_Matrix();
	SetRotation(t_row, t_motion);
	const std::vector<Vector3<double>> &points_A = r_t_input.t_frames.points_A;
	const std::vector<Vector3<double>> &points_B = r_t_input.t_frames.points_B;
	for (size_t i = 0; i < points_A.size(); ++i)
		t_row.t_residuals.Add(v_ToEigen(points_A[i]), t_motion.v_Apply(v_ToEigen(points_B[i])));
	// The reference's work on the pairs in memory: the moments and the solve.
	t_row.f_ns_per_call = f_NanosecondsPerCall(
	    [&]
	    {
		    const Motion t_timed = t_ReferenceMotion(
		        t_PairMoments(PointView<double>(points_A), PointView<double>(points_B)), b_with_scale);
		    asm volatile("" : : "g"(&t_timed) : "memory");
	    });
	return t_row;
}
