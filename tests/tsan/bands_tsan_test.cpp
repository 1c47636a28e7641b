// Bands of large frames drawn on the band workers: no data race, and exactly the whole frame's pixels,
// frame after frame on the same workers.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "bubble/card.h"
#include "bubble/drawing.h"
#include "bubble/minimize_frame.h"
#include "bubble/physics.h"
#include "core/band_pool.h"
#include "core/fault.h"
#include "core/themes.h"

namespace {

// Returns the largest gap between two bytes at the same place, so 0 means that the pictures are
// identical. The size comes from a alone: b must have the same dimensions, or the loop would
// compare other pixels or read past its end.
int worst_difference(const raster::Surface& a, const raster::Surface& b) {
  int worst = 0;
  for (std::size_t i = 0; i < std::size_t(a.width()) * a.height() * 4; ++i)
    worst = std::max(worst, std::abs(int(a.data()[i]) - int(b.data()[i])));
  return worst;
}

}  // namespace

TEST(BandsUnderThreadSanitizer, ParallelBandsMatchTheWholeFrame) {
  Bubble b = new_bubble_with_style(1, 100, FORET_STYLE);
  // The hover flag and the thirty steps give the bubble a state other than its initial one. All of
  // it is done before the first frame, so the bubble no longer changes while bands read it.
  b.drop_hover = true;
  for (int i = 0; i < 30; ++i) step_bubble(b, 0.01f, {0, 0}, {float(7 * i), 0});
  raster::Surface picture = *raster::Surface::make(64, 64);
  picture.fill({0.2f, 0.5f, 0.7f, 1});
  CardOverlay card{&picture, 120, 30, 520, 500, 8};
  const std::uint32_t W = 700, H = 600;
  raster::Surface whole = *raster::Surface::make(W, H);
  for (float progress : {0.3f, 0.6f}) {
    // The reference surface is reused for the second progress value, while each banded one is new.
    // Equality at 0.6 therefore also requires that nothing of the 0.3 drawing remains.
    draw_bubble(b, whole, 10, 440, &card, progress);
    for (int frame = 0; frame < 3; ++frame) {
      raster::Surface banded = *raster::Surface::make(W, H);
      // Bands of 50 rows over a height of 600 make the 12.
      render_bands(b, banded, 50, 10, 440, &card, progress);  // 12 threads
      EXPECT_EQ(worst_difference(whole, banded), 0) << progress;
    }
  }
}

TEST(BandsUnderThreadSanitizer, MinimizeFrameBandsMatchTheWholeFrame) {
  Bubble b = new_bubble_with_style(1, 100, FORET_STYLE);
  // A global, written before any frame is drawn, so no band can read it during the change.
  PANEL_RGB = 0x00203040;
  raster::Surface picture = *raster::Surface::make(64, 48);
  picture.fill({0.8f, 0.6f, 0.1f, 1});
  MinimizeScene scene{{0, 0, 800, 600}, ScreenRect{400, 450, 700, 560}, 0, 0, 1, &picture};
  for (float t : {0.1f, 0.5f}) {
    raster::Surface whole = *raster::Surface::make(800, 600);
    draw_minimize_frame(whole, b, scene, 600, 420, t, 0);
    for (int frame = 0; frame < 3; ++frame) {
      raster::Surface banded = *raster::Surface::make(800, 600);
      // Only the last argument differs from the reference call: 50 here, 0 there.
      draw_minimize_frame(banded, b, scene, 600, 420, t, 50);
      EXPECT_EQ(worst_difference(whole, banded), 0) << t;
    }
  }
}

TEST(BandsUnderThreadSanitizer, AKeptFrameDrawnInPlannedBandsMatchesTheWholeFrame) {
  Bubble b = new_bubble_with_style(1, 100, FORET_STYLE);
  raster::Surface picture = *raster::Surface::make(64, 64);
  picture.fill({0.2f, 0.5f, 0.7f, 1});
  CardOverlay card{&picture, 120, 30, 520, 500, 8};
  const std::uint32_t W = 700, H = 600;
  raster::Surface kept_frame = *raster::Surface::make(W, H);
  // Lives across the loop together with kept_frame, which is never cleared: each call starts from
  // the pixels and the record left by the previous one.
  DrawnRows kept;
  // The last step goes back from 0.95 to 0.5, so a kept frame must also lose what a later progress
  // had drawn.
  for (float progress : {0.1f, 0.4f, 0.7f, 0.95f, 0.5f}) {
    raster::Surface whole = *raster::Surface::make(W, H);
    draw_bubble(b, whole, 10, 440, &card, progress);
    render_bubble(b, kept_frame, 10, 440, &card, progress, &kept);  // banded by its work
    EXPECT_EQ(worst_difference(whole, kept_frame), 0) << progress;
  }
}

TEST(BandsUnderThreadSanitizer, AFaultAndTheFramesAfterIt) {
  FaultHandler saved = set_fault_handler(nullptr);
  for (int frame = 0; frame < 20; ++frame) {
    // Plain ints without a lock: the reads below are free of races only if the call returns after
    // its jobs have finished.
    std::vector<int> written(48, 0);  // each job writes its own element, read by the caller after
    bool raised = false;
    try {
      run_on_band_workers(12, written.size(), [&](std::size_t job) {
        written[job] = int(job) + 1;
        // Even frames fail in one job out of 48, odd frames run to the end, so each failure is
        // followed by a frame on the same workers that must be complete.
        if (frame % 2 == 0 && job == 7) throw std::runtime_error("bande");
      });
    } catch (const std::runtime_error&) {
      raised = true;
    }
    // The exception thrown inside a job must reach the calling thread with its type.
    EXPECT_EQ(raised, frame % 2 == 0);
    if (!raised) {
      // Checked only without a fault; after one, the test assumes nothing about which jobs ran.
      for (std::size_t job = 0; job < written.size(); ++job) EXPECT_EQ(written[job], int(job) + 1);
    }
  }
  set_fault_handler(saved);
}
