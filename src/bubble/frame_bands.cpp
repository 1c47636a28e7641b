#include "bubble/frame_bands.h"

#include <algorithm>
#include <thread>

#include "core/band_pool.h"
#include "core/fault.h"

namespace {
// Each band is drawn as this many slices, taken by whichever thread is free: the bands' costs differ
// (the avatar's layers lie in a few of them), and small slices even the threads' loads out.
constexpr std::uint32_t SLICES_PER_BAND = 2;
}  // namespace

BandPlan band_plan(std::uint32_t width, std::uint32_t height, bool overlay, std::optional<unsigned> threads) {
  BandPlan plan;
  if (!overlay || std::uint64_t(width) * height < BAND_THRESHOLD || !threads || *threads < 2) return plan;
  plan.bands = std::min<std::uint32_t>(*threads, MAX_BANDS);
  plan.rows_per_band = (height + plan.bands - 1) / plan.bands;
  return plan;
}

BandPlan animation_band_plan(std::uint32_t width, std::uint32_t height) {
  unsigned n = std::thread::hardware_concurrency();
  return band_plan(width, height, true, n ? std::optional<unsigned>(n) : std::nullopt);
}

void draw_in_bands(raster::Surface& frame, std::uint32_t rows_per_band,
                   const std::function<void(raster::Surface& band)>& draw) {
  if (rows_per_band == 0) fault("chunk size must be non-zero");
  std::uint32_t height = frame.height();
  std::uint32_t bands = (height + rows_per_band - 1) / rows_per_band;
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
