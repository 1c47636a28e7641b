#include "raster/star_stack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "raster/geometry.h"

namespace raster::detail {

namespace {

// Below this the sum |dx| + |dy| is taken as this: the centre's own pixel has some direction.
constexpr float LEAST = 1e-20f;
constexpr int N = STAR_DIRECTIONS;

// A direction's place on the square's outline, 0..4 counter-clockwise from +x: monotonic in the
// angle like atan2, with one division and no series.
inline float pseudo_angle(float dx, float dy) {
  float t = dy / std::max(std::fabs(dx) + std::fabs(dy), LEAST);
  return dx < 0 ? 2 - t : (t < 0 ? t + 4 : t);
}

inline int direction_index(float angle) { return int(std::min(angle * float(N / 4), float(N - 1))); }

// The unit vector of each direction's middle, for the table of radii.
struct Directions {
  Point unit[N];
  Directions() {
    for (int j = 0; j < N; ++j) {
      float a = (float(j) + 0.5f) * 4.0f / float(N);
      // The inverse of pseudo_angle on |dx| + |dy| = 1, quadrant by quadrant.
      Point v = a < 1 ? Point{1 - a, a} : a < 2 ? Point{1 - a, 2 - a} : a < 3 ? Point{a - 3, 2 - a} : Point{a - 3, a - 4};
      float length = std::sqrt(v.x * v.x + v.y * v.y);
      unit[j] = {v.x / length, v.y / length};
    }
  }
};
const Directions DIRECTIONS_MIDDLE;

// Where a row's pixels lie from the centre: dy the row's offset, left_of the first pixel's column's.
struct RowFrom {
  float dy, dy2, left_of;
};

inline RowFrom row_from(int y, int x, float cx, float cy) {
  const float dy = float(y) + 0.5f - cy;
  return {dy, dy * dy, float(x) + 0.5f - cx};
}

// A pixel's distance from the centre and the polygon's radius in its direction; dx its column's offset.
inline void one_distance(float dx, const RowFrom& row, const float* radius, float& d, float& r) {
  r = radius[direction_index(pseudo_angle(dx, row.dy))];
  d = std::sqrt(dx * dx + row.dy2);
}

#ifdef __SSE2__
// The same for four pixels side by side, their columns' offsets in dx.
inline void four_distances(__m128 dx, const RowFrom& row, const float* radius, __m128& d, __m128& r) {
  const __m128 zero = _mm_setzero_ps(), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  // The pseudo-angle, scaled to the table's directions.
  const __m128 t = _mm_div_ps(_mm_set1_ps(row.dy * float(N / 4)),
                              _mm_max_ps(_mm_add_ps(_mm_and_ps(dx, magnitude), _mm_set1_ps(std::fabs(row.dy))),
                                         _mm_set1_ps(LEAST)));
  const __m128 right = _mm_add_ps(t, _mm_and_ps(_mm_cmplt_ps(t, zero), _mm_set1_ps(float(N))));
  const __m128 left = _mm_cmplt_ps(dx, zero);
  const __m128 angle = _mm_or_ps(_mm_and_ps(left, _mm_sub_ps(_mm_set1_ps(float(N / 2)), t)), _mm_andnot_ps(left, right));
  alignas(16) std::int32_t index[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(_mm_min_ps(angle, _mm_set1_ps(float(N - 1)))));
  r = _mm_set_ps(radius[index[3]], radius[index[2]], radius[index[1]], radius[index[0]]);
  d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_set1_ps(row.dy2)));
}
#endif

// The rows of the target whose pixels may lie within reach of the centre.
struct Reach {
  int y0 = 0, rows = 0;
};

Reach rows_within(float cx, float cy, float reach, int width, std::int32_t top, std::uint32_t height) {
  if (!std::isfinite(reach) || !(cx + reach > 0 && cx - reach < float(width))) return {};
  const float from = std::clamp(floor_of(cy - reach), float(top), float(std::int64_t(top) + height));
  const float to = std::clamp(ceil_of(cy + reach), float(top), float(std::int64_t(top) + height));
  return {int(from), int(to - from)};
}

// The columns [from, to) of a row dy from the centre whose pixels lie within reach of it; empty when none.
inline void columns_within(float cx, float dy, float reach, int width, int* from, int* to) {
  const float w2 = reach * reach - dy * dy;
  if (!(w2 > 0)) {
    *from = *to = 0;
    return;
  }
  const float w = std::sqrt(w2);
  *from = int(std::clamp(floor_of(cx - w), 0.0f, float(width)));
  *to = int(std::clamp(ceil_of(cx + w), 0.0f, float(width)));
}

}  // namespace

