// The draw log: the game's drawing calls of the current pass, kept for the
// headless runner while it asks for them. The lists are cleared, not freed, at
// each pass, so that a log that is on allocates only while it grows.
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

bool g_draw_log_on = false;

namespace {

std::vector<DrawCall> calls;
std::string texts;

DrawCall& NewCall(DrawOp op) {
  DrawCall& c = calls.emplace_back();
  c = DrawCall{};
  c.op = op;
  return c;
}

}  // namespace

const char* DrawOpName(DrawOp op) {
  switch (op) {
    case kDrawClearDrawTarget:
      return "ClearDrawTarget";
    case kDrawSetDrawBrightness:
      return "SetDrawBrightness";
    case kDrawSetBlend:
      return "SetBlend";
    case kDrawSetFilterMode:
      return "SetFilterMode";
    case kDrawTextF:
      return "DrawTextF";
    case kDrawTextWithFontF:
      return "DrawTextWithFontF";
    case kDrawRect:
      return "DrawRect";
    case kDrawImageRotated:
      return "DrawImageRotated";
    case kDrawImageRotatedF:
      return "DrawImageRotatedF";
    case kDrawCaptureScreenRect:
      return "CaptureScreenRect";
  }
  return "?";
}

void SetDrawLogging(int on) {
  g_draw_log_on = on != 0;
  calls.clear();
  texts.clear();
  if (g_draw_log_on) {
    // A game pass draws some 13 000 grid cells: room for them from the start.
    calls.reserve(1 << 15);
    texts.reserve(1 << 17);
  }
}

DrawLogView GetDrawLog() {
  return {calls.data(), static_cast<int>(calls.size()), texts.data()};
}

void DrawLogBeginPass() {
  calls.clear();
  texts.clear();
}

void DrawLogCall(DrawOp op, int a0, int a1, int a2, int a3, int a4, int a5) {
  DrawCall& c = NewCall(op);
  const int32_t args[6] = {a0, a1, a2, a3, a4, a5};
  memcpy(c.arg, args, sizeof args);
}

void DrawLogText(DrawOp op, int x, int y, unsigned color, int font, const char* text) {
  DrawCall& c = NewCall(op);
  c.arg[0] = x;
  c.arg[1] = y;
  c.arg[2] = static_cast<int32_t>(color);
  c.arg[3] = font;
  const size_t n = text != nullptr ? strlen(text) : 0;
  c.text = static_cast<uint32_t>(texts.size());
  c.text_size = static_cast<uint32_t>(n);
  texts.append(text != nullptr ? text : "", n);
}

void DrawLogImage(DrawOp op, double x, double y, double scale, double angle, int image,
                  int transparent, int flip) {
  DrawCall& c = NewCall(op);
  c.x = x;
  c.y = y;
  c.scale = scale;
  c.angle = angle;
  c.arg[0] = image;
  c.arg[1] = transparent;
  c.arg[2] = flip;
}
