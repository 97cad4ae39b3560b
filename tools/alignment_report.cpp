// Every output from the same rows, so that the table, CSV and JSON hold the
// same numbers; a translation, a scale and a matrix entry always in the
// shortest text that reads back to the same double.
#include "tools/alignment_report.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <unordered_map>

#include "tarnwick/point_file_error.h"
#include "tarnwick/point_writer.h"
#include "tools/csv.h"
#include "tools/json_text.h"
#include "tools/number_text.h"
#include "tools/text_table.h"

using namespace tarnwick;

namespace
{

const char *p_s_ModelName(Model t_model)
{
	return (t_model == Model::Similarity) ? "similarity" : "rigid";
}

// Placeholder
bool b_IsReference(const AlignmentRow &r_t_row)
{
	return r_t_row.t_method == Method::Reference;
}

// A person reads the verdict: an off row stands out, an unjudged row says why.
std::string s_VerdictCell(const AlignmentRow &r_t_row)
{
	// The CSV and JSON take p_s_VerdictName instead, so a change of wording here does not reach
	// programs that read those.
	switch (r_t_row.t_verdict)
	{
		case Verdict::Ok:
			return "ok";
		case Verdict::Off:
			return "OFF";
		case Verdict::None:
			break;
	}
	return "unweighted";
}

std::string s_TargetsTable(const std::vector<Target> &r_targets)
{
	// The first target decides for the whole table whether there is a name column. Header and rows
	// both follow this one flag, which keeps them equally wide; a later target without a name gets
	// an empty cell.
	const bool b_named = !r_targets.empty() && !r_targets.front().s_name.empty();
	std::vector<TableRow> rows = {{"x", "y", "z", "mapped x", "mapped y", "mapped z", "tre"}};
	if (b_named)
		rows[0].insert(rows[0].begin(), "name");
	for (const Target &r_target : r_targets)
	{
		TableRow t_row;
		if (b_named)
			t_row.push_back(r_target.s_name);
		for (const Eigen::Vector3d &v : {r_target.v_point, r_target.v_mapped})
			for (int k = 0; k < 3; ++k)
				t_row.push_back(s_ShortestText(v(k)));
		t_row.push_back(s_Formatted("%.6g", r_target.f_tre));
		rows.push_back(t_row);
	}
	return "targets: " + std::to_string(r_targets.size()) +
	       ", mapped by the reference (double), tre its predicted error\n" +
	       s_AlignedTable(std::vector<TableColumn>(rows[0].size()), rows);
}

// Row by row, so that element [r][c] of the JSON is M(r, c) whatever order Eigen stores the matrix
// in.
nlohmann::json t_JSONMatrix3(const Eigen::Matrix3d &M)
{
	nlohmann::json t_rows = nlohmann::json::array();
	for (int r = 0; r < 3; ++r)
		t_rows.push_back({M(r, 0), M(r, 1), M(r, 2)});
	return t_rows;
}

// The rows of the residuals file: every row of the run, and the reference
// whether it is one of them or not.
std::vector<const AlignmentRow *> v_ResidualRows(const AlignmentRun &r_t_run)
{
	// The pointers lead into r_t_run, which has to outlive the list. A reference among the rows is
	// passed over and t_reference added once at the end, so its column is there exactly once and
	// last.
	std::vector<const AlignmentRow *> rows;
	for (const AlignmentRow &r_t_row : r_t_run.rows)
		if (!b_IsReference(r_t_row))
			rows.push_back(&r_t_row);
	rows.push_back(&r_t_run.t_reference);
	return rows;
}

std::string s_LineText(size_t n_line)
{
	return n_line ? std::to_string(n_line) : std::string();
}

} // namespace

