// Layers filled in one pass over the rows: each layer keeps its own coverage grid, and a row is
// composed from all of them in one buffer before it is written to the target.
#include <algorithm>
#include <cstring>
#include <optional>

#include "raster/blend.h"
#include "raster/coverage.h"
#include "raster/pixel.h"
#include "raster/ring.h"
#include "raster/scratch.h"
#include "raster/star_stack.h"

namespace raster {

using namespace detail;

namespace {

// A layer's working memory, and the composed row; kept by each thread for its next fills.
struct LayerScratch {
  Scratch layers[MAX_FILL_LAYERS];
  std::vector<std::uint32_t> row, colors;
  // Each layer's coverage of the current row, at frame columns (width + SLACK bytes), or a
  // stack's sums.
  std::vector<std::uint8_t> coverage[MAX_FILL_LAYERS];
  std::vector<std::uint8_t> ring_row;  // a clipped ring's own coverage, before its clip's
  std::vector<std::uint16_t> sums[MAX_FILL_LAYERS];
  std::vector<float> star_radii[MAX_FILL_LAYERS];
  // A stack's colours by its sum, in 256ths: count × 256 + 1 of them, and the colours they are
  // made from (the glow's change only with the hover and a file held over it).
  std::vector<std::uint32_t> stack_colors[MAX_FILL_LAYERS];
  Color stack_made_of[MAX_FILL_LAYERS][MAX_STACK];
};

// The colours of a stack of solid fills (innermost first) by the sum of their coverages.
void stack_table(const Color* stack, int count, std::vector<std::uint32_t>& table) {
  table.resize(std::size_t(count) * 256 + 1);
  // whole[j]: a pixel inside the j outermost polygons, filled one by one.
  std::uint32_t whole[MAX_STACK + 1];
  whole[0] = 0;
  for (int j = 1; j <= count; ++j) {
    std::uint32_t v = 0;
    for (int k = count - j; k < count; ++k) v = over(premultiply_solid(stack[k]), v);
    whole[j] = v;
  }
  // Between two counts the pixel is partly inside the next inner polygon, filled first: the
  // result moves linearly from one whole count to the next.
  for (int j = 0; j < count; ++j)
    for (int q = 0; q < 256; ++q) {
      std::uint32_t mixed = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        int a = int((whole[j] >> shift) & 255), b = int((whole[j + 1] >> shift) & 255);
        int d = (b - a) * q;
        mixed |= std::uint32_t(a + (d >= 0 ? (d + 128) >> 8 : -((-d + 128) >> 8))) << shift;
      }
      table[std::size_t(j) * 256 + std::size_t(q)] = mixed;
    }
  table[std::size_t(count) * 256] = whole[count];
}

bool opaque(const Paint& paint) {
  switch (paint.kind) {
    case Paint::Kind::solid:
      return paint.color.a >= 1;
    case Paint::Kind::radial:
      for (int k = 0; k < paint.radial.count; ++k)
        if (!(paint.radial.stops[k].color.a >= 1)) return false;
      return true;
    case Paint::Kind::pattern:
      return false;  // the picture's own alpha is not known here
  }
  return false;
}

// A disc filled with a gradient centred on it that is clear from its rim on: past the rim it lays
// down nothing, so the disc's own edge changes no more than the last level of its rim pixels.
bool fades_at_rim(const FillLayer& fill) {
  if (fill.outline || fill.paint.kind != Paint::Kind::radial || fill.ring.inner > 0) return false;
  const RadialGradient& g = fill.paint.radial;
  const Point c = fill.ring.centre;
  return g.count > 0 && g.start.x == c.x && g.start.y == c.y && g.centre.x == c.x && g.centre.y == c.y &&
         g.radius <= fill.ring.outer && to_byte(g.stops[g.count - 1].color.a) == 0;
}

// Columns [from, to) of a row.
struct Run {
  int from, to;
};

// At least this long, so that a run of covered pixels rounded up to whole groups of four never
// reaches across a hidden run into the next piece.
constexpr int MIN_HIDDEN = 16;

// The longest run of full coverage in [from, to), or an empty run when it is shorter than that.
Run longest_full_run(const std::uint8_t* cov, int from, int to) {
  Run best{0, 0};
  int i = from;
  while (i < to) {
    i = next_byte(cov, i, to, true, 255);
    int j = next_byte(cov, i, to, false, 255);
    if (j - i > best.to - best.from) best = {i, j};
    i = j;
  }
  return best.to - best.from >= MIN_HIDDEN ? best : Run{0, 0};
}

}  // namespace

