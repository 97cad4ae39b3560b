// The batch engine: the centred reference, the solve of one frame from its
// sums by each batch method, and the frames spread over threads. The pass over
// the points is in batch_sums.cpp, the fifth method's solver in qcp.cpp.
#include "tarnwick/batch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <Eigen/Eigenvalues>
#include <Eigen/SVD>

#include "batch_sums.h"
#include "key_matrix.h"
#include "tarnwick/qcp.h"

namespace
{

// Blocks of 16 points keep every kernel's reads of the reference inside it.
constexpr size_t n_padding = 16;

// The eigenvalue and, when asked for, the rotation carrying the frame onto
// the reference, by the method of r_options.
struct Solution
{
	Eigen::Quaterniond t_rotation;
	double f_eigenvalue; // the maximum of sum w a . (R b)
};

Solution t_Solve(Method t_method, const Eigen::Matrix3d &t_cross, double f_spread_A,
                 double f_spread_B, bool b_with_rotation)
{
	Solution t_solution{Eigen::Quaterniond::Identity(), 0};
	if (t_method == Method::Qcp)
	{
		const QcpSolution t_qcp = t_SolveQcp(t_cross, f_spread_A, f_spread_B, b_with_rotation);
		t_solution.t_rotation = t_qcp.t_rotation;
		t_solution.f_eigenvalue = t_qcp.f_eigenvalue;
	}
	else if (t_method == Method::Coutsias)
	{
		const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> t_solver(
		    t_KeyMatrix(t_cross.transpose()),
		    b_with_rotation ? Eigen::ComputeEigenvectors : Eigen::EigenvaluesOnly);
		t_solution.f_eigenvalue = t_solver.eigenvalues()(3);
		if (b_with_rotation)
			t_solution.t_rotation = t_CanonicalQuaternion(t_solver.eigenvectors().col(3));
	}
	else
	{
		// Kabsch: t_cross = U S V^T, R = U D V^T with D correcting a
		// reflection along the smallest singular value. The eigenvalue takes
		// the sign from t_cross itself, so that it is the same with and
		// without U and V; R needs it from U and V to be proper. The two
		// differ only where the smallest singular value is rounding noise.
		const Eigen::JacobiSVD<Eigen::Matrix3d> t_svd(
		    t_cross, b_with_rotation ? Eigen::ComputeFullU | Eigen::ComputeFullV : 0);
		const Eigen::Vector3d &w = t_svd.singularValues();
		t_solution.f_eigenvalue = (w(0) + w(1)) + ((t_cross.determinant() < 0) ? -w(2) : w(2));
		if (b_with_rotation)
		{
			const Eigen::Matrix3d &U = t_svd.matrixU(), &V = t_svd.matrixV();
			const double f_d = (U.determinant() * V.determinant() < 0) ? -1 : 1;
			const Eigen::Matrix3d R = U * Eigen::Vector3d(1, 1, f_d).asDiagonal() * V.transpose();
			const Eigen::Quaterniond q(R);
			t_solution.t_rotation =
			    t_CanonicalQuaternion(Eigen::Vector4d(q.w(), q.x(), q.y(), q.z()));
		}
	}
	return t_solution;
}

// The fit of one frame from its sums. The RMSD comes from the spreads and the
// eigenvalue: the weighted sum of squared residuals is spread_A + s^2
// spread_B - 2 s lambda, with s = lambda / spread_B when scaled.
//
// Accuracy: the sums are double, the frame's floats enter them exactly and
// the centred reference to double rounding, so the squared residuals come out
// to a few units in the last place of the spreads. That is 1e-5 of the RMSD
// or better while the RMSD is above about 1e-5 of the points' spread, and
// the distance of the frame's centroid from the origin, in spreads, enlarges
// that limit as its square does (spread_B is the sum of the squares less the
// square of the sum). Below it (frames that nearly coincide with the
// reference) the RMSD is a difference of nearly equal sums and keeps an
// absolute error of about 1e-8 of the spread instead.
FrameFit t_FitOf(const CBatchReference &r_reference, const batch::FrameSums &r_sums,
                 const double (&p_origin)[3], const BatchOptions &r_options, bool b_with_rotation)
{
	const double f_weight_sum = r_reference.f_Weight_Sum();
	const double f_spread_A = r_reference.f_Spread2();
	const Eigen::Vector3d v_centroid_B =
	    Eigen::Vector3d(p_origin[0], p_origin[1], p_origin[2]) + r_sums.v_sum / f_weight_sum;
	const double f_spread_B =
	    std::max(0.0, r_sums.f_square_sum - r_sums.v_sum.squaredNorm() / f_weight_sum);

	FrameFit t_fit;
	if (!r_sums.t_cross.allFinite() || !std::isfinite(f_spread_B))
	{
		const double f_nan = std::numeric_limits<double>::quiet_NaN();
		t_fit.t_rotation = Eigen::Quaterniond(f_nan, f_nan, f_nan, f_nan);
		t_fit.t_matrix.setConstant(f_nan);
		t_fit.v_translation.setConstant(f_nan);
		t_fit.f_scale = t_fit.f_rmsd = f_nan;
		return t_fit;
	}
	Solution t_solution{Eigen::Quaterniond::Identity(), 0};
	if (f_spread_A > 0 && f_spread_B > 0) // else every rotation fits as well: the identity
		t_solution =
		    t_Solve(r_options.t_method, r_sums.t_cross, f_spread_A, f_spread_B, b_with_rotation);
	const double f_lambda = t_solution.f_eigenvalue;

	const bool b_scaled = r_options.b_with_scale && f_spread_B > 0;
	t_fit.f_scale = b_scaled ? f_lambda / f_spread_B : 1;
	const double f_residual2 =
	    b_scaled ? f_spread_A - f_lambda * t_fit.f_scale : (f_spread_A + f_spread_B) - 2 * f_lambda;
	t_fit.f_rmsd = std::sqrt(std::max(0.0, f_residual2) / f_weight_sum);
	t_fit.t_rotation = t_solution.t_rotation;
	t_fit.t_matrix = t_solution.t_rotation.toRotationMatrix();
	t_fit.v_translation =
	    r_reference.v_Centroid() - t_fit.f_scale * (t_fit.t_matrix * v_centroid_B);
	return t_fit;
}

FrameFit t_FitWith(const CBatchReference &r_reference, batch::FrameSumsKernel p_kernel,
                   const float *p_frame, const BatchOptions &r_options, bool b_with_rotation)
{
	const double p_origin[3] = {p_frame[0], p_frame[1], p_frame[2]};
	batch::PartialSums t_partial;
	p_kernel(r_reference, p_frame, p_origin, t_partial);
	return t_FitOf(r_reference, batch::t_Reduce(t_partial), p_origin, r_options, b_with_rotation);
}

// The kernel and the method of the options, or std::invalid_argument.
batch::FrameSumsKernel p_CheckedKernel(const BatchOptions &r_options)
{
	const Method t_method = r_options.t_method;
	if (t_method != Method::Kabsch && t_method != Method::Coutsias && t_method != Method::Qcp)
		throw std::invalid_argument("method " + std::to_string(int(t_method)) +
		                            " has no batch form (2, 3 and 4 have)");
	const batch::FrameSumsKernel p_kernel = batch::p_Kernel(r_options.t_kernel);
	if (!p_kernel)
		throw std::invalid_argument("this processor does not run the chosen batch kernel");
	return p_kernel;
}

void CheckFrames(const FrameView &r_frames, size_t n_point_num)
{
	if (r_frames.n_point_num != n_point_num)
		throw std::invalid_argument("frames of " + std::to_string(r_frames.n_point_num) +
		                            " points against a reference of " +
		                            std::to_string(n_point_num));
	if (r_frames.n_frame_num > 1 && r_frames.n_frame_stride < 3 * r_frames.n_point_num)
		throw std::invalid_argument("the frames overlap: a stride of " +
		                            std::to_string(r_frames.n_frame_stride) + " floats for " +
		                            std::to_string(r_frames.n_point_num) + " points");
}

const float *p_Frame(const FrameView &r_frames, size_t n_frame)
{
	return r_frames.p_point + n_frame * r_frames.n_frame_stride;
}

int n_ThreadNum(const BatchOptions &r_options, size_t n_chunk_num)
{
	size_t n_thread_num = size_t(std::max(r_options.n_thread_num, 0));
	if (n_thread_num == 0)
		n_thread_num = std::max(1u, std::thread::hardware_concurrency());
	return int(std::max<size_t>(1, std::min(n_thread_num, n_chunk_num)));
}

// Calls r_work(n_worker, n_begin, n_end) on consecutive chunks of
// [0, n_item_num), handed out in order to n_thread_num workers (the calling
// thread is worker 0); each item's result must not depend on the worker.
// Threads the system refuses leave their share to the others. r_work must
// not throw.
template <class Work>
void ParallelFor(size_t n_item_num, size_t n_chunk_size, int n_thread_num, const Work &r_work)
{
	std::atomic<size_t> n_next(0);
	auto Run = [&](int n_worker)
	{
		for (;;)
		{
			const size_t n_begin = n_next.fetch_add(n_chunk_size, std::memory_order_relaxed);
			if (n_begin >= n_item_num)
				return;
			r_work(n_worker, n_begin, std::min(n_item_num, n_begin + n_chunk_size));
		}
	};
	std::vector<std::thread> threads;
	threads.reserve(size_t(n_thread_num));
	for (int n_worker = 1; n_worker < n_thread_num; ++n_worker)
	{
		try
		{
			threads.emplace_back(Run, n_worker);
		}
		catch (const std::system_error &)
		{
			break;
		}
	}
	Run(0);
	for (std::thread &r_thread : threads)
		r_thread.join();
}

// Frames a chunk: enough points that a chunk outweighs its hand-out.
size_t n_FrameChunk(size_t n_point_num)
{
	return std::max<size_t>(1, (size_t(1) << 15) / std::max<size_t>(1, n_point_num));
}

// Each frame's fit (b_with_rotation) or RMSD, through r_store(n_frame, fit).
template <class Store>
void ForEachFrame(const CBatchReference &r_reference, const FrameView &r_frames,
                  const BatchOptions &r_options, bool b_with_rotation, const Store &r_store)
{
	CheckFrames(r_frames, r_reference.n_Point_Num());
	const batch::FrameSumsKernel p_kernel = p_CheckedKernel(r_options);
	const size_t n_chunk = n_FrameChunk(r_frames.n_point_num);
	const size_t n_chunk_num = (r_frames.n_frame_num + n_chunk - 1) / n_chunk;
	ParallelFor(r_frames.n_frame_num, n_chunk, n_ThreadNum(r_options, n_chunk_num),
	            [&](int, size_t n_begin, size_t n_end)
	            {
		            for (size_t f = n_begin; f < n_end; ++f)
			            r_store(f, t_FitWith(r_reference, p_kernel, p_Frame(r_frames, f), r_options,
			                                 b_with_rotation));
	            });
}

} // namespace

