// The game run: what starting a run resets, the Player record, the run-wide
// counters and the order of the update step.
#pragma once

#include <cstdint>

#include "core/field_list.h"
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
template <typename V>
constexpr void VisitFields(const Player& p, V& v) {
  v("parts", p.parts);
  v("state", p.state);
  v("part_count", p.part_count);
  v("state_age", p.state_age);
  v("power", p.power);
  v("lives", p.lives);
  v("invincible", p.invincible);
  v("shot_timer", p.shot_timer);
  v("hit_stop_age", p.hit_stop_age);
  v("hit_stop", p.hit_stop);
}
static_assert(ListsEveryMember<Player>());
extern Player player;

extern int32_t stage_frame;
extern int32_t stage;
extern int32_t stage_title_frames[1];
extern int32_t stage_clear;
extern int32_t clear_age;

void StartGameRun();
// Rasterises, in the loading passes, the glyphs a run draws: the grid, the stage
// script's enemies, the bosses, bullets, shots and effects, the stage clock.
void PrepareRunGlyphs();
// Brings the run's tables into memory without changing them (PrefaultMemory), in the
// loading passes, so that the first run's start does not pay for their first touch.
void PrefaultRunTables();
void UpdateGame();
// The most update steps a frame runs: what the game can play in real time at its
// busiest (README, Configuration file). A larger double_speed plays as this one.
constexpr int64_t kMaxUpdateSteps = 15;
// The update steps UpdateGame runs in this frame: none while paused or in a
// hit-stop, else double_speed + 1 (none for a negative speed), up to kMaxUpdateSteps.
int64_t UpdateStepsThisFrame();
void UpdateClearTimer();
