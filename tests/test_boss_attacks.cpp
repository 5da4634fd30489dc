// The four boss attacks: which updates place how many bullets of which kind,
// speed and sound; the centring offset; the turned rings and attack 1's cycle
// counter; the order of the random draws; attack 2's freeze and restart;
// attack 3's beam starts, flashes, spin and rising rain; a full store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/resources.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/boss_attacks.h"
#include "enemies/move_patterns.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/overlays.h"
#include "tests/support/game_test.h"

namespace {

// The angle constants as the game states them.
constexpr double kPiOver20 = 0.15707963267945;
constexpr double kTwoPiOver30 = 0.20943951023926666;
constexpr double kPiOver10 = 0.3141592653589;
constexpr double kPiOver5 = 0.6283185307178;
constexpr double kTwoPiOver5 = 1.2566370614356002;
constexpr double kFourPiOver35 = 0.3590391604101715;
constexpr double kPiOver180 = 0.01745329251993889;
constexpr double kPiOver200 = 0.015707963267945;
constexpr double kPiOver20000 = 0.00015707963267945003;
constexpr double kPiOver10000 = 0.00031415926535890005;

// The glyphs the attacks use, by glyph_text index.
const char* TextOf(int kind) {
  switch (kind) {
    case 0:
      return "\x83\xA6";  // Θ
    case 6:
      return "\x81\xA5";  // ▼
    case 8:
      return "\x81\xA3";  // ▲
    case 9:
      return "\x81\x9A";  // ★
    case 12:
      return "\x92\x65";  // 弾
    case 17:
      return "\x93\xAE";  // 動
    case 18:
      return "\x8E\x7E";  // 止
  }
  return "";
}

// What one update placed: the slots that were free before it and live after.
struct Placed {
  std::vector<int> slots;
  int count_of(int kind) const {
    int n = 0;
    for (int s : slots) n += boss_shots.bullets[s].kind == kind;
    return n;
  }
};

// One update as the game runs it for the boss: the boss (its attack and the
// move of its bullets), then the beams.
Placed Step() {
  std::vector<int> free_before;
  for (int k = 0; k < kBossBullets; k++) {
    if (boss_shots.bullets[k].state == 0) free_before.push_back(k);
  }
  for (int& r : se_request) r = 0;
  UpdateBoss();
  UpdateLasers();
  Placed p;
  for (int k : free_before) {
    if (boss_shots.bullets[k].state != 0) p.slots.push_back(k);
  }
  return p;
}

void RunTo(int f) {
  while (boss_shots.frame < f) Step();
}

class AttackTest : public GameTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    frame_count = 0;  // no bob: drawn where it stands
    flash = Flash{};
    SeedRandom(3);
    player.parts[5].x = 512;
    player.parts[5].y = 700;
  }

  // The boss at (462, 100), attacking in the given phase from F = 0.
  static void StartAttack(int phase) {
    boss.active = 1;
    boss.phase = phase;
    boss.time_left = 5940;
    boss.parts[0].x = 462;
    boss.parts[0].y = 100;
    BobBoss();
    BeginBossAttack();
  }
};

struct PlaceCase {
  int frame;
  int placed;  // bullets of the attack's own kind
  int also_rain;
  int sound;  // id requested in the update, -1 none of the attack's own
};

void CheckPlacements(int phase, const std::vector<PlaceCase>& cases, int ring_kind,
                     double min_speed, double max_speed, int ring_sound) {
  for (const PlaceCase& c : cases) {
    RunTo(c.frame);
    const Placed step = Step();
    int placed = 0, rain = 0;
    for (int k : step.slots) {
      const Bullet& b = boss_shots.bullets[k];
      placed++;
      if (b.kind == 6 || b.kind == 8) {
        rain++;
        continue;
      }
      EXPECT_EQ(b.kind, ring_kind) << "phase " << phase << " F " << c.frame;
      EXPECT_STREQ(b.text, TextOf(ring_kind));
      EXPECT_GE(b.speed, min_speed);
      EXPECT_LE(b.speed, max_speed);
      EXPECT_EQ(b.age, 1);
    }
    EXPECT_EQ(placed - rain, c.placed) << "phase " << phase << " F " << c.frame;
    EXPECT_EQ(rain, c.also_rain) << "phase " << phase << " F " << c.frame;
    EXPECT_EQ(se_request[ring_sound], c.sound == ring_sound ? 1 : 0)
        << "phase " << phase << " F " << c.frame;
    EXPECT_EQ(se_request[se_eshot4], c.also_rain > 0 ? 1 : 0)
        << "phase " << phase << " F " << c.frame;
  }
}

