// The compositor's span operations: one colour blended into a run of 0x00RRGGBB
// pixels, with exactly the arithmetic of the per-pixel helpers in
// platform_internal.h (PixelLerp, PixelAddSat, PixelSubSat, PixelScale).
//
// Each operation has a portable form (any CPU) and an SSE2 form (every x86-64
// CPU has SSE2) that gives the same bytes; the kit calls the Span* names, which
// pick SSE2 where the compiler targets it. tests/test_pixel_span.cpp checks the
// two forms against each other and against the per-pixel helpers.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define MOJIDAN_SPAN_SSE2 1
#endif

namespace pixel_span {

// ---- portable ----

// p[i] = PixelLerp(p[i], c, w), w 0..256.
inline void LerpPortable(uint32_t* p, int n, uint32_t c, uint32_t w) {
  const uint32_t iw = 256 - w;
  const uint32_t crb = (c & 0xFF00FF) * w, cg = (c & 0x00FF00) * w;
  for (int i = 0; i < n; ++i) {
    const uint32_t d = p[i];
    p[i] = (((crb + (d & 0xFF00FF) * iw) >> 8) & 0xFF00FF) |
           (((cg + (d & 0x00FF00) * iw) >> 8) & 0x00FF00);
  }
}

// p[i] = PixelAddSat(p[i], s).
inline void AddSatPortable(uint32_t* p, int n, uint32_t s) {
  for (int i = 0; i < n; ++i) {
    const uint32_t d = p[i];
    uint32_t rb = (d & 0xFF00FF) + (s & 0xFF00FF);
    uint32_t g = (d & 0x00FF00) + (s & 0x00FF00);
    const uint32_t crb = rb & 0x1000100, cg = g & 0x10000;
    rb |= crb - (crb >> 8);
    g |= cg - (cg >> 8);
    p[i] = (rb & 0xFF00FF) | (g & 0x00FF00);
  }
}

// p[i] = PixelSubSat(p[i], s).
inline void SubSatPortable(uint32_t* p, int n, uint32_t s) {
  for (int i = 0; i < n; ++i) {
    const uint32_t d = p[i];
    uint32_t rb = ((d & 0xFF00FF) | 0x1000100) - (s & 0xFF00FF);
    uint32_t g = ((d & 0x00FF00) | 0x10000) - (s & 0x00FF00);
    const uint32_t krb = rb & 0x1000100, kg = g & 0x10000;
    p[i] = (rb & (krb - (krb >> 8)) & 0xFF00FF) | (g & (kg - (kg >> 8)) & 0x00FF00);
  }
}

// p[i] = s + PixelScale(p[i], w): a premultiplied colour over the pixels, w 0..256
// the share of the pixel kept; the sum is a plain 32-bit addition, as in the kit.
inline void OverPortable(uint32_t* p, int n, uint32_t s, uint32_t w) {
  for (int i = 0; i < n; ++i) {
    const uint32_t d = p[i];
    p[i] =
        s + (((((d & 0xFF00FF) * w) >> 8) & 0xFF00FF) | ((((d & 0x00FF00) * w) >> 8) & 0x00FF00));
  }
}

#ifdef MOJIDAN_SPAN_SSE2

// Four pixels' channels as eight 16-bit lanes each, low and high pair.
// The alpha byte (always 0 in the back buffer) rides along and comes out 0.

inline void LerpSse2(uint32_t* p, int n, uint32_t c, uint32_t w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
  const __m128i vw = _mm_set1_epi16(static_cast<short>(w));
  const __m128i viw = _mm_set1_epi16(static_cast<short>(256 - w));
  // c * w per channel, at most 255 * 256: fits in 16 bits.
  const __m128i cw =
      _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(c & 0xFFFFFF)), zero), vw);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lo =
        _mm_srli_epi16(_mm_add_epi16(cw, _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), viw)), 8);
    const __m128i hi =
        _mm_srli_epi16(_mm_add_epi16(cw, _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), viw)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                     _mm_and_si128(_mm_packus_epi16(lo, hi), mask));
  }
  LerpPortable(p + i, n - i, c, w);
}

inline void AddSatSse2(uint32_t* p, int n, uint32_t s) {
  const __m128i vs = _mm_set1_epi32(static_cast<int>(s & 0xFFFFFF));
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_and_si128(_mm_adds_epu8(d, vs), mask));
  }
  AddSatPortable(p + i, n - i, s);
}

inline void SubSatSse2(uint32_t* p, int n, uint32_t s) {
  const __m128i vs = _mm_set1_epi32(static_cast<int>(s & 0xFFFFFF));
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_and_si128(_mm_subs_epu8(d, vs), mask));
  }
  SubSatPortable(p + i, n - i, s);
}

inline void OverSse2(uint32_t* p, int n, uint32_t s, uint32_t w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
  const __m128i vw = _mm_set1_epi16(static_cast<short>(w));
  const __m128i vs = _mm_set1_epi32(static_cast<int>(s));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), vw), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), vw), 8);
    const __m128i scaled = _mm_and_si128(_mm_packus_epi16(lo, hi), mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_add_epi32(scaled, vs));
  }
  OverPortable(p + i, n - i, s, w);
}

inline void Lerp(uint32_t* p, int n, uint32_t c, uint32_t w) {
  LerpSse2(p, n, c, w);
}
inline void AddSat(uint32_t* p, int n, uint32_t s) {
  AddSatSse2(p, n, s);
}
inline void SubSat(uint32_t* p, int n, uint32_t s) {
  SubSatSse2(p, n, s);
}
inline void Over(uint32_t* p, int n, uint32_t s, uint32_t w) {
  OverSse2(p, n, s, w);
}

#else

inline void Lerp(uint32_t* p, int n, uint32_t c, uint32_t w) {
  LerpPortable(p, n, c, w);
}
inline void AddSat(uint32_t* p, int n, uint32_t s) {
  AddSatPortable(p, n, s);
}
inline void SubSat(uint32_t* p, int n, uint32_t s) {
  SubSatPortable(p, n, s);
}
inline void Over(uint32_t* p, int n, uint32_t s, uint32_t w) {
  OverPortable(p, n, s, w);
}

#endif

// p[i] = c.
inline void Fill(uint32_t* p, int n, uint32_t c) {
  for (int i = 0; i < n; ++i) p[i] = c;
}

}  // namespace pixel_span