bool star_radii(const Polygons& polygons, Point centre, std::vector<float>& radii) {
  // The farthest crossing, were the polygon not star-shaped about the centre.
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || polygons.points.size() < 3) return false;
  radii.assign(N, 0.0f);
  float* radius = radii.data();
  std::uint32_t begin = 0;
  for (std::uint32_t stop : polygons.ends) {
    for (std::uint32_t i = begin; i < stop; ++i) {
      const Point& p = polygons.points[i];
      const Point& q = polygons.points[i + 1 < stop ? i + 1 : begin];
      Point a{p.x - centre.x, p.y - centre.y}, e{q.x - p.x, q.y - p.y};
      float from = pseudo_angle(a.x, a.y), to = pseudo_angle(a.x + e.x, a.y + e.y);
      if (from > to) std::swap(from, to);
      const float across = a.x * e.y - a.y * e.x;
      auto cross = [&](int j0, int j1) {
        for (int j = std::max(j0, 0); j <= std::min(j1, N - 1); ++j) {
          const Point u = DIRECTIONS_MIDDLE.unit[j];
          float along = u.x * e.y - u.y * e.x;
          if (along == 0) continue;
          float r = across / along;
          if (r > radius[j]) radius[j] = r;
        }
      };
      // The directions whose middles lie between the two ends', the short way round.
      auto first = [](float angle) { return int(ceil_of(angle * float(N / 4) - 0.5f)); };
      auto last = [](float angle) { return int(floor_of(angle * float(N / 4) - 0.5f)); };
      if (to - from <= 2) {
        cross(first(from), last(to));
      } else {
        cross(first(to), N - 1);
        cross(0, last(from));
      }
    }
    begin = stop;
  }
  // A direction between two polygon points that fell between the middles takes its neighbour's.
  for (int pass = 0; pass < 2; ++pass)
    for (int j = 0; j < N; ++j)
      if (!(radius[j] > 0)) radius[j] = radius[(j + N - 1) % N];
  return std::all_of(radius, radius + N, [](float r) { return r > 0 && std::isfinite(r); });
}

StarStack::StarStack(const float* radii, Point centre, float first, float step, int count, std::uint32_t width,
                     std::int32_t top, std::uint32_t height) {
  const bool finite = std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(first) &&
                      std::isfinite(step) && first > 0 && step > 0;
  if (!radii || !finite || count < 1 || width == 0) return;
  radius_ = radii;
  cx_ = centre.x;
  cy_ = centre.y;
  first_ = first;
  step_ = step;
  count_ = count;
  width_ = int(std::min<std::uint32_t>(width, std::uint32_t(1) << 30));
  // Past the largest copy's farthest point and its pixel-wide ramp nothing is covered.
  const float largest = *std::max_element(radius_, radius_ + N) * (first + step * float(count - 1));
  reach_ = largest + 1.5f;
  const Reach rows = rows_within(cx_, cy_, reach_, width_, top, height);
  y0_ = rows.y0;
  rows_ = rows.rows;
}

bool StarStack::columns(int y, int* from, int* to) const {
  if (y < y0_ || y >= y0_ + rows_) return false;
  columns_within(cx_, float(y) + 0.5f - cy_, reach_, width_, from, to);
  return *from < *to;
}

void StarStack::sums(int y, int x, int n, std::uint16_t* out) const {
  // Of a pixel at distance d whose direction has radius R, copy k's edge lies e_k = (first + k ×
  // step) × R − (d − ½) pixels out, its share clamp(e_k, 0, 1). The copies before m, the first one
  // whose edge lies beyond the pixel, leave it bare; copy m covers it by clamp(e_m, 0, 1), and the
  // ones after, a pixel or more farther out, wholly. With u = (d − ½ − (first − step) × R) ÷ (step ×
  // R), m = ⌊u⌋ and e_m = step × R × (m + 1 − u).
  const RowFrom row = row_from(y, x, cx_, cy_);
  const float base = first_ - step_, last = float(count_ - 1);
  // Locals, so that the loop keeps them in registers across its stores.
  const float* radius = radius_;
  const float step = step_, count = float(count_);
  int i = 0;
#ifdef __SSE2__
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
  __m128 dx = _mm_add_ps(_mm_set_ps(3, 2, 1, 0), _mm_set1_ps(row.left_of));
  for (; i + 4 <= n; i += 4, dx = _mm_add_ps(dx, _mm_set1_ps(4.0f))) {
    __m128 d, r;
    four_distances(dx, row, radius, d, r);
    const __m128 inward = _mm_sub_ps(d, half);
    const __m128 apart = _mm_mul_ps(_mm_set1_ps(step), r);
    const __m128 u = _mm_max_ps(_mm_div_ps(_mm_sub_ps(inward, _mm_mul_ps(_mm_set1_ps(base), r)), apart), zero);
    const __m128 m = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_min_ps(u, _mm_set1_ps(count))));
    const __m128 share = _mm_min_ps(_mm_max_ps(_mm_mul_ps(apart, _mm_sub_ps(_mm_add_ps(m, one), u)), zero), one);
    const __m128 sum = _mm_max_ps(_mm_add_ps(_mm_sub_ps(_mm_set1_ps(last), m), share), zero);
    __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(sum, _mm_set1_ps(256.0f)), half));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(v, v));
  }
