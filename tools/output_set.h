// Every output of one run of a command, committed together at the end.
//
// The output model of the commands:
// - A regular file (or a name that does not exist yet) is replaced atomically:
//   the text goes to a temporary in the target's own folder, which replaces the
//   target by rename. The new file keeps the old one's mode and, when the
//   process may, its owner; a new file gets 0666 less the umask.
// - A symlink the user names is written through: its final target is replaced
//   in the target's folder and the link stays a link. A file a command names
//   itself inside a folder (tarnwick-compare's DIR/<experiment>.csv) is never
//   followed: a symlink found there is replaced by the file, its target untouched.
// - A device, a FIFO, "-" (standard output), /dev/stdout, /dev/stderr,
//   /dev/fd/N and /proc/self/fd/N are written directly, never replaced: the
//   descriptors the shell gave are used as they are. Nothing ever replaces a
//   folder or another file that is not regular.
// - The temporaries have exclusive names: unnamed (O_TMPFILE) while they are
//   written, where the file system allows, otherwise mkstemp's; a signal that
//   ends the process removes the named ones (signal_cleanup.h).
// - Commit writes and flushes every temporary first, then writes the direct
//   outputs, then names the unnamed temporaries and renames them all onto
//   their targets, so that a failure up to the renames (exit status 1)
//   changes no file. Every write is checked, standard output included.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class COutputSet
{
public:
	COutputSet();
	// Without a Commit (an error on the way) every temporary is removed and
	// every target left as it was.
	~COutputSet();
	COutputSet(const COutputSet &) = delete; // owns the temporaries
	COutputSet &operator=(const COutputSet &) = delete;

	// An output the user named, as in the model above. The stream stays valid
	// until Commit or destruction; write errors surface at Commit. Throws
	// std::runtime_error naming s_path when it cannot be written (a missing or
	// read-only folder, a folder as the name, a name given twice).
	std::FILE *p_Add(const std::string &s_path);
	// A file the command names inside s_folder: never followed through a symlink;
	// a non-regular file there is an error.
	std::FILE *p_AddInFolder(const std::string &s_folder, const std::string &s_name);

	// Throws std::runtime_error naming the output that failed.
	void Commit();

private:
	struct Output;
	std::FILE *p_Add(const std::string &s_path, bool b_follow);

	std::vector<std::unique_ptr<Output>> m_outputs;
	unsigned m_n_new_file_mode; // 0666 less the umask
	bool m_b_committed = false;
};

// Whether the name, as an output, is the process's standard output: "-",
// /dev/stdout, /dev/fd/1, /proc/self/fd/1, or a symlink to one of them.
bool b_NamesStandardOutput(const std::string &s_path);

// The end of a command, as coreutils' close_stdout: flushes and closes
// standard output and reports a write that failed there, however early, in
// one line on standard error ("<s_prefix>standard output: cannot write: ...").
// Returns n_status, or 1 after such a failure.
int n_CloseStandardOutput(int n_status, const std::string &s_prefix);
