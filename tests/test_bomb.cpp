// The bomb (trigger, dimming, sweeps, wipe, end), the streak, the boss beams,
// bursts and orb effects, stepped in process with the kit up for the fonts,
// and a bomb in a real run through the headless runner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/resources.h"
#include "app/scenes.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/grid.h"
#include "play/hits.h"
#include "play/player_ship.h"
#include "tests/support/game_test.h"
#include "tests/support/run_game.h"

namespace {

constexpr int kX = 45;  // the bomb key

bool Has(const nlohmann::json& list, int value) {
  for (const auto& v : list) {
    if (v == value) return true;
  }
  return false;
}

class BombTest : public GameTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    SetScriptedInput(1);
    const int32_t keys[ACT_COUNT] = {203, 200, 205, 208, 44, kX, 42, 57};
    const int32_t pads[ACT_COUNT] = {1, 3, 2, 0, 5, 4, 11, 13};
    for (int a = 0; a < ACT_COUNT; a++) {
      key_bind[a] = keys[a];
      pad_bind[a] = pads[a];
    }
    SetBomb(false);
    Poll();
    Poll();
    ClearSounds();
  }

  static void Poll() {
    PollKeys();
    PollPad();
  }
  static void SetBomb(bool down) { SetScriptedKey(kX, down ? 1 : 0); }
  static void ClearSounds() {
    for (int& r : se_request) r = 0;
  }
  // The parts of an update step that the bomb lives with, in the game's order.
  static void Step() {
    Poll();
    UpdatePlayer();
    UpdateGrid();
    UpdateBombAndEffects();
  }
  // Presses the bomb key for one step.
  static void PressBomb() {
    SetBomb(true);
    Step();
    SetBomb(false);
  }
  static int ConsoleLinesWith(const char* utf8) {
    int n = 0;
    const PassLog& log = GetPassLog();
    for (int i = 0; i < log.n_console; i++) n += std::strstr(log.console[i], utf8) != nullptr;
    return n;
  }
};

TEST_F(BombTest, OnlyAFreshPressWithAStockLeftStartsABomb) {
  // Held for 400 steps: one bomb only, also after it has ended.
  SetBomb(true);
  int starts = 0;
  for (int step = 0; step < 400; step++) {
    const int before = bom.active;
    Step();
    starts += before == 0 && bom.active == 1;
  }
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(bom.active, 0);
  EXPECT_EQ(bom.num, 1);

  SetBomb(false);
  Step();
  PressBomb();
  EXPECT_EQ(bom.active, 1);
  EXPECT_EQ(bom.num, 0);
  for (int step = 0; step < 200; step++) Step();
  PressBomb();  // no stock left
  EXPECT_EQ(bom.active, 0);

  // A ship re-entering cannot bomb even with a stock.
  bom.num = 2;
  player.state = 2;
  player.state_age = 1;
  Step();
  PressBomb();
  EXPECT_EQ(bom.active, 0);
  EXPECT_EQ(bom.num, 2);
}

TEST_F(BombTest, ThePictureDimsHoldsAndBrightensThenTheBombEndsAndUnlightsTheGrid) {
  PressBomb();  // age 0 runs in the step of the press
  std::vector<int> level = {draw_level};
  int lit_at_170 = 0;
  for (int step = 1; step <= 171; step++) {
    Step();
    level.push_back(draw_level);
    if (step == 170) lit_at_170 = CountLitCells();
  }
  // level[k] is the level after the step that ran bomb age k.
  struct Case {
    int age, level;
  } cases[] = {{0, 255},   {1, 253},   {69, 117},  {70, 117},  {100, 117},
               {101, 117}, {102, 119}, {150, 215}, {170, 255}, {171, 255}};
  for (const Case& c : cases) EXPECT_EQ(level[c.age], c.level) << "age " << c.age;
  EXPECT_GT(lit_at_170, 100);
  EXPECT_EQ(bom.active, 0);
  EXPECT_EQ(CountLitCells(), 0);
  EXPECT_EQ(lasers[0].on, 0);
  // The ship was shielded for 170 steps of it.
  EXPECT_EQ(player.invincible, 0);
}

