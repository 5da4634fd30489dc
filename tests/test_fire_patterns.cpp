// The bullet patterns, run in-process on one unmoving owner: firing steps,
// bullets per firing, sounds, first positions, and each pattern's steering
// curve against values worked out by hand from its formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "app/resources.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "enemies/move_patterns.h"
#include "fire/bullet_patterns.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "tests/support/game_test.h"

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr uint32_t kSeed = 4242;
const char kTheta[] = "\x83\xC6";  // θ

// The owner: head at (400, 200) in a 32-pixel font (G = 32), bullets in
// font_bullet[0] (S = 20); the ship straight below its bottom centre, so an
// aimed bullet flies at exactly pi/2.
constexpr double kEx = 400, kEy = 200;
constexpr double kShipX = 416, kShipY = 600;

class PatternTest : public GameTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    memset(enemy_font_size, 0, sizeof enemy_font_size);
    memset(se_request, 0, sizeof se_request);
    player.parts[5].x = kShipX;
    player.parts[5].y = kShipY;
    SeedRandom(kSeed);
  }

  // A live owner that never moves, and the group it starts; returns the group.
  static int StartOwner(int slot, int pattern, double x = kEx, double y = kEy) {
    Enemy& e = enemies[slot];
    e.alive = 1;
    e.move = 99;
    e.font = 1;
    e.parts[0].x = x;
    e.parts[0].y = y;
    e.shot_pattern = pattern;
    e.bullet_kind = 12;  // 弾
    e.bullet_font = 0;
    e.bullet_red = 10;
    e.bullet_green = 20;
    e.bullet_blue = 30;
    QueryFontState(font_glyph[1], &enemy_font_size[slot]);
    StartEnemyShot(slot);
    for (int g = 0; g < kShotGroups; g++) {
      if (shot_groups[g].state == 1 && shot_groups[g].owner == slot) return g;
    }
    return -1;
  }

  static void Step() {
    memset(se_request, 0, sizeof se_request);
    UpdateEnemyFire();
  }
  static void Steps(int n) {
    for (int i = 0; i < n; i++) Step();
  }
};

int CountFree(const ShotGroup& g) {
  int n = 0;
  for (const Bullet& b : g.bullets) n += b.state == 0;
  return n;
}

// Bullets placed in the last step: they have moved exactly once.
int CountPlaced(const ShotGroup& g) {
  int n = 0;
  for (const Bullet& b : g.bullets) n += b.state == 1 && b.age == 1;
  return n;
}

// Where a bullet was placed, from where its first move took it.
std::pair<double, double> SpawnOf(const Bullet& b) {
  return {b.x - std::cos(b.angle) * b.speed, b.y - std::sin(b.angle) * b.speed};
}

TEST_F(PatternTest, SizesTheFixtureRestsOn) {
  EXPECT_EQ(BulletFontSize(0), 20);
  EXPECT_EQ(BulletFontSize(2), 30);
  int g = 0;
  QueryFontState(font_glyph[1], &g);
  EXPECT_EQ(g, 32);
  EXPECT_STREQ(glyph_text[12],
               "\x92"
               "e");  // 弾
}

// ---- Every pattern: firing steps, bullets per firing, sound, first bullet ----

// What the schedules (kShotSchedules) do not say: the sound's habit, where the
// first bullet appears and its speed once its placing step has moved it.
struct FiringCase {
  bool sound_per_firing;    // requested once per firing even when nothing is placed
  double spawn_x, spawn_y;  // the first bullet's place (NaN: random)
  double speed;             // its speed after the placing step (NaN: random; or kScheduled)
};
// The schedule's speed, unchanged by the placing step.
constexpr double kScheduled = std::numeric_limits<double>::infinity();

