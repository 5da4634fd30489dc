// Prints, for each bullet font and bullet glyph, how far the point the hit test
// uses (the text's top-left corner) lies from the middle of the glyph a player
// sees (the middle of its drawn ink). A stage should give its text bullets the
// font whose glyphs put the two closest together.
//
// Usage: bullet_danger_points   (runs headless; make -C build bullet_danger_points)
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/resources.h"
#include "core/game_state.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/game_run.h"

namespace {

constexpr int kAt = 100;     // where each glyph is drawn
constexpr int kReach = 100;  // how far right and down its ink is looked for

struct Ink {
  bool any = false;
  double x = 0, y = 0;  // the middle of the ink's bounding box, from the drawing point
};

Ink InkOf(int font, const char* text) {
  ClearDrawTarget(nullptr);
  SetDrawBrightness(255, 255, 255);
  DrawTextWithFontF(kAt, kAt, PackColor(255, 255, 255), font, "%s", text);
  int left = kAt + kReach, right = kAt - 1, top = kAt + kReach, bottom = kAt - 1;
  for (int y = kAt - 20; y < kAt + kReach; y++) {
    for (int x = kAt - 20; x < kAt + kReach; x++) {
      if (ReadDrawTargetPixel(x, y) == 0) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
  }
  Ink ink;
  if (right < left) return ink;
  ink.any = true;
  ink.x = (left + right + 1) / 2.0 - kAt;
  ink.y = (top + bottom + 1) / 2.0 - kAt;
  return ink;
}

}  // namespace

int main() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ConfigurePlatform({1, 0});
  SetScreenMode(1024, 768, 32, 60);
  if (KitInit() != 0 || SelectDrawTarget(-2) != 0) {
    std::fprintf(stderr, "the kit did not start\n");
    return 1;
  }
  BuildResources();
  StartGameRun();  // fills glyph_text

  std::printf(
      "font  size  hit radius  offset: least  median  most  (px, top-left to ink middle)\n");
  for (int f = 0; f < 4; f++) {
    int size = 0;
    QueryFontState(font_bullet[f], &size);
    double offsets[kGlyphTextCount];
    int n = 0;
    for (int k = 0; k < kGlyphTextCount; k++) {
      const Ink ink = InkOf(font_bullet[f], glyph_text[k]);
      if (ink.any) offsets[n++] = std::hypot(ink.x, ink.y);
    }
    if (n == 0) continue;
    for (int i = 1; i < n; i++) {
      for (int j = i; j > 0 && offsets[j] < offsets[j - 1]; j--) {
        const double t = offsets[j];
        offsets[j] = offsets[j - 1];
        offsets[j - 1] = t;
      }
    }
    std::printf("%4d  %4d  %10.1f  %13.1f  %6.1f  %4.1f\n", f, size, bullet_hit_radius[f],
                offsets[0], offsets[n / 2], offsets[n - 1]);
  }
  std::printf("\nper glyph (font 0 .. 3):\n");
  for (int k = 0; k < kGlyphTextCount; k++) {
    char shown[16];
    if (Cp932ToUtf8(glyph_text[k], shown, sizeof shown) < 0) shown[0] = '\0';
    std::printf("%2d %s", k, shown);
    for (int f = 0; f < 4; f++) {
      const Ink ink = InkOf(font_bullet[f], glyph_text[k]);
      std::printf("  %5.1f", ink.any ? std::hypot(ink.x, ink.y) : -1.0);
    }
    std::printf("\n");
  }
  KitEnd();
  return 0;
}
