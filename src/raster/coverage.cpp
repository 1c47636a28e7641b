#include "raster/coverage.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace raster::detail {

namespace {
#ifdef __SSE2__
// The running sums of four cells after carry's (which becomes the last of them), the cells zeroed:
// |sum| at most limit.
inline __m128i four_sums(std::int32_t* cells, __m128i& carry, __m128i limit) {
  __m128i* q = reinterpret_cast<__m128i*>(cells);
  __m128i v = _mm_loadu_si128(q);
  v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
  v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
  v = _mm_add_epi32(v, carry);
  carry = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
  _mm_storeu_si128(q, _mm_setzero_si128());
  __m128i negative = _mm_srai_epi32(v, 31);
  v = _mm_sub_epi32(_mm_xor_si128(v, negative), negative);  // |v|
  __m128i above = _mm_cmpgt_epi32(v, limit);
  return _mm_or_si128(_mm_andnot_si128(above, v), _mm_and_si128(above, limit));
}
#endif
}  // namespace

Grid::Grid(Scratch& scratch, const Polygons& polygons, std::uint32_t width, std::int32_t top, std::uint32_t height)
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
  strip_rows_ = std::clamp(65536 / stride_, 4, MAX_STRIP_ROWS);
  std::size_t need = std::size_t(stride_) * std::size_t(std::min(strip_rows_, rows_));
  if (scratch.cells.size() < need) scratch.cells.resize(need, 0);
  if (scratch.coverage.size() < std::size_t(lw_) + SLACK) scratch.coverage.resize(std::size_t(lw_) + SLACK);
  words_ = (stride_ + 64 * BLOCK - 1) / (64 * BLOCK);
  std::size_t words = std::size_t(words_) * std::size_t(std::min(strip_rows_, rows_));
  if (scratch.touched.size() < words) scratch.touched.resize(words, 0);
  // Room for the longest strip, so that a shape growing from frame to frame needs no more.
  if (scratch.lo.size() < std::size_t(MAX_STRIP_ROWS)) {
    scratch.lo.resize(MAX_STRIP_ROWS);
    scratch.hi.resize(MAX_STRIP_ROWS);
  }
  strip_size_ = std::min(strip_rows_, rows_);
  std::fill_n(scratch.lo.begin(), strip_size_, INT_MAX);
  std::fill_n(scratch.hi.begin(), strip_size_, -1);
  cells_ = scratch.cells.data();
  lo_ = scratch.lo.data();
  hi_ = scratch.hi.data();
  touched_ = scratch.touched.data();
  scratch.edges.clear();
  scratch.active.clear();
  // Polygons that lie wholly within the target need no edge cut at its sides.
  const bool inside = minx >= 0 && maxx <= float(width) && miny >= first && maxy <= end;
  const float left = float(x0_);
  std::uint32_t begin = 0;
  for (std::uint32_t stop : polygons.ends) {
    const Point* p = polygons.points.data();
    for (std::uint32_t i = begin; i < stop; ++i) {
      const Point& a = p[i];
      const Point& b = p[i + 1 < stop ? i + 1 : begin];
      if (inside)
        add(a.x - left, a.y, b.x - left, b.y);
      else
        edge(a.x - left, a.y, b.x - left, b.y);
    }
    begin = stop;
  }
  // Edges by their first row, so that each strip takes the ones that reach it.
  if (rows_ > strip_rows_)
    std::sort(scratch.edges.begin(), scratch.edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
}