// By pattern number.
const FiringCase kFiringCases[] = {
    {false, 406, 232, kScheduled},  // 0
    {false, 406, 232, kScheduled},  // 1
    {false, 406, 232, kScheduled},  // 2
    {false, 406, 232, kScheduled},  // 3
    {false, 406, 206, kScheduled},  // 4
    {false, 406, 232, kNone},       // 5
    {false, 406, 232, kNone},       // 6
    // Emitter A's first bullet: 200 below (cx, cy) = (401, 201), plus its 15.
    {false, 401, 416, kScheduled},  // 7
    {false, 412, 216, kScheduled},  // 8
    {false, 406, 206, kScheduled},  // 9
    {false, 406, 216, kScheduled},  // 10
    {true, 612, 212, 4.0},          // 11: the right-hand pair
    {true, 612, 212, kScheduled},   // 12
    // Braked by 1/40 before its first move.
    {false, kNone, 206, 2.925},    // 13
    {false, kNone, kNone, kNone},  // 14
    {false, kNone, kNone, kNone},  // 15
    {false, kNone, kNone, kNone},  // 16
    {false, kNone, kNone, kNone},  // 17
};
static_assert(std::size(kFiringCases) == kShotPatterns, "a case for every pattern");

TEST_F(PatternTest, EveryPatternFiresInItsStepsOnly) {
  const int firing_sounds[] = {se_eshot1, se_eshot2, se_eshot3, se_eshot5, se_eshot7};
  for (int pattern = 0; pattern < kShotPatterns; pattern++) {
    SCOPED_TRACE(testing::Message() << "pattern " << pattern);
    const FiringCase& c = kFiringCases[pattern];
    const ShotSchedule& s = kShotSchedules[pattern];
    const bool fires = s.last >= s.first;
    const int per_firing = s.sets * s.bullets;
    const double speed = c.speed == kScheduled ? s.speed : c.speed;
    ASSERT_FALSE(c.speed == kScheduled && std::isnan(speed)) << "the schedule has no speed";
    SetUp();
    const int group = StartOwner(0, pattern);
    ASSERT_EQ(group, 0);
    const ShotGroup& g = shot_groups[group];
    const int horizon = std::max(s.last, 260) + 40;
    int fired = 0;
    for (int f = 0; f < horizon; f++) {
      ASSERT_EQ(g.frame, f);
      const bool firing = fires && f >= s.first && f <= s.last && (f - s.first) % s.every == 0;
      const int room = CountFree(g);
      Step();
      const int placed = CountPlaced(g);
      // A full store drops what does not fit.
      ASSERT_EQ(placed, firing ? std::min(per_firing, room) : 0) << "f " << f;
      fired += firing;
      if (s.sound != kNoSound) {
        const bool sound = firing && (placed > 0 || c.sound_per_firing);
        ASSERT_EQ(se_request[s.sound], sound ? 1 : 0) << "f " << f;
      } else {
        for (int id : firing_sounds) ASSERT_EQ(se_request[id], 0) << "f " << f << " id " << id;
      }
      if (f == 0 && per_firing > 0) {
        const Bullet& b = g.bullets[0];
        ASSERT_EQ(b.state, 1);
        const auto [x, y] = SpawnOf(b);
        if (!std::isnan(c.spawn_x)) {
          EXPECT_NEAR(x, c.spawn_x, 1e-9);
        }
        if (!std::isnan(c.spawn_y)) {
          EXPECT_NEAR(y, c.spawn_y, 1e-9);
        }
        if (!std::isnan(speed)) {
          EXPECT_NEAR(b.speed, speed, 1e-12);
        }
      }
    }
    EXPECT_EQ(fired, fires ? (s.last - s.first) / s.every + 1 : 0);
    EXPECT_EQ(g.state, 1) << "a live owner keeps its group";
  }
}

// ---- Patterns 0 to 3: single shots and streams ----

TEST_F(PatternTest, AimedSingleIsDrawnFourPixelsBelowItsSpawn) {
  const int group = StartOwner(0, 0);
  Step();
  const Bullet& b = shot_groups[group].bullets[0];
  EXPECT_EQ(b.x, 406);
  EXPECT_EQ(b.y, 236);
  EXPECT_EQ(b.age, 1);
  EXPECT_EQ(b.kind, 12);
  EXPECT_STREQ(b.text, glyph_text[12]);
  EXPECT_EQ(b.as_image, 0);
  EXPECT_EQ(b.red, 10);
  EXPECT_EQ(b.green, 20);
  EXPECT_EQ(b.blue, 30);
}

