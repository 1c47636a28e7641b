#include "raster/blend.h"

#include <cstring>

#include "raster/pixel.h"

namespace raster::detail {

namespace {

#ifdef __SSE2__

// Four source pixels, each scaled by its coverage (16-bit lanes 0..3), over four destination pixels.
inline __m128i over4(__m128i src, __m128i dst, __m128i cov16) {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  __m128i c = _mm_unpacklo_epi16(cov16, cov16);
  __m128i s_lo = mul_div255(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi32(c, c));
  __m128i s_hi = mul_div255(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi32(c, c));
  __m128i d_lo = mul_div255(_mm_unpacklo_epi8(dst, zero), _mm_sub_epi16(full, alpha_lanes(s_lo)));
  __m128i d_hi = mul_div255(_mm_unpackhi_epi8(dst, zero), _mm_sub_epi16(full, alpha_lanes(s_hi)));
  return _mm_packus_epi16(_mm_add_epi16(s_lo, d_lo), _mm_add_epi16(s_hi, d_hi));
}
#endif

// Pixels [0, n) of a transparent row: the first source through the coverage, then (when TWO) the
// second through the same coverage over it; the very pixels that blending one, then the other,
// gives, without reading the row. COVERED: every coverage is 255, and cov is not read.
template <bool COVERED, bool TWO, bool SOLID_A, bool SOLID_B>
void compose(std::uint8_t* dst, const std::uint8_t* cov, int n, Source a, Source b) {
  int i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  const __m128i solid_a = _mm_set1_epi32(int(a.color)), solid_b = _mm_set1_epi32(int(b.color));
  for (; i + 4 <= n; i += 4) {
    __m128i pa = SOLID_A ? solid_a : _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.colors + i * 4));
    __m128i a_lo = _mm_unpacklo_epi8(pa, zero), a_hi = _mm_unpackhi_epi8(pa, zero);
    __m128i c_lo = full, c_hi = full;
    if constexpr (!COVERED) {
      std::int32_t packed;
      std::memcpy(&packed, cov + i, 4);
      // Edge blocks are mostly wholly in or out: nothing to scale there (× 255 ÷ 255 is exact).
      if (packed == 0 || (packed == -1 && !TWO)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), packed ? pa : zero);
        continue;
      }
      __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero);
      __m128i c = _mm_unpacklo_epi16(c16, c16);
      c_lo = _mm_unpacklo_epi32(c, c);
      c_hi = _mm_unpackhi_epi32(c, c);
      a_lo = mul_div255(a_lo, c_lo);
      a_hi = mul_div255(a_hi, c_hi);
    }
    if constexpr (TWO) {
      __m128i pb = SOLID_B ? solid_b : _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.colors + i * 4));
      __m128i b_lo = _mm_unpacklo_epi8(pb, zero), b_hi = _mm_unpackhi_epi8(pb, zero);
      if constexpr (!COVERED) {
        b_lo = mul_div255(b_lo, c_lo);
        b_hi = mul_div255(b_hi, c_hi);
      }
      a_lo = _mm_add_epi16(b_lo, mul_div255(a_lo, _mm_sub_epi16(full, alpha_lanes(b_lo))));
      a_hi = _mm_add_epi16(b_hi, mul_div255(a_hi, _mm_sub_epi16(full, alpha_lanes(b_hi))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), _mm_packus_epi16(a_lo, a_hi));
  }
#endif
  for (; i < n; ++i) {
    std::uint32_t c = COVERED ? 255 : cov[i];
    std::uint32_t s = SOLID_A ? a.color : load(a.colors + i * 4);
    if (c != 255) s = scale(s, c);
    if (TWO) {
      std::uint32_t t = SOLID_B ? b.color : load(b.colors + i * 4);
      if (c != 255) t = scale(t, c);
      s = over(t, s);
    }
    store(dst + i * 4, s);
  }
}

template <bool COVERED, bool TWO>
void compose_sources(std::uint8_t* dst, const std::uint8_t* cov, int n, Source a, Source b) {
  if (!a.colors)
    b.colors ? compose<COVERED, TWO, true, false>(dst, cov, n, a, b) : compose<COVERED, TWO, true, true>(dst, cov, n, a, b);
  else
    b.colors ? compose<COVERED, TWO, false, false>(dst, cov, n, a, b)
             : compose<COVERED, TWO, false, true>(dst, cov, n, a, b);
}

}  // namespace