template <class Visit>
inline bool Grid::walk(int r, Visit& visit, int* from, int* to) {
  if (r >= strip_end_) load_strip(r);
  int k = r - strip_begin_;
  int lo = scratch.lo[k], hi = scratch.hi[k];
  if (hi < 0) return false;
  std::int32_t* c = cells_ + std::size_t(k) * stride_;
  std::uint64_t* touched = scratch.touched.data() + std::size_t(k) * words_;
  const int last = std::min(hi, lw_ - 1);
  // Each run of touched blocks is walked cell by cell, the stretch before it as one level; the
  // words of the map are zeroed as they are read.
  std::int32_t sum = 0;
  int x = lo;
  // Lines along the box's left side leave their areas in cell 0 without marking its block.
  if (lo == 0 && !(touched[0] & 1)) {
    sum = c[0];
    c[0] = 0;
  }
  for (int w = lo >> WORD_SHIFT, last_word = hi >> WORD_SHIFT; w <= last_word; ++w) {
    std::uint64_t bits = touched[w];
    touched[w] = 0;
    while (bits) {
      int b = std::countr_zero(bits);
      int n = std::countr_one(bits >> b);
      bits = n + b < 64 ? bits & (~std::uint64_t(0) << (b + n)) : 0;
      int begin = std::max(x, (w * 64 + b) * BLOCK), end = std::min((w * 64 + b + n) * BLOCK, last + 1);
      if (begin >= end) continue;
      // The cells are all zero: the sum, and so the level, stays.
      if (x < begin) visit.constant(x, begin, sum);
      sum = visit.varying(c, begin, end, sum);
      x = end;
    }
  }
  if (x <= last) visit.constant(x, last + 1, sum);
  // Cells right of the box (an edge along its right side) take no part in the sums, but are cleared.
  if (hi > last) c[lw_] = c[lw_ + 1] = 0;
  *from = lo;
  *to = last + 1;
  return true;
}

bool Grid::spans(int r, const std::uint8_t** cov, const Span** list, int* count) {
  std::vector<Span>& out = scratch.spans;
  out.clear();
  struct {
    Grid& grid;
    std::vector<Span>& out;
    void constant(int x, int end, std::int32_t sum) { out.push_back({x, end, level(sum)}); }
    std::int32_t varying(std::int32_t* c, int x, int end, std::int32_t sum) {
      sum = grid.running_sum(c, x, end, sum);
      if (!out.empty() && out.back().level == VARYING)
        out.back().to = end;
      else
        out.push_back({x, end, VARYING});
      return sum;
    }
  } visit{*this, out};
  int from, to;
  if (!walk(r, visit, &from, &to) || out.empty()) return false;
  *cov = scratch.coverage.data();
  *list = out.data();
  *count = int(out.size());
  return true;
}

bool Grid::sums(int r, std::uint16_t* out, int cap, int* from, int* to) {
  struct {
    std::uint16_t* out;
    std::int32_t limit;
    std::uint16_t index(std::int32_t sum) const {
      return std::uint16_t((std::min(std::abs(sum), limit) + (1 << (SHIFT - 9))) >> (SHIFT - 8));
    }
    void constant(int x, int end, std::int32_t sum) { std::fill(out + x, out + end, index(sum)); }
    std::int32_t varying(std::int32_t* c, int x, int end, std::int32_t sum) {
#ifdef __SSE2__
      // Four cells at a time, as running_sum does.
      const __m128i top = _mm_set1_epi32(limit), half = _mm_set1_epi32(1 << (SHIFT - 9));
      __m128i carry = _mm_set1_epi32(sum);
      for (; x + 4 <= end; x += 4) {
        __m128i v = _mm_srli_epi32(_mm_add_epi32(four_sums(c + x, carry, top), half), SHIFT - 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packs_epi32(v, v));
      }
      sum = _mm_cvtsi128_si32(carry);
#endif
      for (; x < end; ++x) {
        sum += c[x];
        c[x] = 0;
        out[x] = index(sum);
      }
      return sum;
    }
  } visit{out, std::int32_t(std::clamp(cap, 1, 127)) << SHIFT};
  return walk(r, visit, from, to) && *from < *to;
}

bool Grid::row(int r, const std::uint8_t** cov, int* from, int* to) {
  const Span* list;
  int count;
  if (!spans(r, cov, &list, &count)) return false;
  spell_out(list, count);
  *from = list[0].from;
  *to = list[count - 1].to;
  return true;
}

void Grid::spell_out(const Span* list, int count) {
  for (int s = 0; s < count; ++s)
    if (list[s].level != VARYING)
      std::memset(scratch.coverage.data() + list[s].from, list[s].level, std::size_t(list[s].to - list[s].from));
}