TEST_F(PatternTest, StreamReAimsWhileLockedStreamKeepsItsFirstAim) {
  const int aimed = StartOwner(0, 1);
  const int locked = StartOwner(1, 2);
  Step();
  EXPECT_EQ(shot_groups[locked].saved_angle, std::atan2(kShipY - 232, 0.0));
  // The ship moves away before the second firing.
  player.parts[5].x = 216;
  player.parts[5].y = 432;
  Steps(10);
  const Bullet& re_aimed = shot_groups[aimed].bullets[1];
  const Bullet& kept = shot_groups[locked].bullets[1];
  ASSERT_EQ(re_aimed.age, 1);
  ASSERT_EQ(kept.age, 1);
  EXPECT_EQ(re_aimed.angle, std::atan2(432 - 232.0, 216 - 416.0));
  EXPECT_EQ(kept.angle, shot_groups[locked].bullets[0].angle);
  EXPECT_EQ(kept.angle, shot_groups[locked].saved_angle);
}

TEST_F(PatternTest, RisingStreamTenthBulletDrawsLevelWithTheFirstAtF109) {
  const int group = StartOwner(0, 3);
  const ShotGroup& g = shot_groups[group];
  Steps(109);  // through f = 108
  EXPECT_GT(g.bullets[0].y - g.bullets[9].y, 1);
  Step();  // f = 109
  EXPECT_NEAR(g.bullets[9].speed, 5.5, 1e-12);
  EXPECT_NEAR(g.bullets[0].y, 232 + 110, 1e-9);
  EXPECT_NEAR(g.bullets[9].y, 232 + 110, 1e-9);
  EXPECT_NEAR(g.bullets[9].x, g.bullets[0].x, 1e-9);
}

// ---- Pattern 4: aimed rings ----

TEST_F(PatternTest, AimedRingIsTurnedOffTheShipAndEvenlySpaced) {
  const int group = StartOwner(0, 4);
  Step();
  const ShotGroup& g = shot_groups[group];
  const double aim = std::atan2(kShipY - 232, 0.0);
  for (int i = 0; i < 30; i++) {
    const Bullet& b = g.bullets[i];
    ASSERT_EQ(b.state, 1) << i;
    // Spaced by 2 pi / 30 from a start a hundredth of pi clockwise of the aim.
    EXPECT_NEAR(b.angle - aim, kPi / 100 + i * 2 * kPi / 30, 1e-12) << i;
    const double off = std::remainder(b.angle - aim, 2 * kPi);
    EXPECT_GE(std::fabs(off), kPi / 100 - 1e-12) << "no bullet flies at the ship";
    EXPECT_NEAR(std::hypot(b.x - 406, b.y - 206), 4.0, 1e-12);
  }
  EXPECT_EQ(g.bullets[30].state, 0);
}

TEST_F(PatternTest, RingIntoAlmostFullStoreKeepsItsLowestBulletsInTheLowestSlots) {
  const int group = StartOwner(0, 4);
  ShotGroup& g = shot_groups[group];
  const int free_slots[10] = {3, 7, 8, 100, 101, 450, 451, 452, 800, 999};
  for (Bullet& b : g.bullets) {
    b.state = 1;
    b.age = 5;
    b.x = 20;
    b.y = 20;
    b.angle = 0;
    b.speed = 0;
  }
  for (int k : free_slots) g.bullets[k].state = 0;
  SyncLiveBullets(group);
  Step();
  for (int i = 0; i < 10; i++) {
    const Bullet& b = g.bullets[free_slots[i]];
    EXPECT_EQ(b.age, 1) << i;
    EXPECT_NEAR(b.angle - g.bullets[free_slots[0]].angle, i * 2 * kPi / 30, 1e-12) << i;
  }
  for (const Bullet& b : g.bullets) ASSERT_NE(b.state, 0);  // the ring filled the store
  EXPECT_EQ(se_request[se_eshot3], 1);
  // The next ring finds no room at all: nothing placed, no sound.
  Steps(20);
  EXPECT_EQ(CountPlaced(g), 0);
  EXPECT_EQ(se_request[se_eshot3], 0);
}