TEST_F(BombTest, FirstBombSweepsKindOneAndWrapsToZero) {
  ASSERT_EQ(bom.num, 2);
  PressBomb();
  ASSERT_EQ(bom.num, 1);
  EXPECT_DOUBLE_EQ(lasers[0].angle[0], kPi + 0.20943951023926666);
  std::vector<double> angle = {0, lasers[0].angle[0]};  // angle[k]: after the bomb's k-th step
  for (int step = 2; step <= 170; step++) {
    Step();
    angle.push_back(lasers[0].angle[0]);
  }
  for (int k = 2; k <= 15; k++) {
    EXPECT_NEAR(angle[k] - angle[k - 1], 0.20943951023926666, 1e-12) << k;
  }
  EXPECT_LE(angle[15], 6.283185307178);
  EXPECT_EQ(angle[16], 0);  // passed 2π: back to 0, not to the excess
  // Slow from age 30 (the 30th step) to 139, fast again from 140.
  EXPECT_NEAR(angle[30] - angle[29], 0.04487989505127143, 1e-12);
  EXPECT_NEAR(angle[139] - angle[138], 0.04487989505127143, 1e-12);
  EXPECT_TRUE(angle[141] == 0 || std::fabs(angle[141] - angle[140] - 0.20943951023926666) < 1e-12)
      << angle[140] << " then " << angle[141];
}

TEST_F(BombTest, LastBombSweepsKindZero) {
  bom.num = 1;
  PressBomb();
  ASSERT_EQ(bom.num, 0);
  std::vector<double> angle = {0, lasers[0].angle[0]};  // angle[age]
  for (int step = 2; step <= 90; step++) {
    Step();
    angle.push_back(lasers[0].angle[0]);
  }
  struct Case {
    int age;
    double over_pi;
  } cases[] = {{1, 1.11}, {50, 1.6}, {79, 1.89}, {80, 1.99}, {81, 1.1}, {82, 1.2}, {90, 2.0}};
  for (const Case& c : cases) EXPECT_NEAR(angle[c.age] / kPi, c.over_pi, 1e-9) << "age " << c.age;
}

TEST_F(BombTest, ABombWipesEveryEnemyBulletAndNoGroupStartsWhileItRuns) {
  Enemy& e = enemies[4];
  e.alive = 1;
  e.shot_pattern = 3;
  StartEnemyShot(4);
  ASSERT_EQ(shot_groups[0].state, 1);
  shot_groups[0].bullets[0].state = 1;
  shot_groups[7].state = 2;
  shot_groups[7].bullets[999].state = 1;
  PressBomb();
  for (const ShotGroup& g : shot_groups) {
    ASSERT_EQ(g.state, 0);
    for (const Bullet& b : g.bullets) ASSERT_EQ(b.state, 0);
  }
  StartEnemyShot(4);
  EXPECT_EQ(shot_groups[0].state, 0);
  for (int step = 0; step < 171; step++) Step();
  ASSERT_EQ(bom.active, 0);
  StartEnemyShot(4);
  EXPECT_EQ(shot_groups[0].state, 1);
}

TEST_F(BombTest, TheStreakAndItsSoundComeWithTheBomb) {
  PressBomb();
  EXPECT_EQ(se_request[se_laser], 1);
  const Effect& fx = effects[0];
  ASSERT_EQ(fx.active, 1);
  EXPECT_EQ(fx.kind, 1);
  EXPECT_STREQ(fx.parts[0].text, "\x84\xAA\x84\xAA\x84\xAA\x84\xAA");  // ━━━━
  EXPECT_EQ(fx.parts[0].text_h, 100);
  // It slides right to left, jumps up one row each time it has left the
  // screen, and is gone when it has climbed past the top or aged 130.
  double last_x = fx.x;
  std::vector<double> rows = {fx.y};
  int steps = 0;
  while (fx.active == 1 && steps < 200) {
    Step();
    steps++;
    if (fx.active != 1) break;
    if (std::fabs(fx.y - rows.back()) > 1) {
      rows.push_back(fx.y);
      EXPECT_GT(fx.x, last_x);  // back at the right edge
    } else {
      EXPECT_LT(fx.x, last_x);
    }
    last_x = fx.x;
    EXPECT_EQ(fx.blend, 2);
  }
  EXPECT_LE(steps, 130);
  EXPECT_GE(rows.size(), 5u);
  for (size_t k = 1; k < rows.size(); k++) EXPECT_NEAR(rows[k - 1] - rows[k], 100, 1e-6);
}

