#pragma once
// Large frames cut into horizontal bands drawn in parallel on the band workers.
#include <cstdint>
#include <functional>
#include <optional>

#include "raster/raster.h"

constexpr std::uint64_t BAND_THRESHOLD = 400000;  // pixels
constexpr std::uint32_t MAX_BANDS = 12;

struct BandPlan {
  std::uint32_t bands = 1;  // 1: the frame is drawn whole
  std::uint32_t rows_per_band = 0;
};
// threads: how many can run in parallel, nothing when the platform cannot tell. overlay: whether the
// frame is one of the reader's animations, the only frames large enough to be banded.
BandPlan band_plan(std::uint32_t width, std::uint32_t height, bool overlay, std::optional<unsigned> threads);
// The plan for an animation frame of that size on this machine.
BandPlan animation_band_plan(std::uint32_t width, std::uint32_t height);

// Draws the frame in bands of rows_per_band rows (the last may be shorter) on as many threads as there
// are bands, the calling thread and band workers, and returns when all are drawn. draw gets slices of
// the bands, each a surface over the frame's own rows that knows its first frame row, so what draw
// paints there is exactly the whole frame's pixels.
void draw_in_bands(raster::Surface& frame, std::uint32_t rows_per_band,
                   const std::function<void(raster::Surface& band)>& draw);
