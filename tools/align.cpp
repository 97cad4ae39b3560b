// tarnwick-align: the four methods of the program and the double-precision
// reference on two files of corresponding points, side by side. The methods
// run as the window runs them, on the points rounded to float; the reference
// reads the numbers in double.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <Eigen/Geometry>
#include <nlohmann/json.hpp>

#include "tarnwick/point_file.h"
#include "tarnwick/reference.h"
#include "tarnwick/registration.h"
#include "tools/output_file.h"

namespace
{

constexpr int n_reference = 4; // the row after methods 0 to 3

// Shortest text that reads back to the same value.
template <class T>
std::string s_Number(T f_value)
{
	char p_s_buffer[32];
	const std::to_chars_result t_result =
	    std::to_chars(p_s_buffer, p_s_buffer + sizeof(p_s_buffer), f_value);
	return std::string(p_s_buffer, t_result.ptr);
}

// Both files read in step, point i of one with point i of the other.
struct Input
{
	PointList vertex_listA, vertex_listB; // as the window holds them
	PairMoments t_moments;                // of the numbers as written, in double
	PointFileStyle t_style_B = PointFileStyle::Spaces;
	std::string s_header_B;
};

Input t_ReadInput(const std::string &s_path_A, const std::string &s_path_B)
{
	CPointReader t_reader_A(s_path_A), t_reader_B(s_path_B);
	Input t_input;
	t_input.vertex_listA.reserve(n_LineBound(s_path_A));
	t_input.vertex_listB.reserve(n_LineBound(s_path_B));
	Vector3<double> v_a, v_b;
	for (;;)
	{
		const bool b_more_A = t_reader_A.b_Next(v_a), b_more_B = t_reader_B.b_Next(v_b);
		if (!b_more_A || !b_more_B)
		{
			// Read the rest of the longer file: its errors first, then both counts.
			while (b_more_A && t_reader_A.b_Next(v_a))
				;
			while (b_more_B && t_reader_B.b_Next(v_b))
				;
			break;
		}
		t_input.vertex_listA.push_back(Vector3<float>(float(v_a.x), float(v_a.y), float(v_a.z)));
		t_input.vertex_listB.push_back(Vector3<float>(float(v_b.x), float(v_b.y), float(v_b.z)));
		t_input.t_moments.Add(v_ToEigen(v_a), v_ToEigen(v_b));
	}
	for (const CPointReader *p_reader : {&t_reader_A, &t_reader_B})
	{
		if (!p_reader->n_Point_Num())
			throw PointFileError(p_reader->s_Name(), 0, 0, "no points");
	}
	CheckPairCount(s_path_A, t_reader_A.n_Point_Num(), s_path_B, t_reader_B.n_Point_Num());
	t_input.t_style_B = t_reader_B.t_Style();
	t_input.s_header_B = t_reader_B.s_Header();
	return t_input;
}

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

struct Result
{
	int n_method;                  // 0 to 3, or n_reference
	Eigen::Matrix4d t_matrix;      // as the method computed it, in float or in double
	bool b_float;                  // whether its entries are the method's floats
	Eigen::Quaterniond t_rotation; // unit, w >= 0
	Eigen::Vector3d v_axis;        // unit; zero for no rotation
	double f_angle_deg;
	ResidualStats t_residuals;
	double f_angle_to_reference_deg;
	double f_ns_per_call;
	std::optional<Estimate> t_estimate; // the method's own, for methods 0 to 3
	Motion t_motion;
};

void SetRotation(Result &r_result, const Motion &r_t_motion)
{
	Eigen::Quaterniond q(r_t_motion.t_rotation);
	q.normalize();
	if (q.w() < 0)
		q.coeffs() = -q.coeffs();
	r_result.t_rotation = q;
	const double f_sin = q.vec().norm();
	r_result.v_axis = (f_sin > 0) ? Eigen::Vector3d(q.vec() / f_sin) : Eigen::Vector3d::Zero();
	r_result.f_angle_deg = 2 * std::atan2(f_sin, q.w()) * (180 / M_PI);
	r_result.t_motion = r_t_motion;
}

Result t_MethodResult(int n_method, const Input &r_input)
{
	Result t_result;
	t_result.n_method = n_method;
	const Estimate t_estimate =
	    t_Register(n_method, r_input.vertex_listA, r_input.vertex_listB, nullptr);
	t_result.t_estimate = t_estimate;
	t_result.b_float = true;
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			t_result.t_matrix(r, c) = double(t_estimate.t_transform[c][r]);
	SetRotation(t_result, t_MotionOf(t_estimate));
	// As the window draws list B: moved in float, then measured in double.
	for (size_t i = 0, n = r_input.vertex_listA.size(); i < n; ++i)
		t_result.t_residuals.Add(
		    v_ToEigen(r_input.vertex_listA[i]),
		    v_ToEigen(t_estimate.t_transform.v_Transform_Pos(r_input.vertex_listB[i])));
	t_result.f_ns_per_call = f_NanosecondsPerCall(
	    [&]
	    {
		    const Estimate t_timed =
		        t_Register(n_method, r_input.vertex_listA, r_input.vertex_listB, nullptr);
		    asm volatile("" : : "g"(&t_timed) : "memory"); // keep the call
	    });
	return t_result;
}

// The residuals of the reference need the numbers as written: a second pass over both files.
Result t_ReferenceResult(const std::string &s_path_A, const std::string &s_path_B,
                         const Input &r_input, bool b_with_scale)
{
	Result t_result;
	t_result.n_method = n_reference;
	const Motion t_motion = t_ReferenceMotion(r_input.t_moments, b_with_scale);
	t_result.b_float = false;
	t_result.t_matrix = t_motion.t_Matrix();
	SetRotation(t_result, t_motion);
	CPointReader t_reader_A(s_path_A), t_reader_B(s_path_B);
	Vector3<double> v_a, v_b;
	while (t_reader_A.b_Next(v_a) && t_reader_B.b_Next(v_b))
		t_result.t_residuals.Add(v_ToEigen(v_a), t_motion.v_Apply(v_ToEigen(v_b)));
	// The reference's work on pairs already in memory: the moments and the solve.
	t_result.f_ns_per_call = f_NanosecondsPerCall(
	    [&]
	    {
		    PairMoments t_moments;
		    for (size_t i = 0, n = r_input.vertex_listA.size(); i < n; ++i)
			    t_moments.Add(v_ToEigen(r_input.vertex_listA[i]),
			                  v_ToEigen(r_input.vertex_listB[i]));
		    const Motion t_timed = t_ReferenceMotion(t_moments, b_with_scale);
		    asm volatile("" : : "g"(&t_timed) : "memory");
	    });
	return t_result;
}

std::string s_Name(int n_method)
{
	return (n_method == n_reference) ? "reference (double)" : p_s_MethodName(n_method);
}

std::string s_MethodKey(int n_method)
{
	return (n_method == n_reference) ? "reference" : std::to_string(n_method);
}

// One number of the table, printf-formatted.
std::string s_Formatted(const char *p_s_format, double f_value)
{
	char p_s_buffer[64];
	std::snprintf(p_s_buffer, sizeof(p_s_buffer), p_s_format, f_value);
	return p_s_buffer;
}

void PrintTable(const std::vector<Result> &results, size_t n_pair_num)
{
	std::printf("pairs: %zu\n", n_pair_num);
	std::vector<std::vector<std::string>> rows = {
	    {"method", "name", "qw", "qx", "qy", "qz", "axis x", "axis y", "axis z", "angle deg", "tx",
	     "ty", "tz", "scale", "rms", "max", "to ref deg", "ns/call"}};
	for (const Result &r : results)
	{
		const Eigen::Quaterniond &q = r.t_rotation;
		std::vector<std::string> row = {s_MethodKey(r.n_method), s_Name(r.n_method)};
		// Unit components in fixed point, so that their digits line up down the column.
		for (const double f :
		     {q.w(), q.x(), q.y(), q.z(), r.v_axis.x(), r.v_axis.y(), r.v_axis.z()})
			row.push_back(s_Formatted("%.6f", f));
		for (const double f :
		     {r.f_angle_deg, r.t_motion.v_translation.x(), r.t_motion.v_translation.y(),
		      r.t_motion.v_translation.z(), r.t_motion.f_scale, r.t_residuals.f_RMS(),
		      r.t_residuals.f_max, r.f_angle_to_reference_deg})
			row.push_back(s_Formatted("%.6g", f));
		row.push_back(s_Formatted("%.0f", r.f_ns_per_call));
		rows.push_back(row);
	}
	std::vector<size_t> widths(rows[0].size(), 0);
	for (const auto &row : rows)
		for (size_t c = 0; c < row.size(); ++c)
			widths[c] = std::max(widths[c], row[c].size());
	for (const auto &row : rows)
	{
		std::string s_line;
		for (size_t c = 0; c < row.size(); ++c)
		{
			// Text columns left-aligned, numbers right-aligned so that their points line up.
			const bool b_left = c < 2;
			const std::string s_pad(widths[c] - row[c].size(), ' ');
			s_line += (c ? "  " : "") + (b_left ? row[c] + s_pad : s_pad + row[c]);
		}
		while (!s_line.empty() && s_line.back() == ' ')
			s_line.pop_back();
		std::printf("%s\n", s_line.c_str());
	}
}

// A float result keeps its float digits, a double one its double digits.
std::string s_Exact(const Result &r, double f_value)
{
	return r.b_float ? s_Number(float(f_value)) : s_Number(f_value);
}

void PrintCSV(const std::vector<Result> &results)
{
	std::printf("method,name,qw,qx,qy,qz,axis_x,axis_y,axis_z,angle_deg,tx,ty,tz,scale,rms,max,"
	            "angle_to_reference_deg,ns_per_call");
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			std::printf(",m%d%d", r, c);
	std::printf("\n");
	for (const Result &r : results)
	{
		const Eigen::Quaterniond &q = r.t_rotation;
		std::string s_line = s_MethodKey(r.n_method) + ",\"" + s_Name(r.n_method) + "\"";
		for (const double f :
		     {q.w(), q.x(), q.y(), q.z(), r.v_axis.x(), r.v_axis.y(), r.v_axis.z(), r.f_angle_deg,
		      r.t_motion.v_translation.x(), r.t_motion.v_translation.y(),
		      r.t_motion.v_translation.z(), r.t_motion.f_scale, r.t_residuals.f_RMS(),
		      r.t_residuals.f_max, r.f_angle_to_reference_deg, r.f_ns_per_call})
			s_line += "," + s_Number(f);
		for (int n_row = 0; n_row < 4; ++n_row)
			for (int n_column = 0; n_column < 4; ++n_column)
				s_line += "," + s_Exact(r, r.t_matrix(n_row, n_column));
		std::printf("%s\n", s_line.c_str());
	}
}

nlohmann::json t_Triple(const Eigen::Vector3d &v)
{
	return {v.x(), v.y(), v.z()};
}

void PrintJSON(const std::vector<Result> &results, size_t n_pair_num,
               const std::vector<std::string> &warnings)
{
	nlohmann::json t_results = nlohmann::json::array();
	for (const Result &r : results)
	{
		nlohmann::json t_matrix = nlohmann::json::array();
		for (int n_row = 0; n_row < 4; ++n_row)
			t_matrix.push_back({r.t_matrix(n_row, 0), r.t_matrix(n_row, 1), r.t_matrix(n_row, 2),
			                    r.t_matrix(n_row, 3)});
		const Eigen::Quaterniond &q = r.t_rotation;
		t_results.push_back(
		    {{"method", s_MethodKey(r.n_method)},
		     {"name", s_Name(r.n_method)},
		     {"matrix", t_matrix},
		     {"quaternion", {{"w", q.w()}, {"x", q.x()}, {"y", q.y()}, {"z", q.z()}}},
		     {"axis", t_Triple(r.v_axis)},
		     {"angle_deg", r.f_angle_deg},
		     {"translation", t_Triple(r.t_motion.v_translation)},
		     {"scale", r.t_motion.f_scale},
		     {"rms", r.t_residuals.f_RMS()},
		     {"max", r.t_residuals.f_max},
		     {"angle_to_reference_deg", r.f_angle_to_reference_deg},
		     {"ns_per_call", r.f_ns_per_call}});
	}
	const nlohmann::json t_document = {
	    {"pairs", n_pair_num}, {"warnings", warnings}, {"results", t_results}};
	std::printf("%s\n", t_document.dump(2).c_str());
}

void WriteMatrix(const std::string &s_path, const Result &r)
{
	COutputFile t_file(s_path);
	for (int n_row = 0; n_row < 4; ++n_row)
	{
		std::fprintf(t_file.p_File(), "%s %s %s %s\n", s_Exact(r, r.t_matrix(n_row, 0)).c_str(),
		             s_Exact(r, r.t_matrix(n_row, 1)).c_str(),
		             s_Exact(r, r.t_matrix(n_row, 2)).c_str(),
		             s_Exact(r, r.t_matrix(n_row, 3)).c_str());
	}
	t_file.Commit();
}

// List B moved by the estimate, in the style of B's file: a method moves the
// float points as the window's bake does, the reference the numbers as written.
void WriteApplied(const std::string &s_path, const std::string &s_path_B, const Input &r_input,
                  const Result &r)
{
	COutputFile t_file(s_path);
	std::FILE *p_file = t_file.p_File();
	if (!r_input.s_header_B.empty())
		std::fprintf(p_file, "%s\n", r_input.s_header_B.c_str());
	const char *p_s_format =
	    (r_input.t_style_B == PointFileStyle::Commas) ? "%s,%s,%s\n" : "%s %s %s\n";
	if (r.t_estimate)
	{
		for (const Vector3<float> &r_v_point : r_input.vertex_listB)
		{
			const Vector3<float> v = r.t_estimate->t_transform.v_Transform_Pos(r_v_point);
			std::fprintf(p_file, p_s_format, s_Number(v.x).c_str(), s_Number(v.y).c_str(),
			             s_Number(v.z).c_str());
		}
	}
	else
	{
		CPointReader t_reader(s_path_B);
		Vector3<double> v_b;
		while (t_reader.b_Next(v_b))
		{
			const Eigen::Vector3d v = r.t_motion.v_Apply(v_ToEigen(v_b));
			std::fprintf(p_file, p_s_format, s_Number(v.x()).c_str(), s_Number(v.y()).c_str(),
			             s_Number(v.z()).c_str());
		}
	}
	t_file.Commit();
}

} // namespace

