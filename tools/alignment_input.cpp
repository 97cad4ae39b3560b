// tarnwick-align's files: the pairs and their weights read, and the targets
// mapped; apart from the rows' arithmetic, which reads no files.
#include "tarnwick/point_file_error.h"
#include "tarnwick/text_points.h"
#include "tarnwick/weight_file.h"
#include "tools/alignment.h"

namespace
{

// Each pair weighs the mass of A's atom.
std::vector<double> v_MassWeights(const FirstFrames &r_t_frames)
{
	const PointInput &r_A = r_t_frames.t_A;
	if (r_A.atoms.empty())
		throw PointFileError(r_A.s_name, 0, 0,
		                     "--weights mass: not a structure, its points have no mass");
	std::vector<double> weights(r_t_frames.t_pairing.n_pair_num);
	for (size_t k = 0; k < weights.size(); ++k)
	{
		const AtomId &r_atom = r_A.atoms[r_t_frames.t_pairing.n_A(k)];
		if (!(r_atom.f_mass > 0))
			throw PointFileError(r_A.s_name, 0, 0,
			                     "--weights mass: " + s_AtomText(r_atom) + " has no known element");
		weights[k] = r_atom.f_mass;
	}
	return weights;
}

} // namespace

AlignInput t_ReadAlignInput(const std::string &s_path_A, const std::string &s_path_B,
                            const InputPlan &r_t_plan, const std::string &s_weights_path)
{
	AlignInput t_input;
	t_input.t_frames = t_ReadFirstFrames(s_path_A, s_path_B, r_t_plan);
	const size_t n_pair_num = t_input.t_frames.points_A.size();
	if (s_weights_path == "mass")
		t_input.weights = v_MassWeights(t_input.t_frames);
	else if (!s_weights_path.empty())
		t_input.weights = t_ReadWeights(s_weights_path, n_pair_num);
	t_input.t_moments = t_PairMoments(t_input.t_A(), t_input.t_B(), t_input.p_Weight());
	return t_input;
}

std::vector<Target> t_Targets(const AlignmentRun &r_t_run, const AlignInput &r_t_input,
                              const std::string &s_path, const InputPlan &r_t_plan,
                              std::vector<std::string> &r_warnings)
{
	// As B is read, its format, columns and atoms alike.
	ReadOptions t_options = r_t_plan.t_B;
	t_options.b_keep_source = false;
	const PointInput t_input = t_ReadInput(s_path, t_options);
	r_warnings.insert(r_warnings.end(), t_input.warnings.begin(), t_input.warnings.end());
	if (t_input.n_frame_num > 1)
		r_warnings.push_back(t_input.s_name + " holds " + std::to_string(t_input.n_frame_num) +
		                     " frames; the first is used");
	const Motion &r_t_motion = r_t_run.t_reference.t_alignment.t_motion;
	std::vector<Target> targets(t_input.n_point_num);
	for (size_t i = 0; i < targets.size(); ++i)
	{
		Target &r_target = targets[i];
		r_target.v_point = v_ToEigen(t_input.p_Frame(0)[i]);
		r_target.v_mapped = r_t_motion.v_Apply(r_target.v_point);
		r_target.f_tre =
		    f_TargetError(r_t_run.t_uncertainty, r_t_input.t_moments, r_t_motion, r_target.v_point);
	}
	return targets;
}