TEST_F(AttackTest, AttackZeroFiresSixAimedRingsOfThirtyPerHundredTwentyUpdates) {
  StartAttack(0);
  CheckPlacements(0,
                  {{0, 30, 0, se_eshot3},
                   {5, 0, 0, -1},
                   {10, 30, 0, se_eshot3},
                   {50, 30, 0, se_eshot3},
                   {59, 0, 0, -1},
                   {60, 0, 0, -1},
                   {110, 0, 0, -1},
                   {120, 30, 0, se_eshot3},
                   {170, 30, 0, se_eshot3},
                   {180, 0, 0, -1}},
                  12, 3, 3, se_eshot3);
}

TEST_F(AttackTest, AttackZeroCentresItsFirstRingWithTheSmallFontAndLaterOnesWithTheLarge) {
  StartAttack(0);
  ASSERT_EQ(boss_shots.font, 0);
  const double aim = AimAtPlayer();
  Placed first = Step();
  ASSERT_EQ(first.slots.size(), 30u);
  EXPECT_EQ(boss_shots.font, 2);
  // 100/2 - 20/2 = 40 for the first ring; then 100/2 - 30/2 = 35.
  for (size_t k = 0; k < first.slots.size(); k++) {
    const Bullet& b = boss_shots.bullets[first.slots[k]];
    EXPECT_DOUBLE_EQ(b.angle, aim + kPiOver20 + k * kTwoPiOver30) << k;
    EXPECT_NEAR(b.x - std::cos(b.angle) * 3, 462 + 40, 1e-9);
    EXPECT_NEAR(b.y - std::sin(b.angle) * 3, 100 + 40, 1e-9);
    EXPECT_EQ(b.red, 255);
    EXPECT_EQ(b.green, 255);
    EXPECT_EQ(b.blue, 255);
  }
  RunTo(10);
  frame_count = 32;  // the bob is in the place, not in the aim
  Placed second = Step();
  ASSERT_EQ(second.slots.size(), 30u);
  const Bullet& b = boss_shots.bullets[second.slots[0]];
  EXPECT_NEAR(b.x - std::cos(b.angle) * 3, 462 + 35, 1e-9);
  EXPECT_NEAR(b.y - std::sin(b.angle) * 3, boss.draw_y[0] + 35, 1e-9);
  EXPECT_GT(boss.draw_y[0], 109);
  EXPECT_DOUBLE_EQ(b.angle, aim + kPiOver20);
}

TEST_F(AttackTest, AttackOneFiresRingsEverySixAndRainEveryFour) {
  StartAttack(1);
  CheckPlacements(1,
                  {{0, 20, 1, -1},
                   {4, 0, 1, -1},
                   {6, 20, 0, -1},
                   {12, 20, 1, -1},
                   {29, 0, 0, -1},
                   {30, 20, 0, -1},
                   {36, 20, 1, -1},
                   {58, 0, 0, -1},
                   {59, 0, 0, -1},
                   {60, 20, 1, -1}},
                  0, 2.7, 2.7, se_eshot3);
}

