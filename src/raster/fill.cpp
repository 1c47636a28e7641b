// Coverage and compositing. Each polygon edge adds its signed area to a grid of cells (one per
// pixel, rows of the shape's box); a running sum along a row then gives each pixel's exact area
// coverage, and |sum| clamped to 1 is the non-zero rule. Areas are kept as integers in units of
// 1/2^20 pixel, so the sums do not depend on the order in which edges are added. The cells are zeroed as they are read, so
// the grid stays clean from one fill to the next without a separate clearing pass. A bit for each
// 16 cells of a row tells which ones an edge touched: the stretches between hold one level, found
// without reading their cells, and are drawn as whole runs.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "raster/geometry.h"
#include "raster/pixel.h"

namespace raster {

using namespace detail;

namespace {

// std::floor and std::ceil, exactly, without the library call that SSE2 alone needs for them.
inline float floor_of(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return x;  // already whole (or not a number)
  float t = float(std::int32_t(x));
  return t > x ? t - 1 : t;
}
inline float ceil_of(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return x;
  float t = float(std::int32_t(x));
  return t < x ? t + 1 : t;
}

// Where a target column samples a scaled image: two image columns and the weight of the second.
struct Column {
  std::uint16_t weights[8];  // 256 - w four times, then w four times: one load for the vector loop
  int u0, u1;
  std::uint32_t w;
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
  };
  Table tables[8];
  unsigned next_table = 0;
  std::vector<Column> columns;
  std::vector<std::uint32_t> blended_row;  // a scaled pattern's two image rows, mixed
  Polylines lines;
  Polygons polygons;
};

// Scratch memory is lent to one fill at a time from a shared stock, so that fills on any number
// of threads each have their own without thread-local storage (whose teardown at the end of the
// short-lived band workers is fragile on some runtimes), and a worker's memory is not lost with it.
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
    stock_.push_back(std::move(s));
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<Scratch>> stock_;
};

ScratchStock& stock() {
  static ScratchStock instance;
  return instance;
}