CBatchReference::CBatchReference(const float *p_point, size_t n_point_num, const double *p_weight)
    : m_n_point_num(n_point_num),
      m_n_padded_num((n_point_num + n_padding - 1) / n_padding * n_padding),
      m_b_weighted(p_weight != nullptr)
{
	if (n_point_num == 0)
		throw std::invalid_argument("a reference needs at least one point");
	m_f_weight_sum = double(n_point_num);
	if (m_b_weighted)
	{
		m_f_weight_sum = 0;
		for (size_t i = 0; i < n_point_num; ++i)
		{
			if (!(p_weight[i] >= 0 && p_weight[i] <= std::numeric_limits<double>::max()))
				throw std::invalid_argument("weight " + std::to_string(i) +
				                            " is negative or not finite");
			m_f_weight_sum += p_weight[i];
		}
		if (!(m_f_weight_sum > 0 && std::isfinite(m_f_weight_sum)))
			throw std::invalid_argument("the weights sum to zero or overflow");
	}
	// Three axes and the weights, the padding zero; slack to align them to 64 bytes.
	const size_t n_array_num = m_b_weighted ? 4 : 3;
	m_storage.assign(n_array_num * m_n_padded_num + 64 / sizeof(double), 0.0);
	const size_t n_misalignment = reinterpret_cast<uintptr_t>(m_storage.data()) % 64;
	m_n_offset = (64 - n_misalignment) % 64 / sizeof(double);
	if (m_b_weighted)
		std::copy(p_weight, p_weight + n_point_num, p_MutableAxis(3));
	Assign(p_point);
}

