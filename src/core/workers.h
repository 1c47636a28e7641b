#pragma once
// Worker threads. Long-lived workers are detached; an exception that escapes one is reported as a
// fault ("panic" in the log) and ends only that thread. The band workers that draw large
// frames live in band_pool.h.
#include <cstddef>
#include <functional>

// Starts a detached worker. Returns false when the thread cannot be started.
bool spawn_worker(std::function<void()> body);
// The same from the UI thread, where a thread that cannot start is fatal ("failed to spawn thread").
void spawn_worker_or_fault(std::function<void()> body);

// Runs body and reports whatever escapes it as a fault; returns false when something escaped.
bool run_guarded(const std::function<void()>& body);
