/*
 * Turns straight B, G, R, A bytes into a shared PageSnapshot: size and byte count are checked
 * first, then the buffer is moved in, not copied, and premultiplied in place.
 */
#include "reader/snapshot.h"

#include <utility>

bool snapshot_size_fits(std::uint32_t width, std::uint32_t height) {
  // Widened before multiplying: in 32 bits 65536 x 65536 would wrap to 0 and pass.
  return width > 0 && height > 0 && std::uint64_t(width) * height <= MAX_SNAPSHOT_PIXELS;
}

void premultiply_pixels(std::uint8_t* pixels, std::size_t pixel_count) {
  for (std::size_t i = 0; i < pixel_count; ++i, pixels += 4) {
    unsigned a = pixels[3];
    if (a == 255) continue;  // a page is mostly opaque
    for (int c = 0; c < 3; ++c) {
      // c × a / 255 rounded, exact for every pair of bytes.
      unsigned v = pixels[c] * a + 128;
      // For c 200 and a 128, v is 25728; adding 100 and shifting gives 100 (exactly 100.39).
      pixels[c] = static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
    }
  }
}

std::shared_ptr<PageSnapshot> snapshot_from_straight_bgra(std::uint32_t width, std::uint32_t height,
                                                          std::vector<std::uint8_t> bgra) {
  if (!snapshot_size_fits(width, height) || bgra.size() != std::size_t(width) * height * 4) return nullptr;
  auto snapshot = std::make_shared<PageSnapshot>();
  snapshot->width = width;
  snapshot->height = height;
  snapshot->bgra = std::move(bgra);
  premultiply_pixels(snapshot->bgra.data(), std::size_t(width) * height);
  return snapshot;
}
