// The game run: what starting a run resets, the Player record, the run-wide
// counters and the order of the update step.
#pragma once

#include <cstdint>

#include "core/glyph_part.h"

struct Player {
  GlyphPart parts[256];  // 0..6 the ship picture's glyphs; parts[5].x/.y the ship's position
  int32_t state;         // 1 in play, 2 re-entering
  int32_t part_count;
  int32_t state_age;
  int32_t power;
  int32_t lives;
  int32_t invincible;
  int32_t shot_timer;
  int32_t hit_stop_age;
  int32_t hit_stop;
};
extern Player player;

extern int32_t stage_frame;
extern int32_t stage;
extern int32_t stage_title_frames[1];
extern int32_t stage_clear;
extern int32_t clear_age;

void StartGameRun();
void UpdateGame();
// The update steps UpdateGame runs in this frame: none while paused or in a
// hit-stop, else double_speed + 1 (none for a negative speed).
int64_t UpdateStepsThisFrame();
void UpdateClearTimer();
