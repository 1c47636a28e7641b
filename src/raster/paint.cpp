#include "raster/paint.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "raster/pixel.h"

namespace raster::detail {

namespace {

// The gradient's colours at entries evenly spaced values of t (of t² when squared).
void fill_table(std::vector<std::uint32_t>& lut, const RadialGradient& g, int entries, bool squared) {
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
    float t = squared ? std::sqrt(float(i) * step) : float(i) * step;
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

inline std::uint32_t lerp_pixel(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  // (a × (256 − w) + b × w) ÷ 256 per channel, two channels at a time.
  std::uint32_t rb = ((a & 0x00ff00ffu) * (256 - w) + (b & 0x00ff00ffu) * w + 0x00800080u) >> 8;
  std::uint32_t ag = ((a >> 8) & 0x00ff00ffu) * (256 - w) + ((b >> 8) & 0x00ff00ffu) * w + 0x00800080u;
  return (rb & 0x00ff00ffu) | (ag & 0xff00ff00u);
}

// Where row y of the target samples a scaled image: its two rows and the second's weight (of 256).
struct RowPair {
  const std::uint8_t *top, *bottom;
  std::uint32_t w;
};

RowPair rows_of(const Pattern& p, int y) {
  const Surface& img = *p.image;
  int h = int(img.height());
  float v = std::clamp((float(y) + 0.5f - p.ty) / p.sy - 0.5f, 0.0f, float(h - 1));
  int v0 = int(v), v1 = std::min(v0 + 1, h - 1);
  return {img.row(std::uint32_t(v0)), img.row(std::uint32_t(v1)), std::uint32_t((v - float(v0)) * 256.0f + 0.5f)};
}

// A target pixel of a scaled picture, two channels at a time; the vector loops round alike.
std::uint32_t scaled_pixel(const RowPair& r, const Column& c) {
  std::uint32_t left = lerp_pixel(load(r.top + c.u0 * 4), load(r.bottom + c.u0 * 4), r.w);
  std::uint32_t right = lerp_pixel(load(r.top + c.u1 * 4), load(r.bottom + c.u1 * 4), r.w);
  return lerp_pixel(left, right, c.w);
}

#ifdef __SSE2__
// Image columns [lo, hi] of the two rows mixed and rounded as lerp_pixel does, each channel in a
// 16-bit lane (the mix of two bytes is a byte again, so nothing is lost): a target pixel then
// reads its pair of columns in one load, unpacked already. The columns are widened to whole groups
// of four where the row [0, last] allows; returns the first and last column mixed. Every mixed
// pixel is also and-ed into kept, whose alpha lanes then say whether all of them are opaque.
std::pair<int, int> mix_rows(const RowPair& r, int lo, int hi, int last, std::uint16_t* mixed, __m128i& kept) {
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(0x80);
  const __m128i w_top = _mm_set1_epi16(short(256 - r.w)), w_bottom = _mm_set1_epi16(short(r.w));
  auto rows = [&](__m128i t, __m128i b) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(t, w_top), _mm_mullo_epi16(b, w_bottom)), round),
                          8);
  };
  int groups = (hi - lo + 4) / 4;
  hi = std::min(last, lo + groups * 4 - 1);
  lo = std::max(0, std::min(lo, hi + 1 - groups * 4));
  // Kept in registers, not reread after each store.
  const std::uint8_t *top_row = r.top, *bottom_row = r.bottom;
  __m128i all = kept;
  int u = lo;
  for (; u + 4 <= hi + 1; u += 4) {
    __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top_row + u * 4));
    __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom_row + u * 4));
    __m128i* m = reinterpret_cast<__m128i*>(mixed + u * 4);
    __m128i first = rows(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    __m128i second = rows(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
    _mm_storeu_si128(m, first);
    _mm_storeu_si128(m + 1, second);
    all = _mm_and_si128(all, _mm_and_si128(first, second));
  }
  for (; u <= hi; ++u) {
    __m128i top = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(load(top_row + u * 4))), zero);
    __m128i bottom = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(load(bottom_row + u * 4))), zero);
    __m128i pixel = _mm_unpacklo_epi64(rows(top, bottom), _mm_set1_epi16(-1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(mixed + u * 4), pixel);
    all = _mm_and_si128(all, pixel);
  }
  kept = all;
  return {lo, hi};
}

// The target pixels of columns a and b (in the low and high half), 16-bit lanes.
inline __m128i two_columns(const std::uint16_t* mixed, const Column& a, const Column& b) {
  const std::uint8_t* m = reinterpret_cast<const std::uint8_t*>(mixed);
  __m128i va = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + a.offset)),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(a.weights)));
  __m128i vb = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + b.offset)),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(b.weights)));
  __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(va, vb), _mm_unpackhi_epi64(va, vb));
  return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(0x80)), 8);
}

// Target pixels a stretch of mixing serves: its image columns are still in the first cache level.
constexpr int STRETCH = 64;

