// The ship: its state (in play, re-entering), invincibility, movement with slow
// mode and the per-direction border rule, and its drawing with the shield ring.
#pragma once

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