class Lease {
 public:
  Lease() : scratch_(stock().take()) {}
  ~Lease() { stock().give(std::move(scratch_)); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Scratch& operator*() { return *scratch_; }

 private:
  std::unique_ptr<Scratch> scratch_;
};
#ifdef RASTER_STATS
}  // namespace
std::uint64_t raster_stats[4];
namespace {
#endif

// The box and cells of one fill, in coordinates relative to the box's top-left corner. The cells
// are kept for a strip of rows at a time, small enough to stay in the cache however large the box.
class Grid {
 public:
  // The target's rows are top..top+height-1 of the frame. Edges keep the frame's y as given, and
  // each row is computed from the edge alone, so a band computes its rows exactly as the frame does.
  Grid(Scratch& scratch, const Polygons& polygons, std::uint32_t width, std::int32_t top, std::uint32_t height)
      : scratch(scratch) {
    float minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
    for (const Point& p : polygons.points) {
      minx = std::min(minx, p.x);
      maxx = std::max(maxx, p.x);
      miny = std::min(miny, p.y);
      maxy = std::max(maxy, p.y);
    }
    if (!(minx <= maxx)) return;
    x0_ = int(std::clamp(std::floor(minx), 0.0f, float(width)));
    int x1 = int(std::clamp(std::ceil(maxx), 0.0f, float(width)));
    float first = float(top), end = float(std::int64_t(top) + height);
    y0_ = int(std::clamp(std::floor(miny), first, end));
    int y1 = int(std::clamp(std::ceil(maxy), first, end));
    if (x1 <= x0_ || y1 <= y0_) return;
    lw_ = x1 - x0_;
    rows_ = y1 - y0_;
    stride_ = lw_ + 2;
    strip_rows_ = std::clamp(65536 / stride_, 4, 256);
    std::size_t need = std::size_t(stride_) * std::size_t(std::min(strip_rows_, rows_));
    if (scratch.cells.size() < need) scratch.cells.resize(need, 0);
    if (scratch.coverage.size() < std::size_t(lw_) + SLACK) scratch.coverage.resize(std::size_t(lw_) + SLACK);
    words_ = (stride_ + 64 * BLOCK - 1) / (64 * BLOCK);
    std::size_t words = std::size_t(words_) * std::size_t(std::min(strip_rows_, rows_));
    if (scratch.touched.size() < words) scratch.touched.resize(words, 0);
    scratch.lo.assign(std::min(strip_rows_, rows_), INT_MAX);
    scratch.hi.assign(std::min(strip_rows_, rows_), -1);
    cells_ = scratch.cells.data();
    scratch.edges.clear();
    scratch.active.clear();
    std::uint32_t begin = 0;
    for (std::uint32_t end : polygons.ends) {
      const Point* p = polygons.points.data();
      for (std::uint32_t i = begin; i < end; ++i) {
        const Point& a = p[i];
        const Point& b = p[i + 1 < end ? i + 1 : begin];
        edge(a.x - x0_, a.y, b.x - x0_, b.y);
      }
      begin = end;
    }
    // Edges by their first row, so that each strip takes the ones that reach it.
    if (rows_ > strip_rows_)
      std::sort(scratch.edges.begin(), scratch.edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  }

  bool empty() const { return rows_ == 0; }
  int x0() const { return x0_; }
  int y0() const { return y0_; }  // the frame row of grid row 0
  int rows() const { return rows_; }

  // The coverage of row r (asked in increasing order, 0..rows-1) as spans over pixels [from, to) of
  // the box, in order and side by side: stretches no edge crosses have one level for all their
  // pixels, the others have their bytes in *cov. False when the row is empty. The row's cells are
  // zeroed.
  bool spans(int r, const std::uint8_t** cov, const Span** list, int* count) {
    if (r >= strip_end_) load_strip(r);
    int k = r - strip_begin_;
    int lo = scratch.lo[k], hi = scratch.hi[k];
    if (hi < 0) return false;
    std::int32_t* c = cells_ + std::size_t(k) * stride_;
    std::uint64_t* touched = scratch.touched.data() + std::size_t(k) * words_;
    auto crossed = [&](int x) { return (touched[x >> 10] >> ((x >> 4) & 63)) & 1; };
    const int last_word = hi >> 10;
    // The first cell of the first touched block from block b on, or INT_MAX.
    auto next_crossed = [&](int b) {
      int w = b >> 6;
      if (w > last_word) return INT_MAX;
      std::uint64_t bits = touched[w] & (~std::uint64_t(0) << (b & 63));
      while (!bits) {
        if (++w > last_word) return INT_MAX;
        bits = touched[w];
      }
      return (w * 64 + std::countr_zero(bits)) * BLOCK;
    };
    int last = std::min(hi, lw_ - 1);
    std::vector<Span>& out = scratch.spans;
    out.clear();
    std::int32_t sum = 0;
    for (int x = lo; x <= last;) {
      int end = std::min((x | (BLOCK - 1)) + 1, last + 1);
      if (!crossed(x)) {
        // The cells are all zero: the sum, and so the level, stays.
        end = std::min(next_crossed(x / BLOCK + 1), last + 1);
        out.push_back({x, end, level(sum)});
      } else {
        sum = running_sum(c, x, end, sum);
        if (!out.empty() && out.back().level == VARYING)
          out.back().to = end;
        else
          out.push_back({x, end, VARYING});
      }
      x = end;
    }
    for (int i = std::max(lo, last + 1); i <= hi; ++i) c[i] = 0;
    for (int w = lo >> 10; w <= last_word; ++w) touched[w] = 0;
    if (out.empty()) return false;
    *cov = scratch.coverage.data();
    *list = out.data();
    *count = int(out.size());
    return true;
  }

  // The same row as bytes for pixels [*from, *to) of the box.
  bool row(int r, const std::uint8_t** cov, int* from, int* to) {
    const Span* list;
    int count;
    if (!spans(r, cov, &list, &count)) return false;
    spell_out(list, count);
    *from = list[0].from;
    *to = list[count - 1].to;
    return true;
  }

  // The bytes of the spans of one level, written out.
  void spell_out(const Span* list, int count) {
    for (int s = 0; s < count; ++s)
      if (list[s].level != VARYING)
        std::memset(scratch.coverage.data() + list[s].from, list[s].level, std::size_t(list[s].to - list[s].from));
  }

 private:
  static constexpr int BLOCK = 16;  // cells a bit of the touched map stands for

  static int level(std::int32_t sum) {
    std::int32_t v = std::min(std::abs(sum), ONE);
    return (v * 255 + ONE / 2) >> SHIFT;
  }

  // Coverage bytes of cells [x, end) from the running sum before them; the cells are zeroed.
  std::int32_t running_sum(std::int32_t* c, int x, int end, std::int32_t sum) {
    std::uint8_t* out = scratch.coverage.data();
#ifdef __SSE2__
    // Four cells at a time: a running sum within the vector, plus the carry of the ones before.
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(ONE), half = _mm_set1_epi32(ONE / 2);
    __m128i carry = _mm_set1_epi32(sum);
    for (; x + 4 <= end; x += 4) {
      __m128i* q = reinterpret_cast<__m128i*>(c + x);
      __m128i v = _mm_loadu_si128(q);
      v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
      v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
      v = _mm_add_epi32(v, carry);
      carry = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
      _mm_storeu_si128(q, zero);
      __m128i negative = _mm_srai_epi32(v, 31);
      v = _mm_sub_epi32(_mm_xor_si128(v, negative), negative);  // |v|
      __m128i above = _mm_cmpgt_epi32(v, one);
      v = _mm_or_si128(_mm_andnot_si128(above, v), _mm_and_si128(above, one));
      v = _mm_sub_epi32(_mm_slli_epi32(v, 8), v);  // × 255
      __m128i bytes = _mm_srli_epi32(_mm_add_epi32(v, half), SHIFT);
      bytes = _mm_packs_epi32(bytes, bytes);
      bytes = _mm_packus_epi16(bytes, bytes);
      int packed = _mm_cvtsi128_si32(bytes);
      std::memcpy(out + x, &packed, 4);
    }
    sum = _mm_cvtsi128_si32(carry);
#endif
    for (; x < end; ++x) {
      sum += c[x];
      c[x] = 0;
      out[x] = std::uint8_t(level(sum));
    }
    return sum;
  }

  // Rounded to the nearest unit, ties to even (the default rounding, as lrint has it, without the call).
  static std::int32_t fixed(float area) {
#ifdef __SSE2__
    return _mm_cvtss_si32(_mm_set_ss(area * float(ONE)));
#else
    return std::int32_t(std::lrint(area * float(ONE)));
#endif
  }

  void touch(int k, int a, int b) {
    scratch.lo[k] = std::min(scratch.lo[k], a);
    scratch.hi[k] = std::max(scratch.hi[k], b);
    std::uint64_t* touched = scratch.touched.data() + std::size_t(k) * words_;
    const std::uint64_t all = ~std::uint64_t(0);
    int first = int(unsigned(a) / BLOCK), last = int(unsigned(b) / BLOCK);  // a and b are never negative
    if (first >> 6 == last >> 6) {
      touched[first >> 6] |= (all << (first & 63)) & (all >> (63 - (last & 63)));
      return;
    }
    for (int block = first; block <= last; ++block) touched[block >> 6] |= std::uint64_t(1) << (block & 63);
  }

  void edge(float x0, float y0, float x1, float y1) {
    if (y0 == y1) return;
    float first = float(y0_), end = float(y0_ + rows_);
    if ((y0 <= first && y1 <= first) || (y0 >= end && y1 >= end)) return;
    // Parts left or right of the box become vertical lines on its sides: they still count for the
    // pixels to their right.
    float right = float(lw_);
    float ts[2];
    int n = 0;
    if ((x0 < 0) != (x1 < 0)) ts[n++] = (0 - x0) / (x1 - x0);
    if ((x0 > right) != (x1 > right)) ts[n++] = (right - x0) / (x1 - x0);
    if (n == 2 && ts[0] > ts[1]) std::swap(ts[0], ts[1]);
    float px = x0, py = y0;
    for (int i = 0; i <= n; ++i) {
      float qx = i < n ? x0 + (x1 - x0) * ts[i] : x1;
      float qy = i < n ? y0 + (y1 - y0) * ts[i] : y1;
      add(std::clamp(px, 0.0f, right), py, std::clamp(qx, 0.0f, right), qy);
      px = qx;
      py = qy;
    }
  }

  void add(float x0, float y0, float x1, float y1) {
    if (y0 == y1) return;
    float dir = 1;
    if (y0 > y1) {
      dir = -1;
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    // A part beside the box may lie above or below its rows (an edge from below the box to beside
    // it): it covers nothing, and kept it would stop the strip's walk through the edges early.
    if (y1 <= float(y0_) || y0 >= float(y0_ + rows_)) return;
    scratch.edges.push_back({x0, y0, x1, y1, (x1 - x0) / (y1 - y0), dir});
  }

  void load_strip(int r) {
    strip_begin_ = r - r % strip_rows_;
    strip_end_ = std::min(rows_, strip_begin_ + strip_rows_);
    std::fill(scratch.lo.begin(), scratch.lo.end(), INT_MAX);
    std::fill(scratch.hi.begin(), scratch.hi.end(), -1);
    std::vector<Edge>& edges = scratch.edges;
    // Edges that ended before this strip leave the front of the active range.
    std::vector<std::uint32_t>& active = scratch.active;
    std::size_t kept = 0;
    for (std::uint32_t i : active)
      if (edges[i].y1 > float(y0_ + strip_begin_)) active[kept++] = i;
    active.resize(kept);
    while (next_edge_ < edges.size() && edges[next_edge_].y0 < float(y0_ + strip_end_))
      active.push_back(std::uint32_t(next_edge_++));
    for (std::uint32_t i : active) line(edges[i]);
  }

  // The rows of the edge within the current strip. Each row's end points are computed from the
  // edge alone, never carried from the row before, so strips and bands see the same values.
  void line(const Edge& e) {
    int ystart = std::max(y0_ + strip_begin_, int(floor_of(e.y0)));
    int yend = std::min(y0_ + strip_end_, int(ceil_of(e.y1)));
    float right = float(lw_);
    auto x_at = [&](float y) {
      return y >= e.y1 ? e.x1 : std::clamp(e.x0 + e.dxdy * (y - e.y0), 0.0f, right);
    };
    // A row's top end is the bottom end of the row above, the same value computed the same way.
    float xnext = e.y0 >= float(ystart) ? e.x0 : x_at(float(ystart));
    int k = ystart - y0_ - strip_begin_;
    std::int32_t* c = cells_ + std::ptrdiff_t(k) * stride_;
    for (int y = ystart; y < yend; ++y, ++k, c += stride_) {
      float ya = std::max(float(y), e.y0), yb = std::min(float(y + 1), e.y1);
      float dy = yb - ya;
      float x = xnext;
      xnext = x_at(yb);
      float d = dy * e.dir;
      float xa = std::min(x, xnext), xb = std::max(x, xnext);
      float xa_floor = floor_of(xa);
      int ia = int(xa_floor);
      float xb_ceil = ceil_of(xb);
      int ib = int(xb_ceil);
      // Each row of the edge adds exactly its whole height: the last cell takes what rounding left.
      const std::int32_t total = fixed(d);
      if (ib <= ia + 1) {
        float xmf = 0.5f * (x + xnext) - xa_floor;
        std::int32_t right_part = fixed(d * xmf);
        c[ia] += total - right_part;
        c[ia + 1] += right_part;
        touch(k, ia, ia + 1);
      } else {
        float s = 1 / (xb - xa);
        float xaf = xa - xa_floor;
        float a0 = 0.5f * s * (1 - xaf) * (1 - xaf);
        float xbf = xb - xb_ceil + 1;
        float am = 0.5f * s * xbf * xbf;
        std::int32_t first = fixed(d * a0), last_part = fixed(d * am), used = first + last_part;
        c[ia] += first;
        if (ib == ia + 2) {
          c[ia + 1] += total - used;
        } else {
          float a1 = s * (1.5f - xaf);
          std::int32_t second = fixed(d * (a1 - a0)), middle = fixed(d * s);
          c[ia + 1] += second;
          used += second;
          for (int xi = ia + 2; xi < ib - 1; ++xi) {
            c[xi] += middle;
            used += middle;
          }
          c[ib - 1] += total - used;
        }
        c[ib] += last_part;
        touch(k, ia, ib);
      }
    }
  }

  Scratch& scratch;
  static constexpr int SHIFT = 20;
  static constexpr std::int32_t ONE = 1 << SHIFT;  // a whole pixel's area

  std::int32_t* cells_ = nullptr;
  int x0_ = 0, y0_ = 0, lw_ = 0, rows_ = 0, stride_ = 0, words_ = 0;
  int strip_rows_ = 1, strip_begin_ = 0, strip_end_ = 0;
  std::size_t next_edge_ = 0;
};

#ifdef __SSE2__
// Bytes × 0..255 ÷ 255 on 16-bit lanes, rounded as scale() does.
inline __m128i mul_div255(__m128i x, __m128i a) {
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, a), _mm_set1_epi16(0x80));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}
#endif

// ---- paints

struct Radial {
  Point start, cd;
  float a, inv_a, radius;
  const std::uint32_t* lut;
  float last;  // lut entries − 1
};

// The gradient's colours at entries evenly spaced values of t.
void fill_table(std::vector<std::uint32_t>& lut, const RadialGradient& g, int entries) {
  lut.resize(entries);
  const ColorStop* s = g.stops;
  Color colors[3];
  float inv_span[3] = {0, 0, 0};
  for (int k = 0; k < g.count; ++k) {
    const Color& c = s[k].color;
    colors[k] = {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
                 std::clamp(c.a, 0.0f, 1.0f)};
    if (k + 1 < g.count && s[k + 1].position > s[k].position) inv_span[k] = 1 / (s[k + 1].position - s[k].position);
  }
  const float step = 1.0f / float(entries - 1);
  int k = 0;
  for (int i = 0; i < entries; ++i) {
    float t = float(i) * step;
    while (k + 2 < g.count && t >= s[k + 1].position) ++k;
    float f = t <= s[k].position ? 0.0f : (t >= s[k + 1].position ? 1.0f : (t - s[k].position) * inv_span[k]);
    const Color &l = colors[k], &r = colors[k + 1];
    float a = l.a + (r.a - l.a) * f;
    std::uint32_t a8 = std::uint32_t(a * 255.0f + 0.5f);
    float scale = a * 255.0f;
    auto channel = [&](float lc, float rc) {
      return std::min(a8, std::uint32_t((lc + (rc - lc) * f) * scale + 0.5f));
    };
    lut[i] = pack(channel(l.r, r.r), channel(l.g, r.g), channel(l.b, r.b), a8);
  }
}

Radial prepare_radial(Scratch& scratch, const RadialGradient& g) {
  // Fine enough that neighbouring entries differ by well under one level for the steepest stops.
  const int entries = 1024;
  const ColorStop* s = g.stops;
  auto same = [&](const Scratch::Table& t) {
    if (t.count != g.count || t.lut.size() != std::size_t(entries)) return false;
    for (int k = 0; k < g.count; ++k) {
      const ColorStop &a = t.stops[k], &b = s[k];
      if (a.position != b.position || a.color.r != b.color.r || a.color.g != b.color.g || a.color.b != b.color.b ||
          a.color.a != b.color.a)
        return false;
    }
    return true;
  };
  Scratch::Table* table = nullptr;
  for (Scratch::Table& t : scratch.tables)
    if (same(t)) table = &t;
  if (!table) {
    table = &scratch.tables[scratch.next_table++ % std::size(scratch.tables)];
    table->count = g.count;
    std::copy(s, s + g.count, table->stops);
    fill_table(table->lut, g, entries);
  }
  Radial r;
  r.start = g.start;
  r.cd = {g.centre.x - g.start.x, g.centre.y - g.start.y};
  r.radius = g.radius;
  r.a = r.cd.x * r.cd.x + r.cd.y * r.cd.y - g.radius * g.radius;
  r.inv_a = r.a != 0 ? 1 / r.a : 0;
  r.lut = table->lut.data();
  r.last = float(entries - 1);
  return r;
}

// Colours of pixels [x, x + n) of row y. The gradient's t at a point is the largest t ≥ 0 whose
// circle (centre start + t × cd, radius t × radius) passes through the point.
void shade_radial(const Radial& g, int x, int y, int n, std::uint32_t* out) {
  float py = float(y) + 0.5f - g.start.y;
  int i = 0;
#ifdef __SSE2__
  if (g.a != 0) {
    // Four pixels at a time; the same arithmetic as below.
    const __m128 cdx = _mm_set1_ps(g.cd.x), pyv = _mm_set1_ps(py), bpy = _mm_set1_ps(py * g.cd.y),
                 a = _mm_set1_ps(g.a), inv_a = _mm_set1_ps(g.inv_a), zero = _mm_setzero_ps(),
                 one = _mm_set1_ps(1.0f), last = _mm_set1_ps(g.last), half = _mm_set1_ps(0.5f),
                 four = _mm_set1_ps(4.0f);
    __m128 px = _mm_add_ps(_mm_set_ps(3, 2, 1, 0), _mm_set1_ps(float(x) + 0.5f - g.start.x));
    const __m128 pyy = _mm_mul_ps(pyv, pyv);
    alignas(16) std::int32_t index[4];
    alignas(16) std::int32_t valid[4];
    for (; i + 4 <= n; i += 4) {
      __m128 b = _mm_add_ps(_mm_mul_ps(px, cdx), bpy);
      __m128 c = _mm_add_ps(_mm_mul_ps(px, px), pyy);
      __m128 disc = _mm_sub_ps(_mm_mul_ps(b, b), _mm_mul_ps(a, c));
      __m128 root = _mm_sqrt_ps(_mm_max_ps(disc, zero));
      __m128 t = _mm_max_ps(_mm_mul_ps(_mm_add_ps(b, root), inv_a), _mm_mul_ps(_mm_sub_ps(b, root), inv_a));
      __m128 ok = _mm_and_ps(_mm_cmpge_ps(disc, zero), _mm_cmpge_ps(t, zero));
      t = _mm_min_ps(_mm_max_ps(t, zero), one);
      _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(t, last), half)));
      _mm_store_si128(reinterpret_cast<__m128i*>(valid), _mm_castps_si128(ok));
      // t is clamped whether or not the point is reached, so every index is in the table.
      for (int k = 0; k < 4; ++k) out[i + k] = g.lut[index[k]] & std::uint32_t(valid[k]);
      px = _mm_add_ps(px, four);
    }
  }
