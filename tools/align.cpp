// tarnwick-align: the methods of the program and the double-precision
// reference on two inputs of corresponding points, side by side. The methods
// run as the window runs them, on the points rounded to float; the reference
// takes the numbers as written, in double.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/alignment.h"
#include "tools/alignment_report.h"
#include "tools/command_line.h"
#include "tools/input_options.h"
#include "tools/output_set.h"

int main(int n_arg_num, char **p_arg_list)
{
	CLI::App t_app(
	    "Estimates the motion that carries the points of B onto those of A with the five "
	    "methods of tarnwick, run on the points rounded to float (methods 0 to 3 as the window "
	    "runs them, method 4 solving in double), and with a least-squares reference in double; "
	    "prints one row for each.\n\nInputs (a file, or - for standard input): text (one point "
	    "a line, three numbers separated by white space or commas; # comments and one header "
	    "line of words allowed; or chosen columns of a table), XYZ, PLY, PDB, mmCIF, NumPy "
	    ".npy. Point i of B pairs with point i of A; two structures pair by chain, residue "
	    "number, insertion code and atom name. Of an input with several frames (models) the "
	    "first is used.",
	    "tarnwick-align");
	std::string s_path_A, s_path_B, s_method, s_matrix_path, s_apply_path;
	bool b_json = false, b_csv = false, b_with_scale = false;
	InputOptions t_input_options;
	t_app.add_option("A", s_path_A, "the reference points (- for standard input)")->required();
	t_app.add_option("B", s_path_B, "the points to move onto A (- for standard input)")->required();
	t_app
	    .add_option("-m,--method", s_method,
	                "only this method: 0 to 4, or reference (default: all and the reference)")
	    ->check(CLI::IsMember({"0", "1", "2", "3", "4", "reference"}));
	CLI::Option *p_json =
	    t_app.add_flag("--json", b_json, "print one JSON document instead of the table");
	t_app
	    .add_flag("--csv", b_csv,
	              "print CSV instead of the table: a header row, then one row a method")
	    ->excludes(p_json);
	p_AddFileName(t_app, "--matrix", s_matrix_path,
	              "write the 4x4 matrix of the chosen method (the reference when none is "
	              "chosen), row-major, to this file (-: standard output, instead of the table)");
	p_AddFileName(t_app, "--apply", s_apply_path,
	              "write B moved by that estimate to this file, in B's format (-: standard "
	              "output, instead of the table)");
	t_app.add_flag(
	    "--scale", b_with_scale,
	    "let the reference estimate a uniform scale as well (default: rotation and translation)");
	AddInputOptions(t_app, t_input_options);
	t_app.footer("Outputs are written together once everything is computed: a run that fails "
	             "changes none of them. Standard output carries one of them: the table, the CSV, "
	             "the JSON, or the file option given as -.\n"
	             "Exit status: 0 done, 1 bad input or an output that cannot be written, 2 usage "
	             "error.");
	AddVersionFlag(t_app, "tarnwick-align");
	// What goes to standard output: the table, CSV or JSON, unless a file option takes it.
	std::vector<std::string> to_standard_output;
	t_app.callback(
	    [&]
	    {
		    for (const auto &[p_s_option, p_s_path] :
		         {std::pair{"--matrix", &s_matrix_path}, std::pair{"--apply", &s_apply_path}})
			    if (b_NamesStandardOutput(*p_s_path))
				    to_standard_output.push_back(p_s_option);
		    if (b_json || b_csv)
			    to_standard_output.push_back(b_json ? "--json" : "--csv");
		    if (to_standard_output.size() > 1)
			    throw CLI::ValidationError(to_standard_output[0] + " and " + to_standard_output[1] +
			                               " cannot both write to standard output");
	    });
	try
	{
		t_app.parse(n_arg_num, p_arg_list);
	}
	catch (const CLI::ParseError &r_error)
	{
		const int n_status = t_app.exit(r_error);
		return n_CloseStandardOutput(n_status == 0 ? 0 : 2, "");
	}
	InputPlan t_plan;
	try
	{
		t_plan = t_InputPlan(t_input_options, s_path_A, s_path_B);
	}
	catch (const std::invalid_argument &r_error)
	{
		std::fprintf(stderr, "%s\n", r_error.what());
		return 2;
	}
	t_plan.t_B.b_keep_source = !s_apply_path.empty();

	try
	{
		const AlignInput t_input = t_ReadAlignInput(s_path_A, s_path_B, t_plan);
		std::vector<std::string> warnings = t_input.t_frames.warnings;
		if (const char *p_s_why = p_s_RotationNotUnique(t_input.t_moments))
			warnings.push_back(p_s_why);
		for (const std::string &s_warning : warnings)
			std::fprintf(stderr, "warning: %s\n", s_warning.c_str());

		const int n_chosen = s_method.empty()          ? -1
		                     : s_method == "reference" ? n_reference
		                                               : std::stoi(s_method);
		const AlignmentRow t_reference = t_ReferenceRow(t_input, b_with_scale);
		std::vector<AlignmentRow> rows;
		for (int n_method = 0; n_method < n_reference; ++n_method)
		{
			if (n_chosen < 0 || n_chosen == n_method)
				rows.push_back(t_MethodRow(n_method, t_input));
		}
		if (n_chosen < 0 || n_chosen == n_reference)
			rows.push_back(t_reference);
		for (AlignmentRow &r : rows)
			r.f_angle_to_reference_deg =
			    f_RotationAngleDeg(r.t_motion.t_rotation, t_reference.t_motion.t_rotation);

		// All outputs committed together: a failure to write one changes none.
		const AlignmentRow &r_chosen = (n_chosen < 0) ? t_reference : rows.front();
		COutputSet t_outputs;
		if (!s_matrix_path.empty())
			std::fputs(s_MatrixText(r_chosen).c_str(), t_outputs.p_Add(s_matrix_path));
		if (!s_apply_path.empty())
			WriteMovedPoints(t_outputs.p_Add(s_apply_path), t_input, r_chosen);
		if (to_standard_output.empty() || b_json || b_csv)
		{
			const size_t n_pair_num = t_input.vertex_listA.size();
			const std::string s_output = b_json  ? s_AlignmentJSON(rows, n_pair_num, warnings)
			                             : b_csv ? s_AlignmentCSV(rows)
			                                     : s_AlignmentTable(rows, n_pair_num);
			std::fputs(s_output.c_str(), t_outputs.p_Add("-"));
		}
		t_outputs.Commit();
		return n_CloseStandardOutput(0, "");
	}
	catch (const std::exception &r_error) // bad input, or an output that cannot be written
	{
		std::fprintf(stderr, "%s\n", r_error.what());
		return n_CloseStandardOutput(1, "");
	}
}
