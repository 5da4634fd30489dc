// The ship: its record, its state (in play, re-entering), invincibility,
// movement with slow mode and the per-direction border rule, and its drawing
// with the shield ring.
#pragma once

#include <cstdint>

#include "core/field_list.h"
#include "core/glyph_part.h"

// The ship's record, one for the program's life: each run start sets it up
// again field by field, never clears it.
struct Player {
  // 0..6 the glyphs of the ship picture; parts[5].x/.y the ship's position (the
  // picture's centre, the point every hit test and aimed bullet uses);
  // parts[0]'s colour the shield ring's.
  GlyphPart parts[256];
  int32_t state;         // 1 in play, 2 re-entering from below after a loss
  int32_t part_count;    // 7, the glyphs of the ship picture
  int32_t state_age;     // update steps since state last changed
  int32_t power;         // 600; the volley's size and the bomb beam's damage
  int32_t lives;         // ships left; the run ends at 0
  int32_t invincible;    // 0 can be hit; above 0 counts up until cleared
  int32_t shot_timer;    // update steps the shot action has been held
  int32_t hit_stop_age;  // frames counted during a hit-stop
  int32_t hit_stop;      // 1 while the game is frozen after a hit on the ship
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

// The ship's step per update, a third of it in slow mode.
inline constexpr double kShipSpeed = 8.0;

// The held directions ShipStep takes, as bits.
enum ShipDirection { kShipLeft = 1, kShipRight = 2, kShipDown = 4, kShipUp = 8 };

struct ShipPosition {
  double x, y;
};

// Where one update's move takes the ship from p with the given directions held:
// left, right, down, up in that order, each on its own, a diagonal slowed by the
// square root of 2, and a step that would leave the playfield (10 from the sides,
// 5 from the top and bottom of screen_w x screen_h) dropped. The ship's update and
// the autopilot's look-ahead both move by it.
ShipPosition ShipStep(ShipPosition p, int directions, bool slow);

void UpdatePlayer();
void UpdateShipState();
void MoveShip();
void DrawShip();
