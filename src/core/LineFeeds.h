// Which of sixteen bytes are line feeds, one bit a byte (bit i for p[i]): the
// scans of generated C over every byte it holds look at sixteen at a time.
// p must have sixteen readable bytes.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline unsigned LineFeedMask16(const char* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
#else
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= static_cast<unsigned>(p[i] == '\n') << i;
  return mask;
#endif
}

// How many line feeds the n bytes at p hold, sixteen bytes a step: a search
// per line cost a library call for every line of a body's C.
inline std::size_t CountLineFeeds(const char* p, std::size_t n) {
  std::size_t feeds = 0, i = 0;
#if defined(__SSE2__)
  // Each byte lane counts its own matches (a match compares as -1) for at most
  // 255 steps, then the lanes are summed: the build targets no processor with
  // a popcount instruction, and the library's cost a call every step.
  const __m128i feed = _mm_set1_epi8('\n');
  while (i + 16 <= n) {
    std::size_t steps = (n - i) / 16;
    if (steps > 255) steps = 255;
    __m128i lanes = _mm_setzero_si128();
    for (; steps > 0; --steps, i += 16)
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), feed));
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    feeds += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
#else
  for (; i + 16 <= n; i += 16) feeds += static_cast<std::size_t>(__builtin_popcount(LineFeedMask16(p + i)));
#endif
  for (; i < n; ++i) feeds += p[i] == '\n';
  return feeds;
}