#endif
  for (; i < n; ++i) {
    float px = float(x + i) + 0.5f - g.start.x;
    float b = px * g.cd.x + py * g.cd.y;
    float c = px * px + py * py;
    float t;
    if (g.a == 0) {
      if (!(b > 0)) {
        out[i] = 0;
        continue;
      }
      t = c / (2 * b);
    } else {
      float disc = b * b - g.a * c;
      if (disc < 0) {
        out[i] = 0;
        continue;
      }
      float root = std::sqrt(disc);
      float t1 = (b + root) * g.inv_a, t2 = (b - root) * g.inv_a;
      t = std::max(t1, t2);
      if (t < 0) {
        out[i] = 0;
        continue;
      }
    }
    t = std::min(t, 1.0f);
    out[i] = g.lut[int(t * g.last + 0.5f)];
  }
}

struct Pattern {
  const Surface* image;
  const Column* columns;
  std::uint32_t* blended_row;  // room for one image row
  std::uint32_t opacity;
  float sx, sy, tx, ty;
  bool whole;  // unscaled at whole-pixel offsets: every sample is one pixel of the image
  int ix, iy;
};

Pattern prepare_pattern(Scratch& scratch, const ImagePattern& p, std::uint32_t target_width) {
  Pattern q{p.image, nullptr, nullptr, to_byte(p.opacity), p.sx, p.sy, p.tx, p.ty, false, 0, 0};
  q.whole = p.sx == 1 && p.sy == 1 && p.tx == std::floor(p.tx) && p.ty == std::floor(p.ty) &&
            std::fabs(p.tx) < 1e9f && std::fabs(p.ty) < 1e9f;
  if (q.whole) {
    q.ix = int(p.tx);
    q.iy = int(p.ty);
    return q;
  }
  std::vector<Column>& columns = scratch.columns;
  columns.resize(target_width);
  float last = float(p.image->width() - 1), inv = 1 / p.sx;
  for (std::uint32_t x = 0; x < target_width; ++x) {
    float u = std::clamp((float(x) + 0.5f - p.tx) * inv - 0.5f, 0.0f, last);
    int u0 = int(u);
    std::uint32_t weight = std::uint32_t((u - float(u0)) * 256.0f + 0.5f);
    if (u0 == int(last) && u0 > 0) {
      // The last column as the right one of a pair, so every pair lies side by side.
      u0 -= 1;
      weight = 256;
    }
    Column& c = columns[x];
    c.u0 = u0;
    c.u1 = std::min(u0 + 1, int(last));
    c.w = weight;
    for (int k = 0; k < 4; ++k) {
      c.weights[k] = std::uint16_t(256 - weight);
      c.weights[k + 4] = std::uint16_t(weight);
    }
  }
  q.columns = columns.data();
  scratch.blended_row.resize(p.image->width());
  q.blended_row = scratch.blended_row.data();
  return q;
}

