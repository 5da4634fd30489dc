#include "harness/glyph_ink.h"

#include <cmath>

#include "platform/platform.h"
#include "platform/platform_runner.h"

namespace {

constexpr int kAt = 100;     // where the glyph is drawn
constexpr int kReach = 100;  // how far right and down its ink is looked for

void DrawAlone(int font, const char* text) {
  ClearDrawTarget(nullptr);
  SetDrawBrightness(255, 255, 255);
  DrawTextWithFontF(kAt, kAt, PackColor(255, 255, 255), font, "%s", text);
}

}  // namespace

double GlyphInkOffset(int font, const char* text) {
  DrawAlone(font, text);
  int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
  for (int y = kAt - 20; y < kAt + kReach; y++) {
    for (int x = kAt - 20; x < kAt + kReach; x++) {
      if (ReadDrawTargetPixel(x, y) == 0) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
  }
  if (right < 0) return -1;
  return std::hypot((left + right + 1) / 2.0 - kAt, (top + bottom + 1) / 2.0 - kAt);
}

double GlyphInkFromHitPoint(int font, const char* text) {
  DrawAlone(font, text);
  double nearest = -1;
  for (int y = kAt - 20; y < kAt + kReach; y++) {
    for (int x = kAt - 20; x < kAt + kReach; x++) {
      if (ReadDrawTargetPixel(x, y) == 0) continue;
      // The pixel covers [x, x + 1) x [y, y + 1); the point is the corner (kAt, kAt).
      const double dx = x > kAt ? x - kAt : (x + 1 < kAt ? kAt - (x + 1) : 0);
      const double dy = y > kAt ? y - kAt : (y + 1 < kAt ? kAt - (y + 1) : 0);
      const double d = std::hypot(dx, dy);
      if (nearest < 0 || d < nearest) nearest = d;
    }
  }
  return nearest;
}