TEST_F(BombTest, TheStreakIsVisibleOverTheWhiteField) {
  PressBomb();
  Effect& fx = effects[0];
  fx.x = 200;
  fx.y = 300;
  ClearDrawTarget(nullptr);
  SetDrawBrightness(255, 255, 255);
  DrawRect(0, 0, 1024, 768, PackColor(255, 255, 255), 1);
  DrawEffects(1);
  int blue = 0;
  for (int y = 300; y < 400; y++) {
    for (int x = 200; x < 600; x++) {
      const uint32_t p = ReadDrawTargetPixel(x, y);
      blue += ((p >> 16) & 255) < 120;  // the white field turned blue there
    }
  }
  EXPECT_GT(blue, 2000);
  EXPECT_EQ(fx.blend, 1);  // every draw sets it back to additive
}

TEST_F(BombTest, WithNoFreeEffectTheBombRunsWithoutStreakOrSound) {
  for (Effect& fx : effects) {
    fx.active = 1;
    fx.kind = 0;
    fx.age = -100000;  // stays alive
  }
  PressBomb();
  EXPECT_EQ(bom.active, 1);
  EXPECT_EQ(se_request[se_laser], 0);
  EXPECT_EQ(player.invincible, 1);
}

// A ship lost in the bomb's last two steps (its shield has just run out)
// refills the stock to 2 while the beam is on. The beam ends with its bomb all
// the same, quietly, and the next bomb sweeps kind 1.
TEST_F(BombTest, ALossInTheBombsLastStepsEndsTheBeamQuietly) {
  const char* message = "\xE3\x83\xAC\xE3\x83\xBC\xE3\x82\xB6\xE3\x83\xBC";  // レーザー
  const int before = ConsoleLinesWith(message) + ConsoleLinesWith("bom.num");
  PressBomb();
  int steps = 1;
  // Run until the shield has run out with the bomb still on; then the hit test
  // (which runs before the bomb's update) takes the ship.
  for (;;) {
    Poll();
    UpdatePlayer();
    UpdateGrid();
    steps++;
    if (player.invincible == 0) break;
    UpdateBombAndEffects();
    ASSERT_LT(steps, 200);
  }
  ASSERT_EQ(bom.active, 1);
  ASSERT_EQ(player.state, 1);
  LoseShip();
  UpdateBombAndEffects();
  EXPECT_EQ(bom.num, 2);
  for (int step = 0; step < 50; step++) Step();
  EXPECT_EQ(bom.active, 0);
  EXPECT_EQ(lasers[0].on, 0);
  EXPECT_EQ(ConsoleLinesWith(message) + ConsoleLinesWith("bom.num"), before);

  while (player.state != 1) Step();
  PressBomb();
  EXPECT_EQ(bom.num, 1);
  EXPECT_DOUBLE_EQ(lasers[0].angle[0], kPi + 0.20943951023926666);
}

