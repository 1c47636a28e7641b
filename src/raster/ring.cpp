#include "raster/ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "raster/geometry.h"

namespace raster::detail {

namespace {

// Past this distance from a pixel's centre a straight edge no longer crosses the pixel: half its
// diagonal, and a little more for rounding.
constexpr float REACH = 0.7072f;
// Below this (in pixels) a component of the direction to the centre is taken as this, so that
// nothing is divided by zero; the shares move by far less than a level.
constexpr float LEAST = 1e-4f;

// Pixels [from, to) of a row.
struct Columns {
  int from = 0, to = 0;
  bool empty() const { return from >= to; }
};

// The pixels of the row whose centres lie within the circle of squared radius r2 about column
// centre cx, dy2 being the row's squared distance from the centre; cut to [0, width].
inline Columns within(float cx, float r2, float dy2, float width) {
  float w2 = r2 - dy2;
  if (!(w2 > 0)) return {};
  float w = std::sqrt(w2);
  // The first centre at or right of cx - w, and one past the last at or left of cx + w; clamped
  // first, so truncation is the floor.
  float a = std::clamp(cx - w - 0.5f, 0.0f, width), b = std::clamp(cx + w + 0.5f, 0.0f, width);
  int from = int(a), to = int(b);
  from += float(from) < a;
  return {from, std::max(from, to)};
}

// What a row of the ring is computed from.
struct RowShape {
  float dy2, ady;  // the row's squared distance from the centre, and the distance
  float half;      // 0.5 − cx: a column's centre less the ring's
  float outer, inner;
};

// The share of a pixel inside a circle's edge, taken as straight across the pixel. With m and n
// the larger and smaller of |dx| and |dy| and d the distance to the centre, the edge's normal is
// (m, n) / d; every length is scaled by 2d so that a single division is left: t = 2 (R − d) d, the
// corners at m − n and m + n, r8 = 1 / (8 m n), k = 1 / (2 m). Linear while the edge crosses two
// opposite sides of the pixel, quadratic while it cuts a corner.
inline float share(float t, float m1, float m2, float r8, float k) {
  if (t >= m1) {
    float q = std::max(m2 - t, 0.0f);
    return 1 - q * q * r8;
  }
  if (t <= -m1) {
    float q = std::max(m2 + t, 0.0f);
    return q * q * r8;
  }
  return 0.5f + t * k;
}

#ifdef __SSE2__
// The coverage bytes of four pixels of a row (their columns' centres less the ring's in dx): the
// share of the outer circle (1 when not OUTER: the pixels lie wholly inside it) less that of the
// inner one (none when not INNER: they lie wholly outside it), as share() has it.
template <bool OUTER, bool INNER>
std::uint32_t four_shares(__m128 dx, const RowShape& r) {
  const __m128 least = _mm_set1_ps(LEAST), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f),
               zero = _mm_setzero_ps();
  auto shares = [&](__m128 t, __m128 m1, __m128 m2, __m128 r8, __m128 k) {
    __m128 qa = _mm_max_ps(_mm_sub_ps(m2, t), zero), qb = _mm_max_ps(_mm_add_ps(m2, t), zero);
    __m128 upper = _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(qa, qa), r8));
    __m128 lower = _mm_mul_ps(_mm_mul_ps(qb, qb), r8);
    __m128 middle = _mm_add_ps(half, _mm_mul_ps(t, k));
    __m128 is_upper = _mm_cmpge_ps(t, m1), is_lower = _mm_cmple_ps(_mm_add_ps(t, m1), zero);
    __m128 v = _mm_or_ps(_mm_and_ps(is_lower, lower), _mm_andnot_ps(is_lower, middle));
    return _mm_or_ps(_mm_and_ps(is_upper, upper), _mm_andnot_ps(is_upper, v));
  };
  const __m128 ady = _mm_set1_ps(r.ady);
  __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_set1_ps(r.dy2)));
  __m128 adx = _mm_and_ps(dx, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
  __m128 m = _mm_max_ps(_mm_max_ps(adx, ady), least), n = _mm_max_ps(_mm_min_ps(adx, ady), least);
  __m128 m1 = _mm_sub_ps(m, n), m2 = _mm_add_ps(m, n);
  __m128 r8 = _mm_div_ps(one, _mm_mul_ps(_mm_mul_ps(m, n), _mm_set1_ps(8.0f)));
  __m128 k = _mm_mul_ps(_mm_mul_ps(n, _mm_set1_ps(4.0f)), r8);
  __m128 d2 = _mm_add_ps(d, d);
  __m128 v = one;
  if (OUTER) v = shares(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(r.outer), d), d2), m1, m2, r8, k);
  if (INNER) v = _mm_sub_ps(v, shares(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(r.inner), d), d2), m1, m2, r8, k));
  v = _mm_min_ps(_mm_max_ps(v, zero), one);
  __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), half));
  bytes = _mm_packs_epi32(bytes, bytes);
  return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(bytes, bytes)));
}
#endif

