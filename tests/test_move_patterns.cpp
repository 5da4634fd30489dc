// The enemy movement patterns as timetables, the random dashes, and RandomSpread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

#include "core/math.h"
#include "enemies/enemies.h"
#include "enemies/move_patterns.h"
#include "platform/platform.h"

namespace {

constexpr int kSlot = 3;

// Calls the pattern in the enemy's updates a = 0 .. last_age, as MoveEnemies
// does, but without moving it; returns the enemy after the last call.
Enemy RunPattern(int pattern, int turn_at, int last_age, double speed = 0) {
  memset(&enemies[kSlot], 0, sizeof(Enemy));
  Enemy& e = enemies[kSlot];
  e.alive = 1;
  e.move = pattern;
  e.turn_at = turn_at;
  e.speed = speed;
  for (int a = 0; a <= last_age; a++) {
    e.age = a;
    move_patterns[pattern](kSlot);
  }
  return e;
}

struct Step {
  int pattern;
  int turn_at;
  int age;  // the age the pattern saw in its last call
  double vx, vy;
};

TEST(MovePatterns, TimetablesSetVelocitiesAtTheirAges) {
  const Step steps[] = {
      // 0: drops in, waits, goes back up at turn_at + 40.
      {0, 100, 0, 0, 3},
      {0, 100, 39, 0, 3},
      {0, 100, 40, 0, 0},
      {0, 100, 139, 0, 0},
      {0, 100, 140, 0, -3},
      {0, 100, 500, 0, -3},
      {0, 0, 40, 0, -3},          // turn_at 0: stops and turns back in the same update
      {0, -40, 0, 0, -3},         // the turn lands on a = 0 and overrides the drop...
      {0, -40, 40, 0, 0},         // ...and the stop at 40 still comes
      {0, 2147483647, 40, 0, 0},  // turn_at + 40 beyond int32 is simply never reached
      {0, 2147483647, 1000, 0, 0},
      // 1 and 2: the same entry, leaving down-left or down-right.
      {1, 10, 49, 0, 0},
      {1, 10, 50, -1, 2},
      {1, 0, 40, -1, 2},
      {2, 10, 50, 1, 2},
      {2, 10, 0, 0, 3},
      // 5 and 6: straight down to one side from the first update.
      {5, 0, 0, -1, 2},
      {5, 0, 300, -1, 2},
      {6, 0, 0, 1, 2},
      {6, 0, 300, 1, 2},
      // 7 to 11: leave at turn_at.
      {7, 30, 29, 0, 0},
      {7, 30, 30, -2, -1.2},
      {7, 0, 0, -2, -1.2},
      {7, -5, 300, 0, 0},
      {8, 30, 30, 2, -1.2},
      {9, 30, 30, -2, 1.2},
      {10, 30, 30, 2, 1.2},
      {10, 30, 29, 0, 0},
      {11, 30, 30, 0, -1},
      {11, 0, 0, 0, -1},
      {11, 30, 29, 0, 0},
      // 15: brakes in from the right, 1 per update, stops dead at 24.
      {15, 0, 0, -40, 0},
      {15, 0, 1, -39, 0},
      {15, 0, 23, -17, 0},
      {15, 0, 24, 0, 0},
      {15, 0, 200, 0, 0},
      // 16: brakes in from the left, stops dead at 26.
      {16, 0, 0, 45, 0},
      {16, 0, 1, 44, 0},
      {16, 0, 25, 20, 0},
      {16, 0, 26, 0, 0},
      {16, 0, 200, 0, 0},
  };
  for (const Step& s : steps) {
    Enemy e = RunPattern(s.pattern, s.turn_at, s.age, 2);
    SCOPED_TRACE(testing::Message()
                 << "pattern " << s.pattern << " turn_at " << s.turn_at << " a " << s.age);
    EXPECT_EQ(e.vx, s.vx);
    EXPECT_EQ(e.vy, s.vy);
    // None of these touch the heading or the script's speed.
    EXPECT_EQ(e.speed, 2);
    EXPECT_EQ(e.angle, 0);
  }
}

TEST(MovePatterns, BrakingPatternsTravelTheirWholeDistance) {
  for (auto [pattern, distance, stop] : {std::tuple{15, -684.0, 24}, std::tuple{16, 845.0, 26}}) {
    memset(&enemies[kSlot], 0, sizeof(Enemy));
    double x = 0;
    for (int a = 0; a <= stop + 10; a++) {
      enemies[kSlot].age = a;
      move_patterns[pattern](kSlot);
      x += enemies[kSlot].vx;
    }
    EXPECT_EQ(x, distance) << "pattern " << pattern;
  }
}

TEST(MovePatterns, DivesBendForAHundredUpdatesThenHoldTheirVelocity) {
  for (auto [pattern, side] : {std::pair{3, -1.0}, std::pair{4, 1.0}}) {
    Enemy first = RunPattern(pattern, 0, 0);
    EXPECT_DOUBLE_EQ(first.vx, side * 0.05) << pattern;
    EXPECT_DOUBLE_EQ(first.vy, 4.95) << pattern;
    Enemy bent = RunPattern(pattern, 0, 99);
    EXPECT_NEAR(bent.vx, side * 5, 1e-9) << pattern;
    EXPECT_NEAR(bent.vy, 0, 1e-9) << pattern;
    Enemy later = RunPattern(pattern, 0, 400);
    EXPECT_EQ(later.vx, bent.vx) << pattern;
    EXPECT_EQ(later.vy, bent.vy) << pattern;
  }
}

TEST(MovePatterns, DashersDropInThenDecayTheirSpeedFromAge40) {
  for (int pattern : {12, 13, 14}) {
    SCOPED_TRACE(pattern);
    Enemy e = RunPattern(pattern, 1000, 0, 5);
    EXPECT_EQ(e.vy, 4);
    e = RunPattern(pattern, 1000, 39, 5);
    EXPECT_EQ(e.vy, 4);
    EXPECT_EQ(e.speed, 5);  // no decay before 40
    e = RunPattern(pattern, 1000, 40, 5);
    EXPECT_EQ(e.vy, 0);
    EXPECT_EQ(e.speed, 5 * 0.95);
    e = RunPattern(pattern, 1000, 41, 5);
    EXPECT_EQ(e.speed, 5 * 0.95 * 0.95);
    EXPECT_EQ(e.angle, 0);
    // From turn_at + 40 they also climb, 0.05 more each update.
    e = RunPattern(pattern, 0, 40, 5);
    EXPECT_DOUBLE_EQ(e.vy, -0.05);
    e = RunPattern(pattern, 0, 49, 5);
    EXPECT_NEAR(e.vy, -0.5, 1e-12);
    e = RunPattern(pattern, 20, 59, 5);
    EXPECT_DOUBLE_EQ(e.vy, 0);
    e = RunPattern(pattern, 20, 60, 5);
    EXPECT_DOUBLE_EQ(e.vy, -0.05);
  }
}

// The two draws of a dash, in order, for a given seed.
struct Draws {
  int speed, angle;
};
Draws FirstDraws(uint32_t seed) {
  SeedRandom(seed);
  Draws d;
  d.speed = RandomInt(10000);
  d.angle = RandomInt(10000);
  return d;
}

TEST(MovePatterns, DashesDrawSpeedThenAngleEverySixtyUpdates) {
  for (uint32_t seed = 1; seed <= 300; seed++) {
    const Draws d = FirstDraws(seed);
    for (int pattern : {12, 13}) {
      SeedRandom(seed);
      Enemy e = RunPattern(pattern, 1000, 60);
      const double half_turn = pattern == 13 ? kPi : 0;
      EXPECT_EQ(e.speed, (6 + (-2 + (2 * 2.0 * d.speed) / 10000)) * 0.95) << seed;
      EXPECT_EQ(e.angle, -(kPi / 4) + (2 * (kPi / 4) * d.angle) / 10000 + half_turn) << seed;
      // The first step of a dash is 3.8 to 7.6 pixels, within 45 degrees of its side.
      EXPECT_GE(e.speed, 3.8 - 1e-12);
      EXPECT_LE(e.speed, 7.6 + 1e-12);
      EXPECT_LE(std::fabs(e.angle - half_turn), kPi / 4 + 1e-12);
    }
  }
}

TEST(MovePatterns, DashesAreSixtyUpdatesApartAndTheSwitcherAlternates) {
  for (uint32_t seed = 1; seed <= 100; seed++) {
    SeedRandom(seed);
    Enemy e = RunPattern(12, 1000, 119);
    const double speed_before = e.speed;
    const double angle_before = e.angle;
    SeedRandom(seed);
    e = RunPattern(12, 1000, 60);
    // Nothing is drawn between dashes: the heading holds, the speed only decays.
    double speed = e.speed;
    for (int a = 61; a <= 119; a++) speed *= 0.95;
    EXPECT_EQ(angle_before, e.angle);
    EXPECT_EQ(speed_before, speed);

    // Pattern 14: the first dash, from heading 0, goes left; then right, then left.
    SeedRandom(seed);
    for (int last : {60, 120, 180}) {
      SeedRandom(seed);
      Enemy s = RunPattern(14, 1000, last);
      const bool left = last != 120;
      EXPECT_EQ(std::cos(s.angle) < 0, left) << "seed " << seed << " a " << last;
      EXPECT_LE(std::fabs(std::sin(s.angle)), std::sin(kPi / 4) + 1e-12);
    }
  }
}

TEST(RandomSpread, TakesEqualStepsFromMinusAToA) {
  // Seeds whose first draw is 0, 5000 and 10000.
  struct {
    int draw;
    double expected;
  } ends[] = {{0, -2}, {5000, 0}, {10000, 2}};
  for (const auto& end : ends) {
    uint32_t seed = 1;
    while (seed < 2000000 && FirstDraws(seed).speed != end.draw) seed++;
    ASSERT_LT(seed, 2000000u) << end.draw;
    SeedRandom(seed);
    EXPECT_EQ(RandomSpread(2), end.expected) << end.draw;
  }
  // Every result is -a plus a whole number of steps of a / 5000.
  SeedRandom(11);
  double low = 1, high = -1;
  for (int i = 0; i < 200000; i++) {
    const double v = RandomSpread(kPi / 4);
    ASSERT_GE(v, -kPi / 4);
    ASSERT_LE(v, kPi / 4);
    const double steps = (v + kPi / 4) / (kPi / 4 / 5000);
    ASSERT_NEAR(steps, std::round(steps), 1e-6);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  EXPECT_LT(low, -0.78);
  EXPECT_GT(high, 0.78);
}

}  // namespace
