/*
 * Recycles scratch buffers through one mutex-guarded stack: the last returned is lent first, and
 * an empty stack makes a new one.
 */
#include "raster/scratch.h"

#include <mutex>

namespace raster::detail {

namespace {

class ScratchStock {
 public:
  std::unique_ptr<Scratch> take() {
    std::lock_guard<std::mutex> hold(lock_);
    if (stock_.empty()) return std::make_unique<Scratch>();
    std::unique_ptr<Scratch> s = std::move(stock_.back());
    stock_.pop_back();
    return s;
  }
  void give(std::unique_ptr<Scratch> s) {
    std::lock_guard<std::mutex> hold(lock_);
    // Nothing is cleared here, so cells and touched must already be zero again.
    stock_.push_back(std::move(s));
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<Scratch>> stock_;
};

ScratchStock& stock() {
  // Built on the first call, even when threads race to it.
  static ScratchStock instance;
  return instance;
}

}  // namespace

Lease::Lease() : scratch_(stock().take()) {}
Lease::~Lease() { stock().give(std::move(scratch_)); }

}  // namespace raster::detail