// The coverage byte of one pixel, as four_shares has it.
template <bool OUTER, bool INNER>
std::uint8_t one_share(int x, const RowShape& r) {
  float dx = float(x) + r.half;
  float d = std::sqrt(dx * dx + r.dy2), adx = std::fabs(dx);
  float m = std::max(std::max(adx, r.ady), LEAST), n = std::max(std::min(adx, r.ady), LEAST);
  float m1 = m - n, m2 = m + n, r8 = 1.0f / (m * n * 8.0f), k = n * 4.0f * r8, d2 = d + d;
  float v = OUTER ? share((r.outer - d) * d2, m1, m2, r8, k) : 1.0f;
  if (INNER) v -= share((r.inner - d) * d2, m1, m2, r8, k);
  v = std::min(std::max(v, 0.0f), 1.0f);
  return std::uint8_t(int(v * 255.0f + 0.5f));
}

// Coverage bytes of pixels [a, b), and of [c, e) when not empty, as four_shares has them. Whole
// groups of four: up to three bytes past b (or e) are written, with the coverage of their pixels.
// When both pieces are two pixels or less (the steep sides of a circle: most rows), the two share
// one group.
inline bool paired(int a, int b, int c, int e) { return b - a <= 2 && e - c <= 2 && a < b && c < e; }

// One past the last byte that edge_pieces writes for the piece [a, b) (the first of a pair or not).
inline int written_end(int a, int b, bool pair) {
#ifdef __SSE2__
  return pair ? a + 2 : a + ((b - a + 3) & ~3);
#else
  (void)pair;
  return b;
#endif
}

template <bool OUTER, bool INNER>
void edge_pieces(std::uint8_t* cov, int a, int b, int c, int e, const RowShape& r) {
#ifdef __SSE2__
  if (paired(a, b, c, e)) {
    const __m128 dx = _mm_add_ps(_mm_set_ps(float(c + 1), float(c), float(a + 1), float(a)), _mm_set1_ps(r.half));
    const std::uint32_t bytes = four_shares<OUTER, INNER>(dx, r);
    const auto low = std::uint16_t(bytes), high = std::uint16_t(bytes >> 16);
    std::memcpy(cov + a, &low, 2);
    std::memcpy(cov + c, &high, 2);
    return;
  }
  for (int k = 0; k < 2; ++k) {
    const int from = k ? c : a, to = k ? e : b;
    __m128 dx = _mm_add_ps(_mm_set_ps(3, 2, 1, 0), _mm_set1_ps(float(from) + r.half));
    for (int x = from; x < to; x += 4) {
      const std::uint32_t bytes = four_shares<OUTER, INNER>(dx, r);
      std::memcpy(cov + x, &bytes, 4);
      dx = _mm_add_ps(dx, _mm_set1_ps(4.0f));
    }
  }
#else
  for (int x = a; x < b; ++x) cov[x] = one_share<OUTER, INNER>(x, r);
  for (int x = c; x < e; ++x) cov[x] = one_share<OUTER, INNER>(x, r);
#endif
}

// Bytes [a, b) set to the level, sixteen at a time: up to fifteen past b are written.
inline void level_run(std::uint8_t* cov, int a, int b, std::uint8_t level) {
#ifdef __SSE2__
  const __m128i v = _mm_set1_epi8(char(level));
  for (int x = a; x < b; x += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(cov + x), v);
#else
  std::memset(cov + a, level, std::size_t(b - a));
#endif
}

// The same, writing nothing past b.
inline void exact_level_run(std::uint8_t* cov, int a, int b, std::uint8_t level) {
#ifdef __SSE2__
  if (b - a >= 16) {
    const __m128i v = _mm_set1_epi8(char(level));
    for (int x = a; x + 16 < b; x += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(cov + x), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cov + b - 16), v);
    return;
  }
#endif
  std::memset(cov + a, level, std::size_t(b - a));
}

}  // namespace

RingRows::RingRows(const Ring& ring, std::uint32_t width, std::int32_t top, std::uint32_t height) {
  const bool finite = std::isfinite(ring.centre.x) && std::isfinite(ring.centre.y) && std::isfinite(ring.outer) &&
                      std::isfinite(ring.inner);
  if (!finite || !(ring.outer > 0) || ring.inner >= ring.outer || width == 0) return;
  cx_ = ring.centre.x;
  cy_ = ring.centre.y;
  outer_ = ring.outer;
  inner_ = std::max(ring.inner, 0.0f);
  width_ = int(std::min<std::uint32_t>(width, std::uint32_t(1) << 30));
  // Squared radii of the circles within which pixels are touched, or wholly inside (-1: none).
  auto squared = [](float r) { return r > 0 ? r * r : -1.0f; };
  reach_[0] = squared(outer_ + REACH);
  reach_[1] = squared(outer_ - REACH);
  reach_[2] = inner_ > 0 ? squared(inner_ + REACH) : -1.0f;
  reach_[3] = inner_ > 0 ? squared(inner_ - REACH) : -1.0f;
  float first = float(top), end = float(std::int64_t(top) + height);
  float y0 = std::clamp(floor_of(cy_ - outer_ - REACH), first, end);
  float y1 = std::clamp(ceil_of(cy_ + outer_ + REACH), first, end);
  y0_ = int(y0);
  rows_ = int(y1 - y0);
  // Nothing of it within the target's columns.
  if (!(cx_ + outer_ + REACH > 0 && cx_ - outer_ - REACH < float(width_))) rows_ = 0;
}

