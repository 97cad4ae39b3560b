// tarnwick-align: the methods of tarnwick and the double-precision reference
// on two inputs of corresponding points, side by side, each row judged
// against the optimum. Every method sees the points as written, each float
// method through the library's conditioning; the reference takes them in
// double.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "options/input_options.h"
#include "tools/alignment.h"
#include "tools/alignment_report.h"
#include "tools/command_line.h"
#include "tools/output_set.h"

using namespace tarnwick;

namespace
{

// Help text that main hands to CLI::App. The verdict limits are spelled out here in words, so a
// change to the verdict rule has to be repeated in this string. With 10 pairs and a rigid model
// dof is 24, and a row may exceed the optimum's RMS by less than 1 / sqrt(48), about 14 percent of
// it. For exact data with 100 pairs and c = 1.5 the floor of the angle is 16 * 2^-24 * 11.5, about
// 1.1e-5 radians.
constexpr const char *p_s_description =
    "Estimates the motion that carries the points of B onto those of A with the five "
    "methods of tarnwick and with a least-squares reference in double; prints one row for "
    "each, with its verdict. Each method sees each list centred on its own centroid in "
    "double and scaled by one power of two, then rounded to float (method 4 solves in "
    "double from those floats), and its estimate is composed back in double; every "
    "translation and matrix entry is printed to the last digit of its double.\n\n"
    "Model: rigid for every row; with --scale the reference, method 2 and method 4 fit a "
    "uniform scale and the other rows stay rigid, each judged against the optimum of its "
    "own model.\n\n"
    "Verdict: a row is ok when (1) the angle between its rotation and the reference's is "
    "within the reference's rotation sigma, the RMS angle by which the reference itself "
    "misses the true rotation under the noise its residuals show, and (2) its RMS exceeds "
    "the optimum's by less than the optimum's RMS over sqrt(2 dof), the standard error of "
    "an RMS from dof residuals (dof = 3 pairs - 6, or - 7 with a scale): the data cannot "
    "tell such a row from the optimum. Exact data leave the reference almost no "
    "uncertainty, so the limits are at least a float floor: 16 * 2^-24 * (sqrt(pairs) + c) "
    "radians and 16 * 2^-24 * (sqrt(pairs) + sqrt(c)) times A's RMS spread, c the "
    "condition of the rotation (1.5 for points spread alike, large near a plane or a "
    "line), from the rounding of the float sums over the pairs and of a float solver. A row "
    "beyond either limit is off (a warning says why); methods 0 and 1 take no weights and "
    "get no verdict under --weights. The run ends with the row to use, the reference, and "
    "the fastest method that agrees with it (on standard error when standard output "
    "carries anything but the table). Exit status 0 whatever the verdicts.\n\n"
    "Inputs (a file, or - for standard input): text (one point a line, three numbers "
    "separated by white space or commas; # comments and one header line of words allowed; "
    "or chosen columns of a table), XYZ, PLY, PDB, mmCIF, NumPy .npy. Point i of B pairs "
    "with point i of A; two structures pair by chain, residue number, insertion code and "
    "atom name. Of an input with several frames (models) the first is used.";

// The command line, declared below as CLI11 reads it.
struct AlignCommandLine
{
	// An empty string means the option was not given, and the code below tests for that instead of
	// keeping separate flags. An empty s_method stands for all rows.
	std::string s_path_A, s_path_B, s_method, s_matrix_path, s_apply_path;
	std::string s_weights_path, s_residuals_path, s_targets_path, s_per_residue_path;
	// Kept as raw text: n_Align parses it, so CLI11 accepts any string here.
	std::string s_reject;
	bool b_json = false, b_csv = false, b_with_scale = false, b_time = false;
	InputOptions t_input;
};

// Binds every option to a field of r by reference. The fields are filled when the app parses, not
// here, so r has to outlive the parse; main keeps both in one scope.
void AddOptions(CLI::App &r_app, AlignCommandLine &r)
{
	r_app.add_option("A", r.s_path_A, "the reference points (- for standard input)")->required();
	r_app.add_option("B", r.s_path_B, "the points to move onto A (- for standard input)")
	    ->required();
	// The accepted keys come from v_RowKeys, so t_RowOfKey in n_Align receives only a key that
	// passed this check. The range in the help follows n_method_num: five methods give "0 to 4".
	r_app
	    .add_option("-m,--method", r.s_method,
	                "only this method: 0 to " + std::to_string(n_method_num - 1) +
	                    ", or reference (default: all and the reference)")
	    ->check(CLI::IsMember(v_RowKeys()));
	// The handle is kept so that --csv can name --json as the option it excludes.
	CLI::Option *p_json =
	    r_app.add_flag("--json", r.b_json, "print one JSON document instead of the table");
	// Because of this exclusion b_json and b_csv are not both set after a successful parse.
	// v_StandardOutputWriters and the choice of output in n_Align rely on it: each looks at b_json
	// first and would silently pass over --csv.
	r_app
	    .add_flag("--csv", r.b_csv,
	              "print CSV instead of the table: a header row, then one row a method")
	    ->excludes(p_json);
	p_AddFileName(r_app, "--matrix", r.s_matrix_path,
	              "write the 4x4 matrix of the chosen method (the reference when none is "
	              "chosen), row-major, to this file (-: standard output, instead of the table)");
	p_AddFileName(r_app, "--apply", r.s_apply_path,
	              "write B moved by that estimate to this file, in B's format (-: standard "
	              "output, instead of the table)");
	r_app.add_flag("--scale", r.b_with_scale,
	               "let the reference and the methods that can (2 and 4) fit a uniform scale as "
	               "well (default: every row rigid, rotation and translation)");
	p_AddFileName(r_app, "--weights", r.s_weights_path,
	              "weigh the pairs: one number >= 0 a pair in pair order, separated by blanks, "
	              "commas or line ends (# comments and one header word allowed), at least one "
	              "positive; or mass: each pair weighs the mass of A's atom (structures; a "
	              "file named mass is ./mass); for the reference and methods 2, 3 and 4 "
	              "(default: every pair weighs 1)");
	p_AddFileName(
	    r_app, "--residuals", r.s_residuals_path,
	    "write the residuals to this file, CSV: pair (numbered as before --reject dropped "
	    "any),line_a,line_b (name_a,name_b: "
	    "the atoms of structures), the distance of the pair under each row, dx,dy,dz "
	    "(the reference's residual in A's frame), leave_one_out (under a reference fitted without "
	    "the pair), outlier (1 when the pair's leave-one-out residual is beyond what "
	    "the others' fit predicts at the 1 % level of an F(3, dof) test, Bonferroni "
	    "over the pairs)");
	r_app.add_flag("--time", r.b_time,
	               "time each row's call for 50 ms (at most 10 000 calls), for steady ns/call "
	               "figures (default: for 1 ms, so that a run takes little longer than its "
	               "reading)");
	r_app.add_option("--reject", r.s_reject,
	                 "leave pairs out of the fit: outliers[,MAX] refits and drops the worst pair "
	                 "the outlier test flags (see --residuals), one a fit, until none is flagged "
	                 "or MAX are dropped (default: a quarter of the pairs); DIST[,CYCLES] drops "
	                 "every pair farther than DIST after each fit, for up to CYCLES fits (default "
	                 "5); at least 4 pairs are kept. The dropped pairs are named in a warning; "
	                 "every row and verdict is of the kept pairs (default: every pair)");
	p_AddFileName(r_app, "--per-residue", r.s_per_residue_path,
	              "structures: write the RMSD of each residue of A under the reference to this "
	              "file, CSV: chain,residue,name,atoms,rmsd (residue: number and insertion code; "
	              "atoms: its paired atoms)");
	p_AddFileName(r_app, "--targets", r.s_targets_path,
	              "points in B's frame, in any input format (the first frame; --select and --ca "
	              "apply): print where the reference puts each and its predicted target "
	              "registration error from the noise the residuals show");
	// The options on how inputs are read are shared with other code and land in t_input, from
	// which n_Align builds the plan for A, B and the targets.
	AddInputOptions(r_app, r.t_input);
	r_app.footer("Outputs are written together once everything is computed: a run that fails "
	             "changes none of them. Standard output carries one of them: the table, the CSV, "
	             "the JSON, or the file option given as -.\n"
	             "Exit status: 0 done, 1 bad input or an output that cannot be written, 2 usage "
	             "error.");
	AddVersionFlag(r_app, "tarnwick-align");
}

// The options that write to standard output; the table does when none does.
std::vector<std::string> v_StandardOutputWriters(const AlignCommandLine &r)
{
	// Used twice: s_UsageError refuses more than one writer, and n_Align prints the table only
	// when the list is empty. A new option that can write to standard output must be added here,
	// or its output would be mixed with the table. For example, "--matrix - --json" gives two
	// names, while "--matrix m.txt" gives none and leaves the table on.
	std::vector<std::string> writers;
	for (const auto &[p_s_option, p_s_path] :
	     {std::pair{"--matrix", &r.s_matrix_path}, std::pair{"--apply", &r.s_apply_path},
	      std::pair{"--residuals", &r.s_residuals_path},
	      std::pair{"--per-residue", &r.s_per_residue_path}})
		if (b_NamesStandardOutput(*p_s_path))
			writers.push_back(p_s_option);
	// One name is enough for the pair, since the parser refuses both flags together.
	if (r.b_json || r.b_csv)
		writers.push_back(r.b_json ? "--json" : "--csv");
	return writers;
}

// What CLI11 cannot check: one writer of standard output, one reader of
// standard input, no output on an input or on another output.
std::string s_UsageError(const AlignCommandLine &r)
{
	// The checks report through CLI::ValidationError; its text becomes the return value, and an
	// empty string means no complaint. The first check that throws ends the sequence, so one error
	// is reported at a time.
	try
	{
		RefuseSecondWriter(v_StandardOutputWriters(r));
		std::vector<std::string> from_standard_input;
		// Weights and targets count as readers beside A and B, because standard input can be
		// consumed only once: A given as - together with --weights - puts two names in the list.
		for (const auto &[p_s_what, p_s_path] :
		     {std::pair{"A", &r.s_path_A}, std::pair{"B", &r.s_path_B},
		      std::pair{"--weights", &r.s_weights_path}, std::pair{"--targets", &r.s_targets_path}})
			if (*p_s_path == "-")
				from_standard_input.push_back(p_s_what);
		RefuseSecondReader(from_standard_input);
		// Inputs come first and outputs second. Options that were not given are passed along as
		// empty paths.
		RefuseSharedFiles({{"A", r.s_path_A},
		                   {"B", r.s_path_B},
		                   {"--weights", r.s_weights_path},
		                   {"--targets", r.s_targets_path}},
		                  {{"--matrix", r.s_matrix_path},
		                   {"--apply", r.s_apply_path},
		                   {"--residuals", r.s_residuals_path},
		                   {"--per-residue", r.s_per_residue_path}});
	}
	catch (const CLI::ValidationError &r_error)
	{
		return r_error.what();
	}
	return "";
}

// Runs one alignment: plan, read, reject pairs, fit, derive the extra reports, print the warnings,
// then write the outputs. The order matters, since each step reads what the earlier ones left in
// t_input and warnings.
int n_Align(const AlignCommandLine &r)
{
	// Declared outside the try block because the reading of the inputs and of the targets both
	// need it later.
	InputPlan t_plan;
	try
	{
		t_plan = t_InputPlan(r.t_input, r.s_path_A, r.s_path_B);
	}
	catch (const std::invalid_argument &r_error)
	{
		// Turns a bad combination of options into a usage error. Only the plan and the --reject
		// rule are translated this way; an std::invalid_argument from a later step passes on
		// unchanged.
		throw CUsageError(r_error.what());
	}
	// Has to be set before the inputs are read, as the plan steers the reading. B's source is kept
	// only for --apply, which writes the moved points in B's own format.
	t_plan.t_B.b_keep_source = !r.s_apply_path.empty();
	std::optional<RejectRule> t_reject;
	if (!r.s_reject.empty())
	{
		// Parsed before any input is opened, so a malformed rule fails without waiting for a long
		// file or using up standard input.
		try
		{
			t_reject = t_ParseReject(r.s_reject);
		}
		catch (const std::invalid_argument &r_error)
		{
			throw CUsageError(r_error.what());
		}
	}

	AlignInput t_input = t_ReadAlignInput(r.s_path_A, r.s_path_B, t_plan, r.s_weights_path);
	// Starts as a copy of the reader's warnings and grows through the steps below, so they are
	// printed in the order in which they arose.
	std::vector<std::string> warnings = t_input.t_frames.warnings;
	// Extra entries for the JSON document; the table and the CSV do not receive them. Starting
	// from an object keeps it {} and not null when no step adds anything.
	nlohmann::json t_more = nlohmann::json::object();
	if (t_reject)
	{
		// Comes before the uniqueness check and the run, which both read t_input and have to work
		// on the kept pairs. The scale flag is passed so that pairs are judged under the same
		// model as the final fit.
		const std::vector<RejectedPair> dropped = v_Reject(t_input, *t_reject, r.b_with_scale);
		const std::string s_dropped =
		    s_RejectionText(*t_reject, dropped, t_input.t_frames.points_A.size());
		if (!s_dropped.empty())
			warnings.push_back(s_dropped);
		// An explicit array, so that "rejected" is [] when the rule dropped nothing; the key is
		// absent only when --reject was not given.
		nlohmann::json t_list = nlohmann::json::array();
		for (const RejectedPair &r_pair : dropped)
			t_list.push_back({{"pair", r_pair.n_pair},
			                  {"a", r_pair.s_origin_A},
			                  {"b", r_pair.s_origin_B},
			                  {"distance", r_pair.f_distance}});
		t_more["rejected"] = t_list;
	}
	// A null pointer means there is nothing to say. A rotation that is not unique only adds a
	// warning, and the run goes on.
	if (const char *p_s_why = p_s_RotationNotUnique(t_input.t_moments))
		warnings.push_back(p_s_why);

	const std::optional<Method> t_chosen =
	    r.s_method.empty() ? std::nullopt : std::optional<Method>(t_RowOfKey(r.s_method));
	// With a method chosen, t_run.rows.front() is later taken as its row, so the run must put that
	// row first. The reference is needed in either case: the reports below use t_run.t_reference
	// even when --method names another row.
	const AlignmentRun t_run =
	    t_Run(t_input, t_chosen, r.b_with_scale, true,
	          r.b_time ? std::chrono::milliseconds(50) : std::chrono::milliseconds(1));
	// Stays empty without --scale and is appended to the table alone; JSON gets the same
	// parameters under "helmert".
	std::string s_footer;
	if (r.b_with_scale)
	{
		const AlignmentRow &r_reference = t_run.t_reference;
		const HelmertParameters t_helmert =
		    t_Helmert(t_input.t_A(), t_input.t_B(), t_input.p_Weight(),
		              r_reference.t_alignment.t_motion, r_reference.t_residuals.f_sum2);
		t_more["helmert"] = t_HelmertJSON(t_helmert);
		s_footer = s_HelmertText(t_helmert);
	}
	warnings.insert(warnings.end(), t_run.warnings.begin(), t_run.warnings.end());
	// Reads the targets under the same plan as the inputs and may add to warnings, so it has to
	// run before they are printed.
	const std::vector<Target> targets =
	    r.s_targets_path.empty() ? std::vector<Target>()
	                             : t_Targets(t_run, t_input, r.s_targets_path, t_plan, warnings);
	// Stays empty without --residuals, so the outlier warning appears only when that file is asked
	// for.
	std::vector<PairCheck> checks;
	if (!r.s_residuals_path.empty())
	{
		const AlignmentRow &r_reference = t_run.t_reference;
		// Motion, sum of squares and model are all taken from the reference row, so the checks
		// describe the very fit that the residuals file reports.
		checks = t_CheckPairs(t_input.t_A(), t_input.t_B(), t_input.p_Weight(), t_input.t_moments,
		                      r_reference.t_alignment.t_motion, r_reference.t_residuals.f_sum2,
		                      r_reference.t_model == Model::Similarity);
		const std::string s_outliers = s_OutlierWarning(t_input, checks);
		if (!s_outliers.empty())
			warnings.push_back(s_outliers);
	}
	// Prints what has been gathered so far. A step that adds warnings after this loop has to print
	// its own, as --apply does below.
	for (const std::string &s_warning : warnings)
		std::fprintf(stderr, "warning: %s\n", s_warning.c_str());
	const Pairing &r_pairing = t_input.t_frames.t_pairing;
	if (t_plan.t_pair_by == PairBy::Sequence)
	{
		for (const ChainAlignment &r_alignment : r_pairing.chain_alignments)
			std::fprintf(
			    stderr, "sequence: %s\n",
			    s_ChainAlignmentText(r_alignment, t_input.t_frames.t_A, t_input.t_frames.t_B)
			        .c_str());
		t_more["sequence_alignments"] = t_ChainAlignmentsJSON(r_pairing.chain_alignments);
	}

	// All outputs committed together: a failure to write one changes none.
	const AlignmentRow &r_chosen = t_chosen ? t_run.rows.front() : t_run.t_reference;
	// Each output is written through a handle from this set, and the code here closes none of
	// them.
	COutputSet t_outputs;
	if (!r.s_matrix_path.empty())
		std::fputs(s_MatrixText(r_chosen).c_str(), t_outputs.p_Add(r.s_matrix_path));
	if (!r.s_apply_path.empty())
	{
		// Marks how many warnings are already printed, so that only those added by
		// WriteMovedPoints follow: with 2 before and 3 after, just the one at index 2 is printed.
		// This block stays ahead of the JSON so that the document carries the late warnings too.
		const size_t n_printed = warnings.size();
		WriteMovedPoints(t_outputs.p_Add(r.s_apply_path), t_input, r_chosen, warnings);
		for (size_t i = n_printed; i < warnings.size(); ++i)
			std::fprintf(stderr, "warning: %s\n", warnings[i].c_str());
	}
	if (!r.s_residuals_path.empty())
		std::fputs(s_ResidualsCSV(t_input, t_run, checks).c_str(),
		           t_outputs.p_Add(r.s_residuals_path));
	// Reports the reference even when --method is given, unlike --matrix and --apply, which follow
	// the chosen row.
	if (!r.s_per_residue_path.empty())
		std::fputs(s_PerResidueCSV(t_input, t_run.t_reference).c_str(),
		           t_outputs.p_Add(r.s_per_residue_path));
	// A file option given as - makes this false; without --json or --csv the block below is then
	// skipped, and standard output holds that one output alone.
	const bool b_table = v_StandardOutputWriters(r).empty();
	if (b_table || r.b_json || r.b_csv)
	{
		const size_t n_pair_num = t_input.t_frames.points_A.size();
		// The flag for --targets goes in beside the list because an empty list alone cannot tell a
		// run without targets from one that found none.
		const std::string s_output =
		    r.b_json  ? s_AlignmentJSON(t_run, n_pair_num, warnings, !r.s_targets_path.empty(),
		                                targets, t_more)
		    : r.b_csv ? s_AlignmentCSV(t_run)
		              : s_AlignmentTable(t_run, n_pair_num, targets) + s_footer;
		std::fputs(s_output.c_str(), t_outputs.p_Add("-"));
	}
	// Comes after the last p_Add and before the recommendation on standard error, so that line
	// follows only once the outputs have been committed.
	t_outputs.Commit();
	// The table ends with the recommendation; anything else on standard
	// output stays pure, and the line goes to standard error.
	if (!b_table)
		std::fputs(s_Recommendation(t_run).c_str(), stderr);
	return 0;
}

} // namespace

// The lambdas capture t_options by reference because they are created before the command line is
// parsed; a copy would hold empty paths and default flags. Both locals live until n_RunCommand
// returns, which keeps the references valid.
int main(int n_arg_num, char **p_arg_list)
{
	CLI::App t_app(p_s_description, "tarnwick-align");
	AlignCommandLine t_options;
	AddOptions(t_app, t_options);
	return n_RunCommand(t_app, n_arg_num, p_arg_list,
	                    {"tarnwick-align", "", [&] { return s_UsageError(t_options); },
	                     [&] { return n_Align(t_options); },
	                     [&] { return t_options.s_path_A + " and " + t_options.s_path_B; }});
}
