// Many frames superposed on one reference: the reference is centred and its
// spread summed once; each frame then costs one pass over its points into
// double sums and a fixed-size solve, and its RMSD comes from those sums, with
// no pass over the residuals. Knows nothing of files: frames are float arrays
// the caller holds, read in place.
// Thread safety: every function may run on several threads at once (the calls share the process's
// one thread pool); fits only read a CBatchReference, so several threads may fit against one, but
// not while its Assign runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "tarnwick/export.h"
#include "tarnwick/methods.h"

namespace tarnwick
{

// Frames of n points each, three packed floats x, y, z a point: point i of
// frame f starts at p_point + f * n_frame_stride + 3 * i. A C-ordered array of
// frames x n x 3 float32 is the view with n_frame_stride = 3 * n; frames
// inside larger records pass with a larger stride.
struct TARNWICK_EXPORT FrameView
{
	const float *p_point;
	size_t n_frame_num;
	size_t n_point_num;
	size_t n_frame_stride; // floats from the start of one frame to the next, >= 3 * n_point_num
};

// How the frames are summed and solved: summed four doubles a step, and
// solved one frame at a time or four or eight at once, a frame a vector
// lane. All kernels add the same products (fused) in the same order and
// solve with the same operations, so every kernel gives the same bits;
// Automatic takes the widest the processor runs.
enum class BatchKernel
{
	Automatic,
	Baseline, // plain C++ for the build's target, fused multiply-adds where the processor has them
	Avx2,     // solved 4 frames at once (x86-64 with AVX2 and FMA)
	Avx512    // 32 registers for the sums, solved 8 frames at once (x86-64 with AVX-512F and VL)
};

// Whether this build and this processor run the kernel (Automatic and Baseline always).
TARNWICK_EXPORT bool b_KernelAvailable(BatchKernel t_kernel) noexcept;

// The kernel that Automatic stands for here: the one the environment's
// TARNWICK_KERNEL names (baseline, avx2 or avx512) when this processor runs
// it, the widest it runs otherwise; read once.
TARNWICK_EXPORT BatchKernel t_AutomaticKernel() noexcept;

// Every fit solves in double from the same double sums:
// - Method::Qcp (the default): the largest eigenvalue of the 4x4 key matrix by
//   Newton's method on its characteristic polynomial, the rotation from the
//   cofactors of the shifted key matrix; Eigen's 4x4 eigensolver where that
//   eigenvalue is ill-separated (a collinear frame, for one);
// - Method::Coutsias: Eigen's 4x4 symmetric eigensolver on the key matrix;
// - Method::Kabsch: Eigen's JacobiSVD of the 3x3 cross-covariance.
// The window's methods 2 and 3 do the same in float; methods 0 and 1 have no batch form.
struct TARNWICK_EXPORT BatchOptions
{
	Method t_method = Method::Qcp;
	bool b_with_scale = false; // fit a uniform scale as well (for every method)
	// 0 (the default here, in the commands and in Python): one per hardware
	// thread, on the process's one pool; the results do not depend on it.
	int n_thread_num = 0;
	BatchKernel t_kernel = BatchKernel::Automatic;
	// When set, the frames (PairwiseRMSD: the pairs) fitted so far are added to
	// it as each chunk of them is done, for a progress display on another thread.
	std::atomic<size_t> *p_n_done = nullptr;
};

// The motion that carries a frame onto the reference, point p to
// f_scale * t_matrix * p + v_translation, and the distance that remains.
struct TARNWICK_EXPORT FrameFit
{
	// Unit; w >= 0, and where w = 0 the first non-zero of x, y, z is positive.
	Eigen::Quaterniond t_rotation;
	Eigen::Matrix3d t_matrix;      // the rotation matrix of t_rotation
	Eigen::Vector3d v_translation; // in the points' units
	double f_scale;                // 1 unless fitted
	// The root of the weighted mean squared distance after the motion, in the
	// points' units, from the spreads and the eigenvalue. Its square comes out
	// to a few units in the last place of the double times the squared spread
	// (the points' mean squared distance from their centroid), which is 1e-5
	// of the RMSD or better while the RMSD is above about 1e-4 of the spread,
	// wherever the frames lie. Below that (frames that nearly coincide with the
	// reference) it is the root of a difference of nearly equal sums: the
	// relative bound fails, the absolute error stays below about 1e-7 of the spread.
	double f_rmsd;
};

// The reference, centred in double on its (weighted) centroid and kept in
// double, with its spread. Movable, not copyable (its arrays are aligned
// within their storage).
class TARNWICK_EXPORT CBatchReference
{
public:
	// n_point_num >= 1 points, packed x, y, z. p_weight is nullptr for equal
	// weights, or n_point_num finite non-negative weights with a positive sum,
	// which then weigh the sums of every fit. Throws std::invalid_argument otherwise.
	CBatchReference(const float *p_point, size_t n_point_num, const double *p_weight = nullptr);
	CBatchReference(const CBatchReference &) = delete;
	CBatchReference &operator=(const CBatchReference &) = delete;
	CBatchReference(CBatchReference &&) = default;
	CBatchReference &operator=(CBatchReference &&) = default;