inline std::uint32_t lerp_pixel(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  // (a × (256 − w) + b × w) ÷ 256 per channel, two channels at a time.
  std::uint32_t rb = ((a & 0x00ff00ffu) * (256 - w) + (b & 0x00ff00ffu) * w + 0x00800080u) >> 8;
  std::uint32_t ag = ((a >> 8) & 0x00ff00ffu) * (256 - w) + ((b >> 8) & 0x00ff00ffu) * w + 0x00800080u;
  return (rb & 0x00ff00ffu) | (ag & 0xff00ff00u);
}

#ifdef __SSE2__
// Target pixels [0, n) of a scaled picture, each from its pair of columns of the mixed row (and
// faded by the opacity when FADED), four at a time; returns how many were done.
template <bool FADED>
int mix_columns(const std::uint8_t* mixed_row, const Column* col, int n, std::uint32_t opacity, std::uint32_t* out) {
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(0x80), fade = _mm_set1_epi16(short(opacity));
  // Two pixels in 16-bit lanes.
  auto two = [&](const Column& a, const Column& b) {
    __m128i va = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mixed_row + a.u0 * 4)), zero);
    __m128i vb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mixed_row + b.u0 * 4)), zero);
    va = _mm_mullo_epi16(va, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.weights)));
    vb = _mm_mullo_epi16(vb, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.weights)));
    __m128i mixed = _mm_add_epi16(_mm_unpacklo_epi64(va, vb), _mm_unpackhi_epi64(va, vb));
    mixed = _mm_srli_epi16(_mm_add_epi16(mixed, round), 8);
    return FADED ? mul_div255(mixed, fade) : mixed;
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i first = two(col[i], col[i + 1]), second = two(col[i + 2], col[i + 3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(first, second));
  }
  for (; i + 2 <= n; i += 2) _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(two(col[i], col[i + 1]), zero));
  return i;
}
#endif