// The reference is recommended whatever the verdicts say; they decide only how the sentence ends:
// no other method run, none marked ok, or the fastest of those that are, with its time.
std::string s_Recommendation(const AlignmentRun &r_t_run)
{
	std::string s_line = "recommended: " + s_ColumnName(Method::Reference);
	const bool b_methods_run =
	    std::any_of(r_t_run.rows.begin(), r_t_run.rows.end(),
	                [](const AlignmentRow &r_t_row) { return !b_IsReference(r_t_row); });
	if (!b_methods_run)
		return s_line + "; no method was run beside it\n";
	if (!r_t_run.t_agrees_fastest)
		return s_line + "; no method agrees with it\n";
	// t_agrees_fastest holds a method and not a position, so its row is searched for to get the
	// time. In a run without timing every time is 0, and t_Run's strict comparison leaves the
	// first ok method as the fastest.
	for (const AlignmentRow &r_t_row : r_t_run.rows)
		if (r_t_row.t_method == r_t_run.t_agrees_fastest)
			s_line +=
			    "; the fastest method that agrees with it: " + s_ColumnName(r_t_row.t_method) +
			    ", " + s_Formatted("%.0f", r_t_row.f_ns_per_call) + " ns a call";
	return s_line + "\n";
}

// One line a row of the run, then the targets if there are some, then the recommendation. The
// cells are pushed in the order of the header, with nothing but that order to tie them together,
// so a new column has to go into both at the same place.
std::string s_AlignmentTable(const AlignmentRun &r_t_run, size_t n_pair_num,
                             const std::vector<Target> &r_targets)
{
	std::vector<TableRow> rows = {
	    {"method", "name",       "model",      "qw",        "qx",      "qy",     "qz",    "axis x",
	     "axis y", "axis z",     "angle deg",  "tx",        "ty",      "tz",     "scale", "rms",
	     "max",    "excess rms", "to ref deg", "sigma deg", "verdict", "ns/call"}};
	for (const AlignmentRow &r : r_t_run.rows)
	{
		const Eigen::Quaterniond &q = r.t_alignment.t_quaternion;
		const Motion &r_t_motion = r.t_alignment.t_motion;
		TableRow t_row = {s_RowKey(r.t_method), s_RowName(r.t_method), p_s_ModelName(r.t_model)};
		// Unit components in fixed point, so that their digits line up down the column.
		for (const double f :
		     {q.w(), q.x(), q.y(), q.z(), r.v_axis.x(), r.v_axis.y(), r.v_axis.z()})
			t_row.push_back(s_Formatted("%.6f", f));
		t_row.push_back(s_Formatted("%.6g", r.f_angle_deg));
		// Every digit: on coordinates of millions a millimetre is the tenth digit.
		for (const double f : {r_t_motion.v_translation.x(), r_t_motion.v_translation.y(),
		                       r_t_motion.v_translation.z(), r_t_motion.f_scale})
			t_row.push_back(s_ShortestText(f));
		for (const double f : {r.t_residuals.f_RMS(), r.t_residuals.f_max, r.f_excess_rms,
		                       r.f_angle_to_reference_deg})
			t_row.push_back(s_Formatted("%.6g", f));
		// The uncertainty belongs to the reference's fit. Other rows still push an empty cell, or
		// their verdict would slide under the sigma heading.
		t_row.push_back(b_IsReference(r)
		                    ? s_Formatted("%.6g", r_t_run.t_uncertainty.f_RotationSigmaDeg())
		                    : std::string());
		t_row.push_back(s_VerdictCell(r));
		t_row.push_back(s_Formatted("%.0f", r.f_ns_per_call));
		rows.push_back(t_row);
	}
	// Text columns are set to the left: the first three and the verdict, which is found as the
	// last but one. A column added after it would move that index.
	std::vector<TableColumn> columns(rows[0].size());
	columns[0].b_left = columns[1].b_left = columns[2].b_left = true;
	columns[rows[0].size() - 2].b_left = true;
	std::string s_text =
	    "pairs: " + std::to_string(n_pair_num) + "\n" + s_AlignedTable(columns, rows);
	if (!r_targets.empty())
		s_text += s_TargetsTable(r_targets);
	return s_text + s_Recommendation(r_t_run);
}