// Target pixels [0, n) of a scaled picture (faded when FADED), four at a time: put(i, first,
// second, count, opaque) takes pixels i.. in 16-bit lanes, two in each of first and second; count
// is 4 but for the last 2 or 1 (an odd last pixel fills both halves of first); opaque is
// std::true_type when the image pixels they are mixed from are all opaque, and so they are too
// (before the fade).
template <bool FADED, class Put>
void scaled_run(const Pattern& p, int x, int y, int n, Put put) {
  const Column* col = p.columns + x;
  RowPair r = rows_of(p, y);
  std::uint16_t* mixed = reinterpret_cast<std::uint16_t*>(p.blended_row);
  const int last = int(p.image->width()) - 1;
  // The two rows are mixed for the image columns the run reads, a stretch at a time just before the
  // target pixels that read them, so that reading the image overlaps the arithmetic. Columns are
  // monotonic in x: a stretch's ends bound its columns, and the columns mixed stay one interval.
  int mixed_lo = 0, mixed_hi = -1;
  __m128i kept = _mm_set1_epi16(-1);
  auto mix = [&](int lo, int hi) {
    auto [a, b] = mix_rows(r, lo, hi, last, mixed, kept);
    mixed_lo = std::min(mixed_lo, a), mixed_hi = std::max(mixed_hi, b);
  };
  // The image row after the bottom one is most often the next target row's new row: asked for
  // while this row is worked on, it has arrived when that row starts.
  const Surface& img = *p.image;
  const std::size_t stride = std::size_t(img.width()) * 4;
  const std::uint8_t* row_after = r.bottom + stride < img.data() + stride * img.height() ? r.bottom + stride : nullptr;
  auto need = [&](int from, int to) {
    int lo = std::min(col[from].u0, col[to - 1].u0), hi = std::max(col[from].u1, col[to - 1].u1);
    if (row_after)
      for (int u = lo & ~15; u <= hi; u += 16) _mm_prefetch(reinterpret_cast<const char*>(row_after + u * 4), _MM_HINT_T0);
    if (mixed_lo > mixed_hi) {
      mixed_lo = lo, mixed_hi = lo - 1;
      mix(lo, hi);
      return;
    }
    if (lo < mixed_lo) mix(lo, mixed_lo - 1);
    if (hi > mixed_hi) mix(mixed_hi + 1, hi);
  };
  const __m128i fade = _mm_set1_epi16(short(p.opacity));
  auto two = [&](const Column& a, const Column& b) {
    __m128i v = two_columns(mixed, a, b);
    return FADED ? mul_div255(v, fade) : v;
  };
  // Every pixel mixed so far in this run: a stretch's columns are among them.
  const __m128i alpha = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
  auto opaque = [&] { return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(kept, alpha), alpha)) == 0xffff; };
  // Stretches of whole groups of four, then the last 1 to 3 pixels. Each stretch's columns are
  // mixed while the one before is worked on: its loads then find the mixed row's stores done,
  // rather than waiting on stores that they only partly overlap.
  auto stretch_end = [&](int from) { return from + 4 <= n ? from + std::min(STRETCH, (n - from) & ~3) : n; };
  int i = 0, end = stretch_end(0);
  need(0, end);
  while (i < n) {
    int next_end = stretch_end(end);
    if (next_end > end) need(end, next_end);
    if (end - i >= 4) {
      if (opaque())
        for (; i < end; i += 4) put(i, two(col[i], col[i + 1]), two(col[i + 2], col[i + 3]), 4, std::true_type{});
      else
        for (; i < end; i += 4) put(i, two(col[i], col[i + 1]), two(col[i + 2], col[i + 3]), 4, std::false_type{});
    } else {
      if (i + 2 <= n) {
        put(i, two(col[i], col[i + 1]), __m128i{}, 2, std::false_type{});
        i += 2;
      }
      if (i < n) put(i, two(col[i], col[i]), __m128i{}, 1, std::false_type{});
      i = n;
    }
    end = next_end;
  }
}

template <class Put>
void scaled_run(const Pattern& p, int x, int y, int n, Put put) {
  if (p.opacity < 255)
    scaled_run<true>(p, x, y, n, put);
  else
    scaled_run<false>(p, x, y, n, put);
}

// count pixels of the 16-bit lanes first (and second) stored as bytes at dst.
inline void store_pixels(std::uint8_t* dst, __m128i first, __m128i second, int count) {
  __m128i bytes = _mm_packus_epi16(first, second);
  if (count == 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), bytes);
  else if (count == 2)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), bytes);
  else
    store(dst, std::uint32_t(_mm_cvtsi128_si32(bytes)));
}

