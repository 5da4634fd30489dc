// GlyphPart: one text glyph with its own place and colour, the building block of
// every drawn object.
#pragma once

#include <cstdint>

#include "core/field_list.h"

struct GlyphPart {
  char text[10];       // one two-byte CP932 character and its terminator in practice
  int32_t shown;       // 1 = draw it
  int32_t line_break;  // enemies only
  int32_t text_w;
  int32_t text_h;
  double x, y;  // top-left corner of the drawn text
  double red, green, blue;
};

template <typename V>
constexpr void VisitFields(const GlyphPart& g, V& v) {
  v("text", g.text);
  v("shown", g.shown);
  v("line_break", g.line_break);
  v("text_w", g.text_w);
  v("text_h", g.text_h);
  v("x", g.x);
  v("y", g.y);
  v("red", g.red);
  v("green", g.green);
  v("blue", g.blue);
}
static_assert(ListsEveryMember<GlyphPart>());

// Copies src into a fixed field of size n, always terminated.
void CopyText(char* dst, const char* src, int n);