// Header and fields are built apart and have to agree in order and number: 18 columns from method
// to ns_per_call, 16 of the matrix, 5 from model to rotation_sigma_deg, 9 of the covariance and 2
// flags, 50 in all.
std::string s_AlignmentCSV(const AlignmentRun &r_t_run)
{
	std::vector<std::string> header = {"method",
	                                   "name",
	                                   "qw",
	                                   "qx",
	                                   "qy",
	                                   "qz",
	                                   "axis_x",
	                                   "axis_y",
	                                   "axis_z",
	                                   "angle_deg",
	                                   "tx",
	                                   "ty",
	                                   "tz",
	                                   "scale",
	                                   "rms",
	                                   "max",
	                                   "angle_to_reference_deg",
	                                   "ns_per_call"};
	// Row by row, m00 m01 m02 m03 m10 and so on, as the loop over t_matrix below writes the
	// values.
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			header.push_back("m" + std::to_string(r) + std::to_string(c));
	for (const char *p_s : {"model", "weighted", "excess_rms", "verdict", "rotation_sigma_deg"})
		header.push_back(p_s);
	// The same row order as the covariance loop below: yx is row 1, column 0. The matrix is
	// written whole, both halves of it.
	for (const char *p_s : {"xx", "xy", "xz", "yx", "yy", "yz", "zx", "zy", "zz"})
		header.push_back(std::string("rotation_covariance_") + p_s);
	header.push_back("recommended");
	header.push_back("agrees_fastest");
	std::string s = s_CSVLine(header);
	for (const AlignmentRow &r : r_t_run.rows)
	{
		const Eigen::Quaterniond &q = r.t_alignment.t_quaternion;
		const Motion &r_t_motion = r.t_alignment.t_motion;
		std::vector<std::string> fields = {s_RowKey(r.t_method), s_RowName(r.t_method)};
		for (const double f :
		     {q.w(), q.x(), q.y(), q.z(), r.v_axis.x(), r.v_axis.y(), r.v_axis.z(), r.f_angle_deg,
		      r_t_motion.v_translation.x(), r_t_motion.v_translation.y(),
		      r_t_motion.v_translation.z(), r_t_motion.f_scale, r.t_residuals.f_RMS(),
		      r.t_residuals.f_max, r.f_angle_to_reference_deg, r.f_ns_per_call})
			fields.push_back(s_ShortestText(f));
		const Eigen::Matrix4d t_matrix = r_t_motion.t_Matrix();
		for (int n_row = 0; n_row < 4; ++n_row)
			for (int n_column = 0; n_column < 4; ++n_column)
				fields.push_back(s_ShortestText(t_matrix(n_row, n_column)));
		fields.push_back(p_s_ModelName(r.t_model));
		fields.push_back(r.b_weighted ? "1" : "0");
		fields.push_back(s_ShortestText(r.f_excess_rms));
		fields.push_back(p_s_VerdictName(r.t_verdict));
		// The uncertainty is the reference's; a method's fields stay empty.
		const bool b_reference = b_IsReference(r);
		const FitUncertainty &r_t_uncertainty = r_t_run.t_uncertainty;
		// Empty rather than 0, since a zero sigma would read as a rotation known exactly. The nine
		// covariance fields below do the same, and the line keeps its 50 fields.
		fields.push_back(b_reference ? s_ShortestText(r_t_uncertainty.f_RotationSigmaDeg()) : "");
		for (int n_row = 0; n_row < 3; ++n_row)
			for (int n_column = 0; n_column < 3; ++n_column)
				fields.push_back(b_reference ? s_ShortestText(r_t_uncertainty.t_rotation_covariance(
				                                   n_row, n_column))
				                             : "");
		fields.push_back(b_reference ? "1" : "0");
		// Comparing with an optional that holds nothing gives false, so no row is flagged when no
		// method agrees.
		fields.push_back(r.t_method == r_t_run.t_agrees_fastest ? "1" : "0");
		s += s_CSVLine(fields);
	}
	return s;
}

