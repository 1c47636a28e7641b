// Two paints in one pass give exactly the pixels of two fills, one after the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "raster/raster.h"

using namespace raster;

namespace {

// Premultiplied noise with every level of alpha, so translucent and opaque runs both occur.
Surface noise_image(std::uint32_t w, std::uint32_t h, unsigned seed) {
  // Dereferencing the result at once relies on both sizes being above zero, since make returns
  // nothing for an empty size.
  Surface s = *Surface::make(w, h);
  std::mt19937 random(seed);
  for (std::uint32_t i = 0; i < w * h; ++i) {
    std::uint8_t* p = s.data() + i * 4;
    // Pixels 0 to 36 are opaque, 37 to 110 take a random alpha, 111 to 147 are opaque again, and
    // so on. The count runs on across row ends, so the runs do not line up from one 173-pixel row
    // to the next.
    std::uint32_t a = (i / 37) % 3 == 0 ? 255 : random() % 256;
    // The remainder modulo a + 1 keeps each colour at or below its alpha, as premultiplied pixels
    // need: with a = 100 it lies in 0 to 100.
    for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(a ? random() % (a + 1) : 0);
    p[3] = std::uint8_t(a);
  }
  return s;
}

// A rounded card with a hole: partly covered edges, long covered runs, and empty stretches.
Path card_with_hole() {
  Path p;
  // Fractional coordinates give partly covered edge pixels: a top edge at y = 6.6 covers 0.4 of
  // row 6.
  p.move_to(10.3f, 6.6f);
  p.line_to(181.7f, 6.6f);
  p.cubic_to(186.0f, 6.6f, 189.4f, 10.0f, 189.4f, 14.3f);
  p.line_to(189.4f, 131.2f);
  // The bottom edge slopes from y = 131.2 to 128.9, so its partly covered pixels pass through
  // several rows.
  p.line_to(4.5f, 128.9f);
  p.close();
  p.add_circle(60.0f, 60.0f, 21.5f);  // the same turn: part of the card
  p.move_to(120, 40);                 // the other turn: a hole
  // Going down before right runs against the card's right-then-down order, so the windings cancel
  // inside. With whole-number corners, columns 120 to 159 of rows 40 to 89 are left out
  // completely.
  p.line_to(120, 90);
  p.line_to(160, 90);
  p.line_to(160, 40);
  p.close();
  return p;
}

}  // namespace

// Paints one copy of the backdrop with two calls and another with one call, then compares every
// byte, so even a rounding difference of one level fails.
TEST(RasterTwoPaints, SameAsTwoFills) {
  Surface picture = noise_image(173, 119, 7);
  Surface other = noise_image(64, 48, 11);
  Surface backdrop = noise_image(200, 140, 3);
  ColorStop stops[3] = {{0, {1, 0.5f, 0.2f, 0.9f}}, {0.5f, {0.2f, 0.7f, 1, 0.4f}}, {1, {0, 0, 0, 0.1f}}};
  Paint radial = *Paint::radial_gradient({80, 50}, {90, 60}, 70, stops, 3);
  Paint panel = Paint::solid({0.11f, 0.08f, 0.07f, 0.8f});
  struct Case {
    const char* name;
    Paint under, over;
  } cases[] = {
      {"panel then shrunk picture at half strength", panel, *Paint::image(picture, 0.5f, 0.93f, 0.87f, 10.3f, 6.6f)},
      {"panel then enlarged picture", panel, *Paint::image(other, 1, 2.9f, 2.6f, 3.25f, 4.75f)},
      {"panel then mirrored picture", panel, *Paint::image(picture, 0.7f, -1.1f, 1.05f, 195.5f, 0.5f)},
      {"panel then unscaled picture", panel, *Paint::image(picture, 1, 1, 1, 12, 9)},
      {"opaque panel then gradient", Paint::solid({0.3f, 0.6f, 0.9f, 1}), radial},
      {"gradient then picture", radial, *Paint::image(picture, 0.4f, 1.2f, 1.2f, -3.5f, 2.5f)},
      {"two pictures", *Paint::image(other, 1, 3, 3, 0, 0), *Paint::image(picture, 0.6f, 1, 1, 0.5f, 0)},
      {"nothing then picture", Paint::solid({1, 1, 1, 0}), *Paint::image(picture, 0.9f, 1.01f, 0.99f, 0, 0)},
  };
  Path path = card_with_hole();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface once = *Surface::make(200, 140), twice = *Surface::make(200, 140);
    // Both surfaces start from the same noise because a translucent paint's result depends on what
    // lies beneath it.
    std::copy(backdrop.data(), backdrop.data() + 200 * 140 * 4, once.data());
    std::copy(backdrop.data(), backdrop.data() + 200 * 140 * 4, twice.data());
    fill_path(twice, path, c.under);
    fill_path(twice, path, c.over);
    fill_path_twice(once, path, c.under, c.over);
    std::size_t differ = 0, changed = 0;
    for (std::size_t i = 0; i < std::size_t(200) * 140 * 4; ++i) {
      differ += once.data()[i] != twice.data()[i];
      changed += twice.data()[i] != backdrop.data()[i];
    }
    EXPECT_EQ(differ, 0u);
    // The count is of bytes, so more than 28,000 of the 112,000 must change.
    EXPECT_GT(changed, 200u * 140u);  // the fills did draw: the comparison is not between two backdrops
  }
}

