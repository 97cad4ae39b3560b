/*
 * Takes a command from its argument list to its exit status: n_RunCommand hooks the command's own
 * check into CLI11's parse, runs the work and turns an exception into one line and a status. A
 * parse that ends early and a finished run both leave through n_CloseStandardOutput. The Refuse
 * functions and the name options throw CLI::ValidationError, a CLI::ParseError that
 * n_ParseCommandLine turns into status 2. They must therefore throw during the parse, from an
 * option or from t_check; out of t_run the same exception would end as status 1.
 */
#include "tools/command_line.h"

#include <cstdio>
#include <new>

#include "tarnwick_version.h"
#include "tools/output_set.h"

void AddVersionFlag(CLI::App &r_app, const std::string &s_program)
{
	r_app.set_version_flag("--version", s_program + " " + p_s_tarnwick_version,
	                       "Print the version and exit");
}

std::string s_OptionName(const std::string &s_names)
{
	// For "-j,--threads" the last comma is at index 2, which gives "--threads"; a single name has
	// no comma and comes back whole.
	const size_t n_comma = s_names.rfind(',');
	return (n_comma == std::string::npos) ? s_names : s_names.substr(n_comma + 1);
}

std::optional<int> n_ParseCommandLine(CLI::App &r_app, int n_arg_num, char **p_arg_list,
                                      const std::string &s_prefix)
{
	try
	{
		r_app.parse(n_arg_num, p_arg_list);
		return std::nullopt;
	}
	catch (const CLI::ParseError &r_error)
	{
		// CLI11 throws for help and version too, with exit code 0, so exit prints their text as
		// well as the errors; its various nonzero codes become 2.
		const int n_status = r_app.exit(r_error);
		return n_CloseStandardOutput(n_status == 0 ? 0 : 2, s_prefix);
	}
}

namespace
{

// One line naming the inputs, allocating nothing more than the message.
void OutOfMemory(const Command &r_command)
{
	std::string s_inputs;
	// Collecting the names allocates and may fail as the work did; s_inputs then stays empty and
	// the line ends after "out of memory".
	try
	{
		s_inputs = r_command.t_inputs ? r_command.t_inputs() : "";
	}
	catch (const std::bad_alloc &) // too little left even for the names
	{
	}
	std::fprintf(stderr, "%s: out of memory%s%s\n", r_command.s_program.c_str(),
	             s_inputs.empty() ? "" : " on ", s_inputs.c_str());
}

} // namespace

int n_RunCommand(CLI::App &r_app, int n_arg_num, char **p_arg_list, const Command &r_command)
{
	// CLI11 calls this once the options are stored, so t_check sees their final values and its
	// error takes the same path as a parse error.
	r_app.callback(
	    [&r_command]
	    {
		    const std::string s_error = r_command.t_check ? r_command.t_check() : "";
		    if (!s_error.empty())
			    throw CLI::ValidationError(s_error);
	    });
	if (const std::optional<int> n_status =
	        n_ParseCommandLine(r_app, n_arg_num, p_arg_list, r_command.s_prefix))
		return *n_status;
	const char *p_s_prefix = r_command.s_prefix.c_str();
	int n_status = 1;
	// CUsageError, bad_alloc and length_error all derive from std::exception, so their handlers
	// must stand before the general one. A throw skips the assignment, leaving status 1 unless a
	// handler sets another.
	try
	{
		n_status = r_command.t_run();
	}
	catch (const CUsageError &r_error)
	{
		std::fprintf(stderr, "%s%s\n", p_s_prefix, r_error.what());
		n_status = 2;
	}
	catch (const std::bad_alloc &)
	{
		OutOfMemory(r_command);
	}
	catch (const std::length_error &) // a size beyond what can be allocated
	{
		OutOfMemory(r_command);
	}
	catch (const std::exception &r_error) // bad input, or an output that cannot be written
	{
		std::fprintf(stderr, "%s%s\n", p_s_prefix, r_error.what());
	}
	return n_CloseStandardOutput(n_status, r_command.s_prefix);
}

void RefuseSharedFiles(const std::vector<FileUse> &r_inputs, const std::vector<FileUse> &r_outputs)
{
	const std::string s_error = s_SharedFileError(r_inputs, r_outputs);
	if (!s_error.empty())
		throw CLI::ValidationError(s_error);
}

void RefuseSecondWriter(const std::vector<std::string> &r_writers)
{
	if (r_writers.size() > 1)
		throw CLI::ValidationError(r_writers[0] + " and " + r_writers[1] +
		                           " cannot both write to standard output");
}

void RefuseSecondReader(const std::vector<std::string> &r_readers)
{
	if (r_readers.size() > 1)
		throw CLI::ValidationError("standard input (-) can be one input, not both " + r_readers[0] +
		                           " and " + r_readers[1]);
}

namespace
{

CLI::Option *p_AddName(CLI::App &r_app, const std::string &s_names, std::string &r_s_path,
                       const std::string &s_help, bool b_folder)
{
	const std::string s_option = s_OptionName(s_names);
	// The lambda runs during the parse, after this function has returned: s_option is copied for
	// that reason, while r_s_path must outlive the parse.
	return r_app
	    .add_option_function<std::string>(
	        s_names,
	        [&r_s_path, s_option, b_folder](const std::string &s_path)
	        {
		        // With empty names refused, an empty r_s_path can mean that the option was not
		        // given.
		        if (s_path.empty())
			        throw CLI::ValidationError(s_option + " must not be empty");
		        if (b_folder && s_path == "-")
			        throw CLI::ValidationError(s_option +
			                                   " names a folder: standard output cannot be one");
		        r_s_path = s_path;
	        },
	        s_help)
	    ->type_name(b_folder ? "DIR" : "FILE");
}

} // namespace

CLI::Option *p_AddFileName(CLI::App &r_app, const std::string &s_names, std::string &r_s_path,
                           const std::string &s_help)
{
	return p_AddName(r_app, s_names, r_s_path, s_help, false);
}

CLI::Option *p_AddFolderName(CLI::App &r_app, const std::string &s_names, std::string &r_s_path,
                             const std::string &s_help)
{
	return p_AddName(r_app, s_names, r_s_path, s_help, true);
}
