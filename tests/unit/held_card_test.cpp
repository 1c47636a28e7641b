// The late morph drawn into a kept frame leaves the card's pixels it holds already as they are: the
// frames must still be those drawn from nothing, whatever the paint, the rows and the bands do.
#include <gtest/gtest.h>

#include <string>

#include "app/app_state.h"
#include "app/surface.h"
#include "bubble/card.h"
#include "bubble/physics.h"
#include "core/themes.h"

namespace {

// A picture whose every pixel tells its place and the picture's seed: two seeds differ everywhere.
raster::Surface seeded_picture(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  raster::Surface s = *raster::Surface::make(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = s.row(y) + x * 4;
      p[0] = std::uint8_t(x * 3 + seed);
      p[1] = std::uint8_t(y * 5 + seed);
      p[2] = std::uint8_t(seed);
      p[3] = 255;
    }
  return s;
}

// The first byte where the frames differ, as "row y, column x", or nothing when they are the same.
std::string first_difference(const raster::Surface& a, const raster::Surface& b) {
  std::size_t bytes = std::size_t(a.width()) * a.height() * 4;
  for (std::size_t i = 0; i < bytes; ++i)
    if (a.data()[i] != b.data()[i])
      return "row " + std::to_string(i / 4 / a.width()) + ", column " + std::to_string(i / 4 % a.width());
  return "";
}

Bubble resting_bubble() {
  Bubble b = new_bubble_with_style(1.5f, 100, BRAISE_STYLE);
  for (int i = 0; i < 30; ++i) step_bubble(b, 0.01f, {0, 0}, {float(i * 7), 300});
  return b;
}

constexpr std::uint32_t W = 640, H = 520;
constexpr float CARD_X = 40, CARD_Y = 30, CARD_W = 560, CARD_H = 400;

// A rectangle's outline over rows 10..90 of a 200 x 100 frame.
raster::Outline rectangle(float left, float right) {
  raster::Path p;
  p.move_to(left, 10);
  p.line_to(right, 10);
  p.line_to(right, 90);
  p.line_to(left, 90);
  p.close();
  return raster::Outline::of_fill(p);
}

// A 200 x 100 frame filled with paint in outline, its runs held; then one byte of its row 50
// flipped, the runs forgotten or not, and the frame filled again with next_paint in next: where
// that frame differs from the second fill drawn from nothing ("" when nowhere).
std::string difference_after_a_mark(const raster::Outline& outline, const raster::Paint& paint,
                                    const raster::Outline& next, const raster::Paint& next_paint, bool forget,
                                    std::size_t mark_byte, std::uint8_t flip) {
  raster::Surface frame = *raster::Surface::make(200, 100);
  raster::HeldRuns held;
  EXPECT_TRUE(held.hold(paint, 0, 100));
  raster::clear_and_fill_outline(frame, outline, paint, held);
  frame.row(50)[mark_byte] ^= flip;
  if (forget) held.forget();
  EXPECT_TRUE(held.hold(next_paint, 0, 100));
  raster::clear_and_fill_outline(frame, next, next_paint, held);
  raster::Surface afresh = *raster::Surface::make(200, 100);
  raster::clear_and_fill_outline(afresh, next, next_paint);
  return first_difference(afresh, frame);
}

}  // namespace

