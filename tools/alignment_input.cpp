// tarnwick-align's files: the pairs and their weights read, and the targets
// mapped; apart from the rows' arithmetic, which reads no files.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "tarnwick/point_file_error.h"
#include "tarnwick/text_points.h"
#include "tarnwick/weight_file.h"
#include "tools/alignment.h"

using namespace feldspar;

using namespace tarnwick;

namespace
{

// Each pair weighs the mass of A's atom.
std::vector<double> v_MassWeights(const FirstFrames &r_t_frames)
{
	const PointInput &r_A = r_t_frames.t_A;
	if (r_A.atoms.empty())
		throw PointFileError(r_A.s_name, 0, 0,
		                     "--weights mass: not a structure, its points have no mass");
	// Weight k belongs to pair k, not to atom k of the file, so the atom is looked up through the
	// pairing. B's atoms are not consulted, even where their masses differ from A's.
	std::vector<double> weights(r_t_frames.t_pairing.n_pair_num);
	for (size_t k = 0; k < weights.size(); ++k)
	{
		const AtomId &r_atom = r_A.atoms[r_t_frames.t_pairing.n_A(k)];
		// Written as a negated comparison so that a NaN mass is refused along with zero and
		// negative ones.
		if (!(r_atom.f_mass > 0))
			throw PointFileError(r_A.s_name, 0, 0,
			                     "--weights mass: " + s_AtomText(r_atom) + " has no known element");
		weights[k] = r_atom.f_mass;
	}
	return weights;
}

} // namespace

// The weights are read after the pairing, because both sources need the number of pairs or the
// paired atoms. The moments come last: they take the points and the weights as they then stand in
// t_input.
AlignInput t_ReadAlignInput(const std::string &s_path_A, const std::string &s_path_B,
                            const InputPlan &r_t_plan, const std::string &s_weights_path)
{
	AlignInput t_input;
	t_input.t_frames = t_ReadFirstFrames(s_path_A, s_path_B, r_t_plan);
	const size_t n_pair_num = t_input.t_frames.points_A.size();
	// The word mass is matched exactly and before any file is opened, so a weight file of that
	// very name has to be given as ./mass. An empty path leaves the weights empty, and p_Weight()
	// then hands on nullptr.
	if (s_weights_path == "mass")
		t_input.weights = v_MassWeights(t_input.t_frames);
	else if (!s_weights_path.empty())
		t_input.weights = t_ReadWeights(s_weights_path, n_pair_num);
	t_input.t_moments = t_PairMoments(t_input.t_A(), t_input.t_B(), t_input.p_Weight());
	return t_input;
}

// The motion and the uncertainty both come from t_reference, which t_Run fills whichever method
// was chosen, so the targets do not depend on the rows asked for.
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
		r_target.s_name = t_input.s_PointName(i);
		r_target.v_mapped = r_t_motion.v_Apply(r_target.v_point);
		// The error is predicted at the point in B's frame, before the motion, hence v_point and
		// not v_mapped.
		r_target.f_tre =
		    f_TargetError(r_t_run.t_uncertainty, r_t_input.t_moments, r_t_motion, r_target.v_point);
	}
	return targets;
}

