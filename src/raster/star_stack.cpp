#include "raster/star_stack.h"

#include "raster/geometry.h"

#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace raster::detail {

namespace {

// Below this the sum |dx| + |dy| is taken as this: the centre's own pixel has some direction.
constexpr float LEAST = 1e-20f;
constexpr int N = StarStack::DIRECTIONS;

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

// The radius of each direction: where its ray from the centre leaves the polygon (the farthest
// crossing, were it not star-shaped). False when some direction has none.
bool radii_of(const Polygons& polygons, Point centre, float* radius) {
  std::fill(radius, radius + N, 0.0f);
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

}  // namespace

StarStack::StarStack(const Polygons& polygons, Point centre, float first, float step, int count, std::uint32_t width,
                     std::int32_t top, std::uint32_t height, std::vector<float>& radii) {
  const bool finite = std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(first) &&
                      std::isfinite(step) && first > 0 && step > 0;
  if (!finite || count < 1 || width == 0 || polygons.points.size() < 3) return;
  radii.resize(N);
  if (!radii_of(polygons, centre, radii.data())) return;
  radius_ = radii.data();
  cx_ = centre.x;
  cy_ = centre.y;
  first_ = first;
  step_ = step;
  count_ = count;
  width_ = int(std::min<std::uint32_t>(width, std::uint32_t(1) << 30));
  // Past the largest copy's farthest point and its pixel-wide ramp nothing is covered.
  const float largest = *std::max_element(radius_, radius_ + N) * (first + step * float(count - 1));
  reach_ = largest + 1.5f;
  if (!std::isfinite(reach_)) return;
  const float rows_from = std::clamp(std::floor(cy_ - reach_), float(top), float(std::int64_t(top) + height));
  const float rows_to = std::clamp(std::ceil(cy_ + reach_), float(top), float(std::int64_t(top) + height));
  y0_ = int(rows_from);
  rows_ = int(rows_to - rows_from);
  if (!(cx_ + reach_ > 0 && cx_ - reach_ < float(width_))) rows_ = 0;
}

bool StarStack::columns(int y, int* from, int* to) const {
  if (y < y0_ || y >= y0_ + rows_) return false;
  const float dy = float(y) + 0.5f - cy_, w2 = reach_ * reach_ - dy * dy;
  if (!(w2 > 0)) return false;
  const float w = std::sqrt(w2);
  *from = int(std::clamp(std::floor(cx_ - w), 0.0f, float(width_)));
  *to = int(std::clamp(std::ceil(cx_ + w), 0.0f, float(width_)));
  return *from < *to;
}

void StarStack::sums(int y, int x, int n, std::uint16_t* out) const {
  // Of a pixel at distance d whose direction has radius R, copy k's edge lies e_k = (first + k ×
  // step) × R − (d − ½) pixels out, its share clamp(e_k, 0, 1). The copies before m, the first one
  // whose edge lies beyond the pixel, leave it bare; copy m covers it by clamp(e_m, 0, 1), and the
  // ones after, a pixel or more farther out, wholly. With u = (d − ½ − (first − step) × R) ÷ (step ×
  // R), m = ⌊u⌋ and e_m = step × R × (m + 1 − u).
  const float dy = float(y) + 0.5f - cy_, dy2 = dy * dy, base = first_ - step_, last = float(count_ - 1);
  // Locals, so that the loop keeps them in registers across its stores.
  const float* radius = radius_;
  const float step = step_, count = float(count_), left_of = 0.5f - cx_;
  int i = 0;
#ifdef __SSE2__
  const __m128 vdy = _mm_set1_ps(dy), vdy2 = _mm_set1_ps(dy2), vady = _mm_set1_ps(std::fabs(dy)),
               zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f),
               magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 dx = _mm_add_ps(_mm_set_ps(3, 2, 1, 0), _mm_set1_ps(float(x) + left_of));
  alignas(16) std::int32_t index[4];
  for (; i + 4 <= n; i += 4, dx = _mm_add_ps(dx, _mm_set1_ps(4.0f))) {
    // The pseudo-angle, scaled to the table's directions.
    const __m128 t = _mm_div_ps(_mm_mul_ps(vdy, _mm_set1_ps(float(N / 4))),
                                _mm_max_ps(_mm_add_ps(_mm_and_ps(dx, magnitude), vady), _mm_set1_ps(LEAST)));
    const __m128 right = _mm_add_ps(t, _mm_and_ps(_mm_cmplt_ps(t, zero), _mm_set1_ps(float(N))));
    const __m128 left = _mm_cmplt_ps(dx, zero);
    const __m128 angle = _mm_or_ps(_mm_and_ps(left, _mm_sub_ps(_mm_set1_ps(float(N / 2)), t)), _mm_andnot_ps(left, right));
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(_mm_min_ps(angle, _mm_set1_ps(float(N - 1)))));
    const __m128 r = _mm_set_ps(radius[index[3]], radius[index[2]], radius[index[1]], radius[index[0]]);
    const __m128 inward = _mm_sub_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), vdy2)), half);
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
    const float dx = float(x + i) + left_of;
    const float r = radius[direction_index(pseudo_angle(dx, dy))];
    const float inward = std::sqrt(dx * dx + dy2) - 0.5f, apart = step * r;
    const float u = std::max((inward - base * r) / apart, 0.0f);
    const float m = float(int(std::min(u, count)));
    const float share = std::min(std::max(apart * (m + 1 - u), 0.0f), 1.0f);
    out[i] = std::uint16_t(int(std::max(last - m + share, 0.0f) * 256.0f + 0.5f));
  }
}

}  // namespace raster::detail