// ---- Patterns 5 and 6: sprays ----

TEST_F(PatternTest, SpraysDrawTheAngleBeforeTheSpeed) {
  for (const int pattern : {5, 6}) {
    SCOPED_TRACE(pattern);
    SetUp();
    const int group = StartOwner(0, pattern);
    const ShotGroup& g = shot_groups[group];
    // Each bullet's speed as its placing step left it.
    double placed_speed[60];
    for (int f = 0; f < 120; f++) {
      Step();
      if (f % 2 == 0) placed_speed[f / 2] = g.bullets[f / 2].speed;
    }
    SeedRandom(kSeed);
    const double aim = std::atan2(kShipY - 232, 0.0);
    const double spread = pattern == 5 ? 1.5 : 2.0;
    for (int k = 0; k < 60; k++) {
      const double angle = aim + RandomSpread(0.78539816339725);
      const double speed = 3 + RandomSpread(spread);
      EXPECT_EQ(g.bullets[k].angle, angle) << k;
      EXPECT_GE(angle, aim - kPi / 4 - 1e-12);
      EXPECT_LE(angle, aim + kPi / 4 + 1e-12);
      EXPECT_GE(speed, 3 - spread);
      EXPECT_LE(speed, 3 + spread);
      // The braking spray brakes a new bullet once before its first move.
      const double first = pattern == 6 && speed > 1.5 ? speed - 0.04 : speed;
      EXPECT_EQ(placed_speed[k], first) << k;
    }
  }
}

TEST_F(PatternTest, BrakingSprayBrakesToTheFirstSpeedNotAboveOnePointFive) {
  const int group = StartOwner(0, 6);
  ShotGroup& g = shot_groups[group];
  Step();
  // Orphaned from here on: it places nothing more but goes on braking.
  enemies[0].alive = 0;
  struct {
    int slot;
    double start, after_one, settled;
  } cases[] = {{900, 5.0, 4.96, 1.48}, {901, 1.52, 1.48, 1.48}, {902, 1.5, 1.5, 1.5}};
  for (const auto& c : cases) {
    Bullet& b = g.bullets[c.slot];
    SetBulletLive(g, c.slot);
    b.age = 1;
    b.x = 100;
    b.y = 300;
    b.angle = 0;
    b.speed = c.start;
  }
  Step();
  ASSERT_EQ(g.state, 2);
  for (const auto& c : cases) EXPECT_NEAR(g.bullets[c.slot].speed, c.after_one, 1e-12);
  Steps(87);  // 88 brakes in all
  for (const auto& c : cases) EXPECT_NEAR(g.bullets[c.slot].speed, c.settled, 1e-9);
  Steps(30);
  for (const auto& c : cases) EXPECT_NEAR(g.bullets[c.slot].speed, c.settled, 1e-9);
  EXPECT_EQ(CountPlaced(g), 0);
}

// ---- Pattern 7: orbiting emitters ----

