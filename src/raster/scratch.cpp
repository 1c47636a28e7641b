#include "raster/scratch.h"

#include <mutex>

namespace raster::detail {

namespace {

// Every scratch ever made stays here, lent or not, so none is lost with a thread that ends.
class ScratchStock {
 public:
  Scratch* take() {
    std::lock_guard<std::mutex> hold(lock_);
    if (free_.empty()) {
      made_.push_back(std::make_unique<Scratch>());
      return made_.back().get();
    }
    Scratch* s = free_.back();
    free_.pop_back();
    return s;
  }
  void give(Scratch* s) {
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(s);
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<Scratch>> made_;
  std::vector<Scratch*> free_;
};

ScratchStock& stock() {
  // Never destroyed: a thread may still hold its own scratch while the process ends.
  static ScratchStock* instance = new ScratchStock;
  return *instance;
}

// The scratch this thread took at its first fill and keeps: a fill takes no lock and allocates
// nothing once it has grown. Plain pointers, so a thread's end runs no teardown.
thread_local Scratch* OWN = nullptr;
thread_local bool OWN_LENT = false;

}  // namespace

Lease::Lease() {
  if (OWN_LENT) {  // a fill inside a fill: one from the shared stock
    scratch_ = stock().take();
    return;
  }
  if (!OWN) OWN = stock().take();
  OWN_LENT = true;
  scratch_ = OWN;
}

Lease::~Lease() {
  if (scratch_ == OWN)
    OWN_LENT = false;
  else
    stock().give(scratch_);
}

}  // namespace raster::detail