TEST_F(AttackTest, AttackOneTurnsItsSecondHalfAndMovesEveryFourthCycle) {
  volley_cycle = 9;
  StartAttack(1);
  const double aim = AimAtPlayer();
  Placed p = Step();
  EXPECT_EQ(volley_cycle, 0);
  EXPECT_DOUBLE_EQ(boss_shots.saved_angle, aim);
  ASSERT_EQ(p.count_of(0), 20);
  const Bullet& first = boss_shots.bullets[p.slots[0]];
  EXPECT_NEAR(first.x - std::cos(first.angle) * 2.7, 462 + 40, 1e-9);  // the font stays 0
  EXPECT_EQ(first.green, 255);
  EXPECT_EQ(first.red, 100);
  int k = 0;
  for (int s : p.slots) {
    if (boss_shots.bullets[s].kind == 0) {
      EXPECT_DOUBLE_EQ(boss_shots.bullets[s].angle, aim + k++ * kPiOver10);
    }
  }
  RunTo(30);
  EXPECT_DOUBLE_EQ(boss_shots.saved_angle, aim + kPiOver20);
  p = Step();  // F = 30
  EXPECT_DOUBLE_EQ(boss_shots.bullets[p.slots[0]].angle, aim + kPiOver20);
  RunTo(60);
  EXPECT_EQ(volley_cycle, 1);

  RunTo(180);
  EXPECT_EQ(volley_cycle, 3);
  EXPECT_EQ(boss.gliding, 0);  // no move in cycles 0 to 2
  const double x0 = boss.parts[0].x, y0 = boss.parts[0].y;
  p = Step();  // F = 180: cycle 3 moves, and fires from where it still is
  EXPECT_EQ(boss.gliding, 1);
  EXPECT_EQ(boss.glide_frames, 60);
  const double tx = x0 - boss.glide_speed_x * 30, ty = y0 - boss.glide_speed_y * 30;
  EXPECT_NEAR(std::hypot(tx - x0, ty - y0), 60, 1e-9);
  EXPECT_TRUE(tx >= 40 && tx <= 984 && ty >= 30 && ty <= 120) << tx << "," << ty;
  const Bullet& b = boss_shots.bullets[p.slots[0]];
  EXPECT_NEAR(b.x - std::cos(b.angle) * 2.7, x0 + 40, 1e-9);
  RunTo(241);
  EXPECT_EQ(boss.gliding, 0);
  EXPECT_EQ(volley_cycle, 4);
}

TEST_F(AttackTest, RainsDrawPlaceThenHeightThenSpeed) {
  struct Case {
    void (*rain)();
    int kind;
    int height_range;
    double base_y;
    double angle;
    int red, green, blue;
  };
  const Case cases[] = {{BossRainDown, 6, 200, 0, kPi / 2, 255, 0, 255},
                        {BossRainUp, 8, 20, 768, -kPi / 2, 255, 100, 0}};
  for (const Case& c : cases) {
    for (uint32_t seed : {5u, 6u, 7u}) {
      std::memset(static_cast<void*>(&boss_shots), 0, sizeof boss_shots);
      for (int& r : se_request) r = 0;
      SeedRandom(seed);
      c.rain();
      SeedRandom(seed);
      const double x = RandomInt(1024);
      const double y = c.base_y + RandomInt(c.height_range);
      const double speed = 1 + RandomSpread(0.5);
      const Bullet& b = boss_shots.bullets[0];
      EXPECT_EQ(b.state, 1);
      EXPECT_EQ(b.kind, c.kind);
      EXPECT_STREQ(b.text, TextOf(c.kind));
      EXPECT_EQ(b.x, x);
      EXPECT_EQ(b.y, y);
      EXPECT_EQ(b.speed, speed);
      EXPECT_DOUBLE_EQ(b.angle, c.angle);
      EXPECT_EQ(b.red, c.red);
      EXPECT_EQ(b.green, c.green);
      EXPECT_EQ(b.blue, c.blue);
      EXPECT_EQ(se_request[se_eshot4], 1);
      // Rising bullets start inside the margin and are not culled at once.
      boss_shots.state = 1;
      UpdateBossShots();
      EXPECT_EQ(boss_shots.bullets[0].state, 1);
    }
  }
}

