// A progress line on standard error, only for a terminal and only once a run
// has lasted a second: workers count what they finish, a thread of its own
// shows the count five times a second and clears the line at the end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

class CProgress
{
public:
	// "<program>: 12 of 80 <unit> (15%)".
	CProgress(const std::string &s_program, const std::string &s_unit, size_t n_total_num);
	~CProgress();
	CProgress(const CProgress &) = delete; // owns its thread
	CProgress &operator=(const CProgress &) = delete;

	std::atomic<size_t> &r_Done() { return m_n_done_num; }

private:
	void Show();

	std::string m_s_program, m_s_unit;
	size_t m_n_total_num;
	std::atomic<size_t> m_n_done_num{0};
	std::mutex m_t_mutex;
	std::condition_variable m_t_wake;
	bool m_b_stop = false;
	std::thread m_t_thread;
};