// Splits at the first comma: "outliers,8" gives b_outliers and n_max 8, "0.5" a distance with the
// default 5 cycles, "0.5,3" the same distance with 3. What is not given keeps the default of
// RejectRule.
RejectRule t_ParseReject(const std::string &s_value)
{
	RejectRule t_rule;
	const size_t n_comma = s_value.find(',');
	const std::string s_first = s_value.substr(0, n_comma);
	const std::string s_second =
	    n_comma == std::string::npos ? std::string() : s_value.substr(n_comma + 1);
	// Throws, so the code after a failed check is not reached and needs no value to fall back on.
	auto Fail = [&]
	{
		throw std::invalid_argument("--reject: outliers[,MAX] or DIST[,CYCLES], not \"" + s_value +
		                            "\"");
	};
	// The whole text must be one positive whole number: "3x" stops short of the end and "-1" does
	// not parse as unsigned. Zero is refused because n_max 0 already means a quarter of the pairs.
	auto n_Count = [&](const std::string &s_text)
	{
		size_t n_value = 0;
		const std::from_chars_result t_result =
		    std::from_chars(s_text.data(), s_text.data() + s_text.size(), n_value);
		if (s_text.empty() || t_result.ec != std::errc() ||
		    t_result.ptr != s_text.data() + s_text.size() || n_value == 0)
			Fail();
		return n_value;
	};
	// Catches "outliers," and "0.5,", which would otherwise pass as if no second value had been
	// asked for.
	if (n_comma != std::string::npos && s_second.empty())
		Fail();
	if (s_first == "outliers")
	{
		t_rule.b_outliers = true;
		if (!s_second.empty())
			t_rule.n_max = n_Count(s_second);
		return t_rule;
	}
	double f_distance = 0;
	const std::from_chars_result t_result =
	    std::from_chars(s_first.data(), s_first.data() + s_first.size(), f_distance);
	// from_chars also reads "nan" and "inf": the negated comparison stops the first, isfinite the
	// second.
	if (s_first.empty() || t_result.ec != std::errc() ||
	    t_result.ptr != s_first.data() + s_first.size() || !(f_distance > 0) ||
	    !std::isfinite(f_distance))
		Fail();
	t_rule.f_distance = f_distance;
	if (!s_second.empty())
		t_rule.n_cycle_num = n_Count(s_second);
	return t_rule;
}

namespace
{

// The input with the pairs of b_keep alone, in their order.
void KeepPairs(AlignInput &r_input, const std::vector<char> &b_keep)
{
	FirstFrames &r_frames = r_input.t_frames;
	Pairing &r_pairing = r_frames.t_pairing;
	std::vector<Vector3<double>> points_A, points_B;
	std::vector<size_t> index_A, index_B;
	std::vector<double> weights;
	// The old lists are read to the end before any is replaced, since n_A(k) and n_B(k) still need
	// the old pairing. The files' own points in t_A and t_B stay whole; what shrinks is the
	// pairing into them.
	for (size_t k = 0; k < b_keep.size(); ++k)
	{
		if (!b_keep[k])
			continue;
		points_A.push_back(r_frames.points_A[k]);
		points_B.push_back(r_frames.points_B[k]);
		index_A.push_back(r_pairing.n_A(k));
		index_B.push_back(r_pairing.n_B(k));
		if (!r_input.weights.empty())
			weights.push_back(r_input.weights[k]);
	}
	r_frames.points_A = std::move(points_A);
	r_frames.points_B = std::move(points_B);
	r_pairing.index_A = std::move(index_A);
	r_pairing.index_B = std::move(index_B);
	r_pairing.n_pair_num = r_frames.points_A.size();
	r_input.weights = std::move(weights);
	// Has to come last: the views and p_Weight() point into the vectors just moved in, and moments
	// of the former pairs would no longer match the points.
	r_input.t_moments = t_PairMoments(r_input.t_A(), r_input.t_B(), r_input.p_Weight());
}

} // namespace

