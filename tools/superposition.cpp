// The frames are read in double by the reading layer and rounded to float in
// one pass over the whole set, which the engine then reads in place; the
// doubles are let go once rounded.
#include "tools/superposition.h"

#include <new>
#include <stdexcept>

#include "tarnwick/weight_file.h"

using namespace feldspar;
using namespace tarnwick;

namespace
{

constexpr size_t n_min_pair_num = 3;

// The pairs of frame n_frame of r_input, rounded to float, appended to r_out.
void AppendPairs(const PointInput &r_input, size_t n_frame, const Pairing &r_t_pairing, bool b_as_B,
                 std::vector<float> &r_out)
{
	const Vector3<double> *p_frame = r_input.p_Frame(n_frame);
	for (size_t k = 0; k < r_t_pairing.n_pair_num; ++k)
	{
		const Vector3<double> &v = p_frame[b_as_B ? r_t_pairing.n_B(k) : r_t_pairing.n_A(k)];
		r_out.insert(r_out.end(), {float(v.x), float(v.y), float(v.z)});
	}
}

} // namespace

FrameView SuperposeInput::t_Frames() const
{
	return FrameView{frame_points.data(), n_Frame_Num(), n_pair_num, 3 * n_pair_num};
}

const float *SuperposeInput::p_Reference() const
{
	return reference_points.empty() ? nullptr : reference_points.data();
}

SuperposeInput t_ReadSuperposeInput(const SuperposePlan &r_t_plan)
{
	SuperposeInput t_input;
	std::optional<PointInput> t_reference;
	if (!r_t_plan.s_reference_path.empty())
		t_reference = t_ReadInput(r_t_plan.s_reference_path, r_t_plan.t_input.t_A);
	t_input.t_frames = t_ReadInput(r_t_plan.s_frames_path, r_t_plan.t_input.t_B);
	PointInput &r_frames = t_input.t_frames;

	Pairing t_pairing; // by order, every point: for a reference taken from the frames
	t_pairing.n_pair_num = r_frames.n_point_num;
	if (t_reference)
	{
		t_pairing =
		    t_Pair(*t_reference, r_frames, r_t_plan.t_input.chain_map, r_t_plan.t_input.t_pair_by);
		t_input.s_reference_name = t_reference->s_name;
		t_input.warnings = t_reference->warnings;
		if (t_reference->n_frame_num > 1)
			t_input.warnings.push_back(t_reference->s_name + " holds " +
			                           std::to_string(t_reference->n_frame_num) +
			                           " frames; the first is the reference");
	}
	t_input.warnings.insert(t_input.warnings.end(), r_frames.warnings.begin(),
	                        r_frames.warnings.end());
	t_input.warnings.insert(t_input.warnings.end(), t_pairing.warnings.begin(),
	                        t_pairing.warnings.end());
	if (r_t_plan.n_reference_frame)
	{
		const size_t n_frame = *r_t_plan.n_reference_frame;
		if (n_frame >= r_frames.n_frame_num)
			throw PointFileError(r_frames.s_name, 0, 0,
			                     "--reference-frame " + std::to_string(n_frame) +
			                         ", but the frames are 0 to " +
			                         std::to_string(r_frames.n_frame_num - 1));
		t_input.s_reference_name = r_frames.s_name + " frame " + std::to_string(n_frame);
	}
	t_input.n_pair_num = t_pairing.n_pair_num;
	if (t_input.n_pair_num < n_min_pair_num)
	{
		const bool b_selected = !r_t_plan.t_input.t_B.s_select.empty() || r_t_plan.t_input.t_B.b_ca;
		const std::string s_count = std::to_string(t_input.n_pair_num);
		throw PointFileError(r_frames.s_name, 0, 0,
		                     (t_reference  ? s_count + " pairs with " + t_reference->s_name
		                      : b_selected ? s_count + " atoms selected"
		                                   : s_count + " points") +
		                         "; a superposition needs at least 3");
	}

	if (!r_t_plan.s_weights_path.empty())
		t_input.weights = t_ReadWeights(r_t_plan.s_weights_path, t_input.n_pair_num);

	if (t_reference)
		AppendPairs(*t_reference, 0, t_pairing, false, t_input.reference_points);
	// The frames in one array, taken at once: a trajectory too large for it says so.
	const size_t n_float_num = r_frames.n_frame_num * t_input.n_pair_num * 3;
	try
	{
		t_input.frame_points.reserve(n_float_num);
	}
	catch (const std::bad_alloc &)
	{
		throw std::runtime_error(r_frames.s_name + ": " + std::to_string(r_frames.n_frame_num) +
		                         " frames of " + std::to_string(t_input.n_pair_num) +
		                         " points do not fit in memory as float");
	}
	if (t_pairing.index_B.empty())
	{
		for (const Vector3<double> &v : r_frames.points)
			t_input.frame_points.insert(t_input.frame_points.end(),
			                            {float(v.x), float(v.y), float(v.z)});
	}
	else
	{
		for (size_t f = 0; f < r_frames.n_frame_num; ++f)
			AppendPairs(r_frames, f, t_pairing, true, t_input.frame_points);
	}
	r_frames.points = std::vector<Vector3<double>>();
	if (r_t_plan.n_reference_frame)
	{
		const float *p_first =
		    t_input.frame_points.data() + *r_t_plan.n_reference_frame * 3 * t_input.n_pair_num;
		t_input.reference_points.assign(p_first, p_first + 3 * t_input.n_pair_num);
	}
	return t_input;
}

std::vector<FrameFit> v_FitFrames(const SuperposeInput &r_t_input, const BatchOptions &r_options)
{
	const CBatchReference t_reference(r_t_input.p_Reference(), r_t_input.n_pair_num,
	                                  r_t_input.p_Weights());
	return v_FitFrames(t_reference, r_t_input.t_Frames(), r_options);
}

std::vector<float> v_PairwiseMatrix(const SuperposeInput &r_t_input, const BatchOptions &r_options)
{
	const size_t n = r_t_input.n_Frame_Num();
	std::vector<float> matrix;
	try
	{
		matrix.resize(n * n);
	}
	catch (const std::bad_alloc &)
	{
		throw std::runtime_error("--pairwise: the matrix of " + std::to_string(n) + " x " +
		                         std::to_string(n) + " frames does not fit in memory");
	}
	PairwiseRMSD(r_t_input.t_Frames(), r_t_input.p_Weights(), r_options, matrix.data());
	return matrix;
}