TEST_F(PatternTest, OrbitEmittersStartBelowAndMeetAboveTheOwnerAtF150) {
  const int group = StartOwner(0, 7);
  const ShotGroup& g = shot_groups[group];
  const double cx = 401, cy = 201;  // the owner's centre less the 30-pixel half
  struct {
    int f;
    double a_y, b_y;
  } firings[] = {{0, cy + 15 + 200, cy + 200}, {150, cy - 185, cy - 200}};
  int done = 0;
  for (const auto& at : firings) {
    Steps(at.f + 1 - done);
    done = at.f + 1;
    int a = 0, b = 0;
    for (const Bullet& bl : g.bullets) {
      if (bl.state != 1 || bl.age != 1) continue;
      const auto [x, y] = SpawnOf(bl);
      EXPECT_NEAR(x, cx, 1e-9) << "f " << at.f;
      if (bl.as_image == 1) {
        EXPECT_EQ(bl.kind, 3);
        EXPECT_NEAR(y, at.a_y, 1e-9) << "f " << at.f;
        EXPECT_NEAR(bl.angle, a * 0.3141592653589, 1e-12);
        a++;
      } else {
        EXPECT_STREQ(bl.text, kTheta);
        EXPECT_EQ(bl.green, 255);
        EXPECT_EQ(bl.red, 0);
        EXPECT_NEAR(y, at.b_y, 1e-9) << "f " << at.f;
        EXPECT_NEAR(bl.angle, b * 0.3141592653589, 1e-12);
        b++;
      }
      EXPECT_NEAR(bl.speed, 1.2, 1e-15);
    }
    EXPECT_EQ(a, 20);
    EXPECT_EQ(b, 20);
  }
  // Halfway (f = 75, theta = pi/2) A has swung to the left of the owner and B to the right.
  SetUp();
  const int g2 = StartOwner(0, 7);
  Steps(76);
  for (const Bullet& bl : shot_groups[g2].bullets) {
    if (bl.state != 1 || bl.age != 1) continue;
    const auto [x, y] = SpawnOf(bl);
    EXPECT_NEAR(x, bl.as_image == 1 ? cx - 200 : cx + 200, 1e-9);
    EXPECT_NEAR(y, bl.as_image == 1 ? cy + 15 : cy, 1e-9);
  }
}

// ---- Pattern 8: curling rings ----

TEST_F(PatternTest, CurlingRingsFlyStraightThenSlowAndCurlOppositeWays) {
  const int group = StartOwner(0, 8);
  ShotGroup& g = shot_groups[group];
  Step();
  const double turn0 = g.bullets[0].angle;
  EXPECT_GE(turn0, -kPi);
  EXPECT_LE(turn0, kPi);
  for (int j = 0; j < 60; j++) {
    const Bullet& white = g.bullets[j];
    const Bullet& green = g.bullets[60 + j];
    EXPECT_EQ(white.as_image, 0);
    EXPECT_STREQ(white.text, kTheta);
    EXPECT_EQ(white.red, 255);
    EXPECT_EQ(white.mode, 0);
    EXPECT_EQ(green.as_image, 1);
    EXPECT_EQ(green.kind, 2);
    EXPECT_EQ(green.mode, 1);
    EXPECT_EQ(white.angle, green.angle) << "one random turn for both rings";
    EXPECT_NEAR(white.angle - turn0, j * 2 * kPi / 60, 1e-12);
  }
  const auto white0 = SpawnOf(g.bullets[0]);
  const auto green0 = SpawnOf(g.bullets[60]);
  EXPECT_NEAR(green0.first - white0.first, 6, 1e-9);
  EXPECT_NEAR(green0.second - white0.second, 6, 1e-9);

  // Age 30: thirty moves at 2.0, no turn yet.
  Steps(29);
  EXPECT_EQ(g.bullets[0].age, 30);
  EXPECT_EQ(g.bullets[0].speed, 2.0);
  EXPECT_EQ(g.bullets[0].angle, turn0);
  EXPECT_NEAR(std::hypot(g.bullets[0].x - white0.first, g.bullets[0].y - white0.second), 60, 1e-9);

  // The ring of f = 90 reuses the green ring's slots: white text, not images.
  for (int k = 60; k < 120; k++) FreeBullet(g, k);
  Steps(61);  // through f = 90
  const double turn1 = g.bullets[60].angle;
  EXPECT_EQ(g.bullets[60].age, 1);
  EXPECT_EQ(g.bullets[60].as_image, 0);
  EXPECT_STREQ(g.bullets[60].text, kTheta);
  EXPECT_EQ(g.bullets[60].mode, 0);
  EXPECT_EQ(g.bullets[120].as_image, 1);
  EXPECT_EQ(g.bullets[120].angle, turn1);

  // From age 120 on: 89 steps of braking and turning done, then straight at about 0.813.
  Steps(29);
  ASSERT_EQ(g.bullets[0].age, 120);
  EXPECT_NEAR(g.bullets[0].speed, 2.0 - 89 * 1.2 / 90, 1e-12);
  EXPECT_NEAR(g.bullets[0].speed, 0.813, 1e-3);
  EXPECT_NEAR(g.bullets[0].angle, turn0 + 89 * kPi / 180, 1e-12);
  const double speed = g.bullets[0].speed, angle = g.bullets[0].angle;
  Steps(90);  // the second rings reach age 120 too
  EXPECT_EQ(g.bullets[0].speed, speed);
  EXPECT_EQ(g.bullets[0].angle, angle);
  ASSERT_EQ(g.bullets[120].age, 120);
  EXPECT_NEAR(g.bullets[60].angle, turn1 + 89 * kPi / 180, 1e-12) << "white: clockwise";
  EXPECT_NEAR(g.bullets[120].angle, turn1 - 89 * kPi / 180, 1e-12) << "green: anticlockwise";
  EXPECT_NEAR(g.bullets[120].speed, speed, 1e-15);
}