	// Another reference of the same number of points and the same weights, in
	// the storage of this one: no allocation.
	void Assign(const float *p_point);

	size_t n_Point_Num() const { return m_n_point_num; }
	bool b_Weighted() const { return m_b_weighted; }
	// The weights are kept times the power of two that brings the largest
	// into [1, 2), which changes no fit and keeps their sums in range; the
	// two sums below are of the weights so kept (equal weights stay 1).
	const Eigen::Vector3d &v_Centroid() const { return m_v_centroid; }
	double f_Weight_Sum() const { return m_f_weight_sum; }
	double f_Spread2() const { return m_f_spread2; } // sum of w |a - centroid|^2

	// The centred points (times their weights when weighted), axis by axis,
	// 64-byte aligned and zero from the last point up to a multiple of 16
	// points; the kernels' input.
	const double *p_Axis(int n_axis) const
	{
		return m_storage.data() + m_n_offset + n_axis * m_n_padded_num;
	}
	const double *p_Weight() const { return m_b_weighted ? p_Axis(3) : nullptr; }

private:
	double *p_MutableAxis(int n_axis) { return const_cast<double *>(p_Axis(n_axis)); }

	size_t m_n_point_num, m_n_padded_num;
	bool m_b_weighted;
	std::vector<double> m_storage; // the axes, then the weights; 64-byte aligned from m_n_offset
	size_t m_n_offset;
	Eigen::Vector3d m_v_centroid;
	double m_f_weight_sum, m_f_spread2;
};

// One frame of r_reference.n_Point_Num() packed points, on the calling thread.
TARNWICK_EXPORT FrameFit t_FitFrame(const CBatchReference &r_reference, const float *p_frame,
                                    const BatchOptions &r_options);

// Every frame of the view; p_fit receives r_frames.n_frame_num fits. The
// frames need the reference's number of points (std::invalid_argument otherwise).
TARNWICK_EXPORT void FitFrames(const CBatchReference &r_reference, const FrameView &r_frames,
                               const BatchOptions &r_options, FrameFit *p_fit);
TARNWICK_EXPORT std::vector<FrameFit> v_FitFrames(const CBatchReference &r_reference,
                                                  const FrameView &r_frames,
                                                  const BatchOptions &r_options);

// Only the RMSD of every frame, the f_rmsd of FitFrames to the bit, without
// forming the rotations (Qcp skips its cofactors, Coutsias its eigenvectors,
// Kabsch its singular vectors).
TARNWICK_EXPORT void FrameRMSDs(const CBatchReference &r_reference, const FrameView &r_frames,
                                const BatchOptions &r_options, double *p_rmsd);

// The RMSD after superposition of every pair of frames, frame i the reference
// of frame j > i, into p_matrix: n_frame_num x n_frame_num floats, row by row.
// Each pair is fitted once and written to both of its places, so the matrix is
// exactly symmetric; its diagonal is exactly zero. p_weight as for CBatchReference.
TARNWICK_EXPORT void PairwiseRMSD(const FrameView &r_frames, const double *p_weight,
                                  const BatchOptions &r_options, float *p_matrix);

} // namespace tarnwick