bool RingRows::row(int y, std::uint8_t* cov, int* from, int* to) const {
  if (y < y0_ || y >= y0_ + rows_) return false;
  const float dy = float(y) + 0.5f - cy_, dy2 = dy * dy;
  // The four circles' columns in the row: touched by the outer edge, wholly inside it, touched by
  // the inner edge, wholly inside that.
  Columns touched, inside, near_hole, hole;
#ifdef __SSE2__
  {
    // within() four times at once, with its arithmetic.
    const __m128 w2 = _mm_sub_ps(_mm_loadu_ps(reach_), _mm_set1_ps(dy2));
    const __m128 some = _mm_cmpgt_ps(w2, _mm_setzero_ps());
    const __m128 w = _mm_sqrt_ps(_mm_max_ps(w2, _mm_setzero_ps()));
    const __m128 cx = _mm_set1_ps(cx_), half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(),
                 width = _mm_set1_ps(float(width_));
    const __m128 a = _mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_sub_ps(cx, w), half), zero), width);
    const __m128 b = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_add_ps(cx, w), half), zero), width);
    __m128i first = _mm_cvttps_epi32(a), last = _mm_cvttps_epi32(b);
    first = _mm_sub_epi32(first, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(first), a)));  // rounded up
    const __m128i shorter = _mm_cmplt_epi32(last, first);
    last = _mm_or_si128(_mm_and_si128(shorter, first), _mm_andnot_si128(shorter, last));
    first = _mm_and_si128(first, _mm_castps_si128(some));
    last = _mm_and_si128(last, _mm_castps_si128(some));
    alignas(16) std::int32_t f[4], l[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(f), first);
    _mm_store_si128(reinterpret_cast<__m128i*>(l), last);
    touched = {f[0], l[0]}, inside = {f[1], l[1]}, near_hole = {f[2], l[2]}, hole = {f[3], l[3]};
  }
#else
  const float w = float(width_);
  touched = within(cx_, reach_[0], dy2, w);
  inside = within(cx_, reach_[1], dy2, w);
  near_hole = within(cx_, reach_[2], dy2, w);
  hole = within(cx_, reach_[3], dy2, w);
#endif
  if (touched.empty()) return false;
  const RowShape shape{dy2, std::fabs(dy), 0.5f - cx_, outer_, inner_};
  // Two pieces at a time: either side of the part wholly inside the outer circle, or of the hole.
  int outer_edge[4] = {touched.from, touched.to, 0, 0}, inner_edge[4] = {near_hole.from, near_hole.to, 0, 0};
  if (!inside.empty()) outer_edge[1] = inside.from, outer_edge[2] = inside.to, outer_edge[3] = touched.to;
  if (!hole.empty()) inner_edge[1] = hole.from, inner_edge[2] = hole.to, inner_edge[3] = near_hole.to;
  const int* o = outer_edge;
  const int* i = inner_edge;
  // The pieces are written in an order such that whatever a piece writes past its end is written
  // again after, or lies where its formula still holds: first wholly inside the outer circle, then
  // the hole, then the edges, the inner one first. A piece crossed by an edge is computed from one circle when the
  // other's edge lies beyond the bytes written for it (the outer edge's left piece and the inner
  // one's right piece run towards the other edge), from both otherwise.
  const bool apart = near_hole.empty() ||
                     (!inside.empty() && written_end(o[0], o[1], paired(o[0], o[1], o[2], o[3])) <= near_hole.from &&
                      written_end(i[2], i[3], paired(i[0], i[1], i[2], i[3])) <= inside.to &&
                      (!hole.empty() || written_end(i[0], i[1], false) <= inside.to));
  if (!inside.empty()) level_run(cov, inside.from, inside.to, 255);
  if (!hole.empty()) exact_level_run(cov, hole.from, hole.to, 0);
  if (near_hole.empty()) {
    edge_pieces<true, false>(cov, o[0], o[1], o[2], o[3], shape);
  } else if (apart) {
    // The inner edge first: what runs past its pieces towards the outer edge is written again.
    edge_pieces<false, true>(cov, i[0], i[1], i[2], i[3], shape);
    edge_pieces<true, false>(cov, o[0], o[1], o[2], o[3], shape);
  } else {
    edge_pieces<true, true>(cov, o[0], o[1], o[2], o[3], shape);
    edge_pieces<true, true>(cov, i[0], i[1], i[2], i[3], shape);
  }
  *from = touched.from;
  *to = touched.to;
  return true;
}

bool RingRows::columns(int y, int* from, int* to) const {
  if (y < y0_ || y >= y0_ + rows_) return false;
  const float dy = float(y) + 0.5f - cy_;
  const Columns touched = within(cx_, reach_[0], dy * dy, float(width_));
  if (touched.empty()) return false;
  *from = touched.from;
  *to = touched.to;
  return true;
}

}  // namespace raster::detail