void shade_pattern(const Pattern& p, int x, int y, int n, std::uint32_t* out) {
  const Surface& img = *p.image;
  int w = int(img.width()), h = int(img.height());
  if (p.whole) {
    int v = std::clamp(y - p.iy, 0, h - 1);
    const std::uint8_t* row = img.row(std::uint32_t(v));
    int i = 0;
    // Inside the image the row is copied; pad takes the edge pixel outside it.
    for (; i < n && x + i - p.ix < 0; ++i) out[i] = load(row);
    int inside = std::min(n, w + p.ix - x);
    if (inside > i) {
      std::memcpy(out + i, row + (x + i - p.ix) * 4, std::size_t(inside - i) * 4);
      i = inside;
    }
    for (; i < n; ++i) out[i] = load(row + (w - 1) * 4);
  } else {
    float v = std::clamp((float(y) + 0.5f - p.ty) / p.sy - 0.5f, 0.0f, float(h - 1));
    int v0 = int(v), v1 = std::min(v0 + 1, h - 1);
    std::uint32_t wv = std::uint32_t((v - float(v0)) * 256.0f + 0.5f);
    const std::uint8_t* r0 = img.row(std::uint32_t(v0));
    const std::uint8_t* r1 = img.row(std::uint32_t(v1));
    const Column* col = p.columns + x;
    int i = 0;
#ifdef __SSE2__
    // Rows first, then columns, with the same rounding as the plain loop below. Column pairs are
    // neighbours in memory (prepare_pattern keeps u1 = u0 + 1), so one 8-byte load takes both.
    if (w >= 2 && n >= 2) {
      const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(0x80);
      const __m128i w_top = _mm_set1_epi16(short(256 - wv)), w_bottom = _mm_set1_epi16(short(wv));
      // The two rows are mixed once for the image columns the run reads (the mix of two bytes is a
      // byte again, so nothing is lost), then each target pixel mixes its pair of columns.
      // Columns are monotonic in x, so the run's ends bound them.
      int lo = std::min(col[0].u0, col[n - 1].u0), hi = std::max(col[0].u1, col[n - 1].u1);
      const std::uint8_t* mixed_row;
      if (wv == 0) {
        mixed_row = r0;
      } else if (wv == 256) {
        mixed_row = r1;
      } else {
        std::uint8_t* m = reinterpret_cast<std::uint8_t*>(p.blended_row);
        int u = lo;
        for (; u + 4 <= hi + 1; u += 4) {
          __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + u * 4));
          __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + u * 4));
          auto rows = [&](__m128i t, __m128i b) {
            return _mm_srli_epi16(
                _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(t, w_top), _mm_mullo_epi16(b, w_bottom)), round), 8);
          };
          __m128i lo16 = rows(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
          __m128i hi16 = rows(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(m + u * 4), _mm_packus_epi16(lo16, hi16));
        }
        for (; u <= hi; ++u) store(m + u * 4, lerp_pixel(load(r0 + u * 4), load(r1 + u * 4), wv));
        mixed_row = m;
      }
      if (p.opacity < 255)
        i = mix_columns<true>(mixed_row, col, n, p.opacity, out);
      else
        i = mix_columns<false>(mixed_row, col, n, p.opacity, out);
      for (; i < n; ++i) {
        const Column& c = col[i];
        std::uint32_t v = lerp_pixel(load(mixed_row + c.u0 * 4), load(mixed_row + c.u1 * 4), c.w);
        out[i] = p.opacity < 255 ? scale(v, p.opacity) : v;
      }
      return;
    }
#endif
    for (; i < n; ++i) {
      const Column& c = col[i];
      std::uint32_t left = lerp_pixel(load(r0 + c.u0 * 4), load(r1 + c.u0 * 4), wv);
      std::uint32_t right = lerp_pixel(load(r0 + c.u1 * 4), load(r1 + c.u1 * 4), wv);
      out[i] = lerp_pixel(left, right, c.w);
    }
  }
  if (p.opacity < 255)
    for (int i = 0; i < n; ++i) out[i] = scale(out[i], p.opacity);
}

// ---- blending

#ifdef __SSE2__

inline __m128i alpha_lanes(__m128i pixels16) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels16, 0xFF), 0xFF);
}

// Four source pixels, each scaled by its coverage (16-bit lanes 0..3), over four destination pixels.
inline __m128i over4(__m128i src, __m128i dst, __m128i cov16) {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  __m128i c = _mm_unpacklo_epi16(cov16, cov16);
  __m128i s_lo = mul_div255(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi32(c, c));
  __m128i s_hi = mul_div255(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi32(c, c));
  __m128i d_lo = mul_div255(_mm_unpacklo_epi8(dst, zero), _mm_sub_epi16(full, alpha_lanes(s_lo)));
  __m128i d_hi = mul_div255(_mm_unpackhi_epi8(dst, zero), _mm_sub_epi16(full, alpha_lanes(s_hi)));
  return _mm_packus_epi16(_mm_add_epi16(s_lo, d_lo), _mm_add_epi16(s_hi, d_hi));
}
#endif

