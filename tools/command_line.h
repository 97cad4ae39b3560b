// The commands' options as people write them, on top of CLI11: --version,
// whole numbers in a range, and file and folder names that name something,
// each refused with one line such as "--trials must be at least 1".
#pragma once

#include <charconv>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <CLI/CLI.hpp>

// --version: "<program> <the project's version>" on standard output.
void AddVersionFlag(CLI::App &r_app, const std::string &s_program);

// The option's name for messages: the last of "-j,--threads".
std::string s_OptionName(const std::string &s_names);

// Why s_text is not a whole number in [n_min, n_max] (decimal digits, a minus
// sign for a negative one), e.g. "--seed must be at most 18446744073709551615";
// empty when it is one, and r_value then holds it.
template <class T>
std::string s_WholeNumberError(const std::string &s_option, const std::string &s_text, T n_min,
                               T n_max, T &r_value)
{
	static_assert(std::is_integral_v<T>);
	const bool b_negative = !s_text.empty() && s_text[0] == '-';
	const std::string s_digits = s_text.substr(b_negative ? 1 : 0);
	if (s_digits.empty() || s_digits.find_first_not_of("0123456789") != std::string::npos)
		return s_option + " must be a whole number, not \"" + s_text + "\"";
	const std::string s_at_least = s_option + " must be at least " + std::to_string(n_min);
	const std::string s_at_most = s_option + " must be at most " + std::to_string(n_max);
	if (b_negative && std::is_unsigned_v<T>)
		return s_at_least;
	T n_value = 0;
	const char *p_end = s_text.data() + s_text.size();
	const std::from_chars_result t_result = std::from_chars(s_text.data(), p_end, n_value);
	if (t_result.ec == std::errc::result_out_of_range)
		return b_negative ? s_at_least : s_at_most;
	if (n_value < n_min)
		return s_at_least;
	if (n_value > n_max)
		return s_at_most;
	r_value = n_value;
	return "";
}

// A whole-number option in [n_min, n_max]; its default is r_value as it stands.
template <class T>
CLI::Option *p_AddWholeNumber(CLI::App &r_app, const std::string &s_names, T &r_value,
                              const std::string &s_help, T n_min,
                              T n_max = std::numeric_limits<T>::max())
{
	const std::string s_option = s_OptionName(s_names);
	return r_app
	    .add_option_function<std::string>(
	        s_names,
	        [&r_value, s_option, n_min, n_max](const std::string &s_text)
	        {
		        const std::string s_error =
		            s_WholeNumberError(s_option, s_text, n_min, n_max, r_value);
		        if (!s_error.empty())
			        throw CLI::ValidationError(s_error);
	        },
	        s_help)
	    ->type_name("N")
	    ->default_str(std::to_string(r_value));
}

// Parses the command line. Empty to go on; otherwise the command's exit
// status once CLI11 has printed the help, the version (0, standard output
// checked as at the end of a run) or the usage error (2), s_prefix starting
// the line of a failed write.
std::optional<int> n_ParseCommandLine(CLI::App &r_app, int n_arg_num, char **p_arg_list,
                                      const std::string &s_prefix = "");

// A usage error found once the command runs (status 2): the line alone on
// standard error, after the command's prefix.
class CUsageError : public std::runtime_error
{
public:
	using std::runtime_error::runtime_error;
};

// What a command does once its options are declared on the CLI::App.
struct Command
{
	std::string s_program;                   // "tarnwick-align"
	std::string s_prefix;                    // starts its error lines: "" or "tarnwick-compare: "
	std::function<std::string()> t_check;    // the usage error CLI11 cannot see; empty for none
	std::function<int()> t_run;              // the work; its exit status
	std::function<std::string()> t_inputs;   // the inputs an out-of-memory error names
};

// The one main of every command: parses the command line (help, version and
// usage errors as n_ParseCommandLine), checks it, runs the command and ends
// as the command-line tools do: an error is one line on standard error, after
// s_prefix, with status 1 (bad input, an output that cannot be written, out of
// memory, naming the inputs) or 2 (CUsageError); standard output is checked
// at the end (n_CloseStandardOutput).
int n_RunCommand(CLI::App &r_app, int n_arg_num, char **p_arg_list, const Command &r_command);

// Usage errors for a standard stream claimed twice, naming the first two
// claimants in the order given: "--matrix and --json cannot both write to
// standard output", "standard input (-) can be one input, not both A and B".
void RefuseSecondWriter(const std::vector<std::string> &r_writers);
void RefuseSecondReader(const std::vector<std::string> &r_readers);
// The usage error for an output on an input or two outputs on one file
// (s_SharedFileError, output_set.h).
void RefuseSharedFiles(const std::vector<struct FileUse> &r_inputs,
                       const std::vector<struct FileUse> &r_outputs);

// A file name; an empty one is refused.
CLI::Option *p_AddFileName(CLI::App &r_app, const std::string &s_names, std::string &r_s_path,
                           const std::string &s_help);

// A folder name; an empty one, and "-", which names standard output, are refused.
CLI::Option *p_AddFolderName(CLI::App &r_app, const std::string &s_names, std::string &r_s_path,
                             const std::string &s_help);
