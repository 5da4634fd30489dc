// Prints, for each bullet font and bullet glyph, how far the point the hit test
// uses (the text's top-left corner) lies from the middle of the glyph a player
// sees (the middle of its drawn ink). A stage should give its text bullets the
// font whose glyphs put the two closest together.
//
// Usage: bullet_danger_points   (runs headless; make -C build bullet_danger_points)
#include <algorithm>
#include <cstdio>

#include "app/resources.h"
#include "core/game_state.h"
#include "harness/glyph_ink.h"
#include "harness/headless_kit.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/game_run.h"

int main() {
  if (!StartHeadlessKit()) {
    std::fprintf(stderr, "the kit did not start\n");
    return 1;
  }
  BuildResources();
  StartGameRun();  // fills glyph_text

  // offset[k][f]: glyph k in bullet font f; -1 where the font draws nothing.
  static double offset[kGlyphTextCount][4];
  for (int k = 0; k < kGlyphTextCount; k++) {
    for (int f = 0; f < 4; f++) offset[k][f] = GlyphInkOffset(font_bullet[f], glyph_text[k]);
  }

  std::printf(
      "font  size  hit radius  offset: least  median  most  (px, top-left to ink middle)\n");
  for (int f = 0; f < 4; f++) {
    int size = 0;
    QueryFontState(font_bullet[f], &size);
    double drawn[kGlyphTextCount];
    int n = 0;
    for (int k = 0; k < kGlyphTextCount; k++) {
      if (offset[k][f] >= 0) drawn[n++] = offset[k][f];
    }
    if (n == 0) continue;
    std::sort(drawn, drawn + n);
    std::printf("%4d  %4d  %10.1f  %13.1f  %6.1f  %4.1f\n", f, size, bullet_hit_radius[f], drawn[0],
                drawn[n / 2], drawn[n - 1]);
  }
  std::printf("\nhit point to the nearest ink, px (font 0 .. 3; 0: on the ink):\n");
  for (int k = 0; k < kGlyphTextCount; k++) {
    char shown[16];
    if (Cp932ToUtf8(glyph_text[k], shown, sizeof shown) < 0) shown[0] = '\0';
    std::printf("%2d %s", k, shown);
    for (int f = 0; f < 4; f++)
      std::printf("  %5.1f", GlyphInkFromHitPoint(font_bullet[f], glyph_text[k]));
    std::printf("\n");
  }
  std::printf("\nper glyph (font 0 .. 3):\n");
  for (int k = 0; k < kGlyphTextCount; k++) {
    char shown[16];
    if (Cp932ToUtf8(glyph_text[k], shown, sizeof shown) < 0) shown[0] = '\0';
    std::printf("%2d %s", k, shown);
    for (int f = 0; f < 4; f++) std::printf("  %5.1f", offset[k][f]);
    std::printf("\n");
  }
  KitEnd();
  return 0;
}