// Source over destination through the coverage (and the mask): colors[i] per pixel, or one colour
// for every pixel when SOLID.
// colors: premultiplied pixels, four bytes each.
template <bool MASKED, bool SOLID>
void blend(std::uint8_t* dst, const std::uint8_t* cov, const std::uint8_t* mask, int n, const std::uint8_t* colors,
           std::uint32_t color) {
  int i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
  const __m128i solid = _mm_set1_epi32(int(color));
  const __m128i solid_lo = _mm_unpacklo_epi8(solid, zero);
  const __m128i solid_keep = _mm_sub_epi16(full, alpha_lanes(solid_lo));
  for (; i + 4 <= n; i += 4) {
    if (!MASKED) {
      // Fully covered opaque stretches are plain copies, sixteen pixels at a time.
      const __m128i all = _mm_set1_epi8(char(0xff));
      while (i + 16 <= n &&
             _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + i)), all)) ==
                 0xffff) {
        __m128i p[4];
        for (int k = 0; k < 4; ++k)
          p[k] = SOLID ? solid : _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + (i + 4 * k) * 4));
        __m128i a = _mm_and_si128(_mm_and_si128(p[0], p[1]), _mm_and_si128(p[2], p[3]));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(a, alpha), alpha)) == 0xffff) {
          for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (i + 4 * k) * 4), p[k]);
        } else {
          // Covered but translucent: the source needs no scaling (× 255 ÷ 255 is exact), only the
          // destination under it.
          for (int k = 0; k < 4; ++k) {
            __m128i* d = reinterpret_cast<__m128i*>(dst + (i + 4 * k) * 4);
            __m128i old = _mm_loadu_si128(d);
            __m128i s_lo = SOLID ? solid_lo : _mm_unpacklo_epi8(p[k], zero);
            __m128i s_hi = SOLID ? solid_lo : _mm_unpackhi_epi8(p[k], zero);
            __m128i keep_lo = SOLID ? solid_keep : _mm_sub_epi16(full, alpha_lanes(s_lo));
            __m128i keep_hi = SOLID ? solid_keep : _mm_sub_epi16(full, alpha_lanes(s_hi));
            __m128i d_lo = mul_div255(_mm_unpacklo_epi8(old, zero), keep_lo);
            __m128i d_hi = mul_div255(_mm_unpackhi_epi8(old, zero), keep_hi);
            _mm_storeu_si128(d, _mm_packus_epi16(_mm_add_epi16(s_lo, d_lo), _mm_add_epi16(s_hi, d_hi)));
          }
        }
        i += 16;
      }
      if (i + 4 > n) break;
    }
    std::int32_t packed;
    std::memcpy(&packed, cov + i, 4);
    __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero);
    if (MASKED) {
      std::int32_t m;
      std::memcpy(&m, mask + i, 4);
      c16 = mul_div255(c16, _mm_unpacklo_epi8(_mm_cvtsi32_si128(m), zero));
    }
    int none = _mm_movemask_epi8(_mm_cmpeq_epi16(c16, zero)) & 0xff;
    if (none == 0xff) continue;
    __m128i src = SOLID ? solid : _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + i * 4));
    bool covered = (_mm_movemask_epi8(_mm_cmpeq_epi16(c16, full)) & 0xff) == 0xff;
    bool opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(src, alpha), alpha)) == 0xffff;
    __m128i* d = reinterpret_cast<__m128i*>(dst + i * 4);
    if (covered && opaque)
      _mm_storeu_si128(d, src);
    else
      _mm_storeu_si128(d, over4(src, _mm_loadu_si128(d), c16));
  }
#endif
  for (; i < n; ++i) {
    std::uint32_t c = cov[i];
    if (MASKED) c = div255(c * mask[i]);
    if (c == 0) continue;
    std::uint32_t s = SOLID ? color : load(colors + i * 4);
    if (c != 255) s = scale(s, c);
    std::uint8_t* d = dst + i * 4;
    store(d, (s >> 24) == 255 ? s : over(s, load(d)));
  }
}

// out[i] = cov[i] × mask[i] ÷ 255 for i in [from, to).
void mask_coverage(const std::uint8_t* cov, const std::uint8_t* mask, std::uint8_t* out, int from, int to) {
  int i = from;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= to; i += 8) {
    __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cov + i)), zero);
    __m128i m = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + i)), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(mul_div255(c, m), zero));
  }
#endif
  for (; i < to; ++i) out[i] = std::uint8_t(div255(std::uint32_t(cov[i]) * mask[i]));
}

// The first of bytes [i, to) that is zero (zero true) or not zero (zero false), or to. Sixteen
// bytes are read at a time: the buffer holds SLACK bytes beyond to.
int next_byte(const std::uint8_t* bytes, int i, int to, bool zero) {
#ifdef __SSE2__
  const int wanted = zero ? 0 : 0xffff;  // the mask of bytes equal to zero while none is found
  for (; i < to; i += 16) {
    int equal = _mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), _mm_setzero_si128()));
    if (equal != wanted) return std::min(to, i + std::countr_zero(unsigned(equal ^ wanted)));
  }
  return to;
#else
  while (i < to && (bytes[i] == 0) != zero) ++i;
  return i;
#endif
}

// One paint of a fill, ready to shade.
struct Layer {
  Paint::Kind kind = Paint::Kind::solid;
  std::uint32_t color = 0;
  Radial radial{};
  Pattern pattern{};
  bool direct = false;  // an unscaled picture at full strength: blended straight from its rows
};

// Where a layer's colours for a run come from.
struct Source {
  const std::uint8_t* colors;  // premultiplied pixels, or nullptr for color at every pixel
  std::uint32_t color;
};

// The colours of pixels [x, x + n) of row y; buffer has room for n pixels.
Source shade(const Layer& layer, int x, int y, int n, std::uint32_t* buffer) {
  if (layer.kind == Paint::Kind::solid) return {nullptr, layer.color};
  const Pattern& pattern = layer.pattern;
  if (layer.direct && x - pattern.ix >= 0 && x - pattern.ix + n <= int(pattern.image->width())) {
    int v = std::clamp(y - pattern.iy, 0, int(pattern.image->height()) - 1);
    return {pattern.image->row(std::uint32_t(v)) + (x - pattern.ix) * 4, 0};
  }
  if (layer.kind == Paint::Kind::radial)
    shade_radial(layer.radial, x, y, n, buffer);
  else
    shade_pattern(pattern, x, y, n, buffer);
  return {reinterpret_cast<const std::uint8_t*>(buffer), 0};
}

