// The process's pool: a queue of helper slots, each slot one call of a task
// on one pool thread. A caller queues its slots, runs its own share, then
// withdraws the slots nobody took and waits for the ones that were taken.
#include "thread_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

namespace tarnwick::detail
{

namespace
{

// One call of RunOnPool, shared by its slots in the queue.
struct Job
{
	const std::function<void(int)> *p_task;
	std::atomic<int> n_next_worker{1};
	std::mutex t_mutex;
	std::condition_variable t_done;
	int n_started = 0;  // slots taken off the queue (under the pool's mutex)
	int n_finished = 0; // slots whose call returned (under t_mutex)
};

class CThreadPool
{
public:
	~CThreadPool()
	{
		{
			std::lock_guard<std::mutex> t_lock(m_mutex);
			m_b_stop = true;
		}
		m_work.notify_all();
		for (std::thread &r_thread : m_threads)
			r_thread.join();
	}

	void Run(int n_thread_num, const std::function<void(int)> &r_task)
	{
		const int n_helper_num = n_Helpers(n_thread_num - 1);
		if (n_helper_num == 0)
		{
			r_task(0);
			return;
		}
		const auto p_job = std::make_shared<Job>();
		p_job->p_task = &r_task;
		{
			std::lock_guard<std::mutex> t_lock(m_mutex);
			for (int k = 0; k < n_helper_num; ++k)
				m_queue.push_back(p_job);
		}
		if (n_helper_num == 1)
			m_work.notify_one();
		else
			m_work.notify_all();
		r_task(0);
		int n_started;
		{
			std::lock_guard<std::mutex> t_lock(m_mutex);
			m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), p_job), m_queue.end());
			n_started = p_job->n_started;
		}
		std::unique_lock<std::mutex> t_lock(p_job->t_mutex);
		p_job->t_done.wait(t_lock, [&] { return p_job->n_finished == n_started; });
	}

private:
	// Grows the pool towards n_wanted threads; the number there are.
	int n_Helpers(int n_wanted)
	{
		if (n_wanted <= 0)
			return 0;
		std::lock_guard<std::mutex> t_lock(m_mutex);
		while (int(m_threads.size()) < n_wanted && !m_b_refused)
		{
			try
			{
				m_threads.emplace_back([this] { Serve(); });
			}
			catch (const std::system_error &)
			{
				m_b_refused = true; // a limit on threads: keep what there is
			}
		}
		return std::min(n_wanted, int(m_threads.size()));
	}

	void Serve()
	{
		for (;;)
		{
			std::shared_ptr<Job> p_job;
			{
				std::unique_lock<std::mutex> t_lock(m_mutex);
				m_work.wait(t_lock, [&] { return m_b_stop || !m_queue.empty(); });
				if (m_b_stop)
					return;
				p_job = std::move(m_queue.front());
				m_queue.pop_front();
				++p_job->n_started;
			}
			(*p_job->p_task)(p_job->n_next_worker.fetch_add(1, std::memory_order_relaxed));
			{
				std::lock_guard<std::mutex> t_lock(p_job->t_mutex);
				++p_job->n_finished;
			}
			p_job->t_done.notify_one();
		}
	}

	std::mutex m_mutex; // guards everything below
	std::condition_variable m_work;
	std::deque<std::shared_ptr<Job>> m_queue;
	std::vector<std::thread> m_threads;
	bool m_b_stop = false, m_b_refused = false;
};

// Never destroyed: its threads wait until the process ends, so that no
// static destructor joins them while another static still uses the pool.
std::atomic<CThreadPool *> g_p_pool{nullptr};

// The pool's threads are not in a child after fork: the child makes its own
// (the parent's is left as it was, perhaps with a mutex held).
void ForgetPoolInChild()
{
	g_p_pool.store(nullptr);
}

CThreadPool &r_Pool()
{
	CThreadPool *p_pool = g_p_pool.load(std::memory_order_acquire);
	if (p_pool)
		return *p_pool;
	static const int n_registered = pthread_atfork(nullptr, nullptr, ForgetPoolInChild);
	(void)n_registered;
	CThreadPool *p_new = new CThreadPool;
	if (g_p_pool.compare_exchange_strong(p_pool, p_new, std::memory_order_acq_rel))
		return *p_new;
	delete p_new; // another thread made it first
	return *p_pool;
}

} // namespace

int n_DefaultThreadNum() noexcept
{
	return int(std::max(1u, std::thread::hardware_concurrency()));
}

void RunOnPool(int n_thread_num, const std::function<void(int)> &r_task)
{
	if (n_thread_num <= 1)
	{
		r_task(0);
		return;
	}
	r_Pool().Run(n_thread_num, r_task);
}

} // namespace tarnwick::detail
