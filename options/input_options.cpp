// The input options turned into the reading layer's, checked before anything is read.
#include "options/input_options.h"

#include <cctype>
#include <exception>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>

using namespace feldspar;
using namespace tarnwick;

// CLI11 keeps references to the fields of r_t_options and fills them while parsing, so the record
// must outlive the parse. An option that is not given leaves its string empty, which t_InputPlan
// later reads as "not given". s_A and s_B appear in the help texts only.
void AddInputOptions(CLI::App &r_app, InputOptions &r_t_options, const std::string &s_A,
                     const std::string &s_B)
{
	const std::string s_formats = std::string(" (") + p_s_FormatNames() + ")";
	r_app.add_option("--format", r_t_options.s_format,
	                 "the format of both inputs" + s_formats +
	                     " (default: by each file's extension, else by its first bytes, else "
	                     "text)");
	r_app.add_option("--format-a", r_t_options.s_format_A, "the format of " + s_A + " alone");
	r_app.add_option("--format-b", r_t_options.s_format_B, "the format of " + s_B + " alone");
	r_app.add_option("--columns", r_t_options.s_columns,
	                 "text tables: the columns of x, y and z, by header name (x,y,z) or by "
	                 "number from 1 (2,3,4) (default: three numbers a line)");
	r_app.add_option("--columns-a", r_t_options.s_columns_A, "the columns of " + s_A + " alone");
	r_app.add_option("--columns-b", r_t_options.s_columns_B, "the columns of " + s_B + " alone");
	r_app.add_option("--id-column", r_t_options.s_id_column,
	                 "text tables with columns chosen by name: the column of each point's id, "
	                 "which names the point in warnings, residuals and targets (default: points "
	                 "named by their lines)");
	r_app.add_option("--id-column-a", r_t_options.s_id_column_A,
	                 "the id column of " + s_A + " alone");
	r_app.add_option("--id-column-b", r_t_options.s_id_column_B,
	                 "the id column of " + s_B + " alone");
	// One validator serves all three delimiter options. Any other word is refused during the
	// parse, and t_DelimiterOption relies on that when it maps the word to a style.
	const auto t_delimiter = CLI::IsMember({",", ";", "space"});
	r_app
	    .add_option("--delimiter", r_t_options.s_delimiter,
	                "text: what separates the fields of a line: , (a comma), ; (a semicolon) or "
	                "space (any run of blanks) (default: from the first line that is not a "
	                "comment: a semicolon there gives ;, else a comma ,, else space)")
	    ->check(t_delimiter);
	r_app.add_option("--delimiter-a", r_t_options.s_delimiter_A, "the delimiter of " + s_A + " alone")
	    ->check(t_delimiter);
	r_app.add_option("--delimiter-b", r_t_options.s_delimiter_B, "the delimiter of " + s_B + " alone")
	    ->check(t_delimiter);
	r_app.add_flag("--decimal-comma", r_t_options.b_decimal_comma,
	               "text: numbers have a decimal comma (4123456,789), with the delimiter ; or "
	               "space, not , (default: a decimal point)");
	r_app.add_flag("--decimal-comma-a", r_t_options.b_decimal_comma_A,
	               "decimal commas in " + s_A + " alone");
	r_app.add_flag("--decimal-comma-b", r_t_options.b_decimal_comma_B,
	               "decimal commas in " + s_B + " alone");
	r_app.add_option("--select", r_t_options.s_select,
	                 "structures: the atoms to use, in gemmi's selection syntax, e.g. "
	                 "//A/10-50/CA (default: all)");
	r_app.add_option("--select-a", r_t_options.s_select_A, "the atoms of " + s_A + " alone");
	r_app.add_option("--select-b", r_t_options.s_select_B, "the atoms of " + s_B + " alone");
	r_app.add_flag("--ca", r_t_options.b_ca,
	               "structures: only the C-alpha atoms (default: all atoms)");
	r_app.add_flag("--polymer", r_t_options.b_polymer,
	               "structures: only the atoms of amino acids and nucleotides, no water, ions "
	               "or ligands (default: all atoms)");
	r_app
	    .add_option("--altloc", r_t_options.s_altloc,
	                "structures: of an atom's alternate locations take the first, the most "
	                "occupied (occupancy; the first of equals) or the one of a LETTER (else the "
	                "first): first|occupancy|LETTER (default: first)")
	    ->check(
	        [](const std::string &s_value)
	        {
		        // CLI11 takes an empty string from a check as acceptance and any other text as the
		        // error message. The cast comes first because isalnum is undefined for a negative
		        // char, which a byte above 127 can be.
		        return (s_value == "first" || s_value == "occupancy" ||
		                (s_value.size() == 1 &&
		                 std::isalnum(static_cast<unsigned char>(s_value[0]))))
		                   ? std::string()
		                   : "first, occupancy or one letter, not \"" + s_value + "\"";
	        });
	r_app.add_option("--chains", r_t_options.s_chains,
	                 "structures: pair chain FROM of " + s_B + " with chain TO of " + s_A +
	                     ", only these chains: FROM:TO[,FROM:TO...] (default: each chain with "
	                     "its namesake)");
	// Only the two listed words get through the parse, so t_InputPlan tests for "sequence" alone
	// and leaves its default, identity, for everything else.
	r_app
	    .add_option("--pair", r_t_options.s_pair,
	                "structures: pair atoms by identity (chain, residue number, insertion code, "
	                "atom name) or by sequence (each pair of chains' residue sequences aligned, "
	                "the atoms of aligned residues paired by name, whatever their numbers; for "
	                "renumbered chains and homologues) (default: identity)")
	    ->check(CLI::IsMember({"identity", "sequence"}));
}