// Pixels in 16-bit lanes over a solid colour (under16 its channels, under_k each × 255 + 128):
// p + under × (255 − p's alpha) ÷ 255, rounded as compose_run rounds.
inline __m128i over_solid(__m128i p, __m128i under16, __m128i under_k) {
  __m128i t = _mm_sub_epi16(under_k, _mm_mullo_epi16(under16, alpha_lanes(p)));
  return _mm_add_epi16(p, _mm_mulhi_epu16(t, _mm_set1_epi16(257)));
}
#endif

}  // namespace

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
    fill_table(table->lut, g, entries, false);
    table->squared.clear();
  }
  // Fine enough in t² that, but within a pixel or two of the centre, neighbouring entries differ by
  // less than the t table's.
  const int squared_entries = 4096;
  const bool centred = g.start.x == g.centre.x && g.start.y == g.centre.y;
  if (centred && table->squared.empty()) fill_table(table->squared, g, squared_entries, true);
  Radial r;
  r.start = g.start;
  r.cd = {g.centre.x - g.start.x, g.centre.y - g.start.y};
  r.radius = g.radius;
  r.a = r.cd.x * r.cd.x + r.cd.y * r.cd.y - g.radius * g.radius;
  r.inv_a = r.a != 0 ? 1 / r.a : 0;
  r.lut = table->lut.data();
  r.last = float(entries - 1);
  r.centred = centred;
  r.squared_lut = centred ? table->squared.data() : nullptr;
  r.squared_last = float(squared_entries - 1);
  r.squared_scale = r.squared_last / (g.radius * g.radius);
  return r;
}

// Colours of pixels [x, x + n) of row y. The gradient's t at a point is the largest t ≥ 0 whose
// circle (centre start + t × cd, radius t × radius) passes through the point.
void shade_radial(const Radial& g, int x, int y, int n, std::uint32_t* out) {
  float py = float(y) + 0.5f - g.start.y;
  int i = 0;
  if (g.centred) {
    // t² from the squared distance, no root: px² + py², py² once for the row.
    const float pyy = py * py, scale = g.squared_scale, last = g.squared_last;
    float px = float(x) + 0.5f - g.start.x;
#ifdef __SSE2__
    const __m128 vscale = _mm_set1_ps(scale), vlast = _mm_set1_ps(last), vpyy = _mm_set1_ps(pyy),
                 half = _mm_set1_ps(0.5f), four = _mm_set1_ps(4.0f);
    __m128 vx = _mm_add_ps(_mm_set_ps(3, 2, 1, 0), _mm_set1_ps(px));
    alignas(16) std::int32_t index[4];
    for (; i + 4 <= n; i += 4) {
      __m128 u = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(vx, vx), vpyy), vscale);
      _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(u, vlast), half)));
      for (int k = 0; k < 4; ++k) out[i + k] = g.squared_lut[index[k]];
      vx = _mm_add_ps(vx, four);
    }
#endif
    for (; i < n; ++i) {
      float dx = px + float(i);
      float u = std::min((dx * dx + pyy) * scale, last);
      out[i] = g.squared_lut[int(u + 0.5f)];
    }
    return;
  }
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
    c.offset = std::ptrdiff_t(u0) * 8;
    for (int k = 0; k < 4; ++k) {
      c.weights[k] = std::uint16_t(256 - weight);
      c.weights[k + 4] = std::uint16_t(weight);
    }
  }
  q.columns = columns.data();
  scratch.blended_row.resize(std::size_t(p.image->width()) * 2);
  q.blended_row = scratch.blended_row.data();
  return q;
}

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
  } else if (n > 0) {
#ifdef __SSE2__
    // Rows first, then columns, with the same rounding as scaled_pixel. Column pairs are neighbours
    // in memory (prepare_pattern keeps u1 = u0 + 1), so one load takes both.
    if (w >= 2) {
      std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(out);
      scaled_run(p, x, y, n, [&](int i, __m128i first, __m128i second, int count, auto) {
        store_pixels(bytes + i * 4, first, second, count);
      });
      return;
    }
#endif
    RowPair r = rows_of(p, y);
    for (int i = 0; i < n; ++i) out[i] = scaled_pixel(r, p.columns[x + i]);
  }
  if (p.opacity < 255)
    for (int i = 0; i < n; ++i) out[i] = scale(out[i], p.opacity);
}

void shade_pattern_over(const Pattern& p, std::uint32_t under, int x, int y, int n, std::uint8_t* dst) {
  if (n <= 0) return;
#ifdef __SSE2__
  if (p.image->width() >= 2) {
    const __m128i under16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(under)), _mm_setzero_si128());
    const __m128i under_k = _mm_add_epi16(_mm_mullo_epi16(under16, _mm_set1_epi16(255)), _mm_set1_epi16(0x80));
    // Under opaque pixels (whose alpha is the opacity once faded) the solid colour adds a constant.
    const __m128i under_opaque = mul_div255(under16, _mm_set1_epi16(short(255 - p.opacity)));
    scaled_run(p, x, y, n, [&](int i, __m128i first, __m128i second, int count, auto opaque) {
      if constexpr (decltype(opaque)::value)
        store_pixels(dst + i * 4, _mm_add_epi16(first, under_opaque), _mm_add_epi16(second, under_opaque), count);
      else
        store_pixels(dst + i * 4, over_solid(first, under16, under_k), over_solid(second, under16, under_k), count);
    });
    return;
  }
#endif
  RowPair r = rows_of(p, y);
  for (int i = 0; i < n; ++i) {
    std::uint32_t v = scaled_pixel(r, p.columns[x + i]);
    if (p.opacity < 255) v = scale(v, p.opacity);
    store(dst + i * 4, over(v, under));
  }
}

}  // namespace raster::detail
