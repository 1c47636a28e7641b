#pragma once
// A scoped pool whose results come back to the calling thread in job order: work(i) runs on at most
// max_workers threads, each taking the next index from a shared counter; the caller receives the
// results as they come and hands them to deliver(i, result) strictly in index order, each as soon as
// it and every earlier one are in. deliver returns false to stop: no job is started after that and
// nothing more is delivered. Every worker has ended when it returns; the first fault of a worker is
// then raised again in the caller.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/fault.h"

template <class R>
void run_ordered_stage(size_t max_workers, size_t jobs, const std::function<R(size_t)>& work,
                       const std::function<bool(size_t, R)>& deliver) {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<std::pair<size_t, R>> inbox;
  std::exception_ptr first_fault;
  std::atomic<size_t> next_job{0};
  std::atomic<bool> stopped{false};
  size_t running = 0;

  auto worker = [&] {
    try {
      for (size_t job; !stopped.load() && (job = next_job.fetch_add(1)) < jobs;) {
        R result = work(job);
        std::lock_guard<std::mutex> hold(lock);
        inbox.emplace_back(job, std::move(result));
        arrived.notify_one();
      }
    } catch (...) {
      stopped.store(true);  // the others take no new job
      std::lock_guard<std::mutex> hold(lock);
      if (!first_fault) first_fault = std::current_exception();
    }
    std::lock_guard<std::mutex> hold(lock);
    --running;
    arrived.notify_one();
  };

  std::vector<std::thread> threads;
  size_t count = std::min(max_workers, jobs);
  for (size_t i = 0; i < count; ++i) {
    try {
      {
        std::lock_guard<std::mutex> hold(lock);
        ++running;
      }
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> hold(lock);
      --running;
      break;
    }
  }
  if (threads.empty() && jobs > 0) fault("failed to spawn thread");

  std::map<size_t, R> pending;
  size_t next_to_deliver = 0;
  bool delivering = true;
  auto join_all = [&] {
    for (std::thread& thread : threads) thread.join();
  };
  try {
  for (;;) {
    std::deque<std::pair<size_t, R>> received;
    {
      std::unique_lock<std::mutex> hold(lock);
      arrived.wait(hold, [&] { return !inbox.empty() || running == 0; });
      if (inbox.empty() && running == 0) break;
      received.swap(inbox);
    }
    for (auto& [job, result] : received) pending.emplace(job, std::move(result));
    while (delivering) {
      auto found = pending.find(next_to_deliver);
      if (found == pending.end()) break;
      R result = std::move(found->second);
      pending.erase(found);
      ++next_to_deliver;
      if (!deliver(next_to_deliver - 1, std::move(result))) {
        delivering = false;
        stopped.store(true);
      }
    }
  }
  } catch (...) {
    stopped.store(true);  // a fault while delivering: the workers end after their current job
    join_all();
    throw;
  }
  join_all();
  if (first_fault) std::rethrow_exception(first_fault);
}
