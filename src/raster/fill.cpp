// Fills: a path's polygons covered (coverage), shaded (paint) and put onto the target (blend), row
// by row; masks filled from a path; one surface drawn onto another.
#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "raster/blend.h"
#include "raster/coverage.h"
#include "raster/geometry.h"
#include "raster/paint.h"
#include "raster/pixel.h"
#include "raster/scratch.h"

namespace raster {

using namespace detail;

namespace {

// The picture's bytes that columns [from, to) of row y read: [*begin, *end).
void picture_bytes(const Pattern& p, int y, int from, int to, const char** begin, const char** end) {
  int v = std::clamp(y - p.iy, 0, int(p.image->height()) - 1);
  int a = std::max(from - p.ix, 0), b = std::max(a, std::min(to - p.ix, int(p.image->width())));
  const char* row = reinterpret_cast<const char*>(p.image->row(std::uint32_t(v)));
  *begin = row + std::size_t(a) * 4;
  *end = row + std::size_t(b) * 4;
}

// Fills the polygons with each paint in turn, pixel by pixel: the result is that of one fill per
// paint, but the coverage is computed once and each row is visited once. At most one radial and
// one pattern paint (they keep their tables in the scratch).
// With clear, every pixel of the target is made transparent first: each row is written once, from
// the paints alone, rather than cleared and then drawn over. With held too (ready for the paint),
// what the target's rows hold of the paint already is not written again, and held records the runs
// this fill leaves.
void fill_polygons(Scratch& scratch, Surface& target, const Polygons& polygons, const Paint* paints, int count,
                   const Mask* clip, bool clear = false, HeldRuns* held = nullptr) {
  const std::size_t row_bytes = std::size_t(target.width()) * 4;
  const int width = int(target.width());
  if (!clear) held = nullptr;
  // Columns [from, to) of frame row y made transparent, but those held says are already.
  auto zero_columns = [&](std::uint8_t* row, const HeldRuns::Run& before, int from, int to) {
    from = std::max(from, before.ink_left);
    to = std::min(to, before.ink_right);
    if (from < to) std::memset(row + std::size_t(from) * 4, 0, std::size_t(to - from) * 4);
  };
  // Target rows [a, b) made transparent, when clearing.
  auto clear_rows = [&](std::int64_t a, std::int64_t b) {
    if (!clear || b <= a) return;
    if (!held) {
      std::memset(target.row(std::uint32_t(a)), 0, std::size_t(b - a) * row_bytes);
      return;
    }
    for (std::int64_t r = a; r < b; ++r) {
      std::int32_t y = target.top() + std::int32_t(r);
      zero_columns(target.row(std::uint32_t(r)), held->run(y), 0, width);
      held->set(y, {0, 0, 0, 0});
    }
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
  // Only a paint copied as it is leaves its own pixels (hold() agrees; this keeps the fill safe alone).
  HeldRuns* const holding = held && used == 1 && (layers[0].kind == Paint::Kind::solid || layers[0].direct) ? held : nullptr;
  // A picture copied over nothing row after row is read ahead, over the columns the row before took
  // but those the row holds already.
  const bool read_ahead = clear && used == 1 && layers[0].direct;
  int ahead_from = grid.x0(), ahead_to = int(target.width());
  for (int r = 0; r < grid.rows(); ++r) {
    int y = grid.y0() + r;
    std::uint8_t* dst_row = target.row(std::uint32_t(y - target.top()));
    const std::uint8_t* cov;
    const Span* spans;
    int count;
    // What the row held before this fill; its run of the paint's own pixels, and its longest fully
    // covered run now.
    const HeldRuns::Run before = held ? held->run(y) : HeldRuns::Run{};
    const HeldRuns::Run was = holding ? before : HeldRuns::Run{};
    HeldRuns::Run now;
#ifdef __SSE2__
    if (read_ahead) {
      // Asked for now, on their way while the row's coverage is worked out, at hand for the copy.
      auto prefetch = [&](int from, int to) {
        const char *begin, *end;
        picture_bytes(layers[0].pattern, y, from, to, &begin, &end);
        for (const char* p = begin; p < end; p += 256) {
          _mm_prefetch(p, _MM_HINT_T0);
          _mm_prefetch(p + 64, _MM_HINT_T0);
          _mm_prefetch(p + 128, _MM_HINT_T0);
          _mm_prefetch(p + 192, _MM_HINT_T0);
        }
      };
      if (was.right <= was.left) {
        prefetch(ahead_from, ahead_to);
      } else {
        prefetch(ahead_from, std::min(ahead_to, was.left));
        prefetch(std::max(ahead_from, was.right), ahead_to);
      }
    }
#endif
    if (!grid.spans(r, &cov, &spans, &count)) {
      if (clear) zero_columns(dst_row, before, 0, width);
      if (held) held->set(y, {0, 0, 0, 0});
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
      ahead_from = bx + spans[0].from, ahead_to = bx + spans[count - 1].to;
      zero_columns(dst_row, before, 0, ahead_from);
      zero_columns(dst_row, before, ahead_to, width);
      // Box columns [from, to) at one level (VARYING: each with its byte in cov), over nothing.
      auto compose_span = [&](int from, int to, int level) {
        int x = bx + from, n = to - from;
        std::uint8_t* dst = dst_row + std::size_t(x) * 4;
        if (level == 0) {
          std::memset(dst, 0, std::size_t(n) * 4);
          return;
        }
        const std::uint8_t* run_cov = level == 255 ? nullptr : cov + from;
        if (level != VARYING && level != 255) std::memset(coverage + from, level, std::size_t(n));
        if (used == 2 && !run_cov && pattern_over_solid(layers[0], layers[1])) {
          shade_pattern_over(layers[1].pattern, layers[0].color, x, y, n, dst);
          return;
        }
        Source under = shade(layers[0], x, y, n, buffers[0]->data());
        if (used == 2) {
          Source over = shade(layers[1], x, y, n, buffers[1]->data());
          compose_run(dst, run_cov, n, under, &over);
        } else {
          compose_run(dst, run_cov, n, under, nullptr);
        }
      };
      // A wholly covered run but the pixels the row holds already, which are the paint's own.
      auto compose_covered = [&](int from, int to) {
        if (to - from > now.right - now.left) now = {bx + from, bx + to};
        int kept_from = std::max(from, was.left - bx), kept_to = std::min(to, was.right - bx);
        if (kept_from >= kept_to) return compose_span(from, to, 255);
        if (from < kept_from) compose_span(from, kept_from, 255);
        if (kept_to < to) compose_span(kept_to, to, 255);
      };
      // Wholly covered spans side by side are one run, with the edge blocks among them that turn
      // out to be wholly covered too (a shape's straight sides along the frame's).
      int covered_from = 0, covered_to = 0;
      for (int s = 0; s < count; ++s) {
        const Span& span = spans[s];
        if (span.level == 255 ||
            (span.level == VARYING && next_byte(cov, span.from, span.to, false, 255) == span.to)) {
          if (covered_from == covered_to) covered_from = span.from;
          covered_to = span.to;
          continue;
        }
        if (covered_from < covered_to) compose_covered(covered_from, covered_to);
        covered_from = covered_to = 0;
        compose_span(span.from, span.to, span.level);
      }
      if (covered_from < covered_to) compose_covered(covered_from, covered_to);
      // Only the spans' columns may hold anything but transparent pixels now.
      if (held) held->set(y, {holding ? now.left : 0, holding ? now.right : 0, ahead_from, ahead_to});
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

namespace {
void add_into_mask(Scratch& scratch, Mask& mask, const Polygons& polygons) {
  Grid grid(scratch, polygons, mask.width(), mask.top(), mask.height());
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

}  // namespace

void fill_path_into_mask(Mask& mask, const Path& path) {
  if (!path.valid()) return;
  Lease lease;
  Scratch& scratch = *lease;
  flatten(path, scratch.lines);
  add_into_mask(scratch, mask, scratch.lines.lines);
}

Outline Outline::of_fill(const Path& path) {
  Outline outline;
  outline.set_fill(path);
  return outline;
}

Outline Outline::of_stroke(const Path& path, const Stroke& stroke) {
  Outline outline;
  outline.set_stroke(path, stroke);
  return outline;
}

void Outline::set_fill(const Path& path) {
  polygons_.clear();
  if (!path.valid()) return;
  Lease lease;
  Polylines& lines = (*lease).lines;
  flatten(path, lines);
  polygons_.points.assign(lines.lines.points.begin(), lines.lines.points.end());
  polygons_.ends.assign(lines.lines.ends.begin(), lines.lines.ends.end());
}

void Outline::set_stroke(const Path& path, const Stroke& stroke) {
  Lease lease;
  if (!stroke_polygons(path, stroke, polygons_, (*lease).stroke)) polygons_.clear();
}

void fill_outline(Surface& target, const Outline& outline, const Paint& paint, const Mask* clip) {
  if (outline.empty()) return;
  Lease lease;
  fill_polygons(*lease, target, outline.polygons(), &paint, 1, clip);
}

void clear_and_fill_outline(Surface& target, const Outline& outline, const Paint& paint) {
  if (outline.empty()) return target.fill({0, 0, 0, 0});
  Lease lease;
  fill_polygons(*lease, target, outline.polygons(), &paint, 1, nullptr, true);
}

void clear_and_fill_outline(Surface& target, const Outline& outline, const Paint& paint, HeldRuns& held) {
  Lease lease;
  fill_polygons(*lease, target, outline.polygons(), &paint, 1, nullptr, true, &held);
}

bool HeldRuns::hold(const Paint& paint, std::int32_t top, std::uint32_t height) {
  Source source;
  if (paint.kind == Paint::Kind::solid) {
    source.color = premultiply_solid(paint.color);
  } else {
    // As the fill copies a picture straight from its rows: unscaled, at whole pixels, unfaded.
    const ImagePattern& p = paint.pattern;
    bool copied = paint.kind == Paint::Kind::pattern && p.image && p.sx == 1 && p.sy == 1 &&
                  p.tx == std::floor(p.tx) && p.ty == std::floor(p.ty) && std::fabs(p.tx) < 1e9f &&
                  std::fabs(p.ty) < 1e9f && to_byte(p.opacity) == 255;
    if (!copied) {
      forget();
      return false;
    }
    source = {p.image->data(), p.image->width(), p.image->height(), std::int32_t(p.tx), std::int32_t(p.ty), 0};
  }
  if (runs_.empty() || !(source == source_) || top != top_ || runs_.size() != height) {
    source_ = source;
    top_ = top;
    runs_.assign(height, Run{});
  }
  return true;
}

void HeldRuns::forget() { runs_.clear(); }

std::uint64_t HeldRuns::pixels(std::int32_t top, std::int32_t bottom) const {
  // The rows asked for that are held, as indices of runs_.
  std::int64_t first = std::max<std::int64_t>(std::int64_t(top) - top_, 0);
  std::int64_t last = std::min<std::int64_t>(std::int64_t(bottom) - top_, std::int64_t(runs_.size()));
  std::uint64_t sum = 0;
  for (std::int64_t i = first; i < last; ++i) {
    const Run& r = runs_[std::size_t(i)];
    if (r.right > r.left) sum += std::uint64_t(r.right - r.left);
  }
  return sum;
}

void fill_outline_into_mask(Mask& mask, const Outline& outline) {
  if (outline.empty()) return;
  Lease lease;
  add_into_mask(*lease, mask, outline.polygons());
}

bool stroke_path(Surface& target, const Path& path, const Stroke& stroke, const Paint& paint, const Mask* clip) {
  Lease lease;
  Scratch& scratch = *lease;
  if (!stroke_polygons(path, stroke, scratch.polygons, scratch.stroke)) return false;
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
