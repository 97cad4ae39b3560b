// tarnwick-superpose: every frame of a trajectory superposed on one reference
// by the batch engine, a row a frame, and the RMSD of every pair of frames.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "options/input_options.h"
#include "tarnwick/methods.h"
#include "tools/command_line.h"
#include "tools/output_set.h"
#include "tools/progress.h"
#include "tools/superposition.h"
#include "tools/superposition_report.h"

using namespace tarnwick;

namespace
{

constexpr const char *p_s_program = "tarnwick-superpose";
constexpr const char *p_s_description =
    "Superposes every frame of FRAMES on the reference REF: for each frame the rotation "
    "(a unit quaternion) and translation that carry it onto REF, as tarnwick-align carries "
    "B onto A, and the RMSD that remains; prints one row a frame.\n\n"
    "Inputs (a file, or - for standard input): REF one structure or point list, FRAMES "
    "several frames: the models of a PDB or mmCIF file, the frames of an XYZ file, or a "
    "NumPy .npy array of frames x n x 3 (any input of tarnwick-align is one frame). REF's "
    "point i pairs with point i of each frame; two structures pair by chain, residue "
    "number, insertion code and atom name; frames without atom names (NumPy, XYZ, DCD, XTC, TRR, NetCDF) "
    "take them from --topology or from REF when it is a structure. Points given in double are "
    "shifted by the reference's centroid and rounded to float, as the engine takes them, "
    "float32 arrays are read as they are, and every fit solves in double. NumPy arrays and "
    "DCD, XTC, TRR, NetCDF, GRO and XYZ trajectories and the models of a PDB file are read a "
    "chunk of frames at a time, in memory that does not grow with the frames.";

// The three forms of the command line, which CLI11's one line cannot tell apart.
class CUsage : public CLI::Formatter
{
public:
	std::string make_usage(const CLI::App *, std::string s_name) const override
	{
		// The seven blanks that open the second and third lines match the width of "Usage: ", so
		// the three forms line up.
		return "Usage: " + s_name + " [OPTIONS] REF FRAMES\n       " + s_name +
		       " [OPTIONS] --reference-frame K FRAMES\n       " + s_name +
		       " [OPTIONS] --pairwise OUT FRAMES\n";
	}
};

// The command line, declared below as CLI11 reads it.
struct SuperposeCommandLine
{
	std::vector<std::string> paths; // REF FRAMES, or FRAMES
	std::string s_apply_path, s_pairwise_path, s_weights_path, s_topology_path, s_rmsd_select,
	    s_rmsf_path, s_average_path;
	// This is 0 both when the option is absent and when frame 0 is asked for, so read it through
	// n_ReferenceFrame, which looks at how often the option was given.
	size_t n_frame = 0;
	CLI::Option *p_reference_frame = nullptr; // given when it counts
	int n_method = 4, n_thread_num = 0;
	bool b_json = false, b_csv = false, b_with_scale = false;
	InputOptions t_input;

