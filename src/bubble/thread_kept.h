#pragma once
// Working memory kept by each thread that draws frames, made at the thread's first use and never
// freed, so that a frame allocates nothing once it has grown. The thread's pointer is plain (no
// teardown at a thread's end); the objects stay reachable from one list per kind.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/fault.h"

// mine: the calling thread's own thread_local pointer; make: the first object, or nothing when it
// cannot be made (internal fault "kept buffer").
template <class T, class Make>
T& kept_for_thread(T*& mine, Make make) {
  if (!mine) {
    static std::mutex lock;
    static auto* kept = new std::vector<std::unique_ptr<T>>;
    std::optional<T> made = make();
    if (!made) fault("kept buffer");
    std::lock_guard<std::mutex> hold(lock);
    mine = kept->emplace_back(std::make_unique<T>(std::move(*made))).get();
  }
  return *mine;
}