#endif
  for (; i < n; ++i) {
    float d, r;
    one_distance(row.left_of + float(i), row, radius, d, r);
    const float inward = d - 0.5f, apart = step * r;
    const float u = std::max((inward - base * r) / apart, 0.0f);
    const float m = float(int(std::min(u, count)));
    const float share = std::min(std::max(apart * (m + 1 - u), 0.0f), 1.0f);
    out[i] = std::uint16_t(int(std::max(last - m + share, 0.0f) * 256.0f + 0.5f));
  }
}

StarBand::StarBand(const float* radii, Point centre, float band, std::uint32_t width, std::int32_t top,
                   std::uint32_t height) {
  if (!radii || !std::isfinite(centre.x) || !std::isfinite(centre.y) || !(band > 0) || !std::isfinite(band) ||
      width == 0)
    return;
  radius_ = radii;
  cx_ = centre.x;
  cy_ = centre.y;
  half_ = band / 2;
  width_ = int(std::min<std::uint32_t>(width, std::uint32_t(1) << 30));
  // A pixel whose centre lies this far inside the nearest point or outside the farthest is not touched.
  const auto [nearest, farthest] = std::minmax_element(radius_, radius_ + N);
  hole_ = *nearest - half_ - 1.5f;
  reach_ = *farthest + half_ + 1.5f;
  const Reach rows = rows_within(cx_, cy_, reach_, width_, top, height);
  y0_ = rows.y0;
  rows_ = rows.rows;
}

bool StarBand::row(int y, std::uint8_t* cov, int* from, int* to) const {
  if (y < y0_ || y >= y0_ + rows_) return false;
  const float dy = float(y) + 0.5f - cy_;
  columns_within(cx_, dy, reach_, width_, from, to);
  if (*from >= *to) return false;
  // The columns inside the hole are left bare; the pieces either side are worked out.
  int hole_from = *to, hole_to = *to;
  if (hole_ > 0) {
    columns_within(cx_, dy, hole_, width_, &hole_from, &hole_to);
    // Whole pixels only: the hole's columns were rounded outwards.
    hole_from = std::clamp(hole_from + 1, *from, *to);
    hole_to = std::clamp(hole_to - 1, hole_from, *to);
    if (hole_from >= hole_to) hole_from = hole_to = *to;
  }
  // Of a pixel at distance d whose direction has radius R: the length of [d − ½, d + ½] inside
  // [R − half, R + half].
  auto piece = [&](int a, int b) {
    const RowFrom row = row_from(y, a, cx_, cy_);
    int i = 0;
    const int n = b - a;
#ifdef __SSE2__
    const __m128 half = _mm_set1_ps(0.5f), band = _mm_set1_ps(half_), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    __m128 dx = _mm_add_ps(_mm_set_ps(3, 2, 1, 0), _mm_set1_ps(row.left_of));
    // Whole groups of four: up to three bytes past b, their pixels' own coverage.
    for (; i < n; i += 4, dx = _mm_add_ps(dx, _mm_set1_ps(4.0f))) {
      __m128 d, r;
      four_distances(dx, row, radius_, d, r);
      const __m128 inside = _mm_sub_ps(_mm_min_ps(_mm_add_ps(r, band), _mm_add_ps(d, half)),
                                       _mm_max_ps(_mm_sub_ps(r, band), _mm_sub_ps(d, half)));
      const __m128 v = _mm_min_ps(_mm_max_ps(inside, zero), one);
      __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), half));
      bytes = _mm_packs_epi32(bytes, bytes);
      const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(bytes, bytes));
      std::memcpy(cov + a + i, &packed, 4);
    }
    return a + i;
#else
    for (; i < n; ++i) {
      float d, r;
      one_distance(row.left_of + float(i), row, radius_, d, r);
      const float v = std::min(std::max(std::min(r + half_, d + 0.5f) - std::max(r - half_, d - 0.5f), 0.0f), 1.0f);
      cov[a + i] = std::uint8_t(int(v * 255.0f + 0.5f));
    }
    return b;
#endif
  };
  const int written = piece(*from, hole_from);
  if (hole_to > written) std::memset(cov + written, 0, std::size_t(hole_to - written));
  if (hole_to < *to) piece(hole_to, *to);
  return true;
}

}  // namespace raster::detail