namespace
{

// An empty value gives nullopt, which leaves the choice of format to the reading layer. A name
// that t_FormatNamed does not know throws, with the option and the list of known names in the
// message.
std::optional<PointFormat> t_FormatOption(const char *p_s_option, const std::string &s_value)
{
	if (s_value.empty())
		return std::nullopt;
	const std::optional<PointFormat> t_format = t_FormatNamed(s_value);
	if (!t_format)
		throw std::invalid_argument(std::string(p_s_option) + ": unknown format \"" + s_value +
		                            "\"; one of " + p_s_FormatNames());
	return t_format;
}

// Parses the columns only to have a bad value reported here under the option's name. The parsed
// result is dropped and the string itself is handed on, since ReadOptions carries the columns as
// text.
std::string t_ColumnsOption(const char *p_s_option, const std::string &s_value)
{
	try
	{
		if (!s_value.empty())
			t_ParseColumns(s_value);
	}
	catch (const std::invalid_argument &r_error)
	{
		throw std::invalid_argument(std::string(p_s_option) + ": " + r_error.what());
	}
	return s_value;
}

// Checks the selection in a ReadOptions of its own, with every other field at its default, so that
// a complaint can be put down to this option. The checked string is returned unchanged.
std::string t_SelectionOption(const char *p_s_option, const std::string &s_value)
{
	ReadOptions t_options;
	t_options.s_select = s_value;
	try
	{
		CheckReadOptions(t_options);
	}
	catch (const std::invalid_argument &r_error)
	{
		throw std::invalid_argument(std::string(p_s_option) + ": " + r_error.what());
	}
	return s_value;
}

// The option for both inputs or the one for this input, checked by t_Check; not both.
template <class CCheck>
auto t_Either(const char *p_s_both, const std::string &s_both, const char *p_s_one,
              const std::string &s_one, CCheck t_Check)
{
	// Giving the common and the single option together is an error even when their values agree:
	// --format with --format-a throws, while --format-a with --format-b is fine.
	if (!s_both.empty() && !s_one.empty())
		throw std::invalid_argument(std::string(p_s_both) + " is for both inputs and " + p_s_one +
		                            " for one: give either");
	// With neither given, t_Check runs on the empty s_one, so every check passed in must accept an
	// empty string. The name passed along is that of the option actually used, for its error
	// message.
	return s_both.empty() ? t_Check(p_s_one, s_one) : t_Check(p_s_both, s_both);
}

// The unnamed first parameter is there only to give the function the shape t_Either calls. Empty
// means no style was chosen, which is kept apart from all three styles by nullopt.
std::optional<PointFileStyle> t_DelimiterOption(const char *, const std::string &s_value)
{
	if (s_value.empty())
		return std::nullopt;
	// Whatever is neither "," nor ";" becomes Spaces; the validator on the option leaves only
	// "space" for this branch.
	return s_value == "," ? PointFileStyle::Commas
	       : s_value == ";" ? PointFileStyle::Semicolons
	                        : PointFileStyle::Spaces;
}

// Decimal commas for one input, given for both or for it; never with the comma delimiter.
bool b_DecimalComma(bool b_both, const char *p_s_one, bool b_one,
                    const std::optional<PointFileStyle> &r_t_style, const char *p_s_delimiter)
{
	// Unlike the string options in t_Either, the common flag and the single one may be given
	// together; they simply add up.
	const bool b_decimal_comma = b_both || b_one;
	// An optional without a value is unequal to any style, so decimal commas with no delimiter
	// given pass here. With --decimal-comma and --delimiter , the message asks for --delimiter ';'
	// or --delimiter space.
	if (b_decimal_comma && r_t_style == PointFileStyle::Commas)
		throw std::invalid_argument(std::string(b_both ? "--decimal-comma" : p_s_one) +
		                            " needs a delimiter other than the comma: " + p_s_delimiter +
		                            " ';' or " + p_s_delimiter + " space");
	return b_decimal_comma;
}

bool b_IsRegularFile(const std::string &s_path)
{
	struct stat t_stat;
	// "-" is ruled out before stat, so a file of that name does not count. stat follows symbolic
	// links, so a link to a regular file does count. A path that cannot be examined gives false,
	// and the inputs are then read in turn.
	return s_path != "-" && stat(s_path.c_str(), &t_stat) == 0 && S_ISREG(t_stat.st_mode);
}

// Two regular files are read side by side, A here and B on a thread of its
// own; anything else in turn, A to its end first, for a FIFO or a pipe may
// wait for a writer that feeds them one after the other. A's error comes first
// either way, and a thread that cannot be started leaves the work in turn.
void ReadBoth(const std::string &s_path_A, const ReadOptions &r_t_options_A, PointInput &r_A,
              const std::string &s_path_B, const ReadOptions &r_t_options_B, PointInput &r_B)
{
	if (b_IsRegularFile(s_path_A) && b_IsRegularFile(s_path_B))
	{
		// Written by the thread and looked at here only after join(), which orders the two
		// accesses; no lock is needed.
		std::exception_ptr p_error_B;
		std::optional<std::thread> t_thread;
		try
		{
			t_thread.emplace(
			    [&]
			    {
				    // An exception that left the thread's function would end the program through
				    // std::terminate, so it is stored and rethrown on the calling thread.
				    try
				    {
					    r_B = t_ReadInput(s_path_B, r_t_options_B);
				    }
				    catch (...)
				    {
					    p_error_B = std::current_exception();
				    }
			    });
		}
		catch (const std::system_error &)
		{
		}
		// When the thread could not be started, emplace threw and the optional is still empty;
		// control then falls through to the reading in turn below.
		if (t_thread)
		{
			// A's error is held back instead of leaving at once: destroying a thread that has not
			// been joined calls std::terminate, and the thread still writes to r_B and p_error_B.
			std::exception_ptr p_error_A;
			try
			{
				r_A = t_ReadInput(s_path_A, r_t_options_A);
			}
			catch (...)
			{
				p_error_A = std::current_exception();
			}
			t_thread->join();
			// A's error wins even if B failed earlier in time; with both failing, B's is dropped.
			if (p_error_A)
				std::rethrow_exception(p_error_A);
			if (p_error_B)
				std::rethrow_exception(p_error_B);
			return;
		}
	}
	// If A fails here, its exception leaves before B is opened.
	r_A = t_ReadInput(s_path_A, r_t_options_A);
	r_B = t_ReadInput(s_path_B, r_t_options_B);
}

// Water fitted with the structure: the fit says so, for waters move more
// than the chain they surround and weigh on its RMSD.
std::string s_WaterWarning(const PointInput &r_A, const Pairing &r_t_pairing)
{
	// An input without atom records has no residue names to look at, so there is nothing to warn
	// about.
	if (r_A.atoms.empty())
		return std::string();
	size_t n_water_num = 0;
	for (size_t k = 0; k < r_t_pairing.n_pair_num; ++k)
	{
		// n_A(k) gives the place in A of pair k, so only atoms that take part in the fit are
		// counted. The names come from A alone; B's are not consulted.
		const std::string &s_name = r_A.atoms[r_t_pairing.n_A(k)].s_residue_name;
		// Each comparison yields a bool, so a pair adds 1 or 0 to the count.
		n_water_num += s_name == "HOH" || s_name == "WAT" || s_name == "DOD" || s_name == "H2O" ||
		               s_name == "SOL" || s_name == "TIP3";
	}
	if (!n_water_num)
		return std::string();
	return "the fit includes " + std::to_string(n_water_num) +
	       (n_water_num == 1 ? " pair of water atoms" : " pairs of water atoms") +
	       " (--polymer or a selection leaves them out)";
}

} // namespace

