/*
 * Draws bubbles, cards and minimizing frames into memory surfaces and checks their geometry and
 * pixels. Several tests share one pattern: a frame drawn in one go is the reference, and the same
 * scene drawn in bands, or over the previous frame, must equal it byte for byte. The helpers
 * supply a bubble in motion and a picture, compare two surfaces, and count painted pixels so that
 * two blank frames cannot pass as a match. Where a frame is kept, the drawing call updates its
 * DrawnRows, so those steps depend on their order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bubble/card.h"
#include "bubble/drawing.h"
#include "bubble/minimize_frame.h"
#include "bubble/physics.h"
#include "core/themes.h"

namespace {

// Takes the bubble through 40 steps of 0.01 while the last point advances by (13, 5) a step, so
// that the comparisons run on a state away from the initial one, with the drop hover on.
Bubble moving_bubble() {
  Bubble b = new_bubble_with_style(1.5f, 100, BRAISE_STYLE);
  b.drop_hover = true;
  for (int i = 0; i < 40; ++i) step_bubble(b, 0.01f, {0, 0}, {float(i * 13), float(i * 5)});
  return b;
}

// Makes an opaque picture whose colours depend on the position, so that a shifted or misplaced
// sample changes the bytes. The first two channels wrap at 256: column 256 holds 0 again.
raster::Surface page_picture(std::uint32_t w, std::uint32_t h) {
  raster::Surface s = *raster::Surface::make(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = s.row(y) + x * 4;
      p[0] = std::uint8_t(x);
      p[1] = std::uint8_t(y);
      p[2] = std::uint8_t((x ^ y) & 0x3f);
      p[3] = 255;
    }
  return s;
}

// Gives the largest gap between two bytes at the same place, 0 meaning identical surfaces. Only
// the size of the first is read, so both must have the same size.
int worst_difference(const raster::Surface& a, const raster::Surface& b) {
  int worst = 0;
  for (std::size_t i = 0; i < std::size_t(a.width()) * a.height() * 4; ++i)
    worst = std::max(worst, std::abs(int(a.data()[i]) - int(b.data()[i])));
  return worst;
}

// Counts the pixels whose alpha is not zero, whatever their colour. The tests use it as a floor
// before trusting that two equal frames show something.
std::uint64_t painted(const raster::Surface& s) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < std::size_t(s.width()) * s.height(); ++i) n += s.data()[i * 4 + 3] != 0;
  return n;
}

}  // namespace

TEST(Card, BandPlansFollowTheWork) {
  // Rows per band are rounded up: 1000 rows in 12 bands give 84, and 11 * 84 = 924 leaves 76 for
  // the last. For 13 rows the rounding gives 2 a band, so 7 bands are enough.
  struct Case {
    std::uint32_t rows;
    double work_ns;
    std::optional<unsigned> threads;
    std::uint32_t bands, rows_per_band;
  } cases[] = {
      {1000, 0, 16, 1, 0},          {1000, 2 * MIN_BAND_NS - 1, 16, 1, 0},  // not worth a second thread
      {1000, 2 * MIN_BAND_NS, 16, 2, 500}, {1000, 5 * MIN_BAND_NS, 16, 5, 200},
      {1000, 1e9, 16, 12, 84},      {1000, 1e9, 4, 4, 250},  // 12 bands at most, or as many as threads
      {1000, 1e9, 1, 1, 0},         {1000, 1e9, std::nullopt, 1, 0},
      {1, 1e9, 16, 1, 0},           {13, 1e9, 16, 7, 2},  // 12 bands of 2 rows would leave 5 empty
      {1000, std::nan(""), 16, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.work_ns << " ns");
    BandPlan plan = band_plan(c.rows, c.work_ns, c.threads);
    EXPECT_EQ(plan.bands, c.bands);
    EXPECT_EQ(plan.rows_per_band, c.rows_per_band);
    // A plan of one band carries 0 rows per band, so this arithmetic only holds from two bands on.
    if (plan.bands > 1) {
      EXPECT_LT((plan.bands - 1) * plan.rows_per_band, c.rows) << "every band holds a row";
      EXPECT_GE(plan.bands * plan.rows_per_band, c.rows) << "every row is in a band";
    }
  }
}

TEST(Card, RowsToDrawCoverTheKeptRowsAndTheNewOnes) {
  raster::Surface frame = *raster::Surface::make(4, 100);
  // Rows are half-open ranges, and what must be drawn spans both the old rows and the new ones:
  // 30..60 kept and 10..20 new give 10..60, the gap included.
  struct Case {
    std::optional<DrawnRows> kept;
    std::int32_t top, bottom;
    std::int32_t from, to;  // the surface's rows
    DrawnRows after;
  } cases[] = {
      {std::nullopt, 10, 20, 0, 100, {}},                // no kept frame: every row
      {DrawnRows{}, 10, 20, 10, 20, {10, 20}},           // a new frame: only the new rows
      {DrawnRows{30, 60}, 10, 20, 10, 60, {10, 20}},     // the old rows are cleared too
      {DrawnRows{5, 15}, 10, 20, 5, 20, {10, 20}},
      {DrawnRows{30, 60}, 40, 40, 30, 60, {0, 0}},       // nothing new: the old rows only
      {DrawnRows{-50, 500}, -10, 300, 0, 100, {0, 100}},  // clamped to the frame
      {DrawnRows{}, 200, 300, 0, 1, {0, 0}},             // nothing at all: one row, cleared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << ".." << c.bottom);
    // The call reads the previous rows from this object and leaves the new ones in it, so each
    // case works on a copy. A null pointer says that there is no kept frame.
    DrawnRows kept = c.kept.value_or(DrawnRows{});
    raster::Surface rows = rows_to_draw(frame, c.kept ? &kept : nullptr, c.top, c.bottom);
    EXPECT_EQ(rows.top(), c.from);
    EXPECT_EQ(rows.top() + std::int32_t(rows.height()), c.to);
    // The result is a view into the frame, not a copy: its data starts at the frame's own row, and
    // top() tells which row that is.
    EXPECT_EQ(rows.data(), frame.row(std::uint32_t(c.from)));
    if (c.kept) {
      EXPECT_EQ(kept.top, c.after.top);
      EXPECT_EQ(kept.bottom, c.after.bottom);
    }
  }
}

TEST(Card, OutlineAndResampling) {
  // The expected l is the corner size after limiting: 50 on a card 40 high comes down to 20, half
  // the shorter side.
  struct Case {
    CardOverlay card;
    float l;
  } cases[] = {{{nullptr, 10, 20, 300, 200, 8}, 8}, {{nullptr, 0, 0, 300, 40, 50}, 20}};
  for (const Case& c : cases) {
    std::vector<Vec2> outline = card_outline(c.card);
    ASSERT_EQ(outline.size(), 70u);
    // The outline is closed by repeating its first point, so the segment lengths summed below
    // cover the whole way round.
    EXPECT_EQ(outline.front().x, outline.back().x);
    EXPECT_EQ(outline.front().y, outline.back().y);
    EXPECT_FLOAT_EQ(outline[0].x, c.card.x + c.card.w);
    // The end of the first arc: the bottom edge, L in from the right.
    EXPECT_NEAR(outline[17].x, c.card.x + c.card.w - c.l, 1e-3);
    EXPECT_NEAR(outline[17].y, c.card.y + c.card.h, 1e-3);
    std::vector<Vec2> even = resample(outline, CARD_POINTS);
    ASSERT_EQ(even.size(), 720u);
    float total = 0;
    for (float v : segment_lengths(outline)) total += v;
    // Consecutive points are one 720th of the length apart along the outline (less across corners).
    for (std::size_t j = 1; j < even.size(); ++j) {
      float d = std::hypot(even[j].x - even[j - 1].x, even[j].y - even[j - 1].y);
      ASSERT_LE(d, total / 720 + 1e-2f) << j;
      // A step bent around a sharp right angle is at its shortest 1/sqrt(2), about 0.707, of its
      // length, so 0.7 leaves room for the corners yet still catches bunched points.
      ASSERT_GE(d, total / 720 * 0.7f) << j;
    }
  }
}

TEST(Card, MorphStartsOnTheBlobAndEndsOnTheCard) {
  Bubble b = moving_bubble();
  float r0 = breathing_radius(b);
  std::array<float, RING_POINTS> radii = outline_radii(b, r0);
  Vec2 p{80, 90};
  CardOverlay card{nullptr, 200, 100, 640, 400, 12};
  std::vector<Vec2> q = resample(card_outline(card), CARD_POINTS);
  std::vector<Vec2> start = morph_points(q, radii, p, 900, 0);
  std::vector<Vec2> end = morph_points(q, radii, p, 900, 1);
  for (int j = 0; j < CARD_POINTS; ++j) {
    // Works out the blob's radius at the angle of point j by blending the two nearest of the 96
    // ring samples. Point 100 falls at 13.33, a third of the way from sample 13 to 14; point 719
    // falls at 95.87 and blends sample 95 with sample 0, hence the modulo.
    float theta = float(j) / 720 * 6.2831855f;
    float x = theta / 6.2831855f * 96, f = x - std::floor(x);
    int i = int(x) % 96;
    float radius = radii[i] + f * (radii[(i + 1) % 96] - radii[i]);
    ASSERT_NEAR(std::hypot(start[j].x - p.x, start[j].y - p.y), radius, 1e-3) << j;
    ASSERT_NEAR(end[j].x, q[j].x, 1e-3) << j;
    ASSERT_NEAR(end[j].y, q[j].y, 1e-3) << j;
  }
  // At the end the body is centred on the card, at 200 + 640 / 2 and 100 + 400 / 2, and its radius
  // is half the diagonal, about 377.4. At the start it is the blob's own centre and radius.
  MorphBody done = morph_body(card, radii, p, r0, 1);
  EXPECT_FLOAT_EQ(done.centre.x, 520);
  EXPECT_FLOAT_EQ(done.centre.y, 300);
  EXPECT_FLOAT_EQ(done.radius, std::hypot(640.0f, 400.0f) / 2);
  MorphBody begin = morph_body(card, radii, p, r0, 0);
  EXPECT_EQ(begin.centre.x, p.x);
  EXPECT_EQ(begin.radius, r0);
}

TEST(Card, BandsMatchTheWholeFrame) {
  Bubble b = moving_bubble();
  raster::Surface picture = page_picture(300, 200);
  const std::uint32_t W = 700, H = 600;
  const raster::Surface* snapshots[] = {nullptr, &picture};
  for (const raster::Surface* snapshot : snapshots) {
    // The half pixel in x puts both vertical edges of the card between pixels, so partly covered
    // pixels are compared too.
    CardOverlay card{snapshot, 160.5f, 40, 520, 530, 12};
    for (float progress : {0.2f, 0.55f, 0.9f}) {
      SCOPED_TRACE(testing::Message() << (snapshot ? "snapshot " : "panel ") << progress);
      raster::Surface whole = *raster::Surface::make(W, H);
      draw_bubble(b, whole, 12, 430, &card, progress);
      ASSERT_GT(painted(whole), 20000u);
      // Of the 600 rows, 50 a band makes 12 equal bands, 84 makes 8 with only 12 rows in the last,
      // and 600 makes a single band.
      for (std::uint32_t rows : {50u, 84u, 600u}) {
        raster::Surface banded = *raster::Surface::make(W, H);
        render_bands(b, banded, rows, 12, 430, &card, progress);
        EXPECT_EQ(worst_difference(whole, banded), 0) << rows << " rows a band";
      }
      // render_bubble bands this frame itself (420,000 pixels) wherever threads are available.
      raster::Surface rendered = *raster::Surface::make(W, H);
      render_bubble(b, rendered, 12, 430, &card, progress);
      EXPECT_EQ(worst_difference(whole, rendered), 0);
    }
  }
}

TEST(Card, WholeFrameAfterOneOfAnotherSize) {
  // The thread's scene keeps its memory from the larger frame: the small frame is the same as a
  // first one.
  Bubble b = new_bubble_with_style(1, 100, BRAISE_STYLE);
  // Drawn before the larger frame, this is the reference for the third drawing. The order of the
  // three calls is what the test is about.
  raster::Surface first = *raster::Surface::make(b.side, b.side);
  render_bubble(b, first, 0, 0, nullptr, 0);
  raster::Surface frame = *raster::Surface::make(300, 200);
  CardOverlay card{nullptr, 50, 20, 200, 150, 8};
  render_bubble(b, frame, 0, 0, &card, 0.4f);
  EXPECT_GT(painted(frame), 10000u);
  raster::Surface small = *raster::Surface::make(b.side, b.side);
  render_bubble(b, small, 0, 0, nullptr, 0);
  EXPECT_GT(painted(small), 1000u);
  EXPECT_EQ(worst_difference(first, small), 0);
}

TEST(MinimizeFrame, CardShrinksIntoTheMiniPlayerWhileTheAvatarReturns) {
  Bubble b = new_bubble_with_style(1, 100, BRAISE_STYLE);
  // The panel colour is a global, so the test sets the one its checks expect: red 0x1c, green
  // 0x14.
  PANEL_RGB = 0x001C1412;
  raster::Surface picture = page_picture(64, 48);
  ScreenRect reader{100, 50, 900, 650}, mini{500, 560, 800, 640};
  struct Case {
    std::optional<ScreenRect> mini;
    float t;
    // Frame pixels are screen positions less the origin (100, 50): the mini-player at 500, 560
    // lands at 400, 510. With no mini-player the card keeps its full place and only its alpha
    // drops to 204.
    ScreenRect card;  // where the card must be, in frame pixels
    std::uint8_t card_alpha;
    bool picture, avatar;
  } cases[] = {
      {mini, 0, {0, 0, 800, 600}, 255, true, false},
      {mini, 1, {400, 510, 700, 590}, 204, false, true},
      {std::nullopt, 1, {0, 0, 800, 600}, 204, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    MinimizeScene scene{reader, c.mini, 100, 50, 1, &picture};
    raster::Surface frame = *raster::Surface::make(1000, 700);
    draw_minimize_frame(frame, b, scene, 820, 540, c.t);
    auto pixel = [&](int x, int y) { return frame.row(y) + x * 4; };
    const std::uint8_t* inside = pixel(c.card.left + 20, c.card.top + 20);
    if (c.picture) {
      EXPECT_EQ(inside[3], 255);
      EXPECT_NE(inside[1], 0x14);  // the page picture, not the panel colour
    } else {
      EXPECT_EQ(inside[3], c.card_alpha);
      // Colours are stored multiplied by alpha, rounded to nearest: 28 * 204 / 255 is 22.4, so 22
      // is expected.
      EXPECT_EQ(inside[2], (0x1c * c.card_alpha + 127) / 255);  // red, in B, G, R, A order
    }
    // Probes just outside the card, which must be clear: two pixels left of it, or two right of it
    // when it touches the frame's left edge, so that the probe never falls at a negative column.
    EXPECT_EQ(pixel(c.card.left - 2 >= 0 ? c.card.left - 2 : c.card.right + 2, c.card.top + 30)[3], 0);
    // The avatar's body centre, at (820, 540) + 72.
    const std::uint8_t* avatar = pixel(820 + 72, 540 + 72);
    EXPECT_EQ(avatar[3] == 255, c.avatar);
    if (!c.avatar) {
      EXPECT_EQ(avatar[3], 0);
    }
  }
  // The conversion drops the fraction towards zero, stops at the limits of the integer type and
  // turns NaN into 0.
  EXPECT_EQ(whole_pixels(NAN), 0);
  EXPECT_EQ(whole_pixels(-3.9f), -3);
  EXPECT_EQ(whole_pixels(1e20f), INT32_MAX);
  EXPECT_EQ(whole_pixels(-1e20f), INT32_MIN);
}

TEST(MinimizeFrame, BandsMatchTheWholeFrame) {
  Bubble b = moving_bubble();
  PANEL_RGB = 0x001C1412;
  raster::Surface picture = page_picture(200, 150);
  ScreenRect reader{100, 50, 900, 650}, mini{500, 560, 800, 640};
  const raster::Surface* snapshots[] = {nullptr, &picture};
  for (const raster::Surface* snapshot : snapshots) {
    MinimizeScene scene{reader, mini, 100, 50, 1.25f, snapshot};
    for (float t : {0.0f, 0.2f, 0.45f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << (snapshot ? "snapshot " : "panel ") << t);
      // The avatar's square (216 rows from row 480) straddles the edges of the bands.
      raster::Surface whole = *raster::Surface::make(1000, 700);
      // The last argument picks the banding: 0 draws in one go, another number gives the rows of a
      // band, and leaving it out lets the call plan its own.
      draw_minimize_frame(whole, b, scene, 700.5f, 480.5f, t, 0);
      ASSERT_GT(painted(whole), 40000u);
      // With 37 rows a band, 18 bands cover 666 rows and a last one holds 34, so an uneven end is
      // tested as well as the single band of 700.
      for (std::uint32_t rows : {37u, 60u, 100u, 700u}) {
        raster::Surface banded = *raster::Surface::make(1000, 700);
        banded.fill({1, 0, 0, 1});  // every pixel must be drawn over
        draw_minimize_frame(banded, b, scene, 700.5f, 480.5f, t, rows);
        EXPECT_EQ(worst_difference(whole, banded), 0) << rows << " rows a band";
      }
      // 700,000 pixels: drawn in bands wherever threads are available.
      raster::Surface planned = *raster::Surface::make(1000, 700);
      draw_minimize_frame(planned, b, scene, 700.5f, 480.5f, t);
      EXPECT_EQ(worst_difference(whole, planned), 0);
    }
  }
}

// A frame kept from tick to tick, each drawn over the last with only the changed rows, is byte for
// byte the frame drawn from nothing; the rows outside both frames are not written at all.
TEST(Card, AFrameDrawnOverTheLastEqualsTheFrameDrawnAfresh) {
  Bubble b = moving_bubble();
  raster::Surface picture = page_picture(300, 200);
  const std::uint32_t W = 700, H = 600;
  CardOverlay card{&picture, 160.5f, 60, 420, 330, 12};
  raster::Surface kept_frame = *raster::Surface::make(W, H);
  DrawnRows kept;
  // Each step draws over the result of the one before, so the order matters: the card opens fully,
  // then closes, and the final step also moves the blob far away, which must leave no trace at its
  // old place.
  struct Step {
    float progress, dx, dy;
  } steps[] = {{0.0f, 12, 430}, {0.2f, 14, 428}, {0.55f, 20, 420}, {0.8f, 20, 420}, {0.97f, 20, 420},
               {1.0f, 20, 420}, {0.6f, 16, 424}, {0.1f, 12, 430}, {0.0f, 300, 40}};  // the closing, moved
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.progress << " at " << step.dx << ", " << step.dy);
    raster::Surface afresh = *raster::Surface::make(W, H);
    ScreenRect part = render_bubble(b, afresh, step.dx, step.dy, &card, step.progress);
    // A marker in a row outside the rows of both frames and those between them: it must stay.
    std::int32_t untouched = -1;
    // An empty kept range has no rows to clear, so its top must not pull the start of the range
    // upwards. Both bounds are taken before the second drawing, because that call overwrites the
    // kept rows.
    std::int32_t from = kept.bottom > kept.top ? std::min(kept.top, part.top) : part.top;
    std::int32_t to = std::max(kept.bottom, part.bottom);
    // Ends on the last row outside the range, or leaves -1 when the range fills the frame and
    // there is no row to mark.
    for (std::int32_t y = 0; y < std::int32_t(H); ++y)
      if (y < from || y >= to) untouched = y;
    if (untouched >= 0) kept_frame.row(std::uint32_t(untouched))[0] = 77;
    render_bubble(b, kept_frame, step.dx, step.dy, &card, step.progress, &kept);
    if (untouched >= 0) {
      EXPECT_EQ(kept_frame.row(std::uint32_t(untouched))[0], 77) << "row " << untouched << " was drawn again";
      // The marker is taken out again before the comparison, as the fresh frame has no such byte,
      // and the next step starts from a true copy of this one.
      kept_frame.row(std::uint32_t(untouched))[0] = 0;
    }
    EXPECT_EQ(worst_difference(afresh, kept_frame), 0);
    EXPECT_EQ(kept.top, part.top);
    EXPECT_EQ(kept.bottom, part.bottom);
  }
}

TEST(MinimizeFrame, AFrameDrawnOverTheLastEqualsTheFrameDrawnAfresh) {
  Bubble b = moving_bubble();
  PANEL_RGB = 0x001C1412;
  raster::Surface picture = page_picture(200, 150);
  ScreenRect reader{100, 50, 900, 650}, mini{500, 560, 800, 640};
  MinimizeScene scene{reader, mini, 100, 50, 1.25f, &picture};
  raster::Surface kept_frame = *raster::Surface::make(1000, 700);
  DrawnRows kept;
  // The times rise and the frame is carried from one to the next, so each drawing must also clear
  // what the card has left behind as it shrinks.
  for (float t : {0.0f, 0.1f, 0.3f, 0.55f, 0.8f, 0.95f, 1.0f}) {
    SCOPED_TRACE(t);
    raster::Surface afresh = *raster::Surface::make(1000, 700);
    draw_minimize_frame(afresh, b, scene, 700.5f, 480.5f, t, 0);
    draw_minimize_frame(kept_frame, b, scene, 700.5f, 480.5f, t, kept);
    EXPECT_EQ(worst_difference(afresh, kept_frame), 0);
    if (t == 1.0f) {
      // The card ends at row 560 - 50 = 510 and the avatar is placed at 480.5, so a top above 400
      // would mean that rows of an earlier, larger card are still counted.
      EXPECT_GT(kept.top, 400) << "the card is the mini-player's, low in the frame";
      EXPECT_EQ(kept_frame.row(0)[3], 0);
    }
  }
}

TEST(Card, TheAnsweredPartHoldsEveryPixelDrawn) {
  Bubble b = moving_bubble();  // a file held over it: ripples and arrow too
  raster::Surface picture = page_picture(300, 200);
  const std::uint32_t W = 700, H = 600;
  CardOverlay card{&picture, 160.5f, 40, 520, 530, 12};
  for (float progress : {0.0f, 0.3f, 0.6f, 0.95f, 1.0f}) {
    SCOPED_TRACE(progress);
    raster::Surface frame = *raster::Surface::make(W, H);  // banded here wherever threads are available
    ScreenRect part = render_bubble(b, frame, 12, 430, &card, progress);
    // The part has to lie within the frame and not be empty. Its right and bottom are exclusive,
    // so they may equal the frame's width and height.
    ASSERT_TRUE(part.left >= 0 && part.top >= 0 && part.right <= int(W) && part.bottom <= int(H));
    ASSERT_TRUE(part.left < part.right && part.top < part.bottom);
    // Stray pixels are counted and checked once, so a wrong part gives one failure with its extent
    // instead of one for each pixel.
    std::uint32_t outside = 0;
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        bool in = int(x) >= part.left && int(x) < part.right && int(y) >= part.top && int(y) < part.bottom;
        if (!in && frame.row(y)[x * 4 + 3] != 0) ++outside;
      }
    EXPECT_EQ(outside, 0u);
    if (progress == 0.0f) {  // the blob alone: about its canvas, not the card
      EXPECT_GT(part.left, 0);
      // The side is 216 here, so the part must be narrower than 432, which the card, 520 wide,
      // could not be.
      EXPECT_LT(part.right - part.left, 2 * int(b.side));
    }
  }
}
