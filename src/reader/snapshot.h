#pragma once
// The picture of the page that the bubble draws as the reader card while the reader opens, closes
// or becomes the mini-player: premultiplied B, G, R, A (the rasteriser's order), 8 bits a channel,
// rows top to bottom, no padding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct PageSnapshot {
  std::uint32_t width = 0, height = 0;  // the view's size at the capture, in physical pixels
  std::vector<std::uint8_t> bgra;       // width x height x 4 bytes
};

// Larger pictures are refused before anything is allocated for them (a capture is screen-sized).
inline constexpr std::uint64_t MAX_SNAPSHOT_PIXELS = std::uint64_t(1) << 28;

// A size that can be a snapshot: neither side zero (the card's scale divides by them), and at most
// MAX_SNAPSHOT_PIXELS pixels.
bool snapshot_size_fits(std::uint32_t width, std::uint32_t height);

// Straight (not premultiplied) pixels, alpha in the fourth byte, turned into premultiplied ones, in
// place, rounded to the nearest level.
void premultiply_pixels(std::uint8_t* pixels, std::size_t pixel_count);

// A snapshot of straight B, G, R, A pixels, premultiplied; null when the size does not fit or the bytes
// are not exactly width x height x 4.
std::shared_ptr<PageSnapshot> snapshot_from_straight_bgra(std::uint32_t width, std::uint32_t height,
                                                          std::vector<std::uint8_t> bgra);
