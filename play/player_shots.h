// The player's shots: the 200-slot table, volleys every third step, movement,
// culling and drawing.
#pragma once

#include <cstdint>

#include "core/field_list.h"
#include "core/glyph_part.h"

struct PlayerShot {
  GlyphPart parts[256];  // only parts[0]: text, top-left position, colour
  int32_t active;
  int32_t damage;
  int32_t age;   // moves made since fired; a shot of age 0 cannot hit
  int32_t font;  // index into font_bullet and shot_radius
  double angle;
  double speed;
};
template <typename V>
constexpr void VisitFields(const PlayerShot& s, V& v) {
  v("parts", s.parts);
  v("active", s.active);
  v("damage", s.damage);
  v("age", s.age);
  v("font", s.font);
  v("angle", s.angle);
  v("speed", s.speed);
}
static_assert(ListsEveryMember<PlayerShot>());

constexpr int kPlayerShots = 200;
extern PlayerShot player_shots[kPlayerShots];
extern const int32_t volley_size[2];
extern const int32_t volley_dx[4];
extern const int32_t volley_dy[4];
extern const double shot_radius[1];

void UpdatePlayerShots();
void MovePlayerShots();
void FirePlayerShots();
void FireNormalVolley();
void FireSlowVolley();
int FindFreePlayerShot();
void DrawPlayerShots();
