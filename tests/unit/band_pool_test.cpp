#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/band_pool.h"
#include "core/fault.h"
#include "core/function_ref.h"

namespace {

// Holds each arriving job until `count` jobs are in at once (false when they never are), so that a
// call with `count` threads proves that many threads really ran its jobs side by side.
class Rendezvous {
 public:
  explicit Rendezvous(int count) : count_(count) {}
  bool arrive() {
    std::unique_lock<std::mutex> hold(lock_);
    if (++arrived_ == count_) all_in_.notify_all();
    return all_in_.wait_for(hold, std::chrono::seconds(20), [&] { return arrived_ >= count_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable all_in_;
  int count_, arrived_ = 0;
};

}  // namespace

TEST(BandPool, TheCallerAndItsWorkersTakeTheJobsTogetherFrameAfterFrame) {
  constexpr std::size_t THREADS = 4;
  std::size_t before = band_workers_started();
  for (int frame = 0; frame < 30; ++frame) {
    SCOPED_TRACE(frame);
    Rendezvous all_four(THREADS);
    std::vector<std::atomic<int>> runs(THREADS);
    std::atomic<int> on_caller{0}, met{0};
    std::thread::id caller = std::this_thread::get_id();
    run_on_band_workers(THREADS, THREADS, [&](std::size_t job) {
      ++runs[job];
      on_caller += std::this_thread::get_id() == caller;
      met += all_four.arrive();
    });
    for (auto& count : runs) EXPECT_EQ(count, 1);
    EXPECT_EQ(on_caller, 1);  // the caller took one job itself
    EXPECT_EQ(met, 4);        // the four jobs ran at once
    // The workers started for the first frame serve all the others.
    EXPECT_EQ(band_workers_started(), std::max(before, THREADS - 1));
  }

  // More jobs than threads: each runs once, on no more threads than asked for.
  std::vector<std::atomic<int>> runs(200);
  std::mutex ids_lock;
  std::set<std::thread::id> ids;
  run_on_band_workers(3, runs.size(), [&](std::size_t job) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ++runs[job];
    std::lock_guard<std::mutex> hold(ids_lock);
    ids.insert(std::this_thread::get_id());
  });
  for (auto& count : runs) EXPECT_EQ(count, 1);
  EXPECT_LE(ids.size(), 3u);
}

TEST(BandPool, OneThreadOrAJobsOwnCallRunsInOrderOnTheCaller) {
  std::thread::id caller = std::this_thread::get_id();
  std::vector<std::size_t> order;
  run_on_band_workers(1, 5, [&](std::size_t job) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(job);
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  run_on_band_workers(8, 0, [](std::size_t) { ADD_FAILURE() << "no job to run"; });

  // A job that draws in bands itself gets no workers (they are its caller's): its jobs run on its
  // own thread, and neither call waits for the other.
  std::vector<std::atomic<int>> inner(6 * 10);
  run_on_band_workers(6, 6, [&](std::size_t outer) {
    std::thread::id here = std::this_thread::get_id();
    run_on_band_workers(6, 10, [&](std::size_t job) {
      EXPECT_EQ(std::this_thread::get_id(), here);
      ++inner[outer * 10 + job];
    });
  });
  for (auto& count : inner) EXPECT_EQ(count, 1);
}

TEST(BandPool, AJobsFaultIsRaisedOnTheCallerOnceEveryTakenJobHasEnded) {
  FaultHandler saved = set_fault_handler(nullptr);
  struct Case {
    std::size_t failing;
    bool internal;
  } cases[] = {{0, true}, {17, true}, {39, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    std::atomic<int> started{0}, ended{0};
    std::string caught;
    try {
      run_on_band_workers(6, 40, [&](std::size_t job) {
        ++started;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (job == c.failing) {
          ++ended;
          if (c.internal) fault("band");
          throw std::runtime_error("bande " + std::to_string(job));
        }
        ++ended;
      });
    } catch (const InternalFault& e) {
      EXPECT_TRUE(c.internal);
      caught = e.what();
      EXPECT_EQ(started, ended);
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.internal);
      caught = e.what();
      EXPECT_EQ(started, ended);
    }
    EXPECT_EQ(caught, c.internal ? "band" : "bande " + std::to_string(c.failing));
  }
  set_fault_handler(saved);

  // The workers are still there for the next frame.
  std::vector<std::atomic<int>> runs(24);
  run_on_band_workers(6, runs.size(), [&](std::size_t job) { ++runs[job]; });
  for (auto& count : runs) EXPECT_EQ(count, 1);
}

TEST(FunctionRef, CallsTheCallersOwnObjectWithItsArguments) {
  // A functor with state: the reference must reach this object, not a copy of it.
  struct Sum {
    long total = 0;
    int calls = 0;
    long operator()(long v) {
      ++calls;
      return total += v;
    }
  } sum;
  FunctionRef<long(long)> call = sum;
  FunctionRef<long(long)> again = call;  // a copy refers to the same object
  EXPECT_EQ(call(5), 5);
  EXPECT_EQ(again(7), 12);
  EXPECT_EQ(sum.calls, 2);
  EXPECT_EQ(sum.total, 12);
  // A lambda's captures by reference are the caller's.
  std::vector<std::size_t> seen;
  auto record = [&](std::size_t job) { seen.push_back(job); };
  run_on_band_workers(1, 3, record);
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2}));
}
