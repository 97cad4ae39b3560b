/*
 * Redraws one line from a thread that reads an atomic counter; the destructor raises the stop
 * flag, wakes that thread and joins it.
 */
#include "tools/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

CProgress::CProgress(const std::string &s_program, const std::string &s_unit, size_t n_total_num)
    : m_s_program(s_program), m_s_unit(s_unit), m_n_total_num(n_total_num)
{
	if (isatty(STDERR_FILENO))
		m_t_thread = std::thread([this]() { Show(); });
}

CProgress::~CProgress()
{
	{
		// Set under the mutex, or the flag could change between Show's test and its sleep and the
		// wake-up be lost.
		std::lock_guard<std::mutex> t_lock(m_t_mutex);
		m_b_stop = true;
	}
	m_t_wake.notify_one();
	if (m_t_thread.joinable())
		m_t_thread.join();
}

void CProgress::Show()
{
	const auto t_start = std::chrono::steady_clock::now();
	bool b_shown = false;
	std::unique_lock<std::mutex> t_lock(m_t_mutex);
	while (!m_t_wake.wait_for(t_lock, std::chrono::milliseconds(200), [this] { return m_b_stop; }))
	{
		if (std::chrono::steady_clock::now() - t_start < std::chrono::seconds(1))
			continue;
		const size_t n_done = m_n_done_num.load();
		// A total of 0 is divided as 1: 0 of 0 shows 0%.
		std::fprintf(stderr, "\r%s: %zu of %zu %s (%.0f%%)", m_s_program.c_str(), n_done,
		             m_n_total_num, m_s_unit.c_str(),
		             100.0 * double(n_done) / double(std::max<size_t>(m_n_total_num, 1)));
		b_shown = true;
	}
	if (b_shown)
		std::fprintf(stderr, "\r\033[K");
}
