// Drawing in bands: a frame recorded and drawn band by band, on one thread or
// two, is the same picture, byte for byte, as the same calls drawn at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "tests/support/kit.h"

namespace {

const char* const kGothic = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
const char* const kMincho = "\x82\x6c\x82\x72 \x96\xbe\x92\xa9";                  // ＭＳ 明朝
const char* const kSquare = "\x81\xa1";                                           // ■
const char* const kTheta = "\x83\xc6";                                            // θ
const char* const kInfinity = "\x81\x87";                                         // ∞

struct Fonts {
  int grid, bullet, smooth_edged, large, menu;
  int orb, block;
};

Fonts MakeFonts() {
  Fonts f{};
  f.grid = CreateFontToHandle(kGothic, 8, 2, 0, -1, -1, 0, -1);
  f.bullet = CreateFontToHandle(kMincho, 20, 1, 1, -1, -1, 0, -1);
  f.smooth_edged = CreateFontToHandle(kMincho, 100, 2, 35, -1, -1, 0, -1);
  f.large = CreateFontToHandle(kGothic, 120, 1, 0, -1, -1, 0, -1);
  f.menu = CreateFontToHandle(kGothic, 24, 4, 2, -1, -1, 0, -1);
  // Two images, captured as the game captures its glyph images.
  SetDrawThreads(0);
  ClearDrawTarget(nullptr);
  f.orb = CreateOffscreenImage(70, 80, 0);
  DrawTextWithFontF(400, 300, PackColor(255, 0, 0), f.large, "%s", kTheta);
  CaptureScreenRect(420, 320, 490, 400, f.orb, 1);
  f.block = CreateOffscreenImage(120, 120, 0);
  DrawTextWithFontF(100, 400, PackColor(255, 255, 255), f.large, "%s", kSquare);
  CaptureScreenRect(100, 400, 220, 520, f.block, 1);
  return f;
}

// A busy frame: the grid, bullets across the edges, a huge smooth glyph, rectangles
// and images in every blend mode, brightness and filter changes, the flash.
void DrawFrame(const Fonts& f, int frame) {
  ClearDrawTarget(nullptr);
  SetDrawBrightness(220, 200, 255);
  for (int gy = 0; gy < 97; ++gy) {
    for (int gx = 0; gx < 128; ++gx) {
      DrawTextWithFontF(gx * 8, gy * 8,
                        PackColor(gx * 2 + frame, gy * 2 + frame * 3, (gx + gy + frame) & 255),
                        f.grid, "%s", kSquare);
    }
  }
  SetDrawBrightness(255, 255, 255);
  for (int mode = 0; mode < 4; ++mode) {
    SetBlend(mode, 40 + 60 * mode);
    DrawRect(-20 + 250 * mode, 100 - 7 * mode, 200 + 250 * mode, 700 + 9 * mode,
             PackColor(30 + 50 * mode, 200 - 40 * mode, 90), (mode & 1) != 0 ? 0 : 1);
    DrawTextWithFontF(100 + 200 * mode, 30 + 190 * mode, PackColor(255, 200, 60), f.smooth_edged,
                      "%s", kInfinity);
    DrawTextWithFontF(600 - 100 * mode, 500, PackColor(80, 255, 200), f.menu, "%s", kTheta);
  }
  SetBlend(0, 0);
  for (int i = 0; i < 3000; ++i) {
    const unsigned h = static_cast<unsigned>(i) * 2654435761u;
    const int x = static_cast<int>((h >> 8) % 1080 + frame * 3) % 1080 - 30;
    const int y = static_cast<int>((h >> 20) % 820 + frame * 2) % 820 - 30;
    if (i % 7 == 0) SetBlend(2, 255);
    DrawTextWithFontF(x, y, PackColor(i * 7, 255 - i % 200, i * 13 + frame), f.bullet, "%s",
                      kTheta);
    if (i % 7 == 0) SetBlend(0, 0);
  }
  for (int mode = 0; mode < 4; ++mode) {
    SetBlend(mode, 90 + 50 * mode);
    SetFilterMode(mode & 1);
    for (int i = 0; i < 5; ++i) {
      const double angle = frame * 0.05 + i * 1.3 + mode;
      DrawImageRotatedF(static_cast<float>(100 + i * 200 + mode * 13.5),
                        static_cast<float>(50 + mode * 200 + (i % 2) * 37.25), 0.7 + i * 0.4,
                        i == 0 ? 0.0 : angle, f.orb, i & 1, (i + mode) & 1);
    }
    DrawImageRotated(512 + mode * 3, 384 - mode * 5, 1.0, 6.283185307179586, f.orb, 1, mode & 1);
  }
  // The flash: the block scaled over the whole screen, half opaque.
  SetFilterMode(0);
  SetBlend(1, 128);
  DrawImageRotatedF(512.0f, 384.0f, 15.0, 0.0, f.block, 0, 0);
  SetBlend(0, 0);
  SetDrawBrightness(255, 255, 255);
}

std::vector<uint32_t> Picture() {
  std::vector<uint32_t> out;
  out.reserve(1024 * 768);
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x) out.push_back(ReadDrawTargetPixel(x, y));
  return out;
}

TEST(Bands, EveryThreadCountDrawsTheSameBytes) {
  ASSERT_TRUE(StartTestKit());
  const Fonts f = MakeFonts();
  for (int frame = 0; frame < 3; ++frame) {
    SetDrawThreads(0);
    DrawFrame(f, frame);
    const std::vector<uint32_t> at_once = Picture();
    int lit = 0;
    for (uint32_t p : at_once) lit += p != 0;
    ASSERT_GT(lit, 100000) << "the frame drew little: the comparison would say nothing";
    for (int threads = 1; threads <= 2; ++threads) {
      SetDrawThreads(threads);
      DrawFrame(f, frame);
      PresentFrame();  // the flush, as in the game
      const std::vector<uint32_t> banded = Picture();
      int differing = 0;
      for (size_t i = 0; i < at_once.size(); ++i) differing += banded[i] != at_once[i];
      EXPECT_EQ(differing, 0) << "frame " << frame << ", " << threads << " draw thread(s)";
    }
  }
  SetDrawThreads(-1);
}

TEST(Bands, TheSecondThreadDrawsBandsWhenAsked) {
  ASSERT_TRUE(StartTestKit());
  SetDrawThreads(2);
  // Enough frames for the worker to wake and take some bands at least once.
  int64_t by_worker = 0;
  for (int frame = 0; frame < 200 && by_worker == 0; ++frame) {
    PumpWindowMessages();
    ClearDrawTarget(nullptr);
    for (int i = 0; i < 200; ++i) DrawRect(0, i * 4, 1024, i * 4 + 3, PackColor(i, 9, 9), 1);
    PresentFrame();
    by_worker += GetKitPassStats().worker_bands;
  }
  EXPECT_GT(by_worker, 0);
  SetDrawThreads(-1);
}

}  // namespace