// Source over destination through the coverage (and the mask): colors[i] per pixel, or one colour
// for every pixel when SOLID.
// colors: premultiplied pixels, four bytes each.
template <bool MASKED, bool SOLID>
void blend(std::uint8_t* dst, const std::uint8_t* cov, const std::uint8_t* mask, int n, const std::uint8_t* colors,
           std::uint32_t color) {
  int i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
  const __m128i solid = _mm_set1_epi32(int(color));
  const __m128i solid_lo = _mm_unpacklo_epi8(solid, zero);
  const __m128i solid_keep = _mm_sub_epi16(full, alpha_lanes(solid_lo));
  for (; i + 4 <= n; i += 4) {
    if (!MASKED) {
      // Fully covered opaque stretches are plain copies, sixteen pixels at a time.
      const __m128i all = _mm_set1_epi8(char(0xff));
      while (i + 16 <= n &&
             _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + i)), all)) ==
                 0xffff) {
        __m128i p[4];
        for (int k = 0; k < 4; ++k)
          p[k] = SOLID ? solid : _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + (i + 4 * k) * 4));
        __m128i a = _mm_and_si128(_mm_and_si128(p[0], p[1]), _mm_and_si128(p[2], p[3]));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(a, alpha), alpha)) == 0xffff) {
          for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (i + 4 * k) * 4), p[k]);
        } else {
          // Covered but translucent: the source needs no scaling (× 255 ÷ 255 is exact), only the
          // destination under it.
          for (int k = 0; k < 4; ++k) {
            __m128i* d = reinterpret_cast<__m128i*>(dst + (i + 4 * k) * 4);
            __m128i old = _mm_loadu_si128(d);
            __m128i s_lo = SOLID ? solid_lo : _mm_unpacklo_epi8(p[k], zero);
            __m128i s_hi = SOLID ? solid_lo : _mm_unpackhi_epi8(p[k], zero);
            __m128i keep_lo = SOLID ? solid_keep : _mm_sub_epi16(full, alpha_lanes(s_lo));
            __m128i keep_hi = SOLID ? solid_keep : _mm_sub_epi16(full, alpha_lanes(s_hi));
            __m128i d_lo = mul_div255(_mm_unpacklo_epi8(old, zero), keep_lo);
            __m128i d_hi = mul_div255(_mm_unpackhi_epi8(old, zero), keep_hi);
            _mm_storeu_si128(d, _mm_packus_epi16(_mm_add_epi16(s_lo, d_lo), _mm_add_epi16(s_hi, d_hi)));
          }
        }
        i += 16;
      }
      if (i + 4 > n) break;
    }
    std::int32_t packed;
    std::memcpy(&packed, cov + i, 4);
    __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero);
    if (MASKED) {
      std::int32_t m;
      std::memcpy(&m, mask + i, 4);
      c16 = mul_div255(c16, _mm_unpacklo_epi8(_mm_cvtsi32_si128(m), zero));
    }
    int none = _mm_movemask_epi8(_mm_cmpeq_epi16(c16, zero)) & 0xff;
    if (none == 0xff) continue;
    __m128i src = SOLID ? solid : _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + i * 4));
    bool covered = (_mm_movemask_epi8(_mm_cmpeq_epi16(c16, full)) & 0xff) == 0xff;
    bool opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(src, alpha), alpha)) == 0xffff;
    __m128i* d = reinterpret_cast<__m128i*>(dst + i * 4);
    if (covered && opaque)
      _mm_storeu_si128(d, src);
    else
      _mm_storeu_si128(d, over4(src, _mm_loadu_si128(d), c16));
  }
#endif
  for (; i < n; ++i) {
    std::uint32_t c = cov[i];
    if (MASKED) c = div255(c * mask[i]);
    if (c == 0) continue;
    std::uint32_t s = SOLID ? color : load(colors + i * 4);
    if (c != 255) s = scale(s, c);
    std::uint8_t* d = dst + i * 4;
    store(d, (s >> 24) == 255 ? s : over(s, load(d)));
  }
}

template void blend<false, true>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int, const std::uint8_t*,
                                 std::uint32_t);
template void blend<false, false>(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int, const std::uint8_t*,
                                  std::uint32_t);

// out[i] = cov[i] × mask[i] ÷ 255 for i in [from, to).
void mask_coverage(const std::uint8_t* cov, const std::uint8_t* mask, std::uint8_t* out, int from, int to) {
  int i = from;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= to; i += 8) {
    __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cov + i)), zero);
    __m128i m = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + i)), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(mul_div255(c, m), zero));
  }
#endif
  for (; i < to; ++i) out[i] = std::uint8_t(div255(std::uint32_t(cov[i]) * mask[i]));
}

namespace {

// n bytes from src to dst, which do not overlap. A long run is one string move: for the rows of a
// frame it beats the C library's vector loop (a tenth faster from the cache, a fifth from memory,
// on the machine of the benchmarks), which takes it only for longer copies.
void copy_bytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (n >= 1024) {
    asm volatile("rep movsb" : "+D"(dst), "+S"(src), "+c"(n) : : "memory");
    return;
  }
#endif
  std::memcpy(dst, src, n);
}

}  // namespace

// compose() for any sources; b is nullptr for one layer.
void compose_run(std::uint8_t* dst, const std::uint8_t* cov, int n, Source a, const Source* b) {
  if (!cov && !b && a.colors) {
    copy_bytes(dst, a.colors, std::size_t(n) * 4);  // a covered run of one picture over nothing
    return;
  }
  const Source none{nullptr, 0};
  if (cov)
    b ? compose_sources<false, true>(dst, cov, n, a, *b) : compose_sources<false, false>(dst, cov, n, a, none);
  else
    b ? compose_sources<true, true>(dst, nullptr, n, a, *b) : compose_sources<true, false>(dst, nullptr, n, a, none);
}

}  // namespace raster::detail
