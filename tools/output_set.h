// Every output of one run of a command, committed together at the end.
//
// The output model of the commands:
// - A regular file (or a name that does not exist yet) is replaced atomically:
//   the text goes to a temporary in the target's own folder, which replaces the
//   target by rename. The new file keeps the old one's mode and, when the
//   process may, its owner; a new file gets 0666 less the umask.
// - A symlink is written through: its final target is replaced in the
//   target's folder and the link stays a link, for the names a command picks
//   in a folder (tarnwick-compare's DIR/<experiment>.csv) as for the user's.
// - A device, a FIFO, "-" (standard output), /dev/stdout, /dev/stderr,
//   /dev/fd/N and /proc/self/fd/N are written directly, never replaced: the
//   descriptors the shell gave are used as they are. Nothing ever replaces a
//   folder or another file that is not regular.
// - The temporaries have exclusive names: unnamed (O_TMPFILE) while they are
//   written, where the file system allows, otherwise mkstemp's; a signal that
//   ends the process removes the named ones (signal_cleanup.h).
// - Commit writes and flushes every temporary first, then checks every target
//   for what would refuse its rename (the folder's permissions, another user's
//   file in a sticky folder, an immutable file), then writes the direct
//   outputs, then names the unnamed temporaries and renames them all onto
//   their targets. Each rename exchanges the two names where the file system
//   can (else a hard link keeps the old file), so that a rename that still
//   fails puts back the targets replaced before it: a failed Commit leaves
//   every file as it was; only a direct output may have been written. Every
//   write is checked, standard output included.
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
	// A file the command names inside s_folder, as p_Add.
	std::FILE *p_AddInFolder(const std::string &s_folder, const std::string &s_name);

	// Throws std::runtime_error naming the output that failed.
	void Commit();

private:
	struct Output;

	std::vector<std::unique_ptr<Output>> m_outputs;
	unsigned m_n_new_file_mode; // 0666 less the umask
	bool m_b_committed = false;
};

// A file a command reads or writes, and the option or argument that names it.
struct FileUse
{
	std::string s_role; // "A", "--apply"
	std::string s_path; // empty: not given
};

// Why the files cannot go together, naming both uses ("--apply and A name the
// same file (A.txt)"): an output that would replace an input (the same
// device and inode, through links and hard links), or two outputs on one
// file; empty when they can. Standard streams, devices and FIFOs are left out.
std::string s_SharedFileError(const std::vector<FileUse> &r_inputs,
                              const std::vector<FileUse> &r_outputs);

// An unnamed file open for reading and writing in s_SpoolFolder(), gone when
// it is closed: the spool of a direct output, or what a run keeps on disk
// until its end. -1 with errno when none can be made.
int n_OpenSpool();
std::string s_SpoolFolder(); // $TMPDIR, else /tmp

// Whether the name, as an output, is the process's standard output: "-",
// /dev/stdout, /dev/fd/1, /proc/self/fd/1, or a symlink to one of them.
bool b_NamesStandardOutput(const std::string &s_path);

// The end of a command, as coreutils' close_stdout: flushes and closes
// standard output and reports a write that failed there, however early, in
// one line on standard error ("<s_prefix>standard output: cannot write: ...").
// Returns n_status, or 1 after such a failure.
int n_CloseStandardOutput(int n_status, const std::string &s_prefix);