// Turns the raw option strings into a plan without reading either input, so a mistyped option is
// reported before any long read. The steps build on one another: the delimiters must be settled
// before the decimal commas are checked against them, and CheckReadOptions runs once both records
// are complete.
InputPlan t_InputPlan(const InputOptions &r_t_options, const std::string &s_path_A,
                      const std::string &s_path_B)
{
	// Standard input can be consumed only once, so a second reader would find it at its end.
	if (s_path_A == "-" && s_path_B == "-")
		throw std::invalid_argument("standard input (-) can be one input, not both");
	InputPlan t_plan;
	t_plan.t_A.b_ca = t_plan.t_B.b_ca = r_t_options.b_ca;
	t_plan.t_A.b_polymer = t_plan.t_B.b_polymer = r_t_options.b_polymer;
	t_plan.t_A.s_altloc = t_plan.t_B.s_altloc = r_t_options.s_altloc;
	t_plan.t_A.s_select = t_Either("--select", r_t_options.s_select, "--select-a",
	                               r_t_options.s_select_A, t_SelectionOption);
	t_plan.t_B.s_select = t_Either("--select", r_t_options.s_select, "--select-b",
	                               r_t_options.s_select_B, t_SelectionOption);
	t_plan.t_A.s_columns = t_Either("--columns", r_t_options.s_columns, "--columns-a",
	                                r_t_options.s_columns_A, t_ColumnsOption);
	t_plan.t_B.s_columns = t_Either("--columns", r_t_options.s_columns, "--columns-b",
	                                r_t_options.s_columns_B, t_ColumnsOption);
	t_plan.t_A.t_format = t_Either("--format", r_t_options.s_format, "--format-a",
	                               r_t_options.s_format_A, t_FormatOption);
	t_plan.t_B.t_format = t_Either("--format", r_t_options.s_format, "--format-b",
	                               r_t_options.s_format_B, t_FormatOption);
	// An id column has no check of its own at this point; this passes the name through so that
	// t_Either can still refuse the common and the single option together. CheckReadOptions below
	// sees it together with the other fields.
	auto t_Name = [](const char *, const std::string &s_value) { return s_value; };
	t_plan.t_A.s_id_column = t_Either("--id-column", r_t_options.s_id_column, "--id-column-a",
	                                  r_t_options.s_id_column_A, t_Name);
	t_plan.t_B.s_id_column = t_Either("--id-column", r_t_options.s_id_column, "--id-column-b",
	                                  r_t_options.s_id_column_B, t_Name);
	t_plan.t_A.t_style = t_Either("--delimiter", r_t_options.s_delimiter, "--delimiter-a",
	                              r_t_options.s_delimiter_A, t_DelimiterOption);
	t_plan.t_B.t_style = t_Either("--delimiter", r_t_options.s_delimiter, "--delimiter-b",
	                              r_t_options.s_delimiter_B, t_DelimiterOption);
	// The last argument names the delimiter option for the error message. t_Either has already
	// refused both being given, so an empty s_delimiter means that a comma style can only have
	// come from --delimiter-a.
	t_plan.t_A.b_decimal_comma =
	    b_DecimalComma(r_t_options.b_decimal_comma, "--decimal-comma-a",
	                   r_t_options.b_decimal_comma_A, t_plan.t_A.t_style,
	                   r_t_options.s_delimiter.empty() ? "--delimiter-a" : "--delimiter");
	t_plan.t_B.b_decimal_comma =
	    b_DecimalComma(r_t_options.b_decimal_comma, "--decimal-comma-b",
	                   r_t_options.b_decimal_comma_B, t_plan.t_B.t_style,
	                   r_t_options.s_delimiter.empty() ? "--delimiter-b" : "--delimiter");
	// Selections and columns have passed their own checks above, under their own names; what is
	// still refused for the whole record is reported under --id-column.
	for (const ReadOptions *p_options : {&t_plan.t_A, &t_plan.t_B})
	{
		try
		{
			CheckReadOptions(*p_options);
		}
		catch (const std::invalid_argument &r_error)
		{
			throw std::invalid_argument("--id-column: " + std::string(r_error.what()));
		}
	}
	if (r_t_options.s_pair == "sequence")
		t_plan.t_pair_by = PairBy::Sequence;
	// Without --chains the map stays empty, which t_Pair receives as no choice of chains.
	if (!r_t_options.s_chains.empty())
	{
		try
		{
			t_plan.chain_map = t_ParseChainMap(r_t_options.s_chains);
		}
		catch (const std::invalid_argument &r_error)
		{
			throw std::invalid_argument("--chains: " + std::string(r_error.what()));
		}
	}
	return t_plan;
}

