// The two bosses: schedule, entry, phases, movement, their bullet store and drawing.
#pragma once

#include <cstdint>

#include "app/glyph_part.h"
#include "fire/shot_groups.h"

struct Boss {
  GlyphPart parts[256];  // only parts[0]: "∞", its top-left position and colour
  int32_t part_count;
  int32_t font;    // index into font_glyph
  int32_t active;  // 1 while a boss is on the field: the stage clock stands still
  int32_t phase;   // 0..3 across both bosses
  int32_t entry_age;
  int32_t state;  // 1 entering, 2 attacking
  int32_t time_left;
  int32_t hp;
  int32_t max_hp;
  int32_t appear_frame[2];
  int32_t phase_hp[50];
  int32_t last_phase[2];
  int32_t defeat_wave;
  int32_t defeat_wave_age;
  double draw_x[256];
  double draw_y[256];
  int32_t gliding;
  int32_t glide_age;
  int32_t glide_frames;
  double glide_decel_x;
  double glide_speed_x;
  double glide_decel_y;
  double glide_speed_y;
  double glide_from_x;
  double glide_from_y;
};
extern Boss boss;

constexpr int kBossBullets = 3000;

// The boss's bullet store: a shot group's header with room for 3000 bullets.
struct BossShots {
  int32_t state;  // 1 while a phase attacks
  int32_t pattern;
  int32_t frame;  // updates since the attack began
  int32_t owner;
  int32_t font;      // index into font_bullet for all its bullets
  int32_t laser_on;  // 1 while the boss's beams fire
  double saved_angle;
  Bullet bullets[kBossBullets];
};
extern BossShots boss_shots;

void UpdateBoss();
void DrawBoss();