// ---- Patterns 9 and 10: flowers ----

struct FlowerPoint {
  int moves;  // steps since the bullet was placed
  double speed;
  int turns;  // steering turns so far
};

TEST_F(PatternTest, SpiralFlowerBendsAnticlockwiseAlongFixedDirections) {
  const int group = StartOwner(0, 9);
  ShotGroup& g = shot_groups[group];
  Step();
  const double saved = std::atan2(kShipY - 232, 0.0) + kPi / 9;
  EXPECT_NEAR(g.saved_angle, saved, 1e-15);
  double start[6];
  for (int i = 0; i < 6; i++) {
    start[i] = g.bullets[i].angle;
    EXPECT_NEAR(start[i], saved + i * kPi / 3, 1e-12);
  }
  // The ship moves; the next flower keeps the six directions.
  player.parts[5].x = 900;
  Steps(8);
  for (int i = 0; i < 6; i++) EXPECT_EQ(g.bullets[6 + i].angle, start[i]);

  const FlowerPoint curve[] = {{11, 10.0, 10},  {12, 9.0, 11},   {19, 2.0, 18},   {151, 2.0, 150},
                               {152, 2.2, 151}, {170, 5.8, 169}, {200, 5.8, 199}, {230, 5.8, 199}};
  int done = 9;
  for (const FlowerPoint& p : curve) {
    Steps(p.moves - done);
    done = p.moves;
    const Bullet& b = g.bullets[0];
    ASSERT_EQ(b.age, p.moves);
    EXPECT_NEAR(b.speed, p.speed, 1e-9) << p.moves;
    EXPECT_NEAR(b.angle, start[0] - p.turns * kPi / 800, 1e-12) << p.moves;
  }
}

TEST_F(PatternTest, TurningFlowerWheelsClockwiseThenSpeedsOffWithItsSound) {
  const int group = StartOwner(0, 10);
  ShotGroup& g = shot_groups[group];
  Step();
  for (int i = 0; i < 6; i++) EXPECT_NEAR(g.bullets[i].angle, i * kPi / 3, 1e-12);
  const FlowerPoint curve[] = {{19, 2.0, 18},   {200, 2.0, 199}, {201, 2.0, 199},
                               {202, 2.2, 199}, {220, 5.8, 199}, {240, 5.8, 199}};
  int done = 1;
  for (const FlowerPoint& p : curve) {
    while (done < p.moves) {
      Step();
      done++;
      // The curve sound comes when a flower's bullets reach age 201: f = 201, 209 ... 393.
      const int f = done - 1;
      const bool curve_sound = f >= 201 && f <= 393 && (f - 201) % 8 == 0;
      ASSERT_EQ(se_request[se_eshot8curve], curve_sound ? 1 : 0) << "f " << f;
    }
    const Bullet& b = g.bullets[0];
    EXPECT_NEAR(b.speed, p.speed, 1e-9) << p.moves;
    EXPECT_NEAR(b.angle, p.turns * 0.023271056693251854, 1e-12) << p.moves;
  }
  // 199 turns of 4/3 degree: about 265.3 degrees.
  EXPECT_NEAR(g.bullets[0].angle * 180 / kPi, 265.33, 0.01);
}