void CBatchReference::Assign(const float *p_point)
{
	const size_t n = m_n_point_num;
	const double *p_weight = p_Weight();
	Eigen::Vector3d v_sum = Eigen::Vector3d::Zero();
	for (size_t i = 0; i < n; ++i)
	{
		const double f_weight = m_b_weighted ? p_weight[i] : 1;
		for (int k = 0; k < 3; ++k)
			v_sum(k) += f_weight * double(p_point[3 * i + k]);
	}
	m_v_centroid = v_sum / m_f_weight_sum;
	// Centred on the rounded centroid the points sum to zero only up to
	// rounding; the cross-covariance drops the frame's centroid on that
	// premise, at a cost of about a unit in the last place of the double for
	// each spread by which the frame's centroid lies off the origin.
	m_f_spread2 = 0;
	for (size_t i = 0; i < n; ++i)
	{
		const double f_weight = m_b_weighted ? p_weight[i] : 1;
		double f_length2 = 0;
		for (int k = 0; k < 3; ++k)
		{
			const double f_a = double(p_point[3 * i + k]) - m_v_centroid(k);
			f_length2 += f_a * f_a;
			p_MutableAxis(k)[i] = m_b_weighted ? f_weight * f_a : f_a;
		}
		m_f_spread2 += f_weight * f_length2;
	}
}

