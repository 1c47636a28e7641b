#include "raster/ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "raster/geometry.h"
#include "raster/scratch.h"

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
  bool has(int x) const { return x >= from && x < to; }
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

#ifndef __SSE2__
// The share of a pixel inside a circle's edge, as in the vector loop of RingRows::row: t = 2 (R − d) d,
// m and n the larger and smaller of |dx| and |dy|, r8 = 1 / (8 m n).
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
#endif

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
  const float dy = float(y) + 0.5f - cy_, dy2 = dy * dy, ady = std::fabs(dy), w = float(width_);
  const Columns touched = within(cx_, reach_[0], dy2, w);
  if (touched.from >= touched.to) return false;
  const Columns inside = within(cx_, reach_[1], dy2, w), hole_touched = within(cx_, reach_[2], dy2, w),
                hole = within(cx_, reach_[3], dy2, w);
  // The row in pieces of one kind: wholly in the ring, wholly in its hole, or crossed by the outer
  // edge, the inner one or both. The ends in the order they come when the edges lie a pixel apart or
  // more (each circle's reach inside the next), so that the sort seldom moves any.
  const int lo = touched.from, hi = touched.to;
  const int ends[6] = {inside.from, hole_touched.from, hole.from, hole.to, hole_touched.to, inside.to};
  int cuts[8] = {lo};
  int count = 1;
  for (int e : ends) {
    if (e <= lo || e >= hi) continue;
    int k = count++;
    for (; cuts[k - 1] > e; --k) cuts[k] = cuts[k - 1];  // cuts[0] = lo stops it
    cuts[k] = e;
  }
  cuts[count++] = hi;
  const float half = 0.5f - cx_;
  for (int k = 0; k + 1 < count; ++k) {
    const int a = cuts[k], b = cuts[k + 1];
    if (a >= b) continue;
    const bool in_hole = hole.has(a), in_ring = inside.has(a), near_hole = hole_touched.has(a);
#ifdef __SSE2__
    // Whole vectors: what runs past the piece is written again by the next piece, or lies in the
    // buffer's room past the row.
    if (in_hole || (in_ring && !near_hole)) {
      const __m128i level = _mm_set1_epi8(char(in_hole ? 0 : 255));
      for (int x = a; x < b; x += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(cov + x), level);
      continue;
    }
    // Four pixels at a time. With m and n the larger and smaller of |dx| and |dy| and d the distance,
    // the edge's normal is (m, n) / d; every quantity of the share is scaled by d so that one division
    // is left: t = 2 (R − d) d, the corners at m − n and m + n, r8 = 1 / (8 m n), k = 1 / (2 m).
    const bool outer_edge = !in_ring, inner_edge = near_hole;
    const __m128 vdy2 = _mm_set1_ps(dy2), vady = _mm_set1_ps(ady), least = _mm_set1_ps(LEAST),
                 halfv = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(),
                 eight = _mm_set1_ps(8.0f), four = _mm_set1_ps(4.0f), two = _mm_set1_ps(2.0f),
                 levels = _mm_set1_ps(255.0f), vouter = _mm_set1_ps(outer_), vinner = _mm_set1_ps(inner_),
                 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    auto share = [&](__m128 t, __m128 m1, __m128 m2, __m128 r8, __m128 k) {
      __m128 qa = _mm_max_ps(_mm_sub_ps(m2, t), zero), qb = _mm_max_ps(_mm_add_ps(m2, t), zero);
      __m128 upper = _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(qa, qa), r8));
      __m128 lower = _mm_mul_ps(_mm_mul_ps(qb, qb), r8);
      __m128 middle = _mm_add_ps(halfv, _mm_mul_ps(t, k));
      __m128 is_upper = _mm_cmpge_ps(t, m1), is_lower = _mm_cmple_ps(_mm_add_ps(t, m1), zero);
      __m128 v = _mm_or_ps(_mm_and_ps(is_lower, lower), _mm_andnot_ps(is_lower, middle));
      return _mm_or_ps(_mm_and_ps(is_upper, upper), _mm_andnot_ps(is_upper, v));
    };
    __m128 vdx = _mm_add_ps(_mm_set_ps(3, 2, 1, 0), _mm_set1_ps(float(a) + half));
    for (int x = a; x < b; x += 4) {
      __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(vdx, vdx), vdy2));
      __m128 adx = _mm_and_ps(vdx, magnitude);
      __m128 m = _mm_max_ps(_mm_max_ps(adx, vady), least), n = _mm_max_ps(_mm_min_ps(adx, vady), least);
      __m128 m1 = _mm_sub_ps(m, n), m2 = _mm_add_ps(m, n);
      __m128 r8 = _mm_div_ps(one, _mm_mul_ps(_mm_mul_ps(m, n), eight));
      __m128 k = _mm_mul_ps(_mm_mul_ps(n, four), r8);
      __m128 d2 = _mm_mul_ps(d, two);
      __m128 v = outer_edge ? share(_mm_mul_ps(_mm_sub_ps(vouter, d), d2), m1, m2, r8, k) : one;
      if (inner_edge) v = _mm_sub_ps(v, share(_mm_mul_ps(_mm_sub_ps(vinner, d), d2), m1, m2, r8, k));
      v = _mm_min_ps(_mm_max_ps(v, zero), one);
      __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, levels), halfv));
      bytes = _mm_packs_epi32(bytes, bytes);
      bytes = _mm_packus_epi16(bytes, bytes);
      int packed = _mm_cvtsi128_si32(bytes);
      std::memcpy(cov + x, &packed, 4);
      vdx = _mm_add_ps(vdx, four);
    }
#else
    if (in_hole || (in_ring && !near_hole)) {
      std::memset(cov + a, in_hole ? 0 : 255, std::size_t(b - a));
      continue;
    }
    for (int x = a; x < b; ++x) {
      float dx = float(x) + half;
      float d = std::sqrt(dx * dx + dy2), adx = std::fabs(dx);
      float m = std::max(std::max(adx, ady), LEAST), n = std::max(std::min(adx, ady), LEAST);
      float m1 = m - n, m2 = m + n, r8 = 1.0f / (m * n * 8.0f), k = n * 4.0f * r8, d2 = d * 2.0f;
      float v = !in_ring ? share((outer_ - d) * d2, m1, m2, r8, k) : 1.0f;
      if (near_hole) v -= share((inner_ - d) * d2, m1, m2, r8, k);
      v = std::min(std::max(v, 0.0f), 1.0f);
      cov[x] = std::uint8_t(int(v * 255.0f + 0.5f));
    }
#endif
  }
  *from = lo;
  *to = hi;
  return true;
}

}  // namespace raster::detail