TEST_F(AttackTest, AttackTwoSpraysThenFansAndMovesTwicePerCycle) {
  StartAttack(2);
  CheckPlacements(2,
                  {{0, 2, 0, se_eshot2},
                   {1, 2, 0, se_eshot2},
                   {179, 2, 0, se_eshot2},
                   {180, 0, 0, -1},
                   {190, 0, 0, -1},
                   {211, 0, 0, -1}},
                  17, 1.1, 5.3, se_eshot2);
  CheckPlacements(2,
                  {{213, 8, 0, -1},
                   {214, 0, 0, -1},
                   {216, 8, 0, se_eshot5},
                   {264, 8, 0, se_eshot5},
                   {267, 8, 0, -1},
                   {270, 0, 0, -1}},
                  9, 2.7, 3.3, se_eshot5);
  CheckPlacements(2, {{650, 2, 0, se_eshot2}}, 17, 1.1, 5.3, se_eshot2);
}

TEST_F(AttackTest, AttackTwoDrawsColourThenAngleThenSpeedPerBullet) {
  StartAttack(2);
  RunTo(7);
  SeedRandom(11);
  Placed spray = Step();  // t = 7: no move, two bullets
  ASSERT_EQ(spray.slots.size(), 2u);
  SeedRandom(11);
  for (int s : spray.slots) {
    const Bullet& b = boss_shots.bullets[s];
    EXPECT_EQ(b.red, RandomInt(255));
    EXPECT_EQ(b.green, RandomInt(255));
    EXPECT_EQ(b.blue, RandomInt(255));
    const double angle = RandomSpread(kPiOver10) + 7 * kPiOver5;
    const double speed = 3.2 + RandomSpread(2.1);
    EXPECT_EQ(b.angle, angle);
    EXPECT_EQ(b.speed, speed);
    EXPECT_EQ(b.mode, 0);
    // From the glyph's corner, no centring, no bob.
    EXPECT_NEAR(b.x - std::cos(angle) * speed, boss.parts[0].x, 1e-9);
    EXPECT_NEAR(b.y - std::sin(angle) * speed, boss.parts[0].y, 1e-9);
  }

  RunTo(213);
  SeedRandom(12);
  Placed fan = Step();
  ASSERT_EQ(fan.slots.size(), 8u);
  const double a = AimAtPlayer();  // the boss is gliding: aimed from where it is now
  SeedRandom(12);
  for (int k = 0; k < 8; k++) {
    const Bullet& b = boss_shots.bullets[fan.slots[k]];
    EXPECT_EQ(b.red, RandomInt(255));
    EXPECT_EQ(b.green, 255);
    EXPECT_EQ(b.blue, RandomInt(255));
    const double angle = a - kTwoPiOver5 + k * kFourPiOver35 + RandomSpread(kPiOver180);
    EXPECT_DOUBLE_EQ(b.angle, angle) << k;
    EXPECT_EQ(b.speed, 3 + RandomSpread(0.3));
    EXPECT_EQ(b.mode, 2);
  }
}

