// The work of tarnwick-superpose: a reference and the frames of a trajectory
// read and paired, the pairs of every frame rounded once into one float32
// array of frames x pairs x 3, and the batch engine run on it. Knows nothing
// of how the results are printed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/batch.h"
#include "options/input_options.h"

// What to read: REF (t_input.t_A) and FRAMES (t_input.t_B).
struct SuperposePlan
{
	std::string s_reference_path;            // empty: no REF file
	std::optional<size_t> n_reference_frame; // the reference is this frame of FRAMES
	std::string s_frames_path;
	std::string s_weights_path; // empty: equal weights
	InputPlan t_input;
};

struct SuperposeInput
{
	std::string s_reference_name;    // "ref.pdb", "traj.pdb frame 3", or empty without a reference
	tarnwick::PointInput t_frames;             // FRAMES without its points (which are in frame_points)
	size_t n_pair_num = 0;           // the points of a fit, at least 3
	std::vector<float> frame_points; // frame after frame, pair after pair, x y z
	// Pair after pair, x y z: REF's first frame, or the reference frame's
	// copy; empty without a reference.
	std::vector<float> reference_points;
	std::vector<double> weights; // one a pair; empty for equal weights
	std::vector<std::string> warnings;

	size_t n_Frame_Num() const { return t_frames.n_frame_num; }
	tarnwick::FrameView t_Frames() const;
	const float *p_Reference() const; // nullptr without a reference
	const double *p_Weights() const { return weights.empty() ? nullptr : weights.data(); }
};

// Reads REF (when named) and then FRAMES, pairs them and rounds the pairs to
// float; the points as read are let go. Throws PointFileError for an input
// that cannot be read, paired or weighed, or that leaves fewer than 3 pairs.
SuperposeInput t_ReadSuperposeInput(const SuperposePlan &r_t_plan);

// Every frame fitted onto the reference.
std::vector<tarnwick::FrameFit> v_FitFrames(const SuperposeInput &r_t_input, const tarnwick::BatchOptions &r_options);

// The RMSD of every pair of frames, row by row; throws std::runtime_error when
// the matrix does not fit in memory.
std::vector<float> v_PairwiseMatrix(const SuperposeInput &r_t_input, const tarnwick::BatchOptions &r_options);
