// Every output from the same rows, so that the table, CSV and JSON hold the same numbers.
#include "tools/alignment_report.h"

#include <sstream>

#include "tarnwick/point_writer.h"
#include "tools/csv.h"
#include "tools/json_text.h"
#include "tools/number_text.h"
#include "tools/text_table.h"

namespace
{

// A float row keeps its float digits, a double one its double digits.
std::string s_Exact(const AlignmentRow &r_t_row, double f_value)
{
	return r_t_row.b_float ? s_ShortestText(float(f_value)) : s_ShortestText(f_value);
}

} // namespace

std::string s_AlignmentTable(const std::vector<AlignmentRow> &r_rows, size_t n_pair_num)
{
	std::vector<TableRow> rows = {{"method", "name", "qw", "qx", "qy", "qz", "axis x", "axis y",
	                               "axis z", "angle deg", "tx", "ty", "tz", "scale", "rms", "max",
	                               "to ref deg", "ns/call"}};
	for (const AlignmentRow &r : r_rows)
	{
		const Eigen::Quaterniond &q = r.t_rotation;
		TableRow t_row = {s_RowKey(r.n_row), s_RowName(r.n_row)};
		// Unit components in fixed point, so that their digits line up down the column.
		for (const double f :
		     {q.w(), q.x(), q.y(), q.z(), r.v_axis.x(), r.v_axis.y(), r.v_axis.z()})
			t_row.push_back(s_Formatted("%.6f", f));
		for (const double f :
		     {r.f_angle_deg, r.t_motion.v_translation.x(), r.t_motion.v_translation.y(),
		      r.t_motion.v_translation.z(), r.t_motion.f_scale, r.t_residuals.f_RMS(),
		      r.t_residuals.f_max, r.f_angle_to_reference_deg})
			t_row.push_back(s_Formatted("%.6g", f));
		t_row.push_back(s_Formatted("%.0f", r.f_ns_per_call));
		rows.push_back(t_row);
	}
	std::vector<TableColumn> columns(rows[0].size());
	columns[0].b_left = columns[1].b_left = true;
	return "pairs: " + std::to_string(n_pair_num) + "\n" + s_AlignedTable(columns, rows);
}

std::string s_AlignmentCSV(const std::vector<AlignmentRow> &r_rows)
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
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			header.push_back("m" + std::to_string(r) + std::to_string(c));
	std::string s = s_CSVLine(header);
	for (const AlignmentRow &r : r_rows)
	{
		const Eigen::Quaterniond &q = r.t_rotation;
		std::vector<std::string> fields = {s_RowKey(r.n_row), s_RowName(r.n_row)};
		for (const double f :
		     {q.w(), q.x(), q.y(), q.z(), r.v_axis.x(), r.v_axis.y(), r.v_axis.z(), r.f_angle_deg,
		      r.t_motion.v_translation.x(), r.t_motion.v_translation.y(),
		      r.t_motion.v_translation.z(), r.t_motion.f_scale, r.t_residuals.f_RMS(),
		      r.t_residuals.f_max, r.f_angle_to_reference_deg, r.f_ns_per_call})
			fields.push_back(s_ShortestText(f));
		for (int n_row = 0; n_row < 4; ++n_row)
			for (int n_column = 0; n_column < 4; ++n_column)
				fields.push_back(s_Exact(r, r.t_matrix(n_row, n_column)));
		s += s_CSVLine(fields);
	}
	return s;
}

std::string s_AlignmentJSON(const std::vector<AlignmentRow> &r_rows, size_t n_pair_num,
                            const std::vector<std::string> &r_warnings)
{
	nlohmann::json t_results = nlohmann::json::array();
	for (const AlignmentRow &r : r_rows)
	{
		const Eigen::Quaterniond &q = r.t_rotation;
		t_results.push_back(
		    {{"method", s_RowKey(r.n_row)},
		     {"name", s_RowName(r.n_row)},
		     {"matrix", t_JSONRows(r.t_matrix)},
		     {"quaternion", {{"w", q.w()}, {"x", q.x()}, {"y", q.y()}, {"z", q.z()}}},
		     {"axis", t_JSONArray(r.v_axis)},
		     {"angle_deg", r.f_angle_deg},
		     {"translation", t_JSONArray(r.t_motion.v_translation)},
		     {"scale", r.t_motion.f_scale},
		     {"rms", r.t_residuals.f_RMS()},
		     {"max", r.t_residuals.f_max},
		     {"angle_to_reference_deg", r.f_angle_to_reference_deg},
		     {"ns_per_call", r.f_ns_per_call}});
	}
	return s_JSONText({{"pairs", n_pair_num}, {"warnings", r_warnings}, {"results", t_results}});
}

std::string s_MatrixText(const AlignmentRow &r_t_row)
{
	std::string s;
	for (int n_row = 0; n_row < 4; ++n_row)
		s += s_Exact(r_t_row, r_t_row.t_matrix(n_row, 0)) + " " +
		     s_Exact(r_t_row, r_t_row.t_matrix(n_row, 1)) + " " +
		     s_Exact(r_t_row, r_t_row.t_matrix(n_row, 2)) + " " +
		     s_Exact(r_t_row, r_t_row.t_matrix(n_row, 3)) + "\n";
	return s;
}

void WriteMovedPoints(std::FILE *p_file, const AlignInput &r_t_input, const AlignmentRow &r_t_row)
{
	const FirstFrames &r_frames = r_t_input.t_frames;
	std::ostringstream t_out;
	WriteMoved(t_out, r_frames.t_B, r_t_row.t_motion,
	           "points of " + r_frames.t_B.s_name + " moved into the frame of " +
	               r_frames.t_A.s_name + " by " + s_RowName(r_t_row.n_row));
	const std::string s_bytes = t_out.str();
	std::fwrite(s_bytes.data(), 1, s_bytes.size(), p_file);
}
