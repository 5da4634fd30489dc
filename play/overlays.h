// What is drawn over the playfield: the stage title's letters, the screen flash
// and the stage clock.
#pragma once

#include <cstdint>

#include "core/glyph_part.h"

struct StageTitle {
  GlyphPart letters[256];
  int32_t active;
  int32_t count;
  int32_t font;  // index into font_glyph
  int32_t age;
  int32_t show_at;  // the stage_frame at which the title shows
};
extern StageTitle stage_title;

struct Flash {
  int32_t active;
  int32_t age;
  int32_t mode;      // 0 fade in then out, 1 fade out
  int32_t duration;  // steps
  double alpha;
};
extern Flash flash;

void UpdateOverlays();
void UpdateStageTitle();
void UpdateFlash();
void DrawStageTitle();
void DrawFlash();
void DrawStageFrame();
