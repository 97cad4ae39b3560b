// A list that only grows, linked through atomics, so that the handler walks it
// with loads alone: no lock, no allocation, only unlink, rmdir, kill, waitpid
// and raise, all async-signal-safe.
#include "tools/signal_cleanup.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

struct Entry
{
	std::atomic<bool> b_live{true};
	bool b_folder;
	char *p_s_path; // owned by the entry, which lives as long as the process
	Entry *p_next;
};

namespace
{

// SIGXFSZ: a write beyond the file size limit (ulimit -f) ends the process too.
constexpr int p_signal[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM, SIGXFSZ};

std::atomic<Entry *> p_first_entry{nullptr};
std::atomic<pid_t> n_child_pid{0};
static_assert(std::atomic<Entry *>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

void OnSignal(int n_signal)
{
	const int n_errno = errno;
	const pid_t n_pid = n_child_pid.exchange(0);
	if (n_pid > 0)
	{
		kill(n_pid, SIGKILL);
		while (waitpid(n_pid, nullptr, 0) < 0 && errno == EINTR)
			;
	}
	// Newest first: the files in a folder go before the folder.
	for (Entry *p_entry = p_first_entry.load(); p_entry; p_entry = p_entry->p_next)
	{
		if (p_entry->b_live.load())
			p_entry->b_folder ? rmdir(p_entry->p_s_path) : unlink(p_entry->p_s_path);
	}
	errno = n_errno;
	// SA_RESETHAND restored the default action; it ends the process once this returns.
	raise(n_signal);
}

bool b_InstallHandler()
{
	for (const int n_signal : p_signal)
	{
		struct sigaction t_previous;
		if (sigaction(n_signal, nullptr, &t_previous) == 0 && t_previous.sa_handler == SIG_IGN)
			continue; // nohup and background jobs: the caller wants it ignored
		struct sigaction t_action;
		std::memset(&t_action, 0, sizeof(t_action));
		t_action.sa_handler = OnSignal;
		sigfillset(&t_action.sa_mask); // one cleanup at a time
		t_action.sa_flags = SA_RESETHAND;
		sigaction(n_signal, &t_action, nullptr);
	}
	return true;
}

} // namespace

void CRemovedOnSignal::Watch(const std::string &s_path, bool b_folder)
{
	static const bool b_installed = b_InstallHandler();
	(void)b_installed;
	Forget();
	Entry *p_entry = new Entry;
	p_entry->b_folder = b_folder;
	p_entry->p_s_path = new char[s_path.size() + 1];
	std::memcpy(p_entry->p_s_path, s_path.c_str(), s_path.size() + 1);
	p_entry->p_next = p_first_entry.load();
	while (!p_first_entry.compare_exchange_weak(p_entry->p_next, p_entry))
		;
	m_p_entry = p_entry;
}

void CRemovedOnSignal::Forget()
{
	if (m_p_entry)
		m_p_entry->b_live.store(false);
	m_p_entry = nullptr;
}

void SetChildKilledOnSignal(pid_t n_pid)
{
	n_child_pid.store(n_pid);
}

CSignalsHeld::CSignalsHeld()
{
	sigset_t t_set;
	sigemptyset(&t_set);
	for (const int n_signal : p_signal)
		sigaddset(&t_set, n_signal);
	pthread_sigmask(SIG_BLOCK, &t_set, &m_t_previous);
}

CSignalsHeld::~CSignalsHeld()
{
	pthread_sigmask(SIG_SETMASK, &m_t_previous, nullptr);
}
