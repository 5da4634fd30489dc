// Times the game's heaviest frame: the full background grid of "■" plus 3000
// outlined bullets and a few additive rotated images, drawn headless.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "harness/headless_kit.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

const char* const kSquare = "\x81\xa1";  // ■
const char* const kBullets[3] = {
    "\x83\xc6",  // θ
    "\x81\x9c",  // ●
    "\x81\xa3",  // ▲
};

// Milliseconds. The loop fills this by position, so the field order must match the order of the
// measured stages, with the total last.
struct Times {
  double grid, bullets, images, present, total;
};

double Percentile(double* v, int n, double p) {
  std::sort(v, v + n);
  int i = static_cast<int>(p * (n - 1) + 0.5);
  return v[i];
}

}  // namespace

int main() {
  if (!StartHeadlessKit()) {
    fprintf(stderr, "bench_draw: KitInit failed\n");
    return 1;
  }
  const char* gothic = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
  const char* mincho = "\x82\x6c\x82\x72 \x96\xbe\x92\xa9";                  // ＭＳ 明朝
  const int font_grid = CreateFontToHandle(gothic, 8, 2, 0, -1, -1, 0, -1);
  const int font_bullet = CreateFontToHandle(mincho, 20, 1, 1, -1, -1, 0, -1);
  const int font_large = CreateFontToHandle(gothic, 120, 1, 0, -1, -1, 0, -1);

  // The images the game builds: an orb of "θ" and the block.
  ClearDrawTarget(nullptr);
  // The image size equals the rectangle captured below: 490 - 420 = 70 by 400 - 320 = 80. The
  // glyph has to be drawn before the capture, which copies what is on the draw target.
  const int orb = CreateOffscreenImage(70, 80, 0);
  DrawTextWithFontF(400, 300, PackColor(255, 0, 0), font_large, "%s", kBullets[0]);
  CaptureScreenRect(420, 320, 490, 400, orb, 1);
  const int block = CreateOffscreenImage(120, 120, 0);
  DrawTextWithFontF(100, 400, PackColor(255, 255, 255), font_large, "%s", kSquare);
  CaptureScreenRect(100, 400, 220, 520, block, 1);

  constexpr int kWarmUp = 30;
  constexpr int kFrames = 400;
  static Times times[kFrames];
  for (int frame = 0; frame < kWarmUp + kFrames; ++frame) {
    const Clock::time_point t0 = Clock::now();
    ClearDrawTarget(nullptr);
    SetDrawBrightness(200, 200, 200);
    // 128 x 96 cells at a pitch of 8 pixels cover 1024 x 768. The clear above falls within the
    // grid's time.
    for (int gy = 0; gy < 96; ++gy) {
      for (int gx = 0; gx < 128; ++gx) {
        const unsigned color =
            PackColor(gx * 2 + frame, gy * 2 + frame * 3, (gx + gy + frame) & 255);
        DrawTextWithFontF(gx * 8, gy * 8, color, font_grid, kSquare);
      }
    }
    const Clock::time_point t1 = Clock::now();
    for (int i = 0; i < 3000; ++i) {
      // Spread over the screen and a little beyond its edges, moving each frame.
      const unsigned h = static_cast<unsigned>(i) * 2654435761u;
      // The second remainder wraps the drift, so x stays in -30..1049 and y in -30..789. For i = 0
      // at frame 10, h is 0 and the bullet lands at (0, -10).
      const int x = static_cast<int>((h >> 8) % 1080 + frame * 3) % 1080 - 30;
      const int y = static_cast<int>((h >> 20) % 820 + frame * 2) % 820 - 30;
      const unsigned color = PackColor(i * 7, 255 - i % 200, i * 13 + frame);
      DrawTextWithFontF(x, y, color, font_bullet, "%s", kBullets[i % 3]);
    }
    const Clock::time_point t2 = Clock::now();
    SetFilterMode(1);
    SetBlend(2, 255);
    for (int i = 0; i < 4; ++i) {
      const double angle = frame * 0.05 + i * 1.3;
      DrawImageRotated(200 + i * 200, 300 + (i % 2) * 150, 1.0 + i * 0.4, angle, orb, 1, i & 1);
    }
    DrawImageRotatedF(512.0f, 384.0f, 1.5, frame * 0.02, block, 1, 0);
    // Blend and filter go back to 0 so that the next frame's grid and bullets aren't drawn with
    // the images' settings.
    SetBlend(0, 0);
    SetFilterMode(0);
    const Clock::time_point t3 = Clock::now();
    // The calls above may only record drawing that the present then carries out, so judge a change
    // by the total and not by one stage.
    PresentFrame();
    const Clock::time_point t4 = Clock::now();
    if (frame >= kWarmUp) {
      // Frame 30 fills slot 0 and frame 429 slot 399.
      times[frame - kWarmUp] = {Ms(t0, t1), Ms(t1, t2), Ms(t2, t3), Ms(t3, t4), Ms(t0, t4)};
    }
  }
  SavePresentedPNG("/tmp/bench_draw_last.png");

  static double v[kFrames];
  // Works on a copy because Percentile reorders its input. Each column is sorted on its own, so
  // the stage medians need not add up to the total's median.
  auto column = [&](double Times::*field, double p) {
    for (int i = 0; i < kFrames; ++i) v[i] = times[i].*field;
    return Percentile(v, kFrames, p);
  };
  const double median = column(&Times::total, 0.5);
  const double p95 = column(&Times::total, 0.95);
  printf("frames timed: %d (after %d warm-up frames)\n", kFrames, kWarmUp);
  printf("  grid 128x96     median %.2f ms\n", column(&Times::grid, 0.5));
  printf("  3000 bullets    median %.2f ms\n", column(&Times::bullets, 0.5));
  printf("  5 images        median %.2f ms\n", column(&Times::images, 0.5));
  printf("  present         median %.2f ms\n", column(&Times::present, 0.5));
  // Only the median decides the verdict, and a FAIL leaves the exit code at 0.
  printf("bench_draw: grid+3000 bullets median %.2f ms, p95 %.2f ms (target < 8)%s\n", median, p95,
         median < 8.0 ? "" : " FAIL");
  KitEnd();
  return 0;
}