// nlohmann takes a braced list for an object when each of its elements is a pair that starts with
// a string; that is how every entry here becomes an object. No alignments give an empty array, not
// null.
nlohmann::json t_ChainAlignmentsJSON(const std::vector<ChainAlignment> &r_alignments)
{
	nlohmann::json t_list = nlohmann::json::array();
	for (const ChainAlignment &r : r_alignments)
		t_list.push_back({{"chain_a", r.s_chain_A},
		                  {"chain_b", r.s_chain_B},
		                  {"residues_a", r.n_residue_A},
		                  {"residues_b", r.n_residue_B},
		                  {"aligned", r.n_aligned},
		                  {"identical", r.n_identical},
		                  {"identity_percent", r.f_Identity()}});
	return t_list;
}

// The convention goes along with the numbers because the signs of the rotations cannot be read
// without it. The units are in the keys, except for the translation, which stays in those of the
// points.
nlohmann::json t_HelmertJSON(const HelmertParameters &r)
{
	return {{"convention", p_s_helmert_convention},
	        {"scale_ppm", r.f_scale_ppm},
	        {"scale_ppm_sd", r.f_scale_ppm_sd},
	        {"rotation_arcsec", t_JSONArray(r.v_rotation_arcsec)},
	        {"rotation_arcsec_sd", t_JSONArray(r.v_rotation_arcsec_sd)},
	        {"translation", t_JSONArray(r.v_translation)},
	        {"translation_sd", t_JSONArray(r.v_translation_sd)}};
}

std::string s_HelmertText(const HelmertParameters &r)
{
	// The value to the decimals that give its deviation two significant digits.
	auto s_Parameter = [](const char *p_s_name, double f_value, double f_sd, const char *p_s_unit)
	{
		// A deviation of 0.0123 has floor(log10) = -2, so 1 + 2 = 3 decimals print it as 0.012;
		// one of 123 would ask for -1 and is held at 0. Zero, infinite and NaN deviations have no
		// usable logarithm and get 6 decimals; without the test their conversion to int would be
		// undefined.
		const int n_decimals = (std::isfinite(f_sd) && f_sd > 0)
		                           ? std::clamp(1 - int(std::floor(std::log10(f_sd))), 0, 17)
		                           : 6;
		char p_s_line[128];
		std::snprintf(p_s_line, sizeof(p_s_line), "  %s  %.*f +- %.*f%s\n", p_s_name, n_decimals,
		              f_value, n_decimals, f_sd, p_s_unit);
		return std::string(p_s_line);
	};
	std::string s = std::string("Helmert parameters of the reference, standard deviations after "
	                            "+- (") +
	                p_s_helmert_convention + "):\n";
	// The blank after m makes the name as wide as rx and tx, so that the numbers start in the same
	// column.
	s += s_Parameter("m ", r.f_scale_ppm, r.f_scale_ppm_sd, " ppm");
	// "xyz"[k] picks one letter, giving rx, ry, rz. The temporary string lives to the end of the
	// full expression, so the pointer from c_str() holds through the call.
	for (int k = 0; k < 3; ++k)
		s += s_Parameter((std::string("r") + "xyz"[k]).c_str(), r.v_rotation_arcsec[k],
		                 r.v_rotation_arcsec_sd[k], " arcsec");
	for (int k = 0; k < 3; ++k)
		s += s_Parameter((std::string("t") + "xyz"[k]).c_str(), r.v_translation[k],
		                 r.v_translation_sd[k], "");
	return s;
}

