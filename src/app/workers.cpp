/*
 * Runs work on other threads without letting an exception end the program. Detached workers go
 * through run_guarded, which reports what escapes; pool workers instead keep the first exception,
 * and run_pool rethrows it in the caller after joining.
 */
#include "app/workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/fault.h"

bool run_guarded(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const InternalFault&) {
    // Reported where it was raised.
  } catch (const std::exception& e) {
    report_fault({"worker thread", e.what()});
  } catch (...) {
    report_fault({"worker thread", "exception inconnue"});
  }
  return false;
}

bool spawn_worker(std::function<void()> body) {
  try {
    // The guard runs inside the new thread, where an escaping exception would otherwise call
    // std::terminate. Only a failure to start the thread is caught here.
    std::thread([body = std::move(body)] { run_guarded(body); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void spawn_worker_or_fault(std::function<void()> body) {
  if (!spawn_worker(std::move(body))) fault("failed to spawn thread");
}

void run_pool(size_t max_workers, size_t jobs, const std::function<void(size_t job)>& body) {
  // Never more threads than jobs: 8 workers for 3 jobs start 3.
  size_t count = std::min(max_workers, jobs);
  if (count == 0) return;
  std::atomic<size_t> next_job{0};
  std::mutex fault_lock;
  std::exception_ptr first_fault;
  auto work = [&] {
    try {
      // fetch_add hands each index to one worker only, whichever is free next.
      for (size_t job; (job = next_job.fetch_add(1)) < jobs;) body(job);
    } catch (...) {
      std::lock_guard<std::mutex> hold(fault_lock);
      if (!first_fault) first_fault = std::current_exception();
      next_job.store(jobs);  // the others stop taking new jobs
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(count);
  try {
    for (size_t i = 0; i < count; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // If some threads did start, they share all the jobs between them, so a partial start loses
    // none.
    if (threads.empty()) work();  // no thread at all: do the jobs here
  }
  for (std::thread& thread : threads) thread.join();
  // Rethrown only after the joins, since the workers use this function's locals by reference.
  if (first_fault) std::rethrow_exception(first_fault);
}