FirstFrames t_ReadFirstFrames(const std::string &s_path_A, const std::string &s_path_B,
                              const InputPlan &r_t_plan)
{
	FirstFrames t_frames;
	// Both inputs must be complete before t_Pair can match them, and ReadBoth returns only when
	// both are read or throws.
	ReadBoth(s_path_A, r_t_plan.t_A, t_frames.t_A, s_path_B, r_t_plan.t_B, t_frames.t_B);
	t_frames.t_pairing = t_Pair(t_frames.t_A, t_frames.t_B, r_t_plan.chain_map, r_t_plan.t_pair_by);
	// Warnings are collected in a fixed order: A's own and its frame count, the same for B, then
	// those of the pairing, and last the one about water.
	for (const PointInput *p_input : {&t_frames.t_A, &t_frames.t_B})
	{
		t_frames.warnings.insert(t_frames.warnings.end(), p_input->warnings.begin(),
		                         p_input->warnings.end());
		if (p_input->n_frame_num > 1)
			t_frames.warnings.push_back(p_input->s_name + " holds " +
			                            std::to_string(p_input->n_frame_num) +
			                            " frames; the first is used");
	}
	t_frames.warnings.insert(t_frames.warnings.end(), t_frames.t_pairing.warnings.begin(),
	                         t_frames.t_pairing.warnings.end());
	const std::string s_water = s_WaterWarning(t_frames.t_A, t_frames.t_pairing);
	if (!s_water.empty())
		t_frames.warnings.push_back(s_water);
	// The pairs' points take the inputs' place: a list as long as its file is held once.
	const bool b_in_place = t_frames.t_pairing.index_A.empty() && t_frames.t_A.n_frame_num == 1 &&
	                        t_frames.t_B.n_frame_num == 1;
	// An empty index_A stands for pairs that follow the order of the lists, pair k being point k
	// of each. Only then, and with a single frame in each input, can the whole lists be moved
	// over; otherwise GatherPairs picks the paired points of frame 0 from each.
	if (b_in_place)
	{
		t_frames.points_A = std::move(t_frames.t_A.points);
		t_frames.points_B = std::move(t_frames.t_B.points);
	}
	else
		GatherPairs(t_frames.t_A, 0, t_frames.t_B, 0, t_frames.t_pairing, t_frames.points_A,
		            t_frames.points_B);
	// Assigning a fresh vector gives the memory back, where clear() would keep the capacity. It
	// must come after the points were moved or gathered; from here on they are found in points_A
	// and points_B only.
	t_frames.t_A.points = std::vector<Vector3<double>>();
	t_frames.t_B.points = std::vector<Vector3<double>>();
	return t_frames;
}
