#pragma once
// Large frames cut into horizontal bands drawn in parallel on the band workers, as many as the
// frame's work is worth, and the rows of a kept frame that the next frame must draw again.
#include <cstdint>
#include <optional>

#include "core/function_ref.h"
#include "raster/raster.h"

constexpr std::uint32_t MAX_BANDS = 12;

// One core's time per pixel of a frame's drawn box, by what is drawn there, in nanoseconds: the
// estimate that decides how many bands a frame is cut into.
constexpr double LAYERED_PIXEL_NS = 8;  // the blob's layers: glow, body, lights, rim over the card
constexpr double COPIED_PIXEL_NS = 0.5;  // the card alone, its picture copied or its colour set
constexpr double SCALED_PIXEL_NS = 4;    // the minimise card: the picture scaled and faded
constexpr double CLEARED_PIXEL_NS = 0.25;  // a pixel outside everything, only cleared
constexpr double HELD_PIXEL_NS = 0.02;     // a pixel the kept frame holds of the card already: left as it is
// Below this much work a band costs more in waking a worker than it saves.
constexpr double MIN_BAND_NS = 100000;

struct BandPlan {
  std::uint32_t bands = 1;  // 1: the frame is drawn whole
  std::uint32_t rows_per_band = 0;
};
// A frame of height rows whose drawing takes work_ns on one core: cut into as many bands as there
// are threads (at most MAX_BANDS) while each keeps MIN_BAND_NS of work. threads: how many can run in
// parallel, nothing when the platform cannot tell.
BandPlan band_plan(std::uint32_t height, double work_ns, std::optional<unsigned> threads);
// The same with this machine's threads.
BandPlan animation_band_plan(std::uint32_t height, double work_ns);

// Draws the frame in bands of rows_per_band rows (the last may be shorter) on as many threads as there
// are bands, the calling thread and band workers, and returns when all are drawn. draw gets slices of
// the bands, each a surface over the frame's own rows that knows its first frame row, so what draw
// paints there is exactly the whole frame's pixels. Nothing is allocated.
void draw_in_bands(raster::Surface& frame, std::uint32_t rows_per_band, FunctionRef<void(raster::Surface& band)> draw);
// Whole on this thread (rows_per_band 0) or in bands.
void draw_whole_or_in_bands(raster::Surface& frame, std::uint32_t rows_per_band,
                            FunctionRef<void(raster::Surface& band)> draw);

// Rows [top, bottom) of a frame kept from one tick to the next that may hold drawn pixels; every
// other row is transparent. A new frame's rows are empty; unknown content is every row.
// held, when the frame keeps them: the runs of those rows that hold the card's own pixels, drawn
// alone by the tick before (a tick that draws anything else forgets them).
struct DrawnRows {
  std::int32_t top = 0, bottom = 0;
  raster::HeldRuns* held = nullptr;
  static DrawnRows all(std::uint32_t height) { return {0, std::int32_t(height)}; }
};
// The rows of the frame the next drawing must cover, the kept rows (cleared) and the new ones
// (drawn), as a surface over them; kept becomes the new rows. Without kept, the whole frame.
raster::Surface rows_to_draw(raster::Surface& frame, DrawnRows* kept, std::int32_t top, std::int32_t bottom);

// A surface kept by the calling thread for the frames it draws, made at its first use and never
// freed, so a frame allocates none once it has grown: width x height, its pixels left as they were
// when the size is the same.
raster::Surface& kept_surface(std::uint32_t width, std::uint32_t height);
