// A scan that every byte of a display passes through twice (reading the file, drawing the
// local screen): how far a run goes before one of four bytes, sixteen bytes at a time on x86.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

// How many bytes at the start of p[0..n) are none of a, b, c and d.
inline std::size_t span_without(const std::uint8_t* p, std::size_t n, std::uint8_t a,
                                std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
  const __m128i vd = _mm_set1_epi8(static_cast<char>(d));
  const auto hits = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, vc), _mm_cmpeq_epi8(v, vd)));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  for (; k + 16 <= n; k += 16) {
    if (const unsigned mask = hits(k)) return k + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  if (k < n && n >= 16) {
    // The last sixteen bytes, overlapping what was found clean already.
    const unsigned mask = hits(n - 16);
    return mask ? n - 16 + static_cast<std::size_t>(__builtin_ctz(mask)) : n;
  }
#endif
  for (; k < n; ++k) {
    const std::uint8_t x = p[k];
    if (x == a || x == b || x == c || x == d) break;
  }
  return k;
}

}  // namespace platform
