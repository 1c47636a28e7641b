#pragma once
// The band workers: threads started at the first parallel frame and kept for the life of the process,
// so that a frame drawn every 10 ms does not pay for starting threads. They sleep between frames.
#include <cstddef>

#include "core/function_ref.h"

// Runs body(job) for every job in 0..jobs-1 on the calling thread and at most threads - 1 band
// workers, each taking the next job from a shared counter, and returns when every job taken has
// ended. The first fault of a job is raised again here once they all have; the jobs not yet taken
// then are not run. With no worker to be had (threads below 2, none could be started, or another
// caller's jobs hold the workers) the jobs run here, in order.
void run_on_band_workers(std::size_t threads, std::size_t jobs, FunctionRef<void(std::size_t job)> body);

// How many band workers have been started so far.
std::size_t band_workers_started();