void fill_layers(Surface& target, const FillLayer* layers, int count, bool clear) {
  count = std::min(count, MAX_FILL_LAYERS);
  LayerScratch& work = kept_for_this_thread<LayerScratch>();
  const std::uint32_t width = target.width();
  const std::size_t row_bytes = std::size_t(width) * 4;
  struct Active {
    std::optional<Grid> grid;
    std::optional<RingRows> ring;
    std::optional<StarStack> star;
    std::optional<StarBand> band;
    int y0 = 0, y1 = 0;  // the frame rows it may cover
    Layer layer;
    bool draws = false, opaque = false;
    int clip = -1;
    int stack = 0;  // polygons of a stack, 0 for a plain layer
    // A clipped disc that fades at its rim takes its clip's coverage as its own, over its columns.
    bool clip_coverage = false;
    int from = 0, to = 0;  // frame columns covered in the current row; empty when from == to
  };
  Active active[MAX_FILL_LAYERS];
  bool clips[MAX_FILL_LAYERS] = {};  // whether a later layer is clipped by it
  for (int k = 0; k < count; ++k)
    if (layers[k].clip >= 0 && layers[k].clip < k) clips[layers[k].clip] = true;
  // The radii of an outline about a centre, worked out once for the layers drawn from them (the
  // glow's rings and the rim of one blob); nullptr when it has none.
  const float* radii[MAX_FILL_LAYERS] = {};
  auto star_radii_of = [&](int k) -> const float* {
    const FillLayer& fill = layers[k];
    for (int j = 0; j < k; ++j)
      if (radii[j] && layers[j].outline == fill.outline && layers[j].centre.x == fill.centre.x &&
          layers[j].centre.y == fill.centre.y)
        return radii[k] = radii[j];
    if (!star_radii(fill.outline->polygons(), fill.centre, work.star_radii[k])) return nullptr;
    return radii[k] = work.star_radii[k].data();
  };
  std::int64_t first = std::int64_t(target.top()) + target.height(), end = target.top();
  for (int k = 0; k < count; ++k) {
    Active& a = active[k];
    const FillLayer& fill = layers[k];
    Scratch& scratch = work.layers[k];
    if (fill.outline) {
      if (fill.outline->empty()) continue;
      if (fill.stack && fill.scale_step > 0) {
        a.star.emplace(star_radii_of(k), fill.centre, fill.first_scale, fill.scale_step,
                       std::clamp(fill.stack_count, 1, MAX_STACK), width, target.top(), target.height());
        if (a.star->empty()) continue;
        a.y0 = a.star->y0();
        a.y1 = a.star->y0() + a.star->rows();
      } else if (fill.band > 0 && !fill.stack) {
        a.band.emplace(star_radii_of(k), fill.centre, fill.band, width, target.top(), target.height());
        if (a.band->empty()) continue;
        a.y0 = a.band->y0();
        a.y1 = a.band->y0() + a.band->rows();
        if (work.ring_row.size() < width + SLACK) work.ring_row.resize(width + SLACK);
      } else {
        a.grid.emplace(scratch, fill.outline->polygons(), width, target.top(), target.height());
        if (a.grid->empty()) continue;
        a.y0 = a.grid->y0();
        a.y1 = a.grid->y0() + a.grid->rows();
      }
    } else {
      if (fill.stack) continue;
      a.ring.emplace(fill.ring, width, target.top(), target.height());
      if (a.ring->empty()) continue;
      a.y0 = a.ring->y0();
      a.y1 = a.ring->y0() + a.ring->rows();
      if (work.ring_row.size() < width + SLACK) work.ring_row.resize(width + SLACK);
    }
    first = std::min<std::int64_t>(first, a.y0);
    end = std::max<std::int64_t>(end, a.y1);
    if (work.coverage[k].size() < width + SLACK) work.coverage[k].resize(width + SLACK);
    a.clip = fill.clip >= 0 && fill.clip < k && !layers[fill.clip].stack ? fill.clip : -1;
    a.clip_coverage = a.ring && a.clip >= 0 && !clips[k] && fades_at_rim(fill);
    a.layer.kind = fill.paint.kind;
    a.draws = true;
    if (fill.stack) {
      a.stack = std::clamp(fill.stack_count, 1, MAX_STACK);
      a.clip = -1;
      Color* made_of = work.stack_made_of[k];
      bool same = work.stack_colors[k].size() == std::size_t(a.stack) * 256 + 1;
      for (int j = 0; j < a.stack && same; ++j)
        same = std::memcmp(&made_of[j], &fill.stack[j], sizeof(Color)) == 0;
      if (!same) {
        stack_table(fill.stack, a.stack, work.stack_colors[k]);
        std::copy(fill.stack, fill.stack + a.stack, made_of);
      }
      if (work.sums[k].size() < width) work.sums[k].resize(width);
      continue;
    }
    switch (fill.paint.kind) {
      case Paint::Kind::solid:
        a.layer.color = premultiply_solid(fill.paint.color);
        a.draws = a.layer.color != 0;
        break;
      case Paint::Kind::radial:
        a.layer.radial = prepare_radial(scratch, fill.paint.radial);
        break;
      case Paint::Kind::pattern:
        a.layer.pattern = prepare_pattern(scratch, fill.paint.pattern, width);
        a.layer.direct = a.layer.pattern.whole && a.layer.pattern.opacity == 255;
        break;
    }
    a.opaque = a.draws && a.clip < 0 && opaque(fill.paint);
  }
  auto clear_rows = [&](std::int64_t a, std::int64_t b) {
    if (clear && b > a) std::memset(target.row(std::uint32_t(a - target.top())), 0, std::size_t(b - a) * row_bytes);
  };
  if (first >= end) {
    clear_rows(target.top(), std::int64_t(target.top()) + target.height());
    return;
  }
  clear_rows(target.top(), first);
  clear_rows(end, std::int64_t(target.top()) + target.height());
  // Three pixels more for a run's last group of four.
  if (work.row.size() < width + 3) work.row.resize(width + 3);
  if (work.colors.size() < width + 3) work.colors.resize(width + 3);
  std::uint8_t* row = reinterpret_cast<std::uint8_t*>(work.row.data());
  for (std::int64_t y = first; y < end; ++y) {
    std::uint8_t* dst_row = target.row(std::uint32_t(y - target.top()));
    int xa = int(width), xb = 0;
    // The layers that draw in this row, in order, and among them the opaque ones that cover some
    // columns wholly: beneath those nothing shows.
    int live[MAX_FILL_LAYERS], hiders[MAX_FILL_LAYERS];
    int live_count = 0, hider_count = 0;
    Run hidden[MAX_FILL_LAYERS];  // where each of the hiders covers wholly
    for (int k = 0; k < count; ++k) {
      Active& a = active[k];
      a.from = a.to = 0;
      if (y < a.y0 || y >= a.y1) continue;
      const std::uint8_t* cov;
      int from, to;
      int x0 = 0;
      // Every row of every grid is read, in order: reading zeroes the cells for the next one.
      if (a.stack) {
        // A star stack's sums are worked out later, only where they show.
        if (a.star) {
          if (!a.star->columns(int(y), &from, &to)) continue;
        } else {
          x0 = a.grid->x0();
          if (!a.grid->sums(int(y - a.grid->y0()), work.sums[k].data() + x0, a.stack, &from, &to)) continue;
        }
        a.from = x0 + from, a.to = x0 + to;
        xa = std::min(xa, a.from), xb = std::max(xb, a.to);
        live[live_count++] = k;
        continue;
      }
      // A layer that draws nothing still gives its coverage to the layers it clips.
      std::uint8_t* mine = work.coverage[k].data();
      if (a.ring || a.band) {
        // Nothing to work out where its clip covers nothing (a ring or band, unlike a grid, need not
        // read every row). In the frame's columns: straight into the layer's row, or beside it when clipped.
        if (a.clip >= 0 && active[a.clip].from >= active[a.clip].to) continue;
        if (a.clip_coverage) {
          const Active& c = active[a.clip];
          if (!a.ring->columns(int(y), &from, &to)) continue;
          a.from = std::max(from, c.from), a.to = std::min(to, c.to);
          if (a.from >= a.to || !a.draws) continue;
          xa = std::min(xa, a.from), xb = std::max(xb, a.to);
          live[live_count++] = k;
          continue;
        }
        std::uint8_t* into = a.clip >= 0 ? work.ring_row.data() : mine;
        if (!(a.ring ? a.ring->row(int(y), into, &from, &to) : a.band->row(int(y), into, &from, &to))) continue;
        cov = into;
      } else {
        if (!a.grid->row(int(y - a.grid->y0()), &cov, &from, &to)) continue;
        x0 = a.grid->x0();
      }
      if (a.clip >= 0) {
        const Active& c = active[a.clip];
        int lo = std::max(x0 + from, c.from), hi = std::min(x0 + to, c.to);
        if (lo >= hi) continue;
        mask_coverage(cov + (lo - x0), work.coverage[a.clip].data() + lo, mine + lo, 0, hi - lo);
        from = lo, to = hi;
      } else {
        if (cov != mine) std::memcpy(mine + x0 + from, cov + from, std::size_t(to - from));
        from += x0, to += x0;
      }
      a.from = from, a.to = to;
      // No coverage for the three pixels past its columns, which a last group of four may take in.
      std::memset(mine + to, 0, 3);
      if (!a.draws) continue;
      xa = std::min(xa, from), xb = std::max(xb, to);
      live[live_count++] = k;
      if (a.opaque) {
        hidden[k] = longest_full_run(mine, from, to);
        if (hidden[k].from < hidden[k].to) hiders[hider_count++] = k;
      }
    }
    if (xa >= xb) {
      if (clear) std::memset(dst_row, 0, row_bytes);
      continue;
    }
    if (clear)
      std::memset(row + std::size_t(xa) * 4, 0, std::size_t(xb - xa) * 4);
    else
      std::memcpy(row + std::size_t(xa) * 4, dst_row + std::size_t(xa) * 4, std::size_t(xb - xa) * 4);
    int next_hider = 0;  // the first of the hiders above the current layer
    for (int q = 0; q < live_count; ++q) {
      const int k = live[q];
      while (next_hider < hider_count && hiders[next_hider] <= k) ++next_hider;
      Active& a = active[k];
      const std::uint8_t* cov = work.coverage[a.clip_coverage ? a.clip : k].data();
      std::uint16_t* sums = work.sums[k].data();
      const std::uint32_t* stack_colors = work.stack_colors[k].data();
      auto paint = [&](int i, int j) {
        Source source = shade(a.layer, i, int(y), j - i, work.colors.data());
        std::uint8_t* d = row + std::size_t(i) * 4;
        if (!source.colors)
          blend<false, true>(d, cov + i, nullptr, j - i, nullptr, source.color);
        else
          blend<false, false>(d, cov + i, nullptr, j - i, source.colors, 0);
      };
      const int run_end = a.layer.kind == Paint::Kind::pattern ? a.to : a.to + 3;
      // The layer's columns less the runs hidden above it (few: one per opaque layer).
      Run pieces[MAX_FILL_LAYERS + 1];
      int n = 0;
      pieces[n++] = {a.from, a.to};
      for (int h = next_hider; h < hider_count; ++h) {
        const Run& cut = hidden[hiders[h]];
        for (int p = 0, kept = n; p < kept; ++p) {
          Run piece = pieces[p];
          if (cut.to <= piece.from || cut.from >= piece.to) continue;
          pieces[p] = {piece.from, std::max(piece.from, cut.from)};
          if (cut.to < piece.to) pieces[n++] = {cut.to, piece.to};
        }
      }
      for (int p = 0; p < n; ++p) {
        int i = pieces[p].from, to = pieces[p].to;
        if (a.stack) {
          if (a.star) a.star->sums(int(y), i, to - i, sums + i);
          // The first layer drawn over a cleared row: nothing lies under its colours.
          if (clear && q == 0) {
            for (; i < to; ++i) store(row + std::size_t(i) * 4, stack_colors[sums[i]]);
            continue;
          }
          for (; i < to; ++i) {
            std::uint32_t s = stack_colors[sums[i]];
            if (!s) continue;
            std::uint8_t* d = row + std::size_t(i) * 4;
            std::uint32_t under = load(d);
            store(d, under ? over(s, under) : s);
          }
          continue;
        }
        // Runs of covered pixels: shaded, then blended.
        while (i < to) {
          i = next_byte(cov, i, to, false);
          if (i == to) break;
          // Whole groups of four for the vector loops: the pixels added have no coverage (or lie
          // under an opaque layer above, which replaces them), so blending them changes nothing. A
          // picture is sampled only within the target's columns.
          int j = next_byte(cov, i + 1, to, true);
          j = std::min(run_end, i + ((j - i + 3) & ~3));
          paint(i, j);
          i = j;
        }
      }
    }
    std::memcpy(dst_row + std::size_t(xa) * 4, row + std::size_t(xa) * 4, std::size_t(xb - xa) * 4);
    if (clear) {
      std::memset(dst_row, 0, std::size_t(xa) * 4);
      std::memset(dst_row + std::size_t(xb) * 4, 0, row_bytes - std::size_t(xb) * 4);
    }
  }
}

}  // namespace raster
