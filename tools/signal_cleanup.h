// What a signal must not leave behind: the temporaries of outputs not yet
// committed, the private folder gnuplot draws in and the gnuplot working
// there. SIGHUP, SIGINT, SIGPIPE, SIGTERM and SIGXFSZ run a handler that kills and
// reaps that child, removes the names still registered and raises the signal
// again, so that the process ends as the signal says. A signal ignored when
// the first name is registered stays ignored. kill -9 runs no handler: the
// outputs therefore keep their data unnamed as long as the file system allows.
#pragma once

#include <signal.h>
#include <string>
#include <sys/types.h>

// One name removed by the handler until Forget: a file (unlink) or an empty
// folder (rmdir). Entries are never freed, so a handler on another thread
// never reads freed memory; a run registers a handful.
class CRemovedOnSignal
{
public:
	CRemovedOnSignal() = default;
	~CRemovedOnSignal() { Forget(); }
	CRemovedOnSignal(const CRemovedOnSignal &) = delete; // one registration, one owner
	CRemovedOnSignal &operator=(const CRemovedOnSignal &) = delete;

	// Registers s_path (installing the handler on first use). Create the name
	// and register it under CSignalsHeld, so that no signal falls between.
	void Watch(const std::string &s_path, bool b_folder = false);
	// The name is no longer ours to remove (renamed onto its target, or removed).
	void Forget();

private:
	struct Entry *m_p_entry = nullptr;
};

// The child process the handler kills (SIGKILL) and waits for before it
// removes the names, so that it cannot write into them afterwards; 0 for none.
void SetChildKilledOnSignal(pid_t n_pid);

// Holds those signals back in the calling thread for its lifetime. The
// commands create their outputs while they run a single thread, so that is
// every thread that could take the signal.
class CSignalsHeld
{
public:
	CSignalsHeld();
	~CSignalsHeld();
	CSignalsHeld(const CSignalsHeld &) = delete;
	CSignalsHeld &operator=(const CSignalsHeld &) = delete;

private:
	sigset_t m_t_previous;
};