TEST_F(BombTest, BossBeamsGrowTurnRetractAndSwitchOff) {
  boss_shots.laser_on = 1;
  Laser& l = lasers[1];
  l = Laser{};
  l.on = 1;
  l.angle[0] = l.angle[1] = 0.015707963267945;
  l.width_div = 150;
  l.sets = 2;
  l.beams = 4;
  l.duration = 300;
  l.reach_max = 500;
  l.spin = 2.0;  // large, to see both wraps
  std::vector<int> reach;
  std::vector<int> sound;
  double a0 = l.angle[0], a1 = l.angle[1];
  for (int step = 0; step < 320; step++) {
    ClearSounds();
    if (step == 305) point.lit[5][5] = 1;
    UpdateLasers();
    reach.push_back(l.reach);
    sound.push_back(se_request[se_laser_boss]);
    if (step > 0 && step <= 310) {
      a0 += 2.0;
      if (a0 > 6.283185307178) a0 -= 6.283185307178;
      a1 -= 2.0;
      if (a1 < 0) a1 += 6.283185307178;
      ASSERT_NEAR(l.angle[0], a0, 1e-9) << step;
      ASSERT_NEAR(l.angle[1], a1, 1e-9) << step;
      ASSERT_GE(l.angle[0], 0);
      ASSERT_LE(l.angle[1], 6.283185307178);
    }
  }
  // reach[k] after the step with beam age k.
  EXPECT_EQ(reach[0], 0);
  EXPECT_EQ(sound[0], 0);
  EXPECT_EQ(reach[1], 50);
  EXPECT_EQ(reach[8], 400);
  for (int a = 9; a <= 300; a++) ASSERT_EQ(reach[a], 450) << a;
  EXPECT_EQ(reach[301], 400);
  EXPECT_EQ(reach[310], -50);
  EXPECT_EQ(sound[310], 1);
  EXPECT_EQ(reach[319], -50);  // switched off: nothing moves any more
  EXPECT_EQ(sound[311], 0);
  EXPECT_EQ(boss_shots.laser_on, 0);
  EXPECT_EQ(l.on, 1);
  EXPECT_EQ(l.age, 311);
  EXPECT_EQ(CountLitCells(), 0);
}

TEST_F(BombTest, ABurstReleasesFiveOrbsThatGrowAndFade) {
  Enemy& e = enemies[6];
  e.burst_kind = 2;
  e.parts[0].x = 300;
  e.parts[0].y = 100;
  enemy_font_size[6] = 42;
  StartBurst(6);
  ASSERT_EQ(bursts[0].active, 1);
  EXPECT_EQ(bursts[0].x, 321);
  EXPECT_EQ(bursts[0].y, 121);
  std::vector<int> live;
  for (int step = 0; step < 12; step++) {
    UpdateBombAndEffects();
    int n = 0;
    for (const Effect& fx : effects) n += fx.active == 1 && fx.kind == 0;
    live.push_back(n);
  }
  EXPECT_EQ(live, (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 5, 5}));
  EXPECT_EQ(bursts[0].active, 0);
  const Effect& orb = effects[0];
  EXPECT_EQ(orb.orb, 2);
  EXPECT_EQ(orb.image, orb_image[2]);
  EXPECT_EQ(orb.blend, 1);
  EXPECT_EQ(orb.x, 321);
  EXPECT_GE(orb.rotation, -kPi);
  EXPECT_LE(orb.rotation, kPi);
  // The first orb: 12 updates so far; at 20 it is at scale 1.6 and alpha 5, then gone.
  for (int step = 12; step < 20; step++) UpdateEffects();
  EXPECT_EQ(orb.age, 20);
  EXPECT_NEAR(orb.scale, 1.6, 1e-9);
  EXPECT_NEAR(orb.alpha, 5, 1e-9);
  EXPECT_EQ(orb.active, 1);
  UpdateEffects();
  EXPECT_EQ(orb.active, 0);
}

TEST_F(BombTest, FullTablesDropTheOrbsButNotTheSound) {
  for (Burst& b : bursts) {
    b.active = 1;
    b.age = 5;
  }
  Enemy& e = enemies[1];
  e.alive = 1;
  e.hp = 10;
  DamageEnemy(1, 60);
  EXPECT_EQ(e.alive, 0);
  EXPECT_EQ(se_request[se_out_enemy], 1);
  for (const Burst& b : bursts) EXPECT_EQ(b.age, 5);  // none restarted

  for (Burst& b : bursts) b = Burst{};
  for (Effect& fx : effects) {
    fx.active = 1;
    fx.kind = 0;
    fx.age = -100000;
  }
  StartBurst(1);
  for (int step = 0; step < 10; step++) UpdateBursts();
  EXPECT_EQ(bursts[0].active, 0);  // it ran its nine steps without an orb
  EXPECT_EQ(effects[0].age, -100000);
}

