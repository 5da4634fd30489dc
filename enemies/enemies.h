// Enemies: spawning from the stage script, movement, layout, the start of
// their shot groups, and drawing.
#pragma once

#include <cstdint>

#include "core/field_list.h"
#include "core/glyph_part.h"

constexpr int kEnemies = 30;
constexpr int kEnemyParts = 256;
// Part j keeps its text and place in element 2j, so 127 is the last part that fits.
constexpr int kMaxPartCount = (kEnemyParts - 1) / 2;
// Hit-radius classes that shape selects (the hit tests' radius table).
constexpr int kHitClasses = 5;

struct Enemy {
  // Part j keeps text, shown, line_break, x, y in element 2j and its colour in
  // element j; parts[0].x/.y, the head's top-left, is the enemy's position.
  GlyphPart parts[kEnemyParts];
  int32_t part_count;
  int32_t font;  // index into font_glyph
  int32_t alive;
  int32_t age;    // updates made since spawning
  int32_t move;   // movement pattern 0..16; any other value freezes the enemy
  int32_t shape;  // 0: parts laid out around the head; also the hit-radius class
  int32_t hp;
  int32_t max_hp;
  int32_t extra[6];
  int32_t burst_kind;
  double vx, vy;
  double speed;
  double angle;
  int32_t fire_at;
  int32_t shot_pattern;
  int32_t bullet_kind;  // index into glyph_text / bullet_image
  int32_t bullet_font;  // index into font_bullet
  int32_t turn_at;
  int32_t bullet_red;
  int32_t bullet_green;
  int32_t bullet_blue;
};
template <typename V>
constexpr void VisitFields(const Enemy& e, V& v) {
  v("parts", e.parts);
  v("part_count", e.part_count);
  v("font", e.font);
  v("alive", e.alive);
  v("age", e.age);
  v("move", e.move);
  v("shape", e.shape);
  v("hp", e.hp);
  v("max_hp", e.max_hp);
  v("extra", e.extra);
  v("burst_kind", e.burst_kind);
  v("vx", e.vx);
  v("vy", e.vy);
  v("speed", e.speed);
  v("angle", e.angle);
  v("fire_at", e.fire_at);
  v("shot_pattern", e.shot_pattern);
  v("bullet_kind", e.bullet_kind);
  v("bullet_font", e.bullet_font);
  v("turn_at", e.turn_at);
  v("bullet_red", e.bullet_red);
  v("bullet_green", e.bullet_green);
  v("bullet_blue", e.bullet_blue);
}
static_assert(ListsEveryMember<Enemy>());

// Part j's text, shown flag, line break and place (element 2j) and its colour
// (element j). The two overlap from part 1 on (element 2 is part 1's place and
// part 2's colour), and the stage script's line breaks name elements, not
// parts: the layout is the game's data, which dumps and replay checkpoints see
// element by element, so it is kept and read only through these two.
inline GlyphPart& PartPlace(Enemy& e, int j) {
  return e.parts[2 * j];
}
inline const GlyphPart& PartPlace(const Enemy& e, int j) {
  return e.parts[2 * j];
}
inline GlyphPart& PartColour(Enemy& e, int j) {
  return e.parts[j];
}
inline const GlyphPart& PartColour(const Enemy& e, int j) {
  return e.parts[j];
}

extern Enemy enemies[kEnemies];
// Pixel size of each live slot's font, refreshed by its every update.
extern int32_t enemy_font_size[kEnemies];

// SpawnEnemies, then MoveEnemies: the enemies' part of one update step.
void UpdateEnemies();
// Starts every script row whose frame is the current stage frame, unless a
// boss is on the field. Indexes that would leave their tables (font,
// bullet_font, bullet_kind, part_count) are clamped to the nearest entry here.
void SpawnEnemies();
// The lowest free slot, or -1.
int FindFreeEnemy();
// Runs each live enemy's pattern, moves, lays out, ages, culls and fires it.
void MoveEnemies();
// Places parts 1..part_count of a shape-0 enemy in rows from its head.
void LayoutEnemyParts(int slot);
// Claims the lowest free shot group for the enemy, unless a bomb is running.
void StartEnemyShot(int slot);
void DrawEnemies();