std::int32_t Grid::running_sum(std::int32_t* c, int x, int end, std::int32_t sum) {
  std::uint8_t* out = scratch.coverage.data();
#ifdef __SSE2__
  // Four cells at a time: a running sum within the vector, plus the carry of the ones before.
  const __m128i one = _mm_set1_epi32(ONE), half = _mm_set1_epi32(ONE / 2);
  __m128i carry = _mm_set1_epi32(sum);
  for (; x + 4 <= end; x += 4) {
    __m128i v = four_sums(c + x, carry, one);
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

namespace {
// Cells [a, b] of a row touched: its bounds (lo, hi) widened, and its blocks marked.
inline void touch(int& lo, int& hi, std::uint64_t* touched, int a, int b, int block) {
  lo = std::min(lo, a);
  hi = std::max(hi, b);
  unsigned first = unsigned(a) / unsigned(block), last = unsigned(b) / unsigned(block);  // never negative
  if (first == last) {
    touched[first >> 6] |= std::uint64_t(1) << (first & 63);
    return;
  }
  const std::uint64_t all = ~std::uint64_t(0);
  if (first >> 6 == last >> 6) {
    touched[first >> 6] |= (all << (first & 63)) & (all >> (63 - (last & 63)));
    return;
  }
  for (unsigned k = first; k <= last; ++k) touched[k >> 6] |= std::uint64_t(1) << (k & 63);
}
}  // namespace

void Grid::edge(float x0, float y0, float x1, float y1) {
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

void Grid::add(float x0, float y0, float x1, float y1) {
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

void Grid::load_strip(int r) {
  strip_begin_ = r - r % strip_rows_;
  strip_end_ = std::min(rows_, strip_begin_ + strip_rows_);
  std::fill_n(scratch.lo.begin(), strip_size_, INT_MAX);
  std::fill_n(scratch.hi.begin(), strip_size_, -1);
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

void Grid::line(const Edge& e) {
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
  int *lo = lo_ + k, *hi = hi_ + k;
  std::uint64_t* touched = touched_ + std::ptrdiff_t(k) * words_;
  float fy = float(ystart);
  if (e.x0 == e.x1 && (e.x0 == 0 || e.x0 == right)) {
    // A line along a side of the box (often a part beside it, moved onto it): along the left side
    // all its area goes to cell 0, which the walk reads first without its block marked; along the
    // right side it adds only to cells no pixel reads. Both keep the row's bounds as they were.
    const bool left = e.x0 == 0;
    const int first = left ? 0 : lw_;
    for (int y = ystart; y < yend; ++y, c += stride_, ++lo, ++hi, fy += 1) {
      if (left) c[0] += fixed((std::min(fy + 1, e.y1) - std::max(fy, e.y0)) * e.dir);
      *lo = std::min(*lo, first);
      *hi = std::max(*hi, first + 1);
    }
    return;
  }
  for (int y = ystart; y < yend; ++y, c += stride_, ++lo, ++hi, touched += words_, fy += 1) {
    float ya = std::max(fy, e.y0), yb = std::min(fy + 1, e.y1);
    float dy = yb - ya;
    float x = xnext;
    xnext = x_at(yb);
    float d = dy * e.dir;
    float xa = std::min(x, xnext), xb = std::max(x, xnext);
    // Both lie within [0, right]: truncation is their floor.
    int ia = int(xa);
    float xa_floor = float(ia);
    int ib = int(xb);
    ib += float(ib) < xb;
    float xb_ceil = float(ib);
    // Each row of the edge adds exactly its whole height: the last cell takes what rounding left.
    const std::int32_t total = fixed(d);
    if (ib <= ia + 1) {
      float xmf = 0.5f * (x + xnext) - xa_floor;
      std::int32_t right_part = fixed(d * xmf);
      c[ia] += total - right_part;
      c[ia + 1] += right_part;
      touch(*lo, *hi, touched, ia, ia + 1, BLOCK);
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
      touch(*lo, *hi, touched, ia, ib, BLOCK);
    }
  }
}

}  // namespace raster::detail