	// Dereferences p_reference_frame, which is null until AddOptions has run, and counts 0 until
	// the command line is parsed.
	std::optional<size_t> n_ReferenceFrame() const
	{
		return p_reference_frame->count() ? std::optional<size_t>(n_frame) : std::nullopt;
	}
	// A single path is FRAMES, so REF exists only when there are two. Callers take FRAMES as
	// paths.back(), which is right in both forms.
	std::string s_ReferencePath() const { return paths.size() == 2 ? paths[0] : ""; }
	// False only for FRAMES alone without --reference-frame, the form that s_UsageError lets
	// through only with --pairwise.
	bool b_Reference() const { return paths.size() == 2 || n_ReferenceFrame(); }
};

// CLI11 keeps references to the fields of r and fills them while parsing, so r must stay alive and
// in place until then; main declares it beside the app.
void AddOptions(CLI::App &r_app, SuperposeCommandLine &r)
{
	r_app.formatter(std::make_shared<CUsage>());
	r_app.add_option("inputs", r.paths, "REF FRAMES, or FRAMES alone (- for standard input)")
	    ->required()
	    ->expected(1, 2)
	    ->type_name("");
	r.p_reference_frame = p_AddWholeNumber(
	    r_app, "--reference-frame", r.n_frame,
	    "take the reference from FRAMES, this frame (counted from 0), instead of REF", size_t(0));
	// Clears the default text: leaving the option out means no reference frame, not frame 0.
	r.p_reference_frame->type_name("K")->default_str("");
	// default_str only sets the text that the help shows. The value used without the option is the
	// initial 4 of n_method, so change the two together.
	r_app
	    .add_option("-m,--method", r.n_method,
	                "the estimator: 2 (Kabsch), 3 (Coutsias) or 4 (characteristic polynomial)")
	    ->check(CLI::IsMember(v_BatchMethodNumbers()))
	    ->default_str("4");
	p_AddWholeNumber(r_app, "-j,--threads", r.n_thread_num,
	                 "threads to fit the frames on (0: one per core); the results are the same "
	                 "whatever their number",
	                 0, 4096);
	CLI::Option *p_json =
	    r_app.add_flag("--json", r.b_json, "print one JSON document instead of the table");
	// An exclusion in CLI11 works in both directions, so at most one of the two flags is set after
	// a parse.
	r_app.add_flag("--csv", r.b_csv, "print CSV instead of the table: a header, then a row a frame")
	    ->excludes(p_json);
	p_AddFileName(r_app, "--apply", r.s_apply_path,
	              "write FRAMES with every frame moved onto the reference to this file, in "
	              "FRAMES' format (-: standard output, instead of the table)");
	p_AddFileName(r_app, "--pairwise", r.s_pairwise_path,
	              "write the RMSD of every pair of frames to this file, an n x n matrix: float32 "
	              ".npy when it ends in .npy, else CSV (-: standard output); REF may be omitted");
	r_app.add_flag("--scale", r.b_with_scale,
	               "fit a uniform scale as well, printed in a last column and fitted for "
	               "--pairwise too (default: rotation and translation)");
	p_AddFileName(r_app, "--weights", r.s_weights_path,
	              "weigh the pairs: one number >= 0 a pair in the reference's order, separated by "
	              "blanks, commas or line ends (# comments and one header word allowed), at least "
	              "one positive (default: equal weights)");
	p_AddFileName(r_app, "--topology", r.s_topology_path,
	              "a structure (PDB, mmCIF or GRO) naming the atoms of frames that hold "
	              "coordinates only (NumPy, XYZ, DCD, XTC, TRR, NetCDF), one atom a point in order, "
	              "for --select, --ca, --chains and pairing by identity (default: REF, when a "
	              "structure)");
	r_app.add_option("--rmsd-select", r.s_rmsd_select,
	                 "print a last column rmsd_select: the RMSD, after the fit, over these atoms "
	                 "(gemmi's selection syntax, e.g. a ligand while the fit takes --ca)")
	    ->type_name("SEL");
	p_AddFileName(r_app, "--rmsf", r.s_rmsf_path,
	              "write each fitted atom's fluctuation after superposition (the root mean square "
	              "distance from its mean position) to this CSV file, with the atom's identity");
	p_AddFileName(r_app, "--average", r.s_average_path,
	              "write the mean structure after superposition (the fitted atoms, in REF's "
	              "place) to this file, in the format its extension names (.pdb, .cif, .gro, "
	              ".xyz, .npy, .ply, .txt, .csv, or one frame of .dcd, .xtc, .trr, .nc), else "
	              "REF's, with REF's atoms (or those of --topology)");
	AddInputOptions(r_app, r.t_input, "REF", "FRAMES");
	r_app.footer("Outputs are written together once everything is computed: a run that fails "
	             "changes none of them. Standard output carries one of them: the table, the CSV, "
	             "the JSON, or the file option given as -.\n"
	             "Exit status: 0 done, 1 bad input or an output that cannot be written, 2 usage "
	             "error.");
	AddVersionFlag(r_app, p_s_program);
}

// The options that write to standard output; the rows do when none does.
std::vector<std::string> v_StandardOutputWriters(const SuperposeCommandLine &r)
{
	std::vector<std::string> writers;
	// The pairs hold pointers to the paths, so no string is copied. An option counts under any
	// name of standard output that b_NamesStandardOutput knows, /dev/stdout as well as "-".
	for (const auto &[p_s_option, p_s_path] :
	     {std::pair{"--apply", &r.s_apply_path}, std::pair{"--pairwise", &r.s_pairwise_path},
	      std::pair{"--rmsf", &r.s_rmsf_path}, std::pair{"--average", &r.s_average_path}})
		if (b_NamesStandardOutput(*p_s_path))
			writers.push_back(p_s_option);
	// These flags claim standard output merely by being set. With "--json --apply -" the list is
	// --apply, --json: two writers, which s_UsageError hands to RefuseSecondWriter.
	if (r.b_json || r.b_csv)
		writers.push_back(r.b_json ? "--json" : "--csv");
	return writers;
}

// What CLI11 cannot check: the form of the command line, one writer of
// standard output, one reader of standard input, no output on an input or on
// another output.
std::string s_UsageError(const SuperposeCommandLine &r)
{
	// The checks go from the form of the command line to its files, and the first that fails gives
	// the message. Later checks build on earlier ones, so keep their order.
	const bool b_reference = r.b_Reference();
	// Tests whether the option was given, not its value: --reference-frame 0 beside REF is refused
	// too.
	if (r.n_ReferenceFrame() && r.paths.size() == 2)
		return "--reference-frame takes the reference from FRAMES: give FRAMES alone, not REF too";
	if (!b_reference && r.s_pairwise_path.empty())
		return "a reference is needed: REF FRAMES, or --reference-frame K FRAMES (or FRAMES "
		       "alone with --pairwise)";
	// Past the check above, a line without a reference has --pairwise. The options listed here
	// report on fits onto a reference and are refused, the first one given in this order being
	// named; --scale, --weights and --topology are not listed and stay allowed.
	if (!b_reference)
	{
		for (const auto &[p_s_option, b_given] :
		     {std::pair{"--apply", !r.s_apply_path.empty()}, std::pair{"--json", r.b_json},
		      std::pair{"--csv", r.b_csv}, std::pair{"--rmsf", !r.s_rmsf_path.empty()},
		      std::pair{"--average", !r.s_average_path.empty()},
		      std::pair{"--rmsd-select", !r.s_rmsd_select.empty()}})
			if (b_given)
				return std::string(p_s_option) +
				       " needs a reference: REF FRAMES, or --reference-frame K FRAMES";
	}
	// This covers --reference-frame as well as --pairwise alone: the one path is FRAMES, so
	// options that describe REF would have nothing to act on.
	if (r.paths.size() == 1)
	{
		for (const auto &[p_s_option, p_s_value] :
		     {std::pair{"--format-a", &r.t_input.s_format_A},
		      std::pair{"--columns-a", &r.t_input.s_columns_A},
		      std::pair{"--delimiter-a", &r.t_input.s_delimiter_A},
		      std::pair{"--chains", &r.t_input.s_chains}})
			if (!p_s_value->empty())
				return std::string(p_s_option) + " is for REF, which is not given";
	}
	// The Refuse functions report by throwing CLI::ValidationError; the catch turns that into the
	// returned message, so that every usage error leaves this function the same way.
	try
	{
		RefuseSecondWriter(v_StandardOutputWriters(r));
		std::vector<std::string> from_standard_input;
		// FRAMES given as "-" together with "--weights -" collects two names, FRAMES and
		// --weights, for RefuseSecondReader.
		for (const auto &[p_s_what, s_path] :
		     {std::pair{"REF", r.s_ReferencePath()}, std::pair{"FRAMES", r.paths.back()},
		      std::pair{"--weights", r.s_weights_path}, std::pair{"--topology", r.s_topology_path}})
			if (s_path == "-")
				from_standard_input.push_back(p_s_what);
		RefuseSecondReader(from_standard_input);
		// Inputs come first and outputs second, and the two lists are not interchangeable: two
		// inputs may be one file, while an output may share its file with nothing. Add a new file
		// option to the list it belongs to.
		RefuseSharedFiles(
		    {{"REF", r.s_ReferencePath()},
		     {"FRAMES", r.paths.back()},
		     {"--weights", r.s_weights_path},
		     {"--topology", r.s_topology_path}},
		    {{"--apply", r.s_apply_path},
		     {"--pairwise", r.s_pairwise_path},
		     {"--rmsf", r.s_rmsf_path},
		     {"--average", r.s_average_path}});
	}
	catch (const CLI::ValidationError &r_error)
	{
		return r_error.what();
	}
	return "";
}

int n_Superpose(const SuperposeCommandLine &r)
{
	const std::vector<std::string> to_standard_output = v_StandardOutputWriters(r);
	// The rows are printed unless a file option has taken standard output. --json and --csv are
	// themselves in the list of writers, so an empty list is not the only case: "--json" alone
	// gives rows, "--apply -" gives none.
	const bool b_rows = r.b_Reference() && (to_standard_output.empty() || r.b_json || r.b_csv);
	SuperposePlan t_plan;
	t_plan.s_reference_path = r.s_ReferencePath();
	t_plan.s_frames_path = r.paths.back();
	t_plan.n_reference_frame = r.n_ReferenceFrame();
	t_plan.s_weights_path = r.s_weights_path;
	try
	{
		// Only std::invalid_argument becomes a usage error; any other exception passes on
		// unchanged.
		t_plan.t_input = t_InputPlan(r.t_input, t_plan.s_reference_path, t_plan.s_frames_path);
	}
	catch (const std::invalid_argument &r_error)
	{
		throw CUsageError(r_error.what());
	}
	// Of the outputs, only --apply is written in FRAMES' own format, so only it asks for the
	// source to be kept.
	t_plan.b_keep_source = !r.s_apply_path.empty();
	t_plan.s_topology_path = r.s_topology_path;
	t_plan.s_rmsd_select = r.s_rmsd_select;

	CSuperposition t_run(t_plan);
	const SuperposeInput &r_input = t_run.r_Input();
	if (!r.s_average_path.empty())
	{
		try
		{
			// The result is dropped: the call is made for its exception, so that an unusable
			// --average name is refused before the fits are computed rather than after.
			t_AverageFormat(r.s_average_path, r_input);
		}
		catch (const std::invalid_argument &r_error)
		{
			throw CUsageError(r_error.what());
		}
	}
	BatchOptions t_options;
	t_options.t_method = Method(r.n_method); // a method with a batch form, checked above
	t_options.b_with_scale = r.b_with_scale;
	t_options.n_thread_num = r.n_thread_num;
	// All outputs committed together: a failure to write one changes none.
	COutputSet t_outputs;
	SuperposeWork t_work;
	// --average sets this too, because the mean structure has no switch of its own here.
	t_work.b_rmsf = !r.s_rmsf_path.empty() || !r.s_average_path.empty();
	t_work.b_pairwise = !r.s_pairwise_path.empty();
	// This stream is opened before the fit because t_Superpose is handed it with the work. The
	// other outputs are added afterwards, from the finished results.
	if (!r.s_apply_path.empty())
		t_work.p_moved = t_outputs.p_Add(r.s_apply_path);
	const size_t n = r_input.n_frame_num; // 0 for a stream that has not told it
	SuperposeResults t_results;
	{
		// The block ends before the warnings are printed, so that the progress line is cleared
		// first. With a reference the line counts frames, even when --pairwise is given too;
		// without one it counts pairs, 10 for 5 frames. For n = 0 the unsigned n - 1 wraps around,
		// but the product is still 0.
		CProgress t_progress(p_s_program, r_input.p_Reference() ? "frames" : "pairs",
		                     r_input.p_Reference() ? n : n * (n - 1) / 2);
		(r_input.p_Reference() ? t_work.p_n_done : t_work.p_n_pairs_done) = &t_progress.r_Done();
		t_results = t_Superpose(t_run, t_options, t_work);
	}
	for (const std::string &s_warning : r_input.warnings)
		std::fprintf(stderr, "warning: %s\n", s_warning.c_str());

	// The report holds pointers to r_input and t_results.rows, so both must stay in place until
	// the rows are written.
	const FitReport t_report{&r_input, &t_results.rows, r.b_with_scale, !r.s_rmsd_select.empty()};
	// The frame count is read from r_input again, not taken from n, which dates from before the
	// fit and may be 0 for a stream.
	if (!r.s_pairwise_path.empty())
		WritePairwise(t_outputs.p_Add(r.s_pairwise_path), r.s_pairwise_path, t_results.pairwise,
		              r_input.n_frame_num);
	if (!r.s_rmsf_path.empty())
		WriteRMSF(t_outputs.p_Add(r.s_rmsf_path), r_input, t_results.rmsf);
	if (!r.s_average_path.empty())
		WriteAverage(t_outputs.p_Add(r.s_average_path), r.s_average_path, r_input,
		             t_results.average);
	if (b_rows)
	{
		// Going through the output set makes the rows one output among the others: they reach
		// standard output only in Commit, so an error before it prints none of them.
		std::FILE *p_file = t_outputs.p_Add("-");
		if (r.b_json)
			WriteFitJSON(p_file, t_report);
		else if (r.b_csv)
			WriteFitCSV(p_file, t_report);
		else
			WriteFitTable(p_file, t_report);
	}
	// Must follow the last write to every stream: the streams are valid only until here, and
	// without this call the destructor of t_outputs discards the temporaries.
	t_outputs.Commit();
	return 0;
}

} // namespace

int main(int n_arg_num, char **p_arg_list)
{
	CLI::App t_app(p_s_description, p_s_program);
	SuperposeCommandLine t_options;
	AddOptions(t_app, t_options);
	// To be called only after a successful parse: paths is empty before it, and back() needs an
	// element. The required option provides at least one.
	const auto s_Inputs = [&]
	{
		const std::string s_reference = t_options.s_ReferencePath();
		return s_reference.empty() ? t_options.paths.back()
		                           : s_reference + " and " + t_options.paths.back();
	};
	// The callbacks capture t_options by reference and so see the parsed values. n_Superpose does
	// not repeat the checks of s_UsageError and relies on their having passed.
	return n_RunCommand(t_app, n_arg_num, p_arg_list,
	                    {p_s_program, "", [&] { return s_UsageError(t_options); },
	                     [&] { return n_Superpose(t_options); }, s_Inputs});
}