TEST_F(AttackTest, AttackTwoFreezesItsSprayAt190AndRestartsItAtAge200) {
  StartAttack(2);
  RunTo(179);
  Placed late = Step();  // t = 179
  ASSERT_EQ(late.slots.size(), 2u);
  const int slot = late.slots[0];
  // A fan bullet is never frozen.
  Bullet& fan = boss_shots.bullets[2999];
  fan = Bullet{};
  fan.state = 1;
  fan.mode = 2;
  fan.kind = 9;
  fan.x = 100;
  fan.y = 400;
  fan.speed = 0.5;
  RunTo(190);
  const Bullet& b = boss_shots.bullets[slot];
  ASSERT_EQ(b.state, 1);
  const double x_before = b.x, y_before = b.y;
  const double fan_speed = fan.speed;
  Step();  // t = 190
  EXPECT_EQ(b.kind, 18);
  EXPECT_STREQ(b.text, TextOf(18));
  EXPECT_EQ(b.speed, 0);
  EXPECT_EQ(b.mode, 1);
  EXPECT_EQ(b.red, 255);
  EXPECT_EQ(b.green, 255);
  EXPECT_EQ(b.blue, 255);
  EXPECT_EQ(b.age, 1);  // reset, then moved once
  EXPECT_EQ(b.x, x_before);
  EXPECT_EQ(b.y, y_before);
  EXPECT_EQ(fan.kind, 9);
  EXPECT_EQ(fan.speed, fan_speed);
  EXPECT_EQ(fan.mode, 2);
  // Every live spray bullet froze at once.
  int frozen = 0;
  for (const Bullet& x : boss_shots.bullets) {
    if (x.state == 0 || x.mode == 2) continue;
    EXPECT_EQ(x.mode, 1);
    frozen++;
  }
  EXPECT_GT(frozen, 20);

  RunTo(390);
  EXPECT_EQ(b.kind, 18);
  EXPECT_EQ(b.age, 200);
  EXPECT_EQ(b.x, x_before);
  // Collect the frozen bullets in slot order: the restart draws one angle each.
  std::vector<int> still;
  for (int k = 0; k < kBossBullets; k++) {
    if (boss_shots.bullets[k].state == 1 && boss_shots.bullets[k].mode == 1) still.push_back(k);
  }
  SeedRandom(21);
  Step();  // t = 390: age 200
  SeedRandom(21);
  for (int k : still) {
    const Bullet& x = boss_shots.bullets[k];
    EXPECT_EQ(x.angle, RandomSpread(kPi)) << k;
    EXPECT_EQ(x.kind, 17);
    EXPECT_STREQ(x.text, TextOf(17));
    EXPECT_EQ(x.red, 255);
    EXPECT_EQ(x.speed, 0);
  }
  Step();
  EXPECT_DOUBLE_EQ(b.speed, 0.01);
  Step();
  EXPECT_DOUBLE_EQ(b.speed, 0.02);
}

TEST_F(AttackTest, AttackThreeStartsBeamsAt60And450AndEachThousand) {
  struct Case {
    int frame;
    int start;  // 0 none, 'A', 'B'
  };
  const Case cases[] = {{59, 0},  {60, 'A'},   {61, 0},   {449, 0},  {450, 'B'},
                        {999, 0}, {1000, 'A'}, {1450, 0}, {1500, 0}, {2000, 'A'}};
  StartAttack(3);
  for (const Case& c : cases) {
    RunTo(c.frame);
    lasers[1].age = 77;  // any running burn
    const Laser before = lasers[1];
    for (int& r : se_request) r = 0;
    flash = Flash{};
    UpdateBoss();
    const Laser& l = lasers[1];
    if (c.start == 0) {
      EXPECT_EQ(l.age, before.age) << c.frame;
      EXPECT_EQ(se_request[se_laser_boss2], 0) << c.frame;
      EXPECT_EQ(flash.active, 0) << c.frame;
    } else {
      EXPECT_EQ(boss_shots.laser_on, 1);
      EXPECT_EQ(l.on, 1);
      EXPECT_EQ(l.age, 0);
      EXPECT_EQ(l.angle[0], kPiOver200);
      EXPECT_EQ(l.angle[1], kPiOver200);
      EXPECT_EQ(l.reach, 0);
      EXPECT_EQ(l.width_div, 150);
      EXPECT_EQ(l.sets, 2);
      EXPECT_EQ(l.duration, c.start == 'A' ? 300 : 500) << c.frame;
      EXPECT_EQ(l.reach_max, c.start == 'A' ? 500 : 650) << c.frame;
      EXPECT_EQ(l.beams, c.start == 'A' ? 4 : 5) << c.frame;
      EXPECT_EQ(se_request[se_laser_boss2], 1);
      EXPECT_EQ(flash.active, 1);
      EXPECT_EQ(flash.mode, 0);
      EXPECT_EQ(flash.duration, 30);
      EXPECT_EQ(flash.age, 0);
    }
    UpdateLasers();
  }
}

