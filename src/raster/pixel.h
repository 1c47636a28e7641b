#pragma once
// Pixel arithmetic on premultiplied pixels held as one 32-bit word: bytes B, G, R, A in memory on a
// little-endian machine (B in the low byte), the order of a 32-bit DIB and of cairo's ARGB32, so a
// frame is drawn straight into the window's bitmap. Channels are scaled two at a time with the usual
// ÷255 rounding; nothing but pack knows which byte holds which colour.
#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "raster/raster.h"

namespace raster::detail {

inline std::uint32_t load(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

inline std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return b | (g << 8) | (r << 16) | (a << 24);
}

// x × a ÷ 255, rounded, for a 0..255.
inline std::uint32_t div255(std::uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// Each byte of x scaled by a ÷ 255 (a 0..255), rounded.
inline std::uint32_t scale(std::uint32_t x, std::uint32_t a) {
  std::uint32_t rb = (x & 0x00ff00ffu) * a + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
  std::uint32_t ag = ((x >> 8) & 0x00ff00ffu) * a + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
  return rb | ag;
}

// Source over destination, both premultiplied.
inline std::uint32_t over(std::uint32_t src, std::uint32_t dst) { return src + scale(dst, 255 - (src >> 24)); }

inline std::uint32_t to_byte(float v) { return std::uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// A straight colour as a premultiplied pixel; no channel ends above alpha.
inline std::uint32_t premultiply(Color c) {
  float a = std::clamp(c.a, 0.0f, 1.0f);
  std::uint32_t a8 = to_byte(a);
  auto channel = [&](float v) { return std::min(a8, to_byte(std::clamp(v, 0.0f, 1.0f) * a)); };
  return pack(channel(c.r), channel(c.g), channel(c.b), a8);
}

// A solid paint's pixel: premultiplied at 16 bits a channel, then cut to 8, the way cairo's
// image backend forms a solid colour, so that layers of faint colour add up alike.
inline std::uint32_t premultiply_solid(Color c) {
  float a = std::clamp(c.a, 0.0f, 1.0f);
  auto wide = [](float v) { return std::uint32_t(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f) >> 8; };
  std::uint32_t a8 = wide(a);
  return pack(std::min(a8, wide(c.r * a)), std::min(a8, wide(c.g * a)), std::min(a8, wide(c.b * a)), a8);
}

#ifdef __SSE2__
// Bytes × 0..255 ÷ 255 on 16-bit lanes, rounded as scale() does: (t + (t >> 8)) >> 8 equals
// t × 257 >> 16 for every such t: the high half of one multiply in place of two shifts and an add.
inline __m128i mul_div255(__m128i x, __m128i a) {
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, a), _mm_set1_epi16(0x80));
  return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

// Each pixel's alpha in its four 16-bit lanes.
inline __m128i alpha_lanes(__m128i pixels16) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels16, 0xFF), 0xFF);
}
#endif

}  // namespace raster::detail
