/*
 * Weighs a frame's estimated drawing cost against the threads at hand and cuts the frame into
 * slices for the band workers. A caller that keeps its frame narrows it with rows_to_draw, plans
 * on the rows left and passes on rows_per_band, 0 for a single piece. Slices are views of the
 * frame's own rows and share none, so several can be drawn at once.
 */
#include "bubble/frame_bands.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "bubble/thread_kept.h"
#include "core/band_pool.h"
#include "core/fault.h"

namespace {
// Each band is drawn as this many slices, taken by whichever thread is free: the bands' costs differ
// (the avatar's layers lie in a few of them), and small slices even the threads' loads out.
constexpr std::uint32_t SLICES_PER_BAND = 4;

thread_local raster::Surface* KEPT_SURFACE = nullptr;

}  // namespace

BandPlan band_plan(std::uint32_t height, double work_ns, std::optional<unsigned> threads) {
  BandPlan plan;
  // Written as a negated >= so that a NaN estimate also leaves the frame whole.
  if (!threads || *threads < 2 || !(work_ns >= 2 * MIN_BAND_NS)) return plan;
  double worth = std::floor(work_ns / MIN_BAND_NS);
  // The minimum is taken in double, before the cast, so a huge estimate cannot overflow. With
  // 350000 ns, 8 threads and 400 rows, worth is 3: 3 bands of 134 rows.
  plan.bands = std::uint32_t(std::min<double>({double(*threads), double(MAX_BANDS), worth, double(height)}));
  if (plan.bands < 2) return {};
  plan.rows_per_band = (height + plan.bands - 1) / plan.bands;
  // 13 rows planned as 12 bands take 2 rows each, which makes 7 bands.
  plan.bands = (height + plan.rows_per_band - 1) / plan.rows_per_band;  // the rounding may leave one fewer
  if (plan.bands < 2) return {};
  return plan;
}

BandPlan animation_band_plan(std::uint32_t height, double work_ns) {
  unsigned n = std::thread::hardware_concurrency();
  return band_plan(height, work_ns, n ? std::optional<unsigned>(n) : std::nullopt);
}

void draw_in_bands(raster::Surface& frame, std::uint32_t rows_per_band, FunctionRef<void(raster::Surface& band)> draw) {
  if (rows_per_band == 0) fault("chunk size must be non-zero");
  std::uint32_t height = frame.height();
  std::uint32_t bands = (height + rows_per_band - 1) / rows_per_band;
  // Bands of 134 rows give slices of 34; 400 rows then make 12 slices, the last with 26 rows.
  std::uint32_t slice_rows = (rows_per_band + SLICES_PER_BAND - 1) / SLICES_PER_BAND;
  std::uint32_t slices = (height + slice_rows - 1) / slice_rows;
  run_on_band_workers(bands, slices, [&](std::size_t j) {
    std::uint32_t first = std::uint32_t(j) * slice_rows;
    std::uint32_t rows = std::min(slice_rows, height - first);
    std::optional<raster::Surface> band =
        raster::Surface::wrap(frame.row(first), frame.width(), rows, frame.top() + std::int32_t(first));
    if (!band) fault("band");
    draw(*band);
  });
}

void draw_whole_or_in_bands(raster::Surface& frame, std::uint32_t rows_per_band,
                            FunctionRef<void(raster::Surface& band)> draw) {
  if (rows_per_band == 0) draw(frame);
  else draw_in_bands(frame, rows_per_band, draw);
}

raster::Surface rows_to_draw(raster::Surface& frame, DrawnRows* kept, std::int32_t top, std::int32_t bottom) {
  auto h = std::int32_t(frame.height());
  top = std::clamp(top, 0, h), bottom = std::clamp(bottom, 0, h);
  if (bottom <= top) top = bottom = 0;
  std::int32_t from = 0, to = h;
  if (kept) {
    DrawnRows before{std::clamp(kept->top, 0, h), std::clamp(kept->bottom, 0, h)};
    from = top, to = bottom;
    if (before.bottom > before.top) {
      // Kept rows [10, 40) and new rows [30, 60) give [10, 60). An empty new range was set to 0, 0
      // above, so it must not enter the minimum, or the range would start at row 0.
      from = to > from ? std::min(from, before.top) : before.top;
      to = std::max(to, before.bottom);
    }
    if (to <= from) from = to = 0;
    kept->top = top, kept->bottom = bottom;
  }
  // An empty range is one row: a surface of no rows cannot be made, and the drawing clears it.
  if (to <= from) {
    from = std::min(from, h - 1);
    to = from + 1;
  }
  std::optional<raster::Surface> rows =
      raster::Surface::wrap(frame.row(std::uint32_t(from)), frame.width(), std::uint32_t(to - from), frame.top() + from);
  if (!rows) fault("surface size");
  return std::move(*rows);
}

// Each thread has one such surface: a later call on it with another size replaces the pixels
// behind a reference handed out earlier.
raster::Surface& kept_surface(std::uint32_t width, std::uint32_t height) {
  raster::Surface& surface = kept_for_thread(KEPT_SURFACE, [] { return raster::Surface::make(1, 1); });
  if (surface.width() != width || surface.height() != height) {
    std::optional<raster::Surface> made = raster::Surface::make(width, height);
    if (!made) fault("kept buffer");
    surface = std::move(*made);
  }
  return surface;
}
