#pragma once
// Worker threads. Long-lived workers are detached; an exception that escapes one is reported as a
// fault ("panic" in the log) and ends only that thread. Pools are scoped and joined before they return.
#include <cstddef>
#include <functional>

// Starts a detached worker. Returns false when the thread cannot be started.
bool spawn_worker(std::function<void()> body);
// The same from the UI thread, where a thread that cannot start is fatal ("failed to spawn thread").
void spawn_worker_or_fault(std::function<void()> body);

// Runs body(job) for every job in 0..jobs-1 on at most max_workers threads, each taking the next
// job from a shared counter. Joins them all, then rethrows the first fault of a worker, if any.
void run_pool(size_t max_workers, size_t jobs, const std::function<void(size_t job)>& body);

// Runs body and reports whatever escapes it as a fault; returns false when something escaped.
bool run_guarded(const std::function<void()>& body);
