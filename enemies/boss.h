// The two bosses: schedule, entry, phases, movement, their bullet store and drawing.
#pragma once

#include <cstdint>

#include "core/field_list.h"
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
template <typename V>
constexpr void VisitFields(const Boss& b, V& v) {
  v("parts", b.parts);
  v("part_count", b.part_count);
  v("font", b.font);
  v("active", b.active);
  v("phase", b.phase);
  v("entry_age", b.entry_age);
  v("state", b.state);
  v("time_left", b.time_left);
  v("hp", b.hp);
  v("max_hp", b.max_hp);
  v("appear_frame", b.appear_frame);
  v("phase_hp", b.phase_hp);
  v("last_phase", b.last_phase);
  v("defeat_wave", b.defeat_wave);
  v("defeat_wave_age", b.defeat_wave_age);
  v("draw_x", b.draw_x);
  v("draw_y", b.draw_y);
  v("gliding", b.gliding);
  v("glide_age", b.glide_age);
  v("glide_frames", b.glide_frames);
  v("glide_decel_x", b.glide_decel_x);
  v("glide_speed_x", b.glide_speed_x);
  v("glide_decel_y", b.glide_decel_y);
  v("glide_speed_y", b.glide_speed_y);
  v("glide_from_x", b.glide_from_x);
  v("glide_from_y", b.glide_from_y);
}
static_assert(ListsEveryMember<Boss>());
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
template <typename V>
constexpr void VisitFields(const BossShots& s, V& v) {
  v("state", s.state);
  v("pattern", s.pattern);
  v("frame", s.frame);
  v("owner", s.owner);
  v("font", s.font);
  v("laser_on", s.laser_on);
  v("saved_angle", s.saved_angle);
  v("bullets", s.bullets);
}
static_assert(ListsEveryMember<BossShots>());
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
