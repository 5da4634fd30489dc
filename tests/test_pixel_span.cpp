// The compositor's span operations: the SSE2 forms give the same bytes as the
// portable ones, and both the same as the per-pixel helpers the kit started from,
// for every weight and over random pixels and colours, at every span length and
// alignment (the vector body and the scalar tail).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/pixel_span.h"
#include "platform/platform_internal.h"

namespace {

constexpr int kLen = 37;  // vector body, tail, and a misaligned start below

std::vector<uint32_t> RandomPixels(std::mt19937& rng, int n) {
  std::vector<uint32_t> v(n);
  for (uint32_t& p : v) p = rng() & 0xFFFFFF;
  // The extremes of every channel too.
  if (n > 3) {
    v[0] = 0;
    v[1] = 0xFFFFFF;
    v[2] = 0xFF00FF;
    v[3] = 0x00FF00;
  }
  return v;
}

// Runs op over the same pixels three ways and compares them.
template <typename Portable, typename Fast, typename Reference>
void Check(Portable portable, Fast fast, Reference reference, const char* what) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 64; ++round) {
    const std::vector<uint32_t> start = RandomPixels(rng, kLen + 1);
    for (int offset = 0; offset < 2; ++offset) {
      for (int n = 0; n <= kLen; n += (n < 9 ? 1 : 7)) {
        std::vector<uint32_t> a = start, b = start, c = start;
        portable(a.data() + offset, n);
        fast(b.data() + offset, n);
        for (int i = 0; i < n; ++i) c[offset + i] = reference(c[offset + i]);
        ASSERT_EQ(a, c) << what << ": portable form, length " << n;
        ASSERT_EQ(b, c) << what << ": the form in use, length " << n;
      }
    }
  }
}

TEST(PixelSpan, LerpMatchesThePixelHelper) {
  std::mt19937 rng(1);
  for (uint32_t w = 0; w <= 256; ++w) {
    const uint32_t c = rng() & 0xFFFFFF;
    Check([&](uint32_t* p, int n) { pixel_span::LerpPortable(p, n, c, w); },
          [&](uint32_t* p, int n) { pixel_span::Lerp(p, n, c, w); },
          [&](uint32_t d) { return PixelLerp(d, c, w); }, "lerp");
  }
}

TEST(PixelSpan, SaturatingAddAndSubtractMatchThePixelHelpers) {
  std::mt19937 rng(2);
  for (int k = 0; k < 256; ++k) {
    const uint32_t s = k < 2 ? (k == 0 ? 0 : 0xFFFFFF) : (rng() & 0xFFFFFF);
    Check([&](uint32_t* p, int n) { pixel_span::AddSatPortable(p, n, s); },
          [&](uint32_t* p, int n) { pixel_span::AddSat(p, n, s); },
          [&](uint32_t d) { return PixelAddSat(d, s); }, "add");
    Check([&](uint32_t* p, int n) { pixel_span::SubSatPortable(p, n, s); },
          [&](uint32_t* p, int n) { pixel_span::SubSat(p, n, s); },
          [&](uint32_t d) { return PixelSubSat(d, s); }, "subtract");
  }
}

TEST(PixelSpan, OverMatchesTheImageComposition) {
  std::mt19937 rng(3);
  for (uint32_t a = 0; a < 256; ++a) {
    // A premultiplied texel of alpha a, as the images hold them.
    const uint32_t r = rng() % (a + 1), g = rng() % (a + 1), b = rng() % (a + 1);
    const uint32_t s = (r << 16) | (g << 8) | b;
    const uint32_t keep = 256 - Weight256(a);
    Check([&](uint32_t* p, int n) { pixel_span::OverPortable(p, n, s, keep); },
          [&](uint32_t* p, int n) { pixel_span::Over(p, n, s, keep); },
          [&](uint32_t d) { return s + PixelScale(d, keep); }, "over");
  }
}

TEST(PixelSpan, TheFormInUseIsNamed) {
#if defined(__x86_64__)
  // Every x86-64 processor has SSE2: the kit must be using it there.
#ifndef MOJIDAN_SPAN_SSE2
  FAIL() << "x86-64 without the SSE2 span forms";
#endif
#endif
  SUCCEED();
}

}  // namespace
