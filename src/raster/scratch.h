#pragma once
// The working memory of one fill: the coverage grid's cells and maps, the spans of a row, the edges,
// the paints' tables and the shaded colours. Lent to one fill at a time (Lease).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "raster/geometry.h"

namespace raster::detail {

// Where a target column samples a scaled image: two image columns and the weight of the second.
struct alignas(16) Column {
  std::uint16_t weights[8];  // 256 - w four times, then w four times: one aligned load for the vector loop
  int u0, u1;
  std::uint32_t w;
  std::ptrdiff_t offset;  // u0 × 8: the pair's first byte in a row mixed into 16-bit lanes
};

// Bytes a coverage buffer holds beyond its row, so that it can be read sixteen at a time.
constexpr std::size_t SLACK = 16;

// Pixels [from, to) of a row of a fill's box, all at one coverage level, or each with its own.
struct Span {
  int from, to, level;
};
constexpr int VARYING = -1;

// A line of a fill, top to bottom, in the box's coordinates; dir is +1 or -1 by its original sense.
struct Edge {
  float x0, y0, x1, y1, dxdy, dir;
};

struct Scratch {
  std::vector<std::int32_t> cells;  // all zero between fills
  std::vector<int> lo, hi;   // touched cells of each row of the strip
  // A bit for each 16 cells of each row of the strip that an edge touched; all zero between fills.
  std::vector<std::uint64_t> touched;
  std::vector<Span> spans;
  std::vector<Edge> edges;
  std::vector<std::uint32_t> active;  // edges that reach the current strip
  std::vector<std::uint8_t> coverage;
  std::vector<std::uint8_t> clipped;  // coverage through a mask
  std::vector<std::uint32_t> colors;
  std::vector<std::uint32_t> over_colors;  // the second paint's, when both are composed at once
  // Gradient tables of the last stops seen: a frame draws the same few gradients every time.
  struct Table {
    int count = 0;
    ColorStop stops[3];
    std::vector<std::uint32_t> lut;
    std::vector<std::uint32_t> squared;  // by t², made for a centred gradient
  };
  Table tables[8];
  unsigned next_table = 0;
  std::vector<Column> columns;
  std::vector<std::uint32_t> blended_row;  // a scaled pattern's two image rows, mixed (16-bit lanes)
  Polylines lines;
  Polygons polygons;
  StrokeScratch stroke;
};

// Scratch memory is lent to one fill at a time. Each thread keeps the one it took at its first
// fill, so the fills of a frame take no shared lock and, once the buffers have grown, allocate
// nothing; a fill inside a fill on the same thread borrows another from a shared stock.
class Lease {
 public:
  Lease();
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Scratch& operator*() { return *scratch_; }

 private:
  Scratch* scratch_;
};

}  // namespace raster::detail

namespace raster::detail {

// The calling thread's own T, made at its first use and kept for its next ones: no lock is taken
// after that. Plain pointers, so a thread's end runs no teardown; every one made stays reachable.
template <class T>
T& kept_for_this_thread() {
  thread_local T* own = nullptr;
  if (!own) {
    static std::mutex lock;
    static auto* made = new std::vector<std::unique_ptr<T>>;
    auto fresh = std::make_unique<T>();
    own = fresh.get();
    std::lock_guard<std::mutex> hold(lock);
    made->push_back(std::move(fresh));
  }
  return *own;
}

}  // namespace raster::detail
