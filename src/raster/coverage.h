#pragma once
// Coverage: how much of each pixel a fill's polygons cover. Each polygon edge adds its signed
// area to a grid of cells (one per pixel, rows of the shape's box); a running sum along a row then
// gives each pixel's exact area coverage, and |sum| clamped to 1 is the non-zero rule. Areas are
// kept as integers in units of 1/2^20 pixel, so the sums do not depend on the order in which edges
// are added. The cells are zeroed as they are read, so the grid stays clean from one fill to the
// next without a separate clearing pass. A bit for each 8 cells of a row tells which ones an edge
// touched: the stretches between hold one level, found without reading their cells, and are drawn
// as whole runs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "raster/scratch.h"

namespace raster::detail {

// The box and cells of one fill, in coordinates relative to the box's top-left corner. The cells
// are kept for a strip of rows at a time, small enough to stay in the cache however large the box.
class Grid {
 public:
  // The target's rows are top..top+height-1 of the frame. Edges keep the frame's y as given, and
  // each row is computed from the edge alone, so a band computes its rows exactly as the frame does.
  Grid(Scratch& scratch, const Polygons& polygons, std::uint32_t width, std::int32_t top, std::uint32_t height);

  bool empty() const { return rows_ == 0; }
  int x0() const { return x0_; }
  int y0() const { return y0_; }  // the frame row of grid row 0
  int rows() const { return rows_; }

  // The coverage of row r (asked in increasing order, 0..rows-1) as spans over pixels [from, to) of
  // the box, in order and side by side: stretches no edge crosses have one level for all their
  // pixels, the others have their bytes in *cov. False when the row is empty. The row's cells are
  // zeroed.
  bool spans(int r, const std::uint8_t** cov, const Span** list, int* count);
  // The same row as bytes for pixels [*from, *to) of the box.
  bool row(int r, const std::uint8_t** cov, int* from, int* to);
  // The bytes of the spans of one level, written out.
  void spell_out(const Span* list, int count);
  // The same row as the sum of the coverages of all its polygons rather than their non-zero union
  // (for polygons that all turn the same way: how many cover each pixel), in 256ths of a pixel's
  // area and at most cap whole pixels, for pixels [*from, *to) of the box. False when the row is
  // empty. The row's cells are zeroed.
  bool sums(int r, std::uint16_t* out, int cap, int* from, int* to);

 private:
  static constexpr int BLOCK_SHIFT = 3;
  static constexpr int BLOCK = 1 << BLOCK_SHIFT;  // cells a bit of the touched map stands for
  static constexpr int WORD_SHIFT = BLOCK_SHIFT + 6;  // cells a word of it stands for, as a shift
  static constexpr int MAX_STRIP_ROWS = 256;
  static constexpr int SHIFT = 20;
  static constexpr std::int32_t ONE = 1 << SHIFT;  // a whole pixel's area

  static int level(std::int32_t sum) {
    std::int32_t v = std::min(std::abs(sum), ONE);
    return (v * 255 + ONE / 2) >> SHIFT;
  }

  // Rounded to the nearest unit, ties to even (the default rounding, as lrint has it, without the call).
  static std::int32_t fixed(float area) {
#ifdef __SSE2__
    return _mm_cvtss_si32(_mm_set_ss(area * float(ONE)));
#else
    return std::int32_t(std::lrint(area * float(ONE)));
#endif
  }

  // Walks row r's cells: visit.constant(x, end, sum) for a stretch no edge crosses,
  // visit.varying(cells, x, end, sum) (returning the sum after them) for one that edges cross. The
  // cells are zeroed. False when the row is empty; *from and *to: the cells walked. Inlined into
  // each reader of rows: a call per row costs much of a row whose edges lie along the box's sides.
  template <class Visit>
  [[gnu::always_inline]] inline bool walk(int r, Visit& visit, int* from, int* to);
  // Coverage bytes of cells [x, end) from the running sum before them; the cells are zeroed.
  std::int32_t running_sum(std::int32_t* c, int x, int end, std::int32_t sum);
  void edge(float x0, float y0, float x1, float y1);
  void add(float x0, float y0, float x1, float y1);
  void load_strip(int r);
  // The rows of the edge within the current strip. Each row's end points are computed from the
  // edge alone, never carried from the row before, so strips and bands see the same values.
  void line(const Edge& e);

  Scratch& scratch;
  std::int32_t* cells_ = nullptr;
  int *lo_ = nullptr, *hi_ = nullptr;  // the scratch's, for the edges' rows
  std::uint64_t* touched_ = nullptr;
  int x0_ = 0, y0_ = 0, lw_ = 0, rows_ = 0, stride_ = 0, words_ = 0;
  int strip_rows_ = 1, strip_size_ = 0, strip_begin_ = 0, strip_end_ = 0;
  std::size_t next_edge_ = 0;
};

}  // namespace raster::detail