TEST_F(AttackTest, AttackThreeFlashesAt250AndMovesEvery300) {
  StartAttack(3);
  Step();
  EXPECT_EQ(boss.gliding, 1);
  EXPECT_EQ(boss.glide_frames, 80);
  RunTo(250);
  const Laser before = lasers[1];
  flash = Flash{1, 20, 0, 30, 100};  // the beam start's flash, running
  UpdateBoss();
  EXPECT_EQ(flash.active, 1);
  EXPECT_EQ(flash.mode, 1);
  EXPECT_EQ(flash.duration, 90);
  EXPECT_EQ(flash.age, 0);
  EXPECT_EQ(lasers[1].age, before.age);
  EXPECT_EQ(lasers[1].duration, before.duration);
  UpdateLasers();
  RunTo(300);
  EXPECT_EQ(boss.gliding, 0);
  Step();
  EXPECT_EQ(boss.gliding, 1);
}

// The beams' turning speed at chosen updates, worked out from the schedule:
// before the first start the store's age stays 0 (la < 100 and la > d - 50
// with d = 0 both add); beam A (d 300) builds for 100 updates from F = 60,
// holds, swings back over la 151..249 and builds again from la 251; after
// the burn the age rests at 311; beam B's start still sees la = 311 with d =
// 500 (250 < 311 < 350) and so starts below zero.
TEST_F(AttackTest, AttackThreeSpinBuildsSwingsAndBuildsAgain) {
  struct Case {
    int frame;
    double spin;
  };
  const Case cases[] = {
      {59, 60 * (kPiOver20000 + kPiOver10000)},
      {60, kPiOver20000},
      {159, 100 * kPiOver20000},
      {210, 100 * kPiOver20000},
      {309, 100 * kPiOver20000 - 99 * kPiOver10000},
      {310, 100 * kPiOver20000 - 99 * kPiOver10000},
      {449, 100 * kPiOver20000 - 99 * kPiOver10000 + 139 * kPiOver10000},
      {450, -kPiOver10000},
      {549, -kPiOver10000 + 99 * kPiOver20000},
  };
  StartAttack(3);
  for (const Case& c : cases) {
    RunTo(c.frame);
    Step();
    EXPECT_NEAR(lasers[1].spin, c.spin, 1e-12) << "F " << c.frame;
  }
  EXPECT_EQ(lasers[1].age, 100);
}

TEST_F(AttackTest, AttackThreeRainsUpEveryFifteenBeamUpdatesWhileTheBeamsBurn) {
  StartAttack(3);
  auto rain_between = [](int from, int to) {
    int n = 0;
    while (boss_shots.frame <= to) {
      const bool counted = boss_shots.frame >= from;
      const Placed p = Step();
      if (counted) n += p.count_of(8);
    }
    return n;
  };
  EXPECT_EQ(rain_between(0, 59), 0);
  // Beam A: ages 0, 15, ..., 300 while the store's flag is up (it drops at 310).
  EXPECT_EQ(rain_between(60, 449), 21);
  // Beam B: ages 0, 15, ..., 510.
  EXPECT_EQ(rain_between(450, 999), 35);
}

TEST_F(AttackTest, FullStoreSkipsBulletsAndTheirDrawsButKeepsTheUpdatesSounds) {
  struct Case {
    int phase;
    int frame;
    int sound;
    int requested;
  };
  const Case cases[] = {{0, 0, se_eshot3, 0},  // sounds only with a placed ring bullet
                        {1, 0, se_eshot4, 1},
                        {2, 1, se_eshot2, 1},
                        {3, 60, se_laser_boss2, 1}};
  for (const Case& c : cases) {
    SetUp();
    StartAttack(c.phase);
    RunTo(c.frame);
    for (Bullet& b : boss_shots.bullets) {
      b.state = 1;
      b.speed = 0;
      b.x = 500;
      b.y = 300;
      b.mode = 2;
    }
    const int font = boss_shots.font;
    SeedRandom(31);
    Placed p = Step();
    EXPECT_TRUE(p.slots.empty());
    EXPECT_EQ(se_request[c.sound], c.requested) << "phase " << c.phase;
    EXPECT_EQ(boss_shots.font, font);
    // Nothing is drawn for a skipped bullet (and none of these updates moves the boss).
    const int next = RandomInt(10000);
    SeedRandom(31);
    EXPECT_EQ(next, RandomInt(10000)) << "phase " << c.phase;
  }
}

}  // namespace