// ---- Pattern 11: circling pairs ----

TEST_F(PatternTest, CirclingPairsRunCirclesOfTheirRadiiForAThousandMoves) {
  const int group = StartOwner(0, 11);
  ShotGroup& g = shot_groups[group];
  Step();
  EXPECT_EQ(g.bullets[0].angle, 0);
  EXPECT_EQ(g.bullets[1].angle, kPi);
  EXPECT_EQ(g.bullets[2].mode, 1);
  EXPECT_EQ(g.bullets[2].speed, 3.0);
  EXPECT_EQ(g.bullets[0].red, 255);
  EXPECT_STREQ(g.bullets[0].text, glyph_text[12]);
  const auto left = SpawnOf(g.bullets[2]);
  EXPECT_NEAR(left.first, 212, 1e-9);

  // One full turn of each: the widest span of its places is the circle's diameter.
  std::vector<std::pair<double, double>> right_path, left_path;
  for (int i = 0; i < 360; i++) {
    right_path.emplace_back(g.bullets[0].x, g.bullets[0].y);
    left_path.emplace_back(g.bullets[2].x, g.bullets[2].y);
    Step();
  }
  auto span = [](const std::vector<std::pair<double, double>>& path) {
    double widest = 0;
    for (const auto& p : path)
      for (const auto& q : path)
        widest = std::max(widest, std::hypot(p.first - q.first, p.second - q.second));
    return widest / 2;
  };
  EXPECT_NEAR(span(right_path), 229.2, 0.1);
  EXPECT_NEAR(span(left_path), 171.9, 0.1);
  // The right-hand bullet goes clockwise (down first), the left-hand one anticlockwise.
  EXPECT_GT(right_path[90].second, right_path[0].second + 100);
  EXPECT_LT(left_path[90].second, left_path[0].second - 100);

  Steps(1000 - 361);  // through f = 999
  EXPECT_EQ(se_request[se_eshot8curve], 0);
  Step();  // f = 1000: the sound of every tenth step, long after the last firing
  EXPECT_EQ(se_request[se_eshot8curve], 1);
  EXPECT_EQ(g.bullets[0].age, 1001);
  EXPECT_EQ(g.bullets[0].state, 1);
  Step();
  EXPECT_EQ(g.bullets[0].state, 0) << "freed in the pass after its 1001st move";
  EXPECT_EQ(g.bullets[4].state, 1) << "the next firing's bullets are younger";
}

// ---- Pattern 12: rotating lines ----

TEST_F(PatternTest, RotatingLinesTurnByTwentyOverPiPerFiringAndLive201Moves) {
  const int group = StartOwner(0, 12);
  ShotGroup& g = shot_groups[group];
  Step();
  const double at0[4] = {0, kPi, 0, kPi};
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(g.bullets[k].angle, at0[k]) << k;
    EXPECT_EQ(g.bullets[k].mode, k / 2);
    EXPECT_EQ(g.bullets[k].speed, 6.0);
  }
  // Parked, so that it outlives the cull and only its age can free it.
  g.bullets[0].speed = 0;
  Steps(10);  // through f = 10
  for (int k = 0; k < 4; k++) {
    const double turn = (k < 2 ? -1 : 1) * 20 / kPi;
    EXPECT_NEAR(g.bullets[4 + k].angle, at0[k] + turn, 1e-12) << k;
  }
  // One full turn and about 0.0830 more, the right-hand line anticlockwise.
  EXPECT_NEAR(std::remainder(g.bullets[4].angle - g.bullets[0].angle, 2 * kPi), -0.0830, 1e-4);
  Steps(190);  // through f = 200
  EXPECT_EQ(g.bullets[0].age, 201);
  EXPECT_EQ(g.bullets[0].state, 1);
  Step();
  EXPECT_EQ(g.bullets[0].state, 0);
}

// ---- Pattern 13: fountain that re-aims ----