// Each turn fits the reference to the pairs left, marks what to drop in b_keep, records it and
// shrinks the input, so the next fit is free of the dropped pairs. It ends at the limit of fits,
// when nothing more is to go, or when too few pairs would be left.
std::vector<RejectedPair> v_Reject(AlignInput &r_input, const RejectRule &r_t_rule,
                                   bool b_with_scale)
{
	constexpr size_t n_min_kept_num = 4;
	std::vector<RejectedPair> dropped;
	// The pairs' numbers before any was dropped.
	std::vector<size_t> numbers(r_input.t_frames.points_A.size());
	// Positions shift after a drop, numbers do not. Of 8 pairs, dropping pair 2 leaves 0 1 3 4 5 6
	// 7, and a later drop at position 2 is reported as pair 3.
	for (size_t k = 0; k < numbers.size(); ++k)
		numbers[k] = r_input.n_PairNumber(k);
	const size_t n_max = r_t_rule.n_max ? r_t_rule.n_max : numbers.size() / 4;
	// An outlier turn drops one pair, so the limit on drops serves as the limit on fits. With the
	// default, 10 pairs allow 10 / 4 = 2 drops and 3 pairs none.
	const size_t n_fit_num = r_t_rule.b_outliers ? n_max : r_t_rule.n_cycle_num;
	for (size_t n_fit = 0; n_fit < n_fit_num; ++n_fit)
	{
		const size_t n_pair_num = numbers.size();
		// Enough to keep 4 pairs in outlier mode, where one goes at a time; a distance turn can
		// drop several and is checked again below.
		if (n_pair_num <= n_min_kept_num)
			break;
		const AlignmentRun t_run = t_Run(r_input, Method::Reference, b_with_scale, false);
		const AlignmentRow &r_reference = t_run.t_reference;
		std::vector<char> b_keep(n_pair_num, 1);
		std::vector<double> distances(n_pair_num);
		for (size_t k = 0; k < n_pair_num; ++k)
			distances[k] = f_PairDistance(r_input, r_reference, k);
		if (r_t_rule.b_outliers)
		{
			const std::vector<PairCheck> checks =
			    t_CheckPairs(r_input.t_A(), r_input.t_B(), r_input.p_Weight(), r_input.t_moments,
			                 r_reference.t_alignment.t_motion, r_reference.t_residuals.f_sum2,
			                 r_reference.t_model == Model::Similarity);
			// n_pair_num stands for none found, being one past the last position.
			size_t n_worst = n_pair_num;
			for (size_t k = 0; k < n_pair_num; ++k)
			{
				if (checks[k].b_outlier &&
				    (n_worst == n_pair_num ||
				     checks[k].f_leave_one_out > checks[n_worst].f_leave_one_out))
					n_worst = k;
			}
			if (n_worst == n_pair_num)
				break;
			b_keep[n_worst] = 0;
		}
		else
		{
			size_t n_far_num = 0;
			// The assignment stores the verdict and its negation is counted: distances 0.1, 0.7,
			// 0.2 against 0.5 give 1, 0, 1 and one far pair. A NaN distance compares false and
			// counts as far.
			for (size_t k = 0; k < n_pair_num; ++k)
				n_far_num += !(b_keep[k] = distances[k] <= r_t_rule.f_distance);
			// A turn that would leave fewer than 4 pairs drops none at all, rather than a part of
			// the far ones: with 7 of 10 far, all 10 stay.
			if (!n_far_num || n_pair_num - n_far_num < n_min_kept_num)
				break;
		}
		const FirstFrames &r_frames = r_input.t_frames;
		std::vector<size_t> kept_numbers;
		for (size_t k = 0; k < n_pair_num; ++k)
		{
			// The origins are looked up here, before KeepPairs renumbers the pairing that k refers
			// to.
			if (b_keep[k])
				kept_numbers.push_back(numbers[k]);
			else
				dropped.push_back({numbers[k], distances[k],
				                   r_frames.t_A.s_Origin(0, r_frames.t_pairing.n_A(k)),
				                   r_frames.t_B.s_Origin(0, r_frames.t_pairing.n_B(k))});
		}
		numbers = std::move(kept_numbers);
		KeepPairs(r_input, b_keep);
	}
	// Without a drop pair_numbers stays as it came, so an empty list goes on meaning that pair k
	// is pair k.
	if (!dropped.empty())
		r_input.pair_numbers = std::move(numbers);
	return dropped;
}

std::string s_RejectionText(const RejectRule &r_t_rule, const std::vector<RejectedPair> &r_dropped,
                            size_t n_kept_num)
{
	if (r_dropped.empty())
		return std::string();
	constexpr size_t n_named_num = 5;
	std::string s = std::string("--reject ") + (r_t_rule.b_outliers ? "outliers" : "distance") +
	                " dropped " + std::to_string(r_dropped.size()) +
	                (r_dropped.size() == 1 ? " pair" : " pairs") + ", the fit is of the " +
	                std::to_string(n_kept_num) + " others: ";
	// The count above covers every dropped pair, while the names stop at five, in the order of
	// dropping.
	for (size_t i = 0; i < r_dropped.size() && i < n_named_num; ++i)
	{
		char p_s_distance[32];
		std::snprintf(p_s_distance, sizeof(p_s_distance), "%.3g", r_dropped[i].f_distance);
		s += (i ? ", " : "") + std::string("pair ") + std::to_string(r_dropped[i].n_pair) + " (" +
		     r_dropped[i].s_origin_A + ", " + r_dropped[i].s_origin_B + ") at " + p_s_distance;
	}
	return r_dropped.size() > n_named_num ? s + ", ..." : s;
}
