// One pool of worker threads for the process, started on first use and kept,
// so that a batch call hands its chunks to waiting threads instead of starting
// and joining new ones each time. Internal to the estimators.
#pragma once

#include <functional>

namespace tarnwick::detail
{

// One per hardware thread (std::thread::hardware_concurrency, at least 1):
// what a thread count of 0 stands for everywhere.
int n_DefaultThreadNum() noexcept;

// Calls r_task(n_worker) once on the calling thread (n_worker 0) and at most
// once on each of up to n_thread_num - 1 pool threads (n_worker 1, 2, ...,
// each number once), and returns when every call that started has returned.
// Helpers that have not started by the time the caller's own call returns
// are withdrawn: r_task must hand out its work so that any subset of the
// workers finishes it (the caller alone included). The pool grows to the
// largest count asked for; a thread the system refuses leaves its share to
// the others. r_task must not throw. Thread-safe: calls from several threads,
// and from inside a task, share the pool without waiting for one another's
// work. A child process after fork starts a pool of its own.
void RunOnPool(int n_thread_num, const std::function<void(int)> &r_task);

} // namespace tarnwick::detail