// Checks clear_and_fill, with one paint or two, against a reference that is cleared and then
// filled by separate calls. Paints and paths are built first, and the table combines them by
// pointer, so they must outlive the loop.
TEST(RasterTwoPaints, ClearAndFillIsClearThenFill) {
  Surface picture = noise_image(173, 119, 5);
  Surface backdrop = noise_image(200, 140, 9);
  Paint panel = Paint::solid({0.11f, 0.08f, 0.07f, 0.8f});
  Paint shrunk = *Paint::image(picture, 0.5f, 0.93f, 0.87f, 10.3f, 6.6f);
  // Scale 1 with a whole-pixel offset puts the samples on image pixel centres: surface pixel (12,
  // 9) is image pixel (0, 0), with no mixing of neighbours.
  Paint unscaled = *Paint::image(picture, 1, 1, 1, 12, 9);
  Paint faint_unscaled = *Paint::image(picture, 0.6f, 1, 1, 12, 9);
  Paint beyond_picture = *Paint::image(picture, 1, 1, 1, 40, -20);  // padded on the right and at the top
  // A negative scale runs the image leftwards from x = 195.5: 173 columns at 1.1 take 190.3
  // pixels, so it ends at 5.2.
  Paint mirrored = *Paint::image(picture, 0.7f, -1.1f, 1.05f, 195.5f, 0.5f);
  Paint third = *Paint::image(picture, 0.8f, 0.31f, 0.4f, 20.2f, 10.7f);  // image columns skipped between pixels
  Paint enlarged = *Paint::image(picture, 1, 2.9f, 2.6f, 3.25f, 4.75f);   // at full strength
  Surface column = noise_image(1, 60, 13);
  // The single column is stretched from x = 20 to 170. With no second column to mix in, horizontal
  // filtering must give that column's own colour.
  Paint one_wide = *Paint::image(column, 0.6f, 150, 2.1f, 20, 4);
  Surface page = noise_image(173, 119, 17);  // opaque, as a page's picture is
  // Raising alpha to 255 leaves the colours valid, since none can exceed it.
  for (std::uint32_t i = 0; i < 173 * 119; ++i) page.data()[i * 4 + 3] = 255;
  Paint faded_page = *Paint::image(page, 0.5f, 0.93f, 0.87f, 10.3f, 6.6f);
  Paint page_at_full_strength = *Paint::image(page, 1, 0.93f, 0.87f, 10.3f, 6.6f);
  Paint opaque = Paint::solid({0.3f, 0.6f, 0.9f, 1});
  Paint nothing = Paint::solid({1, 1, 1, 0});
  ColorStop stops[3] = {{0, {1, 0.5f, 0.2f, 0.9f}}, {0.5f, {0.2f, 0.7f, 1, 0.4f}}, {1, {0, 0, 0, 0.1f}}};
  Paint radial = *Paint::radial_gradient({80, 50}, {90, 60}, 70, stops, 3);
  Path card = card_with_hole();
  Path outside;
  outside.add_circle(400, 60, 20);
  // Nothing is added to this path, so it paints nothing, yet the surface must still be cleared.
  Path invalid;
  Path everywhere;  // beyond every side: whole rows covered
  // In a band whose top is 70 the shape ends at frame row 149, so it covers the first 80 rows of
  // the surface and leaves the rest cleared.
  everywhere.move_to(-10, -10);
  everywhere.line_to(230, -10);
  everywhere.line_to(230, 150);
  everywhere.line_to(-10, 150);
  everywhere.close();
  Path ring;  // a ring of partly covered pixels around a hole
  ring.add_circle(100, 70, 60.3f);
  // The inner outline goes from the top to the left, against the circle's turn, and so cuts a
  // hole. The radii 60.3 and about 49.5 leave a ring some 11 pixels wide.
  ring.move_to(100, 20.5f);
  ring.cubic_to(70, 20.5f, 50.5f, 45, 50.5f, 70);
  ring.cubic_to(50.5f, 95, 70, 119.5f, 100, 119.5f);
  ring.cubic_to(130, 119.5f, 149.5f, 95, 149.5f, 70);
  ring.cubic_to(149.5f, 45, 130, 20.5f, 100, 20.5f);
  ring.close();
  struct Case {
    const char* name;
    const Path* path;
    const Paint* paint;
    // Null means a single paint, and the reference then skips its second fill.
    const Paint* over;
    // Paths and paints stay in frame coordinates: with top 50, the card's lower edge at y = 131.2
    // falls in surface row 81.
    std::int32_t top;  // the surface as a band of a larger frame
  } cases[] = {
      {"panel and picture", &card, &panel, &shrunk, 0},
      {"unscaled picture alone", &card, &unscaled, nullptr, 0},
      {"a band in the middle of the card", &card, &panel, &unscaled, 50},
      {"a band below the card", &card, &panel, &shrunk, 135},
      {"a path outside the surface", &outside, &panel, nullptr, 0},
      {"an invalid path", &invalid, &panel, &shrunk, 0},
      {"translucent panel alone", &card, &panel, nullptr, 0},
      {"opaque panel alone", &card, &opaque, nullptr, 0},
      {"opaque panel then unscaled picture", &card, &opaque, &unscaled, 0},
      {"unscaled picture at part strength then panel", &card, &faint_unscaled, &panel, 0},
      {"picture beyond its image, alone", &card, &beyond_picture, nullptr, 0},
      {"gradient alone", &ring, &radial, nullptr, 0},
      {"gradient then shrunk picture", &ring, &radial, &shrunk, 0},
      {"shrunk picture then opaque panel", &ring, &shrunk, &opaque, 20},
      {"nothing then picture", &card, &nothing, &shrunk, 0},
      {"picture over the whole surface", &everywhere, &unscaled, nullptr, 0},
      {"panel and gradient over the whole surface", &everywhere, &panel, &radial, 70},
      {"panel and mirrored picture", &card, &panel, &mirrored, 0},
      {"panel and picture shrunk to a third", &everywhere, &panel, &third, 0},
      {"panel and enlarged picture", &ring, &panel, &enlarged, 10},
      {"panel and a picture one pixel wide", &card, &opaque, &one_wide, 0},
      {"panel and an opaque picture faded", &everywhere, &panel, &faded_page, 0},
      {"panel and an opaque picture at full strength", &card, &panel, &page_at_full_strength, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The surfaces wrap these vectors, so drawing writes into them and the comparison can read
    // them directly.
    std::vector<std::uint8_t> a(backdrop.data(), backdrop.data() + 200 * 140 * 4), b = a;
    Surface once = *Surface::wrap(a.data(), 200, 140, c.top), twice = *Surface::wrap(b.data(), 200, 140, c.top);
    twice.fill({0, 0, 0, 0});
    fill_path(twice, *c.path, *c.paint);
    if (c.over) fill_path(twice, *c.path, *c.over);
    clear_and_fill(once, *c.path, *c.paint, c.over);
    std::size_t differ = 0, drawn = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      differ += a[i] != b[i];
      drawn += b[i] != 0;
    }
    EXPECT_EQ(differ, 0u);
    // Where the path reaches the surface, the comparison is not between two cleared surfaces.
    if (c.path != &outside && c.path != &invalid && c.top < 130) {
      // Bands that start at row 130 or beyond are exempt, because the card ends at y = 131.2 and a
      // top of 135 shows none of it.
      EXPECT_GT(drawn, 5000u);
    }
  }
  // The backdrop is gone everywhere, not only under the card.
  std::vector<std::uint8_t> a(backdrop.data(), backdrop.data() + 200 * 140 * 4);
  Surface s = *Surface::wrap(a.data(), 200, 140);
  clear_and_fill(s, outside, panel);
  EXPECT_EQ(std::count(a.begin(), a.end(), 0), std::ptrdiff_t(a.size()));
}