TEST_F(PatternTest, FountainSlowsThenTurnsOnTheShipAllTogether) {
  const int group = StartOwner(0, 13);
  ShotGroup& g = shot_groups[group];
  double spawn_x[60];
  for (int f = 0; f <= 200; f++) {
    Step();
    if (f % 2 == 0 && f < 120) spawn_x[f / 2] = SpawnOf(g.bullets[f / 2]).first;
  }

  // Replayed draws: per firing the direction, then the sideways place.
  SeedRandom(kSeed);
  for (int k = 0; k < 60; k++) {
    const double angle = RandomSpread(1.5707963267945) - 1.5707963267945;
    const double x = 406 + RandomSpread(50.0);
    EXPECT_EQ(g.bullets[k].angle, angle) << k;
    EXPECT_GE(angle, -kPi - 1e-12);
    EXPECT_LE(angle, 0.0);
    EXPECT_NEAR(spawn_x[k], x, 1e-9) << k;
  }
  // Braked by 1/40 per step until f = 200: bullet 59 (f = 118) 83 times.
  EXPECT_NEAR(g.bullets[59].speed, 3 * std::pow(39.0 / 40, 83), 1e-12);
  EXPECT_NEAR(g.bullets[0].speed, 3 * std::pow(39.0 / 40, 201), 1e-12);

  double before_x[60], before_y[60];
  for (int k = 0; k < 60; k++) {
    before_x[k] = g.bullets[k].x;
    before_y[k] = g.bullets[k].y;
  }
  Step();  // f = 201: every slot draws a new speed, live or not
  SeedRandom(kSeed);
  for (int k = 0; k < 120; k++) RandomSpread(1.0);  // the firings' draws
  for (int k = 0; k < 1000; k++) {
    const double speed = 7 + RandomSpread(2.0);
    if (k >= 60) continue;
    const Bullet& b = g.bullets[k];
    EXPECT_EQ(b.angle, std::atan2(kShipY - before_y[k], kShipX - before_x[k])) << k;
    EXPECT_EQ(b.speed, speed) << k;
  }
  EXPECT_EQ(se_request[se_eshot9turn], 0);
  const double turned = g.bullets[0].speed;
  Step();
  EXPECT_NEAR(g.bullets[0].speed, turned * 0.99, 1e-12);
  Steps(300 - 203);
  EXPECT_EQ(se_request[se_eshot9turn], 0);
  Step();  // f = 300
  EXPECT_EQ(se_request[se_eshot9turn], 1);

  Steps(1001 - 301);  // through f = 1000
  EXPECT_EQ(g.state, 1);
  Step();  // f = 1001: with its owner alive the group ends at once
  EXPECT_EQ(g.state, 0);
}

TEST_F(PatternTest, OrphanedFountainFliesOnUnbrakedAfterItsEnd) {
  const int group = StartOwner(0, 13);
  ShotGroup& g = shot_groups[group];
  Steps(500);
  enemies[0].alive = 0;
  Steps(502);  // through f = 1001
  ASSERT_EQ(g.state, 2);
  int live = 0;
  for (const Bullet& b : g.bullets) live += b.state == 1;
  ASSERT_GT(live, 0);
  int k = 0;
  while (g.bullets[k].state != 1) k++;
  const double speed = g.bullets[k].speed;
  const double x = g.bullets[k].x;
  Steps(3);
  EXPECT_EQ(g.bullets[k].speed, speed);
  EXPECT_NE(g.bullets[k].x, x);
}

// ---- The idle patterns, 14 to 17 ----

TEST_F(PatternTest, EmptyPatternsEndInTheFirstStepWithoutTheirOwner) {
  for (int pattern = kFirstIdlePattern; pattern <= kLastIdlePattern; pattern++) {
    SetUp();
    const int group = StartOwner(0, pattern);
    Steps(5);
    EXPECT_EQ(shot_groups[group].state, 1);
    enemies[0].alive = 0;
    Step();
    EXPECT_EQ(shot_groups[group].state, 0) << pattern;
    EXPECT_EQ(CountFree(shot_groups[group]), kGroupBullets);
  }
}

}  // namespace