FrameFit t_FitFrame(const CBatchReference &r_reference, const float *p_frame,
                    const BatchOptions &r_options)
{
	return t_FitWith(r_reference, p_CheckedKernel(r_options), p_frame, r_options, true);
}

void FitFrames(const CBatchReference &r_reference, const FrameView &r_frames,
               const BatchOptions &r_options, FrameFit *p_fit)
{
	ForEachFrame(r_reference, r_frames, r_options, true,
	             [p_fit](size_t f, const FrameFit &r_fit) { p_fit[f] = r_fit; });
}

std::vector<FrameFit> v_FitFrames(const CBatchReference &r_reference, const FrameView &r_frames,
                                  const BatchOptions &r_options)
{
	std::vector<FrameFit> fits(r_frames.n_frame_num);
	FitFrames(r_reference, r_frames, r_options, fits.data());
	return fits;
}

void FrameRMSDs(const CBatchReference &r_reference, const FrameView &r_frames,
                const BatchOptions &r_options, double *p_rmsd)
{
	ForEachFrame(r_reference, r_frames, r_options, false,
	             [p_rmsd](size_t f, const FrameFit &r_fit) { p_rmsd[f] = r_fit.f_rmsd; });
}

void PairwiseRMSD(const FrameView &r_frames, const double *p_weight, const BatchOptions &r_options,
                  float *p_matrix)
{
	const size_t n_frame_num = r_frames.n_frame_num;
	CheckFrames(r_frames, r_frames.n_point_num);
	const batch::FrameSumsKernel p_kernel = p_CheckedKernel(r_options);
	if (n_frame_num == 0)
		return;
	for (size_t i = 0; i < n_frame_num; ++i)
		p_matrix[i * n_frame_num + i] = 0;
	// Row i fits frames i + 1 on against frame i; rows are handed out one at
	// a time, the longest first, each worker centring its rows in its own
	// reference (made here, so that no worker allocates).
	const int n_thread_num = n_ThreadNum(r_options, n_frame_num - 1);
	std::vector<CBatchReference> references;
	references.reserve(size_t(n_thread_num));
	for (int k = 0; k < n_thread_num; ++k)
		references.emplace_back(r_frames.p_point, r_frames.n_point_num, p_weight);
	ParallelFor(n_frame_num - 1, 1, n_thread_num,
	            [&](int n_worker, size_t n_begin, size_t n_end)
	            {
		            CBatchReference &r_reference = references[size_t(n_worker)];
		            for (size_t i = n_begin; i < n_end; ++i)
		            {
			            r_reference.Assign(p_Frame(r_frames, i));
			            for (size_t j = i + 1; j < n_frame_num; ++j)
			            {
				            const float f_rmsd =
				                float(t_FitWith(r_reference, p_kernel, p_Frame(r_frames, j),
				                                r_options, false)
				                          .f_rmsd);
				            p_matrix[i * n_frame_num + j] = p_matrix[j * n_frame_num + i] = f_rmsd;
			            }
		            }
	            });
}
