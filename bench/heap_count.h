#pragma once
// Live and peak heap bytes and the number of allocations, counted by the global operator new and delete. Include it in one
// benchmark program only (it replaces the operators for the whole program).
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

static std::atomic<size_t> LIVE{0}, PEAK{0}, ALLOCATIONS{0};

void* operator new(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  ALLOCATIONS.fetch_add(1, std::memory_order_relaxed);
  size_t live = LIVE.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
  for (size_t peak = PEAK.load(); live > peak && !PEAK.compare_exchange_weak(peak, live);) {
  }
  return block;
}
// The blocks come from malloc in operator new above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
  if (!block) return;
  LIVE.fetch_sub(malloc_usable_size(block));
  std::free(block);
}
#pragma GCC diagnostic pop
void operator delete(void* block, size_t) noexcept { operator delete(block); }
// Over-aligned blocks are counted too.
void* operator new(size_t size, std::align_val_t align) {
  void* block = std::aligned_alloc(size_t(align), (size + size_t(align) - 1) / size_t(align) * size_t(align));
  if (!block) throw std::bad_alloc();
  ALLOCATIONS.fetch_add(1, std::memory_order_relaxed);
  LIVE.fetch_add(malloc_usable_size(block));
  return block;
}
void operator delete(void* block, std::align_val_t) noexcept { operator delete(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { operator delete(block); }
