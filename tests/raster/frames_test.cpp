// The avatar's frames in both themes and every state, drawn by us and by cairo from the same
// model: they agree within half a level on average, and are saved as PNG to be looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "bubble/card.h"
#include "bubble/physics.h"
#include "cairo_avatar.h"
#include "cairo_scene.h"
#include "core/themes.h"

namespace {

// One picture to draw: `setup` brings a new bubble into the wanted state, while progress and
// snapshot count only when overlay is set. `style` points at one of the global styles and is not
// owned.
struct Frame {
  std::string name;
  const AvatarStyle* style;
  std::function<void(Bubble&)> setup;
  bool overlay;
  float progress;
  bool snapshot;
};

// Advances the model in fixed steps of 0.01, so 150 ticks cover 1.5 units of simulated time,
// without waiting on a real clock.
void settle(Bubble& b, int ticks, Vec2 cursor, Vec2 window = {600, 400}) {
  for (int i = 0; i < ticks; ++i) step_bubble(b, 0.01f, cursor, window);
}

std::vector<Frame> frames() {
  std::vector<Frame> list;
  const AvatarStyle* styles[2] = {&BRAISE_STYLE, &FORET_STYLE};
  const char* names[2] = {"braise", "foret"};
  for (int k = 0; k < 2; ++k) {
    std::string theme = names[k];
    list.push_back({theme + "_rest", styles[k], [](Bubble& b) { settle(b, 150, {900, 900}); }, false, 0, false});
    list.push_back({theme + "_hover", styles[k], [](Bubble& b) { settle(b, 150, {5, 5}); }, false, 0, false});
    list.push_back({theme + "_pressed", styles[k], [](Bubble& b) {
                      b.pressed = true;
                      settle(b, 60, {5, 5});
                    }, false, 0, false});
    list.push_back({theme + "_file_over", styles[k], [](Bubble& b) {
                      bubble_set_drop_hover(b, true);
                      settle(b, 90, {5, 5});
                    }, false, 0, false});
    list.push_back({theme + "_dragged", styles[k], [](Bubble& b) {
                      // One step at the starting place, then the window moves 30 right and 9 up
                      // per step, ending at (990, 283). No settling follows, so the frame catches
                      // the bubble still in motion.
                      settle(b, 1, {900, 900}, {600, 400});
                      for (int i = 0; i < 14; ++i) step_bubble(b, 0.01f, {900, 900}, {600.0f + 30 * i, 400.0f - 9 * i});
                    }, false, 0, false});
    // The first theme morphs with a snapshot and the second without, so both ways of painting the
    // card are drawn.
    for (float progress : {0.1f, 0.3f, 0.5f, 0.75f, 1.0f})
      list.push_back({theme + "_morph_" + std::to_string(int(progress * 100)), styles[k],
                      [](Bubble& b) { settle(b, 100, {900, 900}); }, true, progress, k == 0});
  }
  return list;
}

std::filesystem::path artifacts() {
  std::filesystem::path dir = std::filesystem::path(LIRELLE_ARTIFACTS) / "frames";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

TEST(AvatarFrames, MatchCairoAndAreSaved) {
  raster::Surface page = scene::test_image(240, 160);
  cairo_surface_t* page_cairo = scene::to_cairo(page.data(), 240, 160);
  for (const Frame& f : frames()) {
    SCOPED_TRACE(f.name);
    // The panel colour is a global shared with other code, so it is set to suit each frame's theme
    // before drawing and put back to the first theme at the end.
    PANEL_RGB = theme_panel_rgb(f.style == &FORET_STYLE ? THEMES[1] : THEMES[0]);
    Bubble b = new_bubble_with_style(2, 100, *f.style);  // 288 px
    f.setup(b);
    // An overlay frame is larger than the bubble, which sits near the lower left: with a side of
    // 288, dy is 640 - 288 - 10 = 342.
    std::uint32_t w = f.overlay ? 900 : b.side, h = f.overlay ? 640 : b.side;
    float dx = f.overlay ? 20 : 0, dy = f.overlay ? float(h - b.side - 10) : 0;
    CardOverlay card{f.snapshot ? &page : nullptr, 300, 40, 560, 400, 16};
    raster::Surface ours = *raster::Surface::make(w, h);
    render_bubble(b, ours, dx, dy, f.overlay ? &card : nullptr, f.progress);
    cairo_surface_t* theirs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
    // Both renderers draw the same bubble with no step in between, so differences come from the
    // drawing alone.
    cairo_draw_bubble(theirs, b, dx, dy, f.overlay ? &card : nullptr, f.progress, f.snapshot ? page_cairo : nullptr);
    std::vector<std::uint8_t> ref = scene::from_cairo(theirs);
    cairo_surface_destroy(theirs);
    double sum[4] = {0, 0, 0, 0};
    std::uint64_t painted = 0, above = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
      sum[i % 4] += std::abs(int(ours.data()[i]) - int(ref[i]));
      // The fourth byte ends a pixel, so its colours are the three bytes before it. A colour above
      // its alpha would break premultiplication.
      if (i % 4 == 3) {
        painted += ours.data()[i] != 0;
        const std::uint8_t* p = ours.data() + i - 3;
        above += p[0] > p[3] || p[1] > p[3] || p[2] > p[3];
      }
    }
    double pixels = double(w) * h;
    // The mean counts transparent pixels too: a 288 by 288 frame has 82944 pixels and allows a
    // summed difference of 41472 per channel.
    for (int c = 0; c < 4; ++c) EXPECT_LE(sum[c] / pixels, 0.5) << "channel " << c;
    std::printf("%-22s mean %.3f %.3f %.3f %.3f\n", f.name.c_str(), sum[0] / pixels, sum[1] / pixels, sum[2] / pixels,
                sum[3] / pixels);
    EXPECT_EQ(above, 0u);
    // At least about 2% of the pixels must be painted, since two empty frames would also agree.
    EXPECT_GT(painted, std::uint64_t(pixels / 50));
    // Saved over a neutral background, since a viewer shows transparency in its own way.
    raster::Surface shown = *raster::Surface::make(w, h);
    shown.fill({0.5f, 0.5f, 0.5f, 1});
    raster::draw_surface(shown, ours, 0, 0, 1);
    EXPECT_TRUE(scene::write_png((artifacts() / (f.name + ".png")).string(), shown.data(), int(w), int(h)));
  }
  cairo_surface_destroy(page_cairo);
  PANEL_RGB = theme_panel_rgb(THEMES[0]);
}