// An opening and a closing drawn tick by tick into one kept frame, with the card's held pixels
// left as they are, equal byte for byte the frames drawn from nothing: the panel's colour first,
// then the picture arriving, then another picture of the same size, the blob coming back for a tick
// (which forgets what was held), the card growing and shrinking (the rows it leaves cleared) with
// one paint.
TEST(HeldCard, TicksIntoAKeptFrameEqualTheFramesDrawnAfresh) {
  Bubble b = resting_bubble();
  raster::Surface first = seeded_picture(std::uint32_t(CARD_W), std::uint32_t(CARD_H), 0);
  raster::Surface second = seeded_picture(std::uint32_t(CARD_W), std::uint32_t(CARD_H), 101);
  struct Tick {
    float progress;
    const raster::Surface* picture;
  } ticks[] = {{0.80f, nullptr}, {0.86f, nullptr}, {0.90f, &first},  {0.95f, &first},  {0.98f, &first},
               {1.00f, &first},  {1.00f, &second}, {1.00f, &second}, {0.93f, &second}, {1.00f, &second},
               {0.82f, &second}, {0.60f, &second}, {0.85f, &second}, {0.97f, &second}, {0.99f, &first},
               {0.78f, nullptr}, {0.90f, nullptr}};
  const float dx = float(W - b.side) - 20, dy = float(H - b.side) - 20;
  // 0: as the program draws it (bands by the work left); else bands of that many rows.
  for (std::uint32_t rows_per_band : {0u, 7u, 97u}) {
    SCOPED_TRACE(testing::Message() << rows_per_band << " rows a band");
    raster::Surface kept_frame = *raster::Surface::make(W, H);
    raster::HeldRuns held;
    DrawnRows kept{0, 0, &held};
    for (const Tick& tick : ticks) {
      SCOPED_TRACE(testing::Message() << "progress " << tick.progress << (tick.picture == &first    ? ", first picture"
                                                                          : tick.picture ? ", second picture"
                                                                                         : ", panel"));
      CardOverlay card{tick.picture, CARD_X, CARD_Y, CARD_W, CARD_H, 12};
      // From nothing: a new frame, and runs that hold nothing yet.
      raster::Surface afresh = *raster::Surface::make(W, H);
      raster::HeldRuns held_afresh;
      DrawnRows kept_afresh{0, 0, &held_afresh};
      render_bubble(b, afresh, dx, dy, &card, tick.progress, &kept_afresh);
      if (rows_per_band == 0)
        render_bubble(b, kept_frame, dx, dy, &card, tick.progress, &kept);
      else
        render_bands(b, kept_frame, rows_per_band, dx, dy, &card, tick.progress, &kept);
      EXPECT_EQ(first_difference(afresh, kept_frame), "");
      // The runs left are the new frame's own, as if drawn from nothing: the card alone leaves most
      // of its area held, the blob's layers nothing.
      for (std::int32_t y = 0; y < std::int32_t(H); ++y) {
        ASSERT_EQ(held.run(y).left, held_afresh.run(y).left) << "row " << y;
        ASSERT_EQ(held.run(y).right, held_afresh.run(y).right) << "row " << y;
      }
      std::uint64_t pixels = held.pixels(0, std::int32_t(H));
      if (tick.progress > 0.75f)
        EXPECT_GT(pixels, std::uint64_t(CARD_W * CARD_H * 0.5f));
      else
        EXPECT_EQ(pixels, 0u);
    }
  }
}