// Builds the results, then the document around them, then the optional parts. b_targets and not
// the length of the list decides on the targets key, so a target file without points still shows
// as an empty array.
std::string s_AlignmentJSON(const AlignmentRun &r_t_run, size_t n_pair_num,
                            const std::vector<std::string> &r_warnings, bool b_targets,
                            const std::vector<Target> &r_targets, const nlohmann::json &r_t_more)
{
	nlohmann::json t_results = nlohmann::json::array();
	for (const AlignmentRow &r : r_t_run.rows)
	{
		const Eigen::Quaterniond &q = r.t_alignment.t_quaternion;
		const Motion &r_t_motion = r.t_alignment.t_motion;
		nlohmann::json t_result = {
		    {"method", s_RowKey(r.t_method)},
		    {"name", s_RowName(r.t_method)},
		    {"model", p_s_ModelName(r.t_model)},
		    {"weighted", r.b_weighted},
		    {"matrix", t_JSONRows(r_t_motion.t_Matrix())},
		    {"quaternion", {{"w", q.w()}, {"x", q.x()}, {"y", q.y()}, {"z", q.z()}}},
		    {"axis", t_JSONArray(r.v_axis)},
		    {"angle_deg", r.f_angle_deg},
		    {"translation", t_JSONArray(r_t_motion.v_translation)},
		    {"scale", r_t_motion.f_scale},
		    {"rms", r.t_residuals.f_RMS()},
		    {"max", r.t_residuals.f_max},
		    {"excess_rms", r.f_excess_rms},
		    {"angle_to_reference_deg", r.f_angle_to_reference_deg},
		    {"verdict", p_s_VerdictName(r.t_verdict)},
		    {"ns_per_call", r.f_ns_per_call}};
		// Other rows lack these two keys altogether, where the CSV has empty fields; a reader has
		// to test for them.
		if (b_IsReference(r))
		{
			t_result["rotation_covariance"] =
			    t_JSONMatrix3(r_t_run.t_uncertainty.t_rotation_covariance);
			t_result["rotation_sigma_deg"] = r_t_run.t_uncertainty.f_RotationSigmaDeg();
		}
		t_results.push_back(t_result);
	}
	// agrees_fastest is always present, and null when no method was marked ok. Both branches are
	// made json explicitly because the conditional needs one common type.
	nlohmann::json t_document = {
	    {"schema", p_s_align_schema},
	    {"pairs", n_pair_num},
	    {"warnings", r_warnings},
	    {"results", t_results},
	    {"recommended", s_RowKey(Method::Reference)},
	    {"agrees_fastest", r_t_run.t_agrees_fastest
	                           ? nlohmann::json(s_RowKey(*r_t_run.t_agrees_fastest))
	                           : nlohmann::json(nullptr)}};
	if (b_targets)
	{
		nlohmann::json t_targets = nlohmann::json::array();
		for (const Target &r_target : r_targets)
		{
			t_targets.push_back({{"point", t_JSONArray(r_target.v_point)},
			                     {"mapped", t_JSONArray(r_target.v_mapped)},
			                     {"tre", r_target.f_tre}});
			// Set on the element just pushed. An unnamed target has no name key instead of an
			// empty text.
			if (!r_target.s_name.empty())
				t_targets.back()["name"] = r_target.s_name;
		}
		t_document["targets"] = t_targets;
	}
	// Done last, so a key in r_t_more replaces one of the same name set above. It has to be a JSON
	// object, since update throws for anything else; an empty object adds nothing.
	t_document.update(r_t_more);
	return s_JSONText(t_document);
}

// r_checks holds the check of pair k in place k. Pairs are named by n_PairNumber, so that after
// --reject they keep the numbers the user first saw.
std::string s_OutlierWarning(const AlignInput &r_t_input, const std::vector<PairCheck> &r_checks)
{
	constexpr size_t n_named_num = 5;
	const FirstFrames &r_frames = r_t_input.t_frames;
	std::string s_named;
	size_t n_outlier_num = 0;
	for (size_t k = 0; k < r_checks.size(); ++k)
	{
		// The counter goes up for outliers alone, as the test stops early for other pairs, and
		// goes on counting past the fifth. Seven outliers thus give the count 7, five names and
		// the closing dots.
		if (!r_checks[k].b_outlier || n_outlier_num++ >= n_named_num)
			continue;
		s_named += (s_named.empty() ? "" : ", ") + std::string("pair ") +
		           std::to_string(r_t_input.n_PairNumber(k)) + " (" +
		           r_frames.t_A.s_Origin(0, r_frames.t_pairing.n_A(k)) + ", " +
		           r_frames.t_B.s_Origin(0, r_frames.t_pairing.n_B(k)) + ")";
	}
	if (!n_outlier_num)
		return std::string();
	return std::to_string(n_outlier_num) + (n_outlier_num == 1 ? " pair stands" : " pairs stand") +
	       " out from the fit of the others: " + s_named +
	       (n_outlier_num > n_named_num ? ", ..." : "");
}

