// What is drawn over the playfield: the stage title's letters, the screen flash
// and the stage clock.
#pragma once

#include <cstdint>

#include "core/field_list.h"
#include "core/glyph_part.h"

struct StageTitle {
  GlyphPart letters[256];
  int32_t active;
  int32_t count;
  int32_t font;  // index into font_glyph
  int32_t age;
  int32_t show_at;  // the stage_frame at which the title shows
};
template <typename V>
constexpr void VisitFields(const StageTitle& t, V& v) {
  v("letters", t.letters);
  v("active", t.active);
  v("count", t.count);
  v("font", t.font);
  v("age", t.age);
  v("show_at", t.show_at);
}
static_assert(ListsEveryMember<StageTitle>());
extern StageTitle stage_title;

struct Flash {
  int32_t active;
  int32_t age;
  int32_t mode;      // 0 fade in then out, 1 fade out
  int32_t duration;  // steps
  double alpha;
};
template <typename V>
constexpr void VisitFields(const Flash& f, V& v) {
  v("active", f.active);
  v("age", f.age);
  v("mode", f.mode);
  v("duration", f.duration);
  v("alpha", f.alpha);
}
static_assert(ListsEveryMember<Flash>());
extern Flash flash;

void UpdateOverlays();
void UpdateStageTitle();
void UpdateFlash();
void DrawStageTitle();
void DrawFlash();
void DrawStageFrame();