// What a fill leaves as it is really is left: a mark in a held pixel stays through the next fill
// with the same paint, and goes with any other paint or once the runs are forgotten.
TEST(HeldCard, TheHeldPixelsAreNotWrittenAgainUnlessTheirPaintChanged) {
  raster::Surface picture = seeded_picture(200, 100, 7);
  raster::Surface other = seeded_picture(200, 100, 7);  // the same pixels at another address
  raster::Outline outline = rectangle(10, 190);
  raster::Paint copied = *raster::Paint::image(picture, 1, 1, 1, 0, 0);
  raster::Surface frame = *raster::Surface::make(200, 100);
  raster::HeldRuns held;
  ASSERT_TRUE(held.hold(copied, 0, 100));
  raster::clear_and_fill_outline(frame, outline, copied, held);
  EXPECT_EQ(held.run(50).left, 10);
  EXPECT_EQ(held.run(50).right, 190);
  EXPECT_EQ(held.run(5).right, 0) << "a row outside the card holds nothing";
  struct Case {
    const char* name;
    raster::Paint next;
    bool forget;
    bool mark_stays;
  } cases[] = {
      {"the same picture", copied, false, true},
      {"the same picture, forgotten", copied, true, false},
      {"another picture with the same pixels", *raster::Paint::image(other, 1, 1, 1, 0, 0), false, false},
      {"the picture moved by a pixel", *raster::Paint::image(picture, 1, 1, 1, 1, 0), false, false},
      {"a colour", raster::Paint::solid({0.2f, 0.4f, 0.6f, 1}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(difference_after_a_mark(outline, copied, outline, c.next, c.forget, 100 * 4, 0xff),
              c.mark_stays ? "row 50, column 100" : "");
  }
}

// The pixels a fill left transparent are not cleared again by the next fill with the same runs (a
// mark there stays), but are once the outline covers them or the runs are forgotten; a shrinking
// outline clears what it leaves.
TEST(HeldCard, TheMarginsLeftTransparentAreClearedOnlyWhenTheyMayHoldSomething) {
  const raster::Outline first = rectangle(10, 190);
  const raster::Paint paint = raster::Paint::solid({0.2f, 0.4f, 0.6f, 1});
  struct Case {
    const char* name;
    raster::Outline next;
    bool forget;
    bool mark_stays;
  } cases[] = {
      {"the same outline", first, false, true},
      {"the same outline, forgotten", first, true, false},
      {"an outline over the mark", rectangle(10, 197.5f), false, false},
      {"a narrower outline", rectangle(30.25f, 150.5f), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mark: the alpha of a pixel beside the card, which the first fill left transparent.
    EXPECT_EQ(difference_after_a_mark(first, paint, c.next, paint, c.forget, 195 * 4 + 3, 0x40),
              c.mark_stays ? "row 50, column 195" : "");
  }
}

// Only a paint whose pixels are copies of one colour or of one picture's can be held.
TEST(HeldCard, OnlyAColourOrAPictureCopiedAsItIsIsHeld) {
  raster::Surface picture = seeded_picture(20, 10, 1);
  raster::ColorStop stops[2] = {{0, {1, 1, 1, 1}}, {1, {0, 0, 0, 1}}};
  struct Case {
    const char* name;
    raster::Paint paint;
    bool held;
  } cases[] = {
      {"a colour", raster::Paint::solid({0.1f, 0.2f, 0.3f, 1}), true},
      {"a translucent colour", raster::Paint::solid({0.1f, 0.2f, 0.3f, 0.5f}), true},
      {"a picture at whole pixels", *raster::Paint::image(picture, 1, 1, 1, -3, 4), true},
      {"a scaled picture", *raster::Paint::image(picture, 1, 2, 2, 0, 0), false},
      {"a picture at half a pixel", *raster::Paint::image(picture, 1, 1, 1, 0.5f, 0), false},
      {"a faded picture", *raster::Paint::image(picture, 0.5f, 1, 1, 0, 0), false},
      {"a gradient", *raster::Paint::radial_gradient({5, 5}, {5, 5}, 4, stops, 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    raster::HeldRuns held;
    ASSERT_TRUE(held.hold(raster::Paint::solid({0, 0, 0, 1}), 0, 10));
    held.set(3, {2, 8});
    EXPECT_EQ(held.hold(c.paint, 0, 10), c.held);
    EXPECT_EQ(held.pixels(0, 10), 0u) << "another paint's runs are forgotten";
  }
}

// The shell's frame forgets what it held whenever it is drawn otherwise, made anew, or its picture
// is dropped (a later picture may come at the dropped one's address).
TEST(HeldCard, TheShellsFrameForgetsItsHeldRuns) {
  struct Case {
    const char* name;
    void (*change)(AppState&);
  } cases[] = {
      {"drawn everywhere", [](AppState& state) { state.frame.drawn_everywhere(); }},
      {"its picture dropped", [](AppState& state) { drop_snapshot(state); }},
      {"a new frame", [](AppState& state) { state.frame = make_frame(3, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppState state;
    state.frame = make_frame(3, 2);
    ASSERT_TRUE(state.frame.held.hold(raster::Paint::solid({0, 0, 0, 1}), 0, 2));
    state.frame.held.set(1, {0, 3});
    ASSERT_EQ(state.frame.held.pixels(0, 2), 3u);
    c.change(state);
    EXPECT_EQ(state.frame.held.pixels(0, 2), 0u);
  }
}