// One line for each entry of r_checks, which therefore has to match the pairs of r_t_input as they
// are now, after any rejection.
std::string s_ResidualsCSV(const AlignInput &r_t_input, const AlignmentRun &r_t_run,
                           const std::vector<PairCheck> &r_checks)
{
	const std::vector<const AlignmentRow *> rows = v_ResidualRows(r_t_run);
	const FirstFrames &r_frames = r_t_input.t_frames;
	// One side with atoms or ids is enough for both name columns, so the layout does not depend on
	// which side has them.
	const bool b_named = !r_frames.t_A.atoms.empty() || !r_frames.t_B.atoms.empty() ||
	                     !r_frames.t_A.ids.empty() || !r_frames.t_B.ids.empty();
	std::vector<std::string> header = {"pair", "line_a", "line_b"};
	if (b_named)
		header.insert(header.end(), {"name_a", "name_b"});
	// Walks the same list as the distances below, which keeps each column under its own method.
	// The reference gets a plain name in place of a key, so it can be found without knowing the
	// methods.
	for (const AlignmentRow *p_row : rows)
		header.push_back(b_IsReference(*p_row) ? "reference"
		                                       : "method" + s_RowKey(p_row->t_method));
	header.insert(header.end(), {"dx", "dy", "dz", "leave_one_out", "outlier"});
	std::string s = s_CSVLine(header);
	const Motion &r_t_reference = r_t_run.t_reference.t_alignment.t_motion;
	for (size_t k = 0; k < r_checks.size(); ++k)
	{
		const size_t n_A = r_frames.t_pairing.n_A(k), n_B = r_frames.t_pairing.n_B(k);
		std::vector<std::string> fields = {std::to_string(r_t_input.n_PairNumber(k)),
		                                   s_LineText(r_frames.t_A.n_Line(0, n_A)),
		                                   s_LineText(r_frames.t_B.n_Line(0, n_B))};
		if (b_named)
			for (const PointInput *p_input : {&r_frames.t_A, &r_frames.t_B})
				fields.push_back(p_input->s_PointName(p_input == &r_frames.t_A ? n_A : n_B));
		// The distances are plain ones, without the weights, under each row's own motion.
		for (const AlignmentRow *p_row : rows)
			fields.push_back(s_ShortestText(f_PairDistance(r_t_input, *p_row, k)));
		// The reference's residual in A's frame: A's point less B's moved point.
		const Eigen::Vector3d v_residual = v_ToEigen(r_frames.points_A[k]) -
		                                   r_t_reference.v_Apply(v_ToEigen(r_frames.points_B[k]));
		// The length of this vector is the distance in the reference column: (3, 0, 4) goes with
		// 5. The components add the direction, which shows a shift that the pairs share.
		for (int n = 0; n < 3; ++n)
			fields.push_back(s_ShortestText(v_residual[n]));
		fields.push_back(s_ShortestText(r_checks[k].f_leave_one_out));
		fields.push_back(r_checks[k].b_outlier ? "1" : "0");
		s += s_CSVLine(fields);
	}
	return s;
}