int main(int n_arg_num, char **p_arg_list)
{
	CLI::App t_app(
	    "Estimates the motion that carries the points of B onto those of A (point i of "
	    "B pairs with point i of A) with the four methods of tarnwick, run on the points "
	    "rounded to float as the window runs them, and with a least-squares reference in "
	    "double; prints one row for each.\n\nPoint files: one point a line, three numbers "
	    "separated by white space or commas; blank lines and lines starting with # are "
	    "skipped; one header line of words may come first.",
	    "tarnwick-align");
	std::string s_path_A, s_path_B, s_method, s_matrix_path, s_apply_path;
	bool b_json = false, b_csv = false, b_with_scale = false;
	t_app.add_option("A", s_path_A, "the reference points")->required();
	t_app.add_option("B", s_path_B, "the points to move onto A")->required();
	t_app
	    .add_option("-m,--method", s_method,
	                "only this method: 0 to 3, or reference (default: all and the reference)")
	    ->check(CLI::IsMember({"0", "1", "2", "3", "reference"}));
	CLI::Option *p_json =
	    t_app.add_flag("--json", b_json, "print one JSON document instead of the table");
	t_app
	    .add_flag("--csv", b_csv,
	              "print CSV instead of the table: a header row, then one row a method")
	    ->excludes(p_json);
	t_app.add_option("--matrix", s_matrix_path,
	                 "write the 4x4 matrix of the chosen method (the reference when none is "
	                 "chosen), row-major, to this file");
	t_app.add_option("--apply", s_apply_path,
	                 "write list B moved by that estimate to this file, in the style of B");
	t_app.add_flag(
	    "--scale", b_with_scale,
	    "let the reference estimate a uniform scale as well (default: rotation and translation)");
	t_app.footer(
	    "Exit status: 0 done, 1 bad input or an output that cannot be written, 2 usage error.");
	try
	{
		t_app.parse(n_arg_num, p_arg_list);
	}
	catch (const CLI::ParseError &r_error)
	{
		t_app.exit(r_error);
		return r_error.get_exit_code() == 0 ? 0 : 2;
	}

	try
	{
		const Input t_input = t_ReadInput(s_path_A, s_path_B);
		std::vector<std::string> warnings;
		if (const char *p_s_why = p_s_RotationNotUnique(t_input.t_moments))
			warnings.push_back(p_s_why);
		for (const std::string &s_warning : warnings)
			std::fprintf(stderr, "warning: %s\n", s_warning.c_str());

		const int n_chosen = s_method.empty()          ? -1
		                     : s_method == "reference" ? n_reference
		                                               : std::stoi(s_method);
		const Result t_reference = t_ReferenceResult(s_path_A, s_path_B, t_input, b_with_scale);
		std::vector<Result> results;
		for (int n_method = 0; n_method < n_reference; ++n_method)
		{
			if (n_chosen < 0 || n_chosen == n_method)
				results.push_back(t_MethodResult(n_method, t_input));
		}
		if (n_chosen < 0 || n_chosen == n_reference)
			results.push_back(t_reference);
		for (Result &r : results)
			r.f_angle_to_reference_deg =
			    f_RotationAngleDeg(r.t_motion.t_rotation, t_reference.t_motion.t_rotation);

		// Files first: a failure to write one leaves standard output empty.
		const Result &r_chosen = (n_chosen < 0) ? t_reference : results.front();
		if (!s_matrix_path.empty())
			WriteMatrix(s_matrix_path, r_chosen);
		if (!s_apply_path.empty())
			WriteApplied(s_apply_path, s_path_B, t_input, r_chosen);

		const size_t n_pair_num = t_input.vertex_listA.size();
		if (b_json)
			PrintJSON(results, n_pair_num, warnings);
		else if (b_csv)
			PrintCSV(results);
		else
			PrintTable(results, n_pair_num);
		return 0;
	}
	catch (const std::exception &r_error) // bad input, or an output that cannot be written
	{
		std::fprintf(stderr, "%s\n", r_error.what());
		return 1;
	}
}
