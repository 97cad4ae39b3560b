// The work of tarnwick-superpose: a reference and the frames of a trajectory
// read and paired, then the frames a chunk at a time through the batch
// engine, so that memory does not grow with their number (a NumPy array is
// read from the file chunk by chunk; the other formats are read whole). Knows
// nothing of how the results are printed.
//
// Points given in double are shifted by one origin for the whole run, the
// reference's centroid, before they are rounded to float, and every motion is
// composed back in double: frames far from the origin fit as well as near it.
// float32 frames go to the engine as the file holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options/input_options.h"
#include "tarnwick/batch.h"
#include "tools/fit_spool.h"

// What to read: REF (t_input.t_A) and FRAMES (t_input.t_B).
struct SuperposePlan
{
	std::string s_reference_path;            // empty: no REF file
	std::optional<size_t> n_reference_frame; // the reference is this frame of FRAMES
	std::string s_frames_path;
	std::string s_weights_path; // empty: equal weights
	// The atoms of frames that have none (NumPy, XYZ): from this structure, or
	// when empty from REF when REF is one with as many atoms as a frame.
	std::string s_topology_path;
	std::string s_rmsd_select; // the atoms of a second RMSD after the fit; empty: none
	InputPlan t_input;
	bool b_keep_source = false; // for --apply
};

// What the run knows once its inputs are read and paired.
struct SuperposeInput
{
	std::string s_reference_name; // "ref.pdb", "traj.pdb frame 3", or empty without a reference
	std::string s_frames_name;
	size_t n_frame_num = 0;
	bool b_frame_num_known = true; // false for a stream (a pipe, gzip) until it is read
	size_t n_pair_num = 0;  // the points of a fit, at least 3
	size_t n_rmsd_num = 0;  // the points of --rmsd-select, after the pairs in every frame
	// Subtracted from every point given in double before it is rounded to float.
	Eigen::Vector3d v_origin = Eigen::Vector3d::Zero();
	bool b_double = true; // FRAMES holds double (text, structures, float64 arrays), not float32
	// REF's format, or FRAMES' when the reference is one of its frames.
	tarnwick::PointFormat t_reference_format = tarnwick::PointFormat::Text;
	// The pairs, then the --rmsd-select points, x y z, shifted: REF's first
	// frame or the reference frame; empty without a reference.
	std::vector<float> reference_points;
	std::vector<double> weights;    // one a pair; empty for equal weights
	std::vector<tarnwick::AtomId> pair_atoms; // the atom of each pair; empty for point lists
	std::vector<std::string> warnings;

	const float *p_Reference() const { return reference_points.empty() ? nullptr : reference_points.data(); }
	const double *p_Weights() const { return weights.empty() ? nullptr : weights.data(); }
	size_t n_Frame_Floats() const { return 3 * (n_pair_num + n_rmsd_num); }
};

class CRunFrames;

// The inputs read and paired, and the frames read a chunk at a time.
class CSuperposition
{
public:
	// Reads REF (when named), opens FRAMES, pairs them and reads the weights.
	// Throws PointFileError for an input that cannot be read, paired or
	// weighed, or that leaves fewer than 3 pairs.
	explicit CSuperposition(const SuperposePlan &r_t_plan);
	~CSuperposition();
	CSuperposition(const CSuperposition &) = delete;
	CSuperposition &operator=(const CSuperposition &) = delete;

	const SuperposeInput &r_Input() const { return m_t_input; }

	// The next frames, at most n_max; 0 after the last. Their points are then
	// p_Chunk(): n_Frame_Floats() floats a frame, shifted by the origin.
	size_t n_ReadChunk(size_t n_max);
	const float *p_Chunk() const { return m_p_chunk; }
	tarnwick::FrameView t_Chunk(size_t n_frame_num) const
	{
		return tarnwick::FrameView{m_p_chunk, n_frame_num, m_t_input.n_pair_num, m_t_input.n_Frame_Floats()};
	}

	// One warning, or empty, for float32 frames whose values are coarse beside
	// their spread: of every frame read so far, the coarsest.
	std::string s_CoarseWarning() const;

	// FRAMES (read with b_keep_source) with each frame moved by its fit, in
	// FRAMES' format: Begin before the first chunk, Chunk after each one with
	// the fits of its frames, End after the last with every fit.
	void BeginMoved(std::FILE *p_file);
	void WriteMovedChunk(const tarnwick::FrameFit *p_fit, size_t n_frame_num);
	void EndMoved(CFitSpool &r_fits);

private:
	SuperposeInput m_t_input;
	std::unique_ptr<CRunFrames> m_p_source;
	const float *m_p_chunk = nullptr;
	// float32 frames: the first frame of the largest binade read so far, and
	// the one of the coarsest values beside its spread among those weighed.
	struct Coarsest
	{
		uint32_t n_exponent = 0; // float's biased exponent of the largest value
		size_t n_frame = 0;
		double f_largest = 0, f_step = 0, f_spread = 0;
	} m_t_coarsest;
	size_t m_n_frames_read = 0;
	std::FILE *m_p_moved = nullptr;
};

// What a run computes from every frame.
struct SuperposeResults
{
	CFitSpool rows; // with a reference: a row a frame, on disk
	std::vector<double> rmsf;        // when asked: a pair's fluctuation after superposition
	std::vector<Eigen::Vector3d> average; // with rmsf: a pair's mean position after superposition
	std::vector<float> pairwise;     // when asked: n x n, row by row
};

struct SuperposeWork
{
	bool b_rmsf = false;     // fluctuations and the mean structure
	bool b_pairwise = false; // the RMSD of every pair of frames
	std::FILE *p_moved = nullptr; // --apply
	std::atomic<size_t> *p_n_done = nullptr;       // frames fitted so far, for a progress display
	std::atomic<size_t> *p_n_pairs_done = nullptr; // pairs of frames, likewise
};

// Every frame of the run once, chunk by chunk. Throws std::runtime_error
// naming FRAMES and the bytes needed when --pairwise's frames do not fit in
// memory, and PointFileError for a frame that cannot be read.
SuperposeResults t_Superpose(CSuperposition &r_run, const tarnwick::BatchOptions &r_options,
                             const SuperposeWork &r_t_work);

// The fit of a frame shifted by v_origin, as a fit of the frame itself.
void ShiftBack(tarnwick::FrameFit &r_fit, const Eigen::Vector3d &v_origin);
