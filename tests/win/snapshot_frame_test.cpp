// The reader card drawn with a real capture of the page, decoded as the program decodes it, in a
// frame of the program's size; the frames are saved as PNG under artifacts/ to be looked at.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/page_picture.h"
#include "bubble/card.h"
#include "bubble/minimize_frame.h"
#include "bubble/physics.h"
#include "bubble/style.h"
#include "common/com_win.h"
#include "core/themes.h"
#include "reader/snapshot_win.h"
#include "unit/png_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::shared_ptr<PageSnapshot> real_capture() {
  std::ifstream file(std::string(LIRELLE_SOURCE_DIR) + "/tests/fixtures/page-capture.png", std::ios::binary);
  Bytes png(std::istreambuf_iterator<char>(file), {});
  auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(png.data(), static_cast<UINT>(png.size())));
  return read_snapshot_png(stream.get());
}

void save(const raster::Surface& frame, const std::string& name) {
  Bytes straight(frame.data(), frame.data() + std::size_t(frame.width()) * frame.height() * 4);
  for (std::size_t i = 0; i < straight.size(); i += 4) {
    std::swap(straight[i], straight[i + 2]);  // the PNG's R, G, B, A from the frame's B, G, R, A
    if (std::uint8_t a = straight[i + 3]; a && a < 255)
      for (int c = 0; c < 3; ++c) straight[i + c] = std::uint8_t(std::min(255, straight[i + c] * 255 / a));
  }
  std::filesystem::path folder = std::filesystem::path(LIRELLE_BINARY_DIR) / "artifacts";
  std::filesystem::create_directories(folder);
  Bytes png = png_bytes::encode(frame.width(), frame.height(), 4, straight);
  std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// The frame's mean distance, over the card's inside, from the page picture scaled onto the card
// and from the plain panel colour.
struct Likeness {
  double to_page = 0, to_panel = 0;
};
Likeness likeness(const raster::Surface& frame, const PageSnapshot& page, const CardOverlay& card) {
  std::uint32_t rgb = panel_rgb();
  const int panel[3] = {int(rgb & 255), int(rgb >> 8 & 255), int(rgb >> 16 & 255)};  // B, G, R
  Likeness result;
  int samples = 0;
  for (float y = card.y + 20; y < card.y + card.h - 20; y += 7)
    for (float x = card.x + 20; x < card.x + card.w - 20; x += 7) {
      const std::uint8_t* shown = frame.row(std::uint32_t(y)) + std::size_t(x) * 4;
      auto u = std::uint32_t((x + 0.5f - card.x) * float(page.width) / card.w);
      auto v = std::uint32_t((y + 0.5f - card.y) * float(page.height) / card.h);
      const std::uint8_t* source = &page.bgra[(std::size_t(v) * page.width + u) * 4];
      for (int c = 0; c < 3; ++c) {
        result.to_page += std::abs(int(shown[c]) - int(source[c]));
        result.to_panel += std::abs(int(shown[c]) - panel[c]);
      }
      ++samples;
    }
  result.to_page /= samples * 3.0;
  result.to_panel /= samples * 3.0;
  return result;
}

TEST(SnapshotFrame, TheGrownCardShowsThePageAndTheShrinkIntoTheMiniPlayerFadesIt) {
  std::shared_ptr<PageSnapshot> page = real_capture();
  ASSERT_NE(page, nullptr);
  std::optional<raster::Surface> picture = picture_surface(page.get());
  ASSERT_TRUE(picture);
  PANEL_RGB = theme_panel_rgb(THEMES[0]);
  Bubble bubble = new_bubble_with_style(1.0f, 100, theme_style(THEMES[0]));
  // The program's frame: a 1920 × 1040 reader in a 1984 × 1104 box, the bubble at (1740, 860).
  const float box_left = -32, box_top = -32, dx = 1740 - box_left, dy = 860 - box_top;
  for (int i = 0; i < 60; ++i) step_bubble(bubble, 1.0f / 60, {0, 0}, {1740, 860});
  std::optional<raster::Surface> frame = raster::Surface::make(1984, 1104);
  ASSERT_TRUE(frame);
  CardOverlay card{&*picture, 32, 32, 1920, 1040, 8};

  render_bubble(bubble, *frame, dx, dy, &card, 1.0f);
  save(*frame, "morph-card-grown.png");
  Likeness grown = likeness(*frame, *page, card);
  EXPECT_LT(grown.to_page, 4.0) << "the card is the page, scaled onto it";
  EXPECT_GT(grown.to_panel, 4 * grown.to_page + 2);

  CardOverlay plain = card;
  plain.snapshot = nullptr;
  render_bubble(bubble, *frame, dx, dy, &plain, 1.0f);
  EXPECT_GT(likeness(*frame, *page, card).to_page, 4 * grown.to_page + 2) << "without a picture: the panel colour";

  render_bubble(bubble, *frame, dx, dy, &card, 0.55f);
  save(*frame, "morph-card-growing.png");

  MinimizeScene scene{{0, 0, 1920, 1040}, ScreenRect{1268, 866, 1768, 998}, -32, -32, 1.0f, &*picture};
  draw_minimize_frame(*frame, bubble, scene, dx, dy, 0.0f);
  EXPECT_LT(likeness(*frame, *page, card).to_page, 4.0) << "the shrink starts from the page";
  draw_minimize_frame(*frame, bubble, scene, dx, dy, 0.3f);
  save(*frame, "minimize-into-mini-player.png");
}

}  // namespace
