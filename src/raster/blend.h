#pragma once
// Blending: shaded colours put onto the target through the coverage, source over destination, all
// premultiplied; or, when a fill clears what it covers, composed over nothing without reading the
// target.
#include <algorithm>
#include <bit>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "raster/paint.h"

namespace raster::detail {

// Source over destination through the coverage (and the mask): colors[i] per pixel, or one colour
// for every pixel when SOLID.
// colors: premultiplied pixels, four bytes each.
template <bool MASKED, bool SOLID>
void blend(std::uint8_t* dst, const std::uint8_t* cov, const std::uint8_t* mask, int n, const std::uint8_t* colors,
           std::uint32_t color);

// out[i] = cov[i] × mask[i] ÷ 255 for i in [from, to).
void mask_coverage(const std::uint8_t* cov, const std::uint8_t* mask, std::uint8_t* out, int from, int to);

// The first of bytes [i, to) that is value (is true) or is not (is false), or to. Sixteen bytes
// are read at a time: the buffer holds SLACK bytes beyond to.
inline int next_byte(const std::uint8_t* bytes, int i, int to, bool is, std::uint8_t value = 0) {
#ifdef __SSE2__
  const int wanted = is ? 0 : 0xffff;  // the mask of bytes equal to value while none is found
  const __m128i v = _mm_set1_epi8(char(value));
  for (; i < to; i += 16) {
    int equal = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), v));
    if (equal != wanted) return std::min(to, i + std::countr_zero(unsigned(equal ^ wanted)));
  }
  return to;
#else
  while (i < to && (bytes[i] == value) != is) ++i;
  return i;
#endif
}

// Pixels [0, n) of a transparent row: the first source through the coverage, then the second (when
// b is not nullptr) through the same coverage over it. cov nullptr: every coverage is 255.
void compose_run(std::uint8_t* dst, const std::uint8_t* cov, int n, Source a, const Source* b);

}  // namespace raster::detail