// Pixels [0, n) of a transparent row: the first source through the coverage, then (when TWO) the
// second through the same coverage over it; the very pixels that blending one, then the other,
// gives, without reading the row. COVERED: every coverage is 255, and cov is not read.
template <bool COVERED, bool TWO, bool SOLID_A, bool SOLID_B>
void compose(std::uint8_t* dst, const std::uint8_t* cov, int n, Source a, Source b) {
  int i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  const __m128i solid_a = _mm_set1_epi32(int(a.color)), solid_b = _mm_set1_epi32(int(b.color));
  for (; i + 4 <= n; i += 4) {
    __m128i pa = SOLID_A ? solid_a : _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.colors + i * 4));
    __m128i a_lo = _mm_unpacklo_epi8(pa, zero), a_hi = _mm_unpackhi_epi8(pa, zero);
    __m128i c_lo = full, c_hi = full;
    if constexpr (!COVERED) {
      std::int32_t packed;
      std::memcpy(&packed, cov + i, 4);
      __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero);
      __m128i c = _mm_unpacklo_epi16(c16, c16);
      c_lo = _mm_unpacklo_epi32(c, c);
      c_hi = _mm_unpackhi_epi32(c, c);
      a_lo = mul_div255(a_lo, c_lo);
      a_hi = mul_div255(a_hi, c_hi);
    }
    if constexpr (TWO) {
      __m128i pb = SOLID_B ? solid_b : _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.colors + i * 4));
      __m128i b_lo = _mm_unpacklo_epi8(pb, zero), b_hi = _mm_unpackhi_epi8(pb, zero);
      if constexpr (!COVERED) {
        b_lo = mul_div255(b_lo, c_lo);
        b_hi = mul_div255(b_hi, c_hi);
      }
      a_lo = _mm_add_epi16(b_lo, mul_div255(a_lo, _mm_sub_epi16(full, alpha_lanes(b_lo))));
      a_hi = _mm_add_epi16(b_hi, mul_div255(a_hi, _mm_sub_epi16(full, alpha_lanes(b_hi))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), _mm_packus_epi16(a_lo, a_hi));
  }
#endif
  for (; i < n; ++i) {
    std::uint32_t c = COVERED ? 255 : cov[i];
    std::uint32_t s = SOLID_A ? a.color : load(a.colors + i * 4);
    if (c != 255) s = scale(s, c);
    if (TWO) {
      std::uint32_t t = SOLID_B ? b.color : load(b.colors + i * 4);
      if (c != 255) t = scale(t, c);
      s = over(t, s);
    }
    store(dst + i * 4, s);
  }
}

template <bool COVERED, bool TWO>
void compose_sources(std::uint8_t* dst, const std::uint8_t* cov, int n, Source a, Source b) {
  if (!a.colors)
    b.colors ? compose<COVERED, TWO, true, false>(dst, cov, n, a, b) : compose<COVERED, TWO, true, true>(dst, cov, n, a, b);
  else
    b.colors ? compose<COVERED, TWO, false, false>(dst, cov, n, a, b)
             : compose<COVERED, TWO, false, true>(dst, cov, n, a, b);
}

// compose() for any sources; b is nullptr for one layer.
void compose_run(std::uint8_t* dst, const std::uint8_t* cov, int n, Source a, const Source* b) {
  if (!cov && !b && a.colors) {
    std::memmove(dst, a.colors, std::size_t(n) * 4);  // a covered run of one picture over nothing
    return;
  }
  const Source none{nullptr, 0};
  if (cov)
    b ? compose_sources<false, true>(dst, cov, n, a, *b) : compose_sources<false, false>(dst, cov, n, a, none);
  else
    b ? compose_sources<true, true>(dst, nullptr, n, a, *b) : compose_sources<true, false>(dst, nullptr, n, a, none);
}

// Fills the polygons with each paint in turn, pixel by pixel: the result is that of one fill per
// paint, but the coverage is computed once and each row is visited once. At most one radial and
// one pattern paint (they keep their tables in the scratch).
// With clear, every pixel of the target is made transparent first: each row is written once, from
// the paints alone, rather than cleared and then drawn over.
void fill_polygons(Scratch& scratch, Surface& target, const Polygons& polygons, const Paint* paints, int count,
                   const Mask* clip, bool clear = false) {
  const std::size_t row_bytes = std::size_t(target.width()) * 4;
  // Target rows [a, b) made transparent, when clearing.
  auto clear_rows = [&](std::int64_t a, std::int64_t b) {
    if (clear && b > a) std::memset(target.row(std::uint32_t(a)), 0, std::size_t(b - a) * row_bytes);
  };
  if (clip && (clip->width() != target.width() || clip->height() != target.height() || clip->top() != target.top())) {
    clear_rows(0, target.height());
    return;
  }
  Grid grid(scratch, polygons, target.width(), target.top(), target.height());
  if (grid.empty()) {
    clear_rows(0, target.height());
    return;
  }
  clear_rows(0, grid.y0() - target.top());
  clear_rows(std::int64_t(grid.y0()) + grid.rows() - target.top(), target.height());
  Layer layers[2];
  int used = 0;
  for (int k = 0; k < count && used < 2; ++k) {
    const Paint& paint = paints[k];
    Layer& layer = layers[used];
    layer.kind = paint.kind;
    switch (paint.kind) {
      case Paint::Kind::solid:
        layer.color = premultiply_solid(paint.color);
        if (layer.color == 0) continue;  // draws nothing
        break;
      case Paint::Kind::radial:
        layer.radial = prepare_radial(scratch, paint.radial);
        break;
      case Paint::Kind::pattern:
        layer.pattern = prepare_pattern(scratch, paint.pattern, target.width());
        layer.direct = layer.pattern.whole && layer.pattern.opacity == 255;
        break;
    }
    ++used;
  }
  if (used == 0) {
    // The cells must still be read, which zeroes them for the next fill.
    const std::uint8_t* cov;
    int from, to;
    for (int r = 0; r < grid.rows(); ++r) grid.row(r, &cov, &from, &to);
    clear_rows(grid.y0() - target.top(), std::int64_t(grid.y0()) + grid.rows() - target.top());
    return;
  }
  // A buffer of colours for each layer, as clearing composes both at once.
  std::vector<std::uint32_t>* buffers[2] = {&scratch.colors, &scratch.over_colors};
  for (int k = 0; k < used; ++k)
    if (buffers[k]->size() < target.width()) buffers[k]->resize(target.width());
  std::vector<std::uint8_t>& clipped = scratch.clipped;
  if (clip && clipped.size() < target.width() + SLACK) clipped.resize(target.width() + SLACK);
  std::uint8_t* coverage = scratch.coverage.data();
  for (int r = 0; r < grid.rows(); ++r) {
    int y = grid.y0() + r;
    std::uint8_t* dst_row = target.row(std::uint32_t(y - target.top()));
    const std::uint8_t* cov;
    const Span* spans;
    int count;
    if (!grid.spans(r, &cov, &spans, &count)) {
      if (clear) std::memset(dst_row, 0, row_bytes);
      continue;
    }
    int bx = grid.x0();
    Span whole;
    if (clip) {
      // The mask folded into the coverage first, so that nothing is shaded where it hides all.
      grid.spell_out(spans, count);
      const std::uint8_t* m = clip->data() + std::size_t(y - clip->top()) * clip->width() + bx;
      whole = {spans[0].from, spans[count - 1].to, VARYING};
      mask_coverage(cov, m, clipped.data(), whole.from, whole.to);
      cov = clipped.data();
      spans = &whole;
      count = 1;
    }
    if (clear) {
      std::memset(dst_row, 0, std::size_t(bx + spans[0].from) * 4);
      std::size_t end = std::size_t(bx + spans[count - 1].to) * 4;
      std::memset(dst_row + end, 0, row_bytes - end);
      for (int s = 0; s < count; ++s) {
        const Span& span = spans[s];
        int x = bx + span.from, n = span.to - span.from;
        std::uint8_t* dst = dst_row + std::size_t(x) * 4;
        if (span.level == 0) {
          std::memset(dst, 0, std::size_t(n) * 4);
          continue;
        }
        const std::uint8_t* run_cov = span.level == 255 ? nullptr : cov + span.from;
        if (span.level != VARYING && span.level != 255)
          std::memset(coverage + span.from, span.level, std::size_t(n));
        Source under = shade(layers[0], x, y, n, buffers[0]->data());
        if (used == 2) {
          Source over = shade(layers[1], x, y, n, buffers[1]->data());
          compose_run(dst, run_cov, n, under, &over);
        } else {
          compose_run(dst, run_cov, n, under, nullptr);
        }
      }
      continue;
    }
    // Each run of covered pixels: shaded, then blended.
    auto paint_run = [&](int i, int j) {
      int x = bx + i, n = j - i;
      std::uint8_t* dst = dst_row + std::size_t(x) * 4;
      for (int k = 0; k < used; ++k) {
        Source source = shade(layers[k], x, y, n, buffers[0]->data());
        if (!source.colors)
          blend<false, true>(dst, cov + i, nullptr, n, nullptr, source.color);
        else
          blend<false, false>(dst, cov + i, nullptr, n, source.colors, 0);
      }
    };
    // Over what is there, a run goes on across spans: fewer and longer runs to shade and blend.
    if (!clip) grid.spell_out(spans, count);
    int i = spans[0].from, to = spans[count - 1].to;
    while (i < to) {
      i = next_byte(cov, i, to, false);
      if (i == to) break;
      int j = next_byte(cov, i + 1, to, true);
      paint_run(i, j);
      i = j;
    }
  }
}

}  // namespace