TEST_F(BombTest, EffectsDrawAdditiveOrAlphaAndFallBackToAdditive) {
  Effect& fx = effects[0];
  fx.active = 1;
  fx.kind = 0;
  fx.image = orb_image[0];
  fx.scale = 1.0;
  fx.x = 500;
  fx.y = 400;
  auto grey_then_draw = [&](int blend, double alpha) {
    ClearDrawTarget(nullptr);
    SetDrawBrightness(255, 255, 255);
    DrawRect(400, 300, 600, 500, PackColor(100, 100, 100), 1);
    fx.blend = blend;
    fx.alpha = alpha;
    DrawEffects(0);
    int brighter = 0, darker = 0;
    for (int y = 300; y < 500; y++) {
      for (int x = 400; x < 600; x++) {
        const uint32_t p = ReadDrawTargetPixel(x, y);
        const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        brighter += r > 100 || g > 100 || b > 100;
        darker += r < 100 || g < 100 || b < 100;
      }
    }
    return std::make_pair(brighter, darker);
  };
  const auto additive = grey_then_draw(1, 255);
  EXPECT_GT(additive.first, 50);
  EXPECT_EQ(additive.second, 0);  // adding never darkens
  EXPECT_EQ(fx.blend, 1);
  const auto invisible = grey_then_draw(2, 0);
  EXPECT_EQ(invisible.first + invisible.second, 0);
  EXPECT_EQ(fx.blend, 1);
  // Layer 1 leaves orbs alone.
  const auto other_layer = [&] {
    ClearDrawTarget(nullptr);
    DrawEffects(1);
    return ReadDrawTargetPixel(500, 400);
  }();
  EXPECT_EQ(other_layer, 0u);
}

// Through the game binary: a bomb in the first wave of enemies.
TEST(BombRun, ABombDimsSweepsTheGridAndBurstsTheEnemies) {
  constexpr int kPress = 180;  // the first two enemies entered at pass 175
  std::string input = KeyPress(5, 28) + KeyPress(kPress, kX, 2);
  RunSetup setup = RunSetup().Frames(kPress + 175).Input(input).ShotAt(std::to_string(kPress + 40));
  GameRun run = RunGame(setup);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto& start = run.At(kPress);
  ASSERT_EQ(start["bom"]["active"], 1);
  EXPECT_EQ(start["bom"]["num"], 1);
  EXPECT_EQ(start["player"]["invincible"], 1);
  EXPECT_TRUE(Has(start["sounds_started"], se_laser));
  EXPECT_EQ(run.At(kPress + 69)["draw_level"], 117);
  EXPECT_GT(run.At(kPress + 20)["point"]["lit_count"], 100);
  EXPECT_EQ(run.At(kPress + 172)["bom"]["active"], 0);
  EXPECT_EQ(run.At(kPress + 172)["point"]["lit_count"], 0);
  EXPECT_EQ(run.At(kPress + 172)["draw_level"], 255);

  int enemies_before = static_cast<int>(run.At(kPress - 1)["enemies"].size());
  int orbs = 0, bursts_seen = 0;
  bool enemy_sound = false;
  for (int f = kPress; f < kPress + 172; f++) {
    const auto& d = run.At(f);
    bursts_seen += static_cast<int>(d["bursts"].size());
    for (const auto& fx : d["effects"]) orbs += fx["kind"] == 0;
    enemy_sound = enemy_sound || Has(d["sounds_started"], se_out_enemy);
  }
  EXPECT_GE(enemies_before, 2);
  EXPECT_GT(bursts_seen, 0);
  EXPECT_GT(orbs, 0);
  EXPECT_TRUE(enemy_sound);
  EXPECT_GT(CountLitPixels(run.dir + "/shots/frame-" + std::to_string(kPress + 40) + ".png"),
            300000);
}

}  // namespace
