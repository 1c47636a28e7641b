#include "core/band_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// One call's jobs, shared by its caller and the workers that join in.
struct Batch {
  Batch(FunctionRef<void(std::size_t)> body, std::size_t jobs, std::size_t helpers)
      : body(body), jobs(jobs), helpers(helpers) {}
  FunctionRef<void(std::size_t)> body;
  std::size_t jobs;
  std::size_t helpers;               // how many workers may join in
  std::atomic<std::size_t> next{0};  // the next job to take
  std::exception_ptr first_fault;    // under the pool's lock
};

class BandPool {
 public:
  void run(std::size_t threads, std::size_t jobs, FunctionRef<void(std::size_t)> body) {
    if (jobs == 0) return;
    std::unique_lock<std::mutex> turn(turn_, std::try_to_lock);
    std::size_t helpers = std::min(threads, jobs) > 1 ? std::min(threads, jobs) - 1 : 0;
    // A caller inside another caller's jobs (or beside them) does its own: waiting for the workers
    // there could wait for itself.
    if (turn.owns_lock()) helpers = std::min(helpers, start_workers(helpers));
    else helpers = 0;
    if (helpers == 0) {
      for (std::size_t job = 0; job < jobs; ++job) body(job);
      return;
    }
    Batch batch(body, jobs, helpers);
    {
      std::lock_guard<std::mutex> hold(lock_);
      batch_ = &batch;
      ++generation_;
    }
    wake_.notify_all();
    take_jobs(batch);
    {
      // Every worker that joined in has left once joined_ is back to 0; one that wakes later finds
      // no batch and sleeps again.
      std::unique_lock<std::mutex> hold(lock_);
      idle_.wait(hold, [&] { return joined_ == 0; });
      batch_ = nullptr;
    }
    if (batch.first_fault) std::rethrow_exception(batch.first_fault);
  }

  std::size_t started() const { return started_.load(); }

 private:
  // Starts workers until there are wanted (under turn_); returns how many there are.
  std::size_t start_workers(std::size_t wanted) {
    while (started_.load() < wanted && !start_failed_) {
      std::uint64_t now;
      {
        std::lock_guard<std::mutex> hold(lock_);
        now = generation_;
      }
      try {
        // Detached: nothing ever joins them, they sleep until the process ends.
        std::thread([this, now] { work(now); }).detach();
        started_.fetch_add(1);
      } catch (const std::system_error&) {
        start_failed_ = true;  // not asked again every frame
      }
    }
    return started_.load();
  }

  void work(std::uint64_t seen) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return generation_ != seen; });
      seen = generation_;
      Batch* batch = batch_;
      if (!batch || joined_ >= batch->helpers) continue;
      ++joined_;
      hold.unlock();
      take_jobs(*batch);
      hold.lock();
      if (--joined_ == 0) idle_.notify_one();
    }
  }

  void take_jobs(Batch& batch) {
    for (std::size_t job; (job = batch.next.fetch_add(1)) < batch.jobs;) {
      try {
        batch.body(job);
      } catch (...) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!batch.first_fault) batch.first_fault = std::current_exception();
        batch.next.store(batch.jobs);  // the others take no new job
      }
    }
  }

  std::mutex turn_;  // held by the caller whose jobs the workers share
  std::mutex lock_;
  std::condition_variable wake_;  // a new batch, for the workers
  std::condition_variable idle_;  // the last worker left the batch, for its caller
  Batch* batch_ = nullptr;        // the current batch, under lock_
  std::uint64_t generation_ = 0;  // batches published so far, under lock_
  std::size_t joined_ = 0;        // workers in the current batch, under lock_
  std::atomic<std::size_t> started_{0};
  bool start_failed_ = false;  // under turn_
};

// Never destroyed: the workers sleep on its lock and condition variables until the process ends, and
// a static pool would be destroyed at exit under them (a crash or a hang at exit, under Wine too).
BandPool& pool() {
  static BandPool* shared = new BandPool;
  return *shared;
}

}  // namespace

void run_on_band_workers(std::size_t threads, std::size_t jobs, FunctionRef<void(std::size_t job)> body) {
  pool().run(threads, jobs, body);
}

std::size_t band_workers_started() { return pool().started(); }
