// The two bosses: schedule, entry, phases, movement, their bullet store and drawing.
#pragma once

#include <cstdint>

#include "core/glyph_part.h"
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

// The run start's boss schedule and glyph: appearances at stage frames 3350 and
// 8700, phases 0-1 and 2-3, 30000 points a phase, a green "∞" in font 5.
void SetUpBoss();
// Once per update step while the stage is not clear: the appearance, the bob
// and glide, the end of a phase, the entry, and the attack of the phase.
void UpdateBoss();
// A boss appears (first) or re-enters for its next phase: wiping the field on
// appearance, then the phase's counters, its colour, an empty store and the
// glide home.
void StartBossPhase(bool first);
// Counts the entry; after 140 updates the attack begins.
void UpdateBossEntry();
void BeginBossAttack();
// The phase timer and the move of the boss's bullets, after every attack step.
void UpdateBossShots();
// The drawn place: the glyph's own place, bobbing 10 pixels with the frame count.
void BobBoss();
void StepGlide();
// A glide to the top centre over `frames` updates (0 counts as 1).
void GlideHome(int frames);
// Starts a glide that decelerates evenly to a standstill at (x, y) after `frames` updates.
void GlideTo(double x, double y, int frames);
// Glides `distance` pixels in a random direction to a point inside the box;
// 0 when a glide was started, -1 when 1000 draws found none.
int RelocateBoss(double x_min, double y_min, double x_max, double y_max, double distance,
                 int frames);
// The angle of the ship seen from half a glyph above and left of the boss's
// corner (the half size is added, not subtracted).
double AimAtPlayer();
// The lowest free bullet of boss_shots, or -1.
int FindFreeBossShot();
void DrawBoss();