// Sums the squared distances by residue of A in one pass over the pairs. Atoms without a partner
// do not count, and a residue with none paired has no line. The pairs' weights are left out, so
// these values need not combine to the RMS of a weighted row.
std::string s_PerResidueCSV(const AlignInput &r_t_input, const AlignmentRow &r_t_row)
{
	const FirstFrames &r_frames = r_t_input.t_frames;
	const PointInput &r_A = r_frames.t_A;
	if (r_A.atoms.empty())
		throw PointFileError(r_A.s_name, 0, 0,
		                     "--per-residue: not a structure, it has no residues");
	struct ResidueSum
	{
		const AtomId *p_atom; // the residue's first paired atom
		size_t n_atom_num = 0;
		double f_sum2 = 0;
	};
	// The list keeps the residues in the order in which they are first met, and the map finds a
	// place in it. The output walks the list, since an unordered_map has no order to rely on.
	std::vector<ResidueSum> residues;
	std::unordered_map<std::string, size_t> index_of;
	for (size_t k = 0; k < r_frames.t_pairing.n_pair_num; ++k)
	{
		const AtomId &r_atom = r_A.atoms[r_frames.t_pairing.n_A(k)];
		// The zero byte parts chain from number: without it chain A1 with residue 2 and chain A
		// with residue 12 would both begin A12. The insertion code adds one character at the end,
		// so 52 and 52A stay apart. emplace leaves a known key alone; for a new one
		// residues.size() is the place that the push_back below fills.
		const auto [p_index, b_new] = index_of.emplace(
		    r_atom.s_chain + '\0' + std::to_string(r_atom.n_residue) + r_atom.c_insertion,
		    residues.size());
		if (b_new)
			residues.push_back({&r_atom});
		// Taken after the push_back, which may move the elements, and used up before the next one.
		ResidueSum &r_sum = residues[p_index->second];
		const double f_distance = f_PairDistance(r_t_input, r_t_row, k);
		++r_sum.n_atom_num;
		r_sum.f_sum2 += f_distance * f_distance;
	}
	std::string s = s_CSVLine({"chain", "residue", "name", "atoms", "rmsd"});
	for (const ResidueSum &r_sum : residues)
	{
		const AtomId &r_atom = *r_sum.p_atom;
		std::string s_number = std::to_string(r_atom.n_residue);
		// A blank stands for no insertion code. The key above holds it as it is, but the printed
		// number leaves it out.
		if (r_atom.c_insertion != ' ')
			s_number += r_atom.c_insertion;
		// The divisor is at least 1, as an entry is made only for an atom that is then counted.
		// Two atoms at distances 3 and 4 give sqrt(25 / 2), about 3.54.
		s += s_CSVLine({r_atom.s_chain, s_number, r_atom.s_residue_name,
		                std::to_string(r_sum.n_atom_num),
		                s_ShortestText(std::sqrt(r_sum.f_sum2 / double(r_sum.n_atom_num)))});
	}
	return s;
}

// Four lines of four numbers parted by blanks, with no header, so that the text can be read
// straight back as a matrix without loss of digits.
std::string s_MatrixText(const AlignmentRow &r_t_row)
{
	const Eigen::Matrix4d t_matrix = r_t_row.t_alignment.t_motion.t_Matrix();
	std::string s;
	for (int n_row = 0; n_row < 4; ++n_row)
		s += s_ShortestText(t_matrix(n_row, 0)) + " " + s_ShortestText(t_matrix(n_row, 1)) + " " +
		     s_ShortestText(t_matrix(n_row, 2)) + " " + s_ShortestText(t_matrix(n_row, 3)) + "\n";
	return s;
}

// Hands on the whole input t_B and not the paired points_B, so pairs dropped by --reject do not
// shorten what is passed to the writer. The file is neither opened nor closed here; that stays
// with the caller.
void WriteMovedPoints(std::FILE *p_file, const AlignInput &r_t_input, const AlignmentRow &r_t_row,
                      std::vector<std::string> &r_warnings)
{
	const FirstFrames &r_frames = r_t_input.t_frames;
	std::ostringstream t_out;
	WriteMoved(t_out, r_frames.t_B, r_t_row.t_alignment.t_motion,
	           "points of " + r_frames.t_B.s_name + " moved into the frame of " +
	               r_frames.t_A.s_name + " by " + s_RowName(r_t_row.t_method),
	           &r_warnings);
	// The writer wants a C++ stream and the caller has a C file, so the text is gathered in memory
	// first. It is written by its length, which carries over a zero byte as well.
	const std::string s_bytes = t_out.str();
	std::fwrite(s_bytes.data(), 1, s_bytes.size(), p_file);
}
