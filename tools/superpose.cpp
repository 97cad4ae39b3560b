// tarnwick-superpose: every frame of a trajectory superposed on one reference
// by the batch engine, a row a frame, and the RMSD of every pair of frames.
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/command_line.h"
#include "options/input_options.h"
#include "tools/output_set.h"
#include "tools/progress.h"
#include "tools/superposition.h"
#include "tools/superposition_report.h"

using namespace tarnwick;

namespace
{

constexpr const char *p_s_program = "tarnwick-superpose";

// The three forms of the command line, which CLI11's one line cannot tell apart.
class CUsage : public CLI::Formatter
{
public:
	std::string make_usage(const CLI::App *, std::string s_name) const override
	{
		return "Usage: " + s_name + " [OPTIONS] REF FRAMES\n       " + s_name +
		       " [OPTIONS] --reference-frame K FRAMES\n       " + s_name +
		       " [OPTIONS] --pairwise OUT FRAMES\n";
	}
};

} // namespace

int main(int n_arg_num, char **p_arg_list)
{
	CLI::App t_app(
	    "Superposes every frame of FRAMES on the reference REF: for each frame the rotation "
	    "(a unit quaternion) and translation that carry it onto REF, as tarnwick-align carries "
	    "B onto A, and the RMSD that remains; prints one row a frame.\n\n"
	    "Inputs (a file, or - for standard input): REF one structure or point list, FRAMES "
	    "several frames: the models of a PDB or mmCIF file, the frames of an XYZ file, or a "
	    "NumPy .npy array of frames x n x 3 (any input of tarnwick-align is one frame). REF's "
	    "point i pairs with point i of each frame; two structures pair by chain, residue "
	    "number, insertion code and atom name. The points are rounded to float, as the engine "
	    "takes them, and every fit solves in double.",
	    p_s_program);
	t_app.formatter(std::make_shared<CUsage>());
	std::vector<std::string> paths;
	std::string s_apply_path, s_pairwise_path, s_weights_path;
	std::optional<size_t> n_reference_frame;
	int n_method = 4, n_thread_num = 0;
	bool b_json = false, b_csv = false, b_with_scale = false;
	InputOptions t_input_options;
	t_app.add_option("inputs", paths, "REF FRAMES, or FRAMES alone (- for standard input)")
	    ->required()
	    ->expected(1, 2)
	    ->type_name("");
	size_t n_frame = 0;
	CLI::Option *p_reference_frame = p_AddWholeNumber(
	    t_app, "--reference-frame", n_frame,
	    "take the reference from FRAMES, this frame (counted from 0), instead of REF", size_t(0));
	p_reference_frame->type_name("K")->default_str("");
	t_app
	    .add_option("-m,--method", n_method,
	                "the estimator: 2 (Kabsch), 3 (Coutsias) or 4 (characteristic polynomial)")
	    ->check(CLI::IsMember({2, 3, 4}))
	    ->default_str("4");
	p_AddWholeNumber(t_app, "-j,--threads", n_thread_num,
	                 "threads to fit the frames on (0: one per core); the results are the same "
	                 "whatever their number",
	                 0, 4096);
	CLI::Option *p_json =
	    t_app.add_flag("--json", b_json, "print one JSON document instead of the table");
	t_app.add_flag("--csv", b_csv, "print CSV instead of the table: a header, then a row a frame")
	    ->excludes(p_json);
	p_AddFileName(t_app, "--apply", s_apply_path,
	              "write FRAMES with every frame moved onto the reference to this file, in "
	              "FRAMES' format (-: standard output, instead of the table)");
	p_AddFileName(t_app, "--pairwise", s_pairwise_path,
	              "write the RMSD of every pair of frames to this file, an n x n matrix: float32 "
	              ".npy when it ends in .npy, else CSV (-: standard output); REF may be omitted");
	t_app.add_flag("--scale", b_with_scale,
	               "fit a uniform scale as well, printed in a last column and fitted for "
	               "--pairwise too (default: rotation and translation)");
	p_AddFileName(t_app, "--weights", s_weights_path,
	              "weigh the pairs: one number >= 0 a pair in the reference's order, separated by "
	              "blanks, commas or line ends (# comments and one header word allowed), at least "
	              "one positive (default: equal weights)");
	AddInputOptions(t_app, t_input_options, "REF", "FRAMES");
	t_app.footer("Outputs are written together once everything is computed: a run that fails "
	             "changes none of them. Standard output carries one of them: the table, the CSV, "
	             "the JSON, or the file option given as -.\n"
	             "Exit status: 0 done, 1 bad input or an output that cannot be written, 2 usage "
	             "error.");
	AddVersionFlag(t_app, p_s_program);
	// What goes to standard output: the rows, unless a file option takes it.
	bool b_rows = false;
	t_app.callback(
	    [&]
	    {
		    if (p_reference_frame->count())
			    n_reference_frame = n_frame;
		    const bool b_reference = paths.size() == 2 || n_reference_frame;
		    if (n_reference_frame && paths.size() == 2)
			    throw CLI::ValidationError("--reference-frame takes the reference from FRAMES: "
			                               "give FRAMES alone, not REF too");
		    if (!b_reference && s_pairwise_path.empty())
			    throw CLI::ValidationError("a reference is needed: REF FRAMES, or "
			                               "--reference-frame K FRAMES (or FRAMES alone with "
			                               "--pairwise)");
		    if (!b_reference)
		    {
			    for (const auto &[p_s_option, b_given] :
			         {std::pair{"--apply", !s_apply_path.empty()}, std::pair{"--json", b_json},
			          std::pair{"--csv", b_csv}})
				    if (b_given)
					    throw CLI::ValidationError(std::string(p_s_option) +
					                               " needs a reference: REF FRAMES, or "
					                               "--reference-frame K FRAMES");
		    }
		    if (paths.size() == 1)
		    {
			    for (const auto &[p_s_option, p_s_value] :
			         {std::pair{"--format-a", &t_input_options.s_format_A},
			          std::pair{"--columns-a", &t_input_options.s_columns_A},
			          std::pair{"--chains", &t_input_options.s_chains}})
				    if (!p_s_value->empty())
					    throw CLI::ValidationError(std::string(p_s_option) +
					                               " is for REF, which is not given");
		    }
		    std::vector<std::string> to_standard_output;
		    for (const auto &[p_s_option, p_s_path] :
		         {std::pair{"--apply", &s_apply_path}, std::pair{"--pairwise", &s_pairwise_path}})
			    if (b_NamesStandardOutput(*p_s_path))
				    to_standard_output.push_back(p_s_option);
		    if (b_json || b_csv)
			    to_standard_output.push_back(b_json ? "--json" : "--csv");
		    RefuseSecondWriter(to_standard_output);
		    b_rows = b_reference && (to_standard_output.empty() || b_json || b_csv);
		    std::vector<std::string> from_standard_input;
		    for (const auto &[p_s_what, s_path] :
		         {std::pair{"REF", paths.size() == 2 ? paths[0] : ""},
		          std::pair{"FRAMES", paths.back()}, std::pair{"--weights", s_weights_path}})
			    if (s_path == "-")
				    from_standard_input.push_back(p_s_what);
		    RefuseSecondReader(from_standard_input);
	    });
	if (const std::optional<int> n_status = n_ParseCommandLine(t_app, n_arg_num, p_arg_list))
		return *n_status;
	SuperposePlan t_plan;
	t_plan.s_reference_path = paths.size() == 2 ? paths[0] : "";
	t_plan.s_frames_path = paths.back();
	t_plan.n_reference_frame = n_reference_frame;
	t_plan.s_weights_path = s_weights_path;
	try
	{
		t_plan.t_input =
		    t_InputPlan(t_input_options, t_plan.s_reference_path, t_plan.s_frames_path);
	}
	catch (const std::invalid_argument &r_error)
	{
		std::fprintf(stderr, "%s\n", r_error.what());
		return 2;
	}
	t_plan.t_input.t_B.b_keep_source = !s_apply_path.empty();

	try
	{
		const SuperposeInput t_input = t_ReadSuperposeInput(t_plan);
		for (const std::string &s_warning : t_input.warnings)
			std::fprintf(stderr, "warning: %s\n", s_warning.c_str());

		BatchOptions t_options;
		t_options.t_method = Method(n_method); // 2, 3 or 4: the numbers are the table's
		t_options.b_with_scale = b_with_scale;
		t_options.n_thread_num = n_thread_num;
		std::vector<FrameFit> fits;
		if (t_input.p_Reference())
		{
			CProgress t_progress(p_s_program, "frames", t_input.n_Frame_Num());
			t_options.p_n_done = &t_progress.r_Done();
			fits = v_FitFrames(t_input, t_options);
		}
		std::vector<float> pairwise;
		if (!s_pairwise_path.empty())
		{
			const size_t n = t_input.n_Frame_Num();
			CProgress t_progress(p_s_program, "pairs", n * (n - 1) / 2);
			t_options.p_n_done = &t_progress.r_Done();
			pairwise = v_PairwiseMatrix(t_input, t_options);
		}

		// All outputs committed together: a failure to write one changes none.
		const FitReport t_report{&t_input, &fits, b_with_scale};
		COutputSet t_outputs;
		if (!s_apply_path.empty())
			WriteSuperposedFrames(t_outputs.p_Add(s_apply_path), t_report);
		if (!s_pairwise_path.empty())
			WritePairwise(t_outputs.p_Add(s_pairwise_path), s_pairwise_path, pairwise,
			              t_input.n_Frame_Num());
		if (b_rows)
		{
			std::FILE *p_file = t_outputs.p_Add("-");
			if (b_json)
				WriteFitJSON(p_file, t_report);
			else if (b_csv)
				WriteFitCSV(p_file, t_report);
			else
				WriteFitTable(p_file, t_report);
		}
		t_outputs.Commit();
		return n_CloseStandardOutput(0, "");
	}
	catch (const std::bad_alloc &)
	{
		std::fprintf(stderr, "%s: out of memory\n", p_s_program);
		return n_CloseStandardOutput(1, "");
	}
	catch (const std::exception &r_error) // bad input, or an output that cannot be written
	{
		std::fprintf(stderr, "%s\n", r_error.what());
		return n_CloseStandardOutput(1, "");
	}
}