void fill_path(Surface& target, const Path& path, const Paint& paint, const Mask* clip) {
  if (!path.valid()) return;
  Lease lease;
  Scratch& scratch = *lease;
  flatten(path, scratch.lines);
  fill_polygons(scratch, target, scratch.lines.lines, &paint, 1, clip);
}

void fill_path_twice(Surface& target, const Path& path, const Paint& under, const Paint& over) {
  if (under.kind != Paint::Kind::solid && under.kind == over.kind) {
    // Two tables of the same kind would share the scratch: one fill each.
    fill_path(target, path, under);
    fill_path(target, path, over);
    return;
  }
  if (!path.valid()) return;
  Lease lease;
  Scratch& scratch = *lease;
  flatten(path, scratch.lines);
  const Paint paints[2] = {under, over};
  fill_polygons(scratch, target, scratch.lines.lines, paints, 2, nullptr);
}

void clear_and_fill(Surface& target, const Path& path, const Paint& paint, const Paint* over) {
  if (!path.valid() || (over && over->kind != Paint::Kind::solid && over->kind == paint.kind)) {
    target.fill({0, 0, 0, 0});
    if (over)
      fill_path_twice(target, path, paint, *over);
    else
      fill_path(target, path, paint);
    return;
  }
  Lease lease;
  Scratch& scratch = *lease;
  flatten(path, scratch.lines);
  const Paint paints[2] = {paint, over ? *over : paint};
  fill_polygons(scratch, target, scratch.lines.lines, paints, over ? 2 : 1, nullptr, true);
}

void fill_path_into_mask(Mask& mask, const Path& path) {
  if (!path.valid()) return;
  Lease lease;
  Scratch& scratch = *lease;
  flatten(path, scratch.lines);
  Grid grid(scratch, scratch.lines.lines, mask.width(), mask.top(), mask.height());
  for (int r = 0; r < grid.rows(); ++r) {
    const std::uint8_t* cov;
    int from, to;
    if (!grid.row(r, &cov, &from, &to)) continue;
    std::uint8_t* m = mask.data() + std::size_t(grid.y0() + r - mask.top()) * mask.width() + grid.x0();
    int x = from;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    for (; x + 8 <= to; x += 8) {
      __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cov + x)), zero);
      __m128i old = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + x)), zero);
      __m128i sum = _mm_add_epi16(c, mul_div255(old, _mm_sub_epi16(full, c)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(m + x), _mm_packus_epi16(sum, zero));
    }
#endif
    for (; x < to; ++x) {
      std::uint32_t c = cov[x];
      if (c == 255)
        m[x] = 255;
      else if (c)
        m[x] = std::uint8_t(c + div255(m[x] * (255 - c)));
    }
  }
}

bool stroke_path(Surface& target, const Path& path, const Stroke& stroke, const Paint& paint, const Mask* clip) {
  Lease lease;
  Scratch& scratch = *lease;
  if (!stroke_polygons(path, stroke, scratch.polygons)) return false;
  fill_polygons(scratch, target, scratch.polygons, &paint, 1, clip);
  return true;
}

void draw_surface(Surface& target, const Surface& source, std::int32_t x, std::int32_t y, float opacity) {
  std::uint32_t alpha = to_byte(opacity);
  if (alpha == 0) return;
  std::int64_t top = target.top();
  std::int64_t x0 = std::max<std::int64_t>(0, x), y0 = std::max<std::int64_t>(top, y);
  std::int64_t x1 = std::min<std::int64_t>(target.width(), std::int64_t(x) + source.width());
  std::int64_t y1 = std::min<std::int64_t>(top + target.height(), std::int64_t(y) + source.height());
  for (std::int64_t ty = y0; ty < y1; ++ty) {
    const std::uint8_t* s = source.row(std::uint32_t(ty - y)) + (x0 - x) * 4;
    std::uint8_t* d = target.row(std::uint32_t(ty - top)) + x0 * 4;
    for (std::int64_t tx = x0; tx < x1; ++tx, s += 4, d += 4) {
      std::uint32_t v = load(s);
      if (alpha != 255) v = scale(v, alpha);
      if (v == 0) continue;
      store(d, (v >> 24) == 255 ? v : over(v, load(d)));
    }
  }
}

}  // namespace raster
