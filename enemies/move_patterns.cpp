// The 17 enemy movement patterns. Each sees the enemy's age before this
// update's increase; a step "at a = N" happens in that one update only, and
// later assignments in the same update win.
#include "enemies/move_patterns.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "core/math.h"
#include "enemies/enemies.h"
#include "platform/platform.h"

namespace {

// turn_at comes from the script; widened so that turn_at + 40 cannot overflow.
int64_t TurnAt(const Enemy& e) {
  return static_cast<int64_t>(e.turn_at);
}

// Drops in at 3 per update and stops at age 40.
void DropIn(Enemy& e) {
  if (e.age == 0) e.vy = 3;
  if (e.age == 40) e.vy = 0;
}

// Dives in at 5 per update and bends sideways for 100 updates.
void Dive(Enemy& e, double dvx) {
  if (e.age == 0) e.vy = 5;
  if (e.age < 100) {
    e.vx += dvx;
    e.vy -= 0.05;
  }
}

void LeaveAtTurn(Enemy& e, double vx, double vy) {
  if (e.age == TurnAt(e)) {
    e.vx = vx;
    e.vy = vy;
  }
}

// d: 0 dashes rightwards, 1 leftwards; -1 turns about at each dash.
void Dash(Enemy& e, int d) {
  if (e.age == 0) e.vy = 4;
  if (e.age == 40) e.vy = 0;
  if (e.age >= 40) {
    if (e.age % 60 == 0) {
      if (d == -1) d = std::cos(e.angle) < 0 ? 0 : 1;
      e.speed = 6 + RandomSpread(2);
      e.angle = RandomSpread(kQuarterPi) + d * kPi;
    }
    e.speed *= 0.95;
  }
  if (e.age >= TurnAt(e) + 40) e.vy -= 0.05;
}

// Enters at start_vx, loses a whole-number step each update, stops dead at stop_age.
void Brake(Enemy& e, int start_vx, int stop_age) {
  const int step = start_vx / (stop_age - 1);
  if (e.age == 0) e.vx = start_vx;
  if (e.age >= 1 && e.age < stop_age) e.vx -= step;
  if (e.age == stop_age) e.vx = 0;
}

}  // namespace

void MoveDropAndReturn(int slot) {
  Enemy& e = enemies[slot];
  DropIn(e);
  if (e.age == TurnAt(e) + 40) e.vy = -3;
}

void MoveDropAndLeaveLeft(int slot) {
  Enemy& e = enemies[slot];
  DropIn(e);
  if (e.age == TurnAt(e) + 40) {
    e.vx = -1;
    e.vy = 2;
  }
}

void MoveDropAndLeaveRight(int slot) {
  Enemy& e = enemies[slot];
  DropIn(e);
  if (e.age == TurnAt(e) + 40) {
    e.vx = 1;
    e.vy = 2;
  }
}

void MoveDiveLeft(int slot) {
  Dive(enemies[slot], -0.05);
}
void MoveDiveRight(int slot) {
  Dive(enemies[slot], 0.05);
}

void MoveDownLeft(int slot) {
  Enemy& e = enemies[slot];
  if (e.age == 0) {
    e.vx -= 1;
    e.vy = 2;
  }
}

void MoveDownRight(int slot) {
  Enemy& e = enemies[slot];
  if (e.age == 0) {
    e.vx += 1;
    e.vy = 2;
  }
}

void MoveLeaveUpLeft(int slot) {
  LeaveAtTurn(enemies[slot], -2, -1.2);
}
void MoveLeaveUpRight(int slot) {
  LeaveAtTurn(enemies[slot], 2, -1.2);
}
void MoveLeaveDownLeft(int slot) {
  LeaveAtTurn(enemies[slot], -2, 1.2);
}
void MoveLeaveDownRight(int slot) {
  LeaveAtTurn(enemies[slot], 2, 1.2);
}

void MoveLeaveUp(int slot) {
  Enemy& e = enemies[slot];
  if (e.age == TurnAt(e)) e.vy = -1;
}

void MoveDashRight(int slot) {
  Dash(enemies[slot], 0);
}
void MoveDashLeft(int slot) {
  Dash(enemies[slot], 1);
}
void MoveDashBothWays(int slot) {
  Dash(enemies[slot], -1);
}

// 40 / 23 and 45 / 25 both make a step of 1.
void MoveBrakeFromRight(int slot) {
  Brake(enemies[slot], -40, 24);
}
void MoveBrakeFromLeft(int slot) {
  Brake(enemies[slot], 45, 26);
}

const MovePattern move_patterns[] = {
    MoveDropAndReturn,      // 0  drops in, waits, goes back up
    MoveDropAndLeaveLeft,   // 1  drops in, waits, leaves down-left
    MoveDropAndLeaveRight,  // 2  drops in, waits, leaves down-right
    MoveDiveLeft,           // 3  dives in, bends away left
    MoveDiveRight,          // 4  dives in, bends away right
    MoveDownLeft,           // 5  straight down-left
    MoveDownRight,          // 6  straight down-right
    MoveLeaveUpLeft,        // 7  leaves up-left at turn_at
    MoveLeaveUpRight,       // 8  leaves up-right at turn_at
    MoveLeaveDownLeft,      // 9  leaves down-left at turn_at
    MoveLeaveDownRight,     // 10 leaves down-right at turn_at
    MoveLeaveUp,            // 11 leaves upwards at turn_at
    MoveDashRight,          // 12 drops in, random dashes rightwards
    MoveDashLeft,           // 13 drops in, random dashes leftwards
    MoveDashBothWays,       // 14 drops in, random dashes turning about
    MoveBrakeFromRight,     // 15 brakes in from the right
    MoveBrakeFromLeft,      // 16 brakes in from the left
};
static_assert(std::size(move_patterns) == kMovePatterns, "one row for every pattern number");
