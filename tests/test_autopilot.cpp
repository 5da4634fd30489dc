// The autopilot: what it presses in a few set situations, that it never
// writes the game's tables, that a headless run it plays is the same run as
// its logged key changes played back through --input, and that it plays runs
// back to back through the title menu. The human skill: it moves only a
// reaction time after a bullet shows up, leaves the game's random numbers
// alone, plays the same run for the same seed and another than the expert's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/frame_loop.h"
#include "app/input.h"
#include "app/pause_menu.h"
#include "app/resources.h"
#include "app/scenes.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "fire/shot_groups.h"
#include "harness/autopilot.h"
#include "harness/runner.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/grid.h"
#include "play/player_ship.h"
#include "tests/support/game_test.h"
#include "tests/support/run_game.h"

namespace {

constexpr int kEnter = 28;
// The binding set of the shipped configuration: arrows, Z, X, LShift, Space.
constexpr int32_t kKeys[ACT_COUNT] = {203, 200, 205, 208, 44, 45, 42, 57};

class AutopilotTest : public GameTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    func_state = 100;
    scene = 1;
    fade.active = 0;
    paused = 0;
    double_speed = 0;
    for (int a = 0; a < ACT_COUNT; a++) key_bind[a] = kKeys[a];
    player.parts[5].x = 512;
    player.parts[5].y = 600;
    player.invincible = 0;
    player.hit_stop = 0;
    StartAutopilot(nullptr);
  }

  void TearDown() override { SetScriptedInput(0); }

  // The actions whose keys the kit reads as down.
  static std::set<int> Held() {
    char keys[256] = {};
    GetHitKeyStateAll(keys);
    std::set<int> held;
    for (int a = 0; a < ACT_COUNT; a++) {
      if (keys[kKeys[a]]) held.insert(a);
    }
    return held;
  }

  static bool EnterDown() {
    char keys[256] = {};
    GetHitKeyStateAll(keys);
    return keys[kEnter] != 0;
  }

  // A live group with its bullets seen long enough for a player to have noticed them.
  static ShotGroup& Group(int slot) {
    ShotGroup& g = shot_groups[slot];
    g.state = 2;
    g.font = 0;
    return g;
  }

  static void Aim(ShotGroup& g, int k, double x, double y, double angle, double speed) {
    Bullet& b = g.bullets[k];
    b.state = 1;
    b.age = 40;
    b.x = x;
    b.y = y;
    b.angle = angle;
    b.speed = speed;
    // The stage's yellow: plain to see on the blue grid.
    b.red = 255;
    b.green = 240;
    b.blue = 60;
    b.additive = 0;
  }

  static bool Moving() {
    const std::set<int> held = Held();
    return held.count(ACT_LEFT) + held.count(ACT_RIGHT) + held.count(ACT_UP) +
               held.count(ACT_DOWN) >
           0;
  }

  static void Enemy(int slot, double x, double y) {
    enemies[slot].alive = 1;
    enemies[slot].parts[0].x = x;
    enemies[slot].parts[0].y = y;
    enemies[slot].hp = 100;
    enemies[slot].font = 1;
    enemy_font_size[slot] = 32;
  }
};

TEST_F(AutopilotTest, WithNothingToFearItShootsAndLinesUpUnderAnEnemy) {
  struct Case {
    double enemy_x;
    int towards, away;
  } cases[] = {{200, ACT_LEFT, ACT_RIGHT}, {850, ACT_RIGHT, ACT_LEFT}};
  for (const Case& c : cases) {
    SetUp();
    Enemy(0, c.enemy_x, 100);
    AutopilotPass();
    const std::set<int> held = Held();
    EXPECT_TRUE(held.count(ACT_SHOT)) << c.enemy_x;
    EXPECT_TRUE(held.count(c.towards)) << c.enemy_x;
    EXPECT_FALSE(held.count(c.away)) << c.enemy_x;
    EXPECT_FALSE(held.count(ACT_BOMB));
    EXPECT_FALSE(held.count(ACT_PAUSE));
    EXPECT_EQ(autopilot_view.target, 0);
  }
}

TEST_F(AutopilotTest, ABulletComingStraightDownIsSidestepped) {
  // Three bullets side by side fall on the ship faster than it can back away;
  // standing still or creeping aside is a hit, so it takes a full step to one side.
  ShotGroup& g = Group(0);
  Aim(g, 0, 512, 560, kPi / 2, 9);
  Aim(g, 1, 504, 555, kPi / 2, 9);
  Aim(g, 2, 520, 555, kPi / 2, 9);
  AutopilotPass();
  const std::set<int> held = Held();
  EXPECT_NE(held.count(ACT_LEFT), held.count(ACT_RIGHT)) << "one side, not both or neither";
  EXPECT_FALSE(held.count(ACT_SLOW)) << "the slow step is too short";
  EXPECT_FALSE(held.count(ACT_BOMB)) << "there is a way out";
  EXPECT_TRUE(held.count(ACT_SHOT));
}

TEST_F(AutopilotTest, ItBombsOnlyWhenEveryWayIsShutAndABombIsLeft) {
  // A closing ring: 36 bullets 25 pixels out, all flying at the ship.
  auto ring = [] {
    ShotGroup& g = Group(0);
    for (int k = 0; k < 36; k++) {
      const double a = 2 * kPi * k / 36;
      Aim(g, k, 512 + 25 * std::cos(a), 600 + 25 * std::sin(a), a + kPi, 6);
    }
  };
  struct Case {
    int bombs, invincible, bombed;
  } cases[] = {{2, 0, 1}, {0, 0, 0}, {2, 30, 0}};
  for (const Case& c : cases) {
    SetUp();
    ring();
    bom.num = c.bombs;
    player.invincible = c.invincible;
    AutopilotPass();
    EXPECT_EQ(static_cast<int>(Held().count(ACT_BOMB)), c.bombed)
        << "bombs " << c.bombs << ", invincible " << c.invincible;
  }
  // The bomb key goes up again in the next pass, so that a later bomb is a fresh press.
  SetUp();
  ring();
  AutopilotPass();
  ASSERT_TRUE(Held().count(ACT_BOMB));
  AutopilotPass();
  EXPECT_FALSE(Held().count(ACT_BOMB));
}

TEST_F(AutopilotTest, ItStepsOffABossBeam) {
  // The second boss's beams, four of them, one pointing straight down, 12
  // pixels to the right of the ship: one step left clears it, right is death.
  boss.active = 1;
  boss.state = 2;
  boss.phase = 3;
  boss.font = 5;
  boss.parts[0].x = 412;  // its middle is at (462, 150)
  boss.parts[0].y = 100;
  boss_shots.state = 1;
  boss_shots.laser_on = 1;
  Laser& l = lasers[1];
  l.on = 1;
  l.age = 50;
  l.reach = 450;
  l.reach_max = 500;
  l.duration = 300;
  l.width_div = 150;
  l.beams = 4;
  l.sets = 2;
  l.spin = 0;
  l.angle[0] = l.angle[1] = kPi / 2 - kPi / 300;
  player.parts[5].x = 450;
  player.parts[5].y = 400;
  AutopilotPass();
  const std::set<int> held = Held();
  EXPECT_TRUE(held.count(ACT_LEFT));
  EXPECT_FALSE(held.count(ACT_RIGHT));
  EXPECT_FALSE(held.count(ACT_BOMB));
  EXPECT_EQ(autopilot_view.first_hit, 0) << "a way out was found";
}

TEST_F(AutopilotTest, TheHumanMovesOnlyAReactionTimeAfterABulletShowsUp) {
  // The ship rests where it stands with nothing to shoot at. A bullet shows up
  // 120 pixels above it, falling on it at 5 a step: the expert steps aside at
  // its next decision (every 4 passes); the human decides every 8 passes from
  // what it saw 12 to 15 passes before, so it cannot move before 12 passes
  // and moves by the first decision that saw the bullet.
  struct Case {
    AutopilotSkill skill;
    int earliest, latest;
  } cases[] = {{AutopilotSkill::kExpert, 0, 3}, {AutopilotSkill::kHuman, 12, 15 + 8}};
  for (const Case& c : cases) {
    const bool human = c.skill == AutopilotSkill::kHuman;
    SCOPED_TRACE(human ? "human" : "expert");
    SetUp();
    SetAutopilotSkill(c.skill, 7);
    player.parts[5].y = 630;
    for (int pass = 0; pass < 20; pass++) {
      AutopilotPass();
      ASSERT_FALSE(Moving()) << "nothing to dodge, pass " << pass;
    }
    ShotGroup& g = Group(0);
    Aim(g, 0, 507, 510, kPi / 2, 5);
    SetBulletText(g.bullets[0], 1);
    SyncLiveBullets(0);
    int moved = -1;
    for (int pass = 0; pass < 30 && moved < 0; pass++) {
      AutopilotPass();
      if (human && autopilot_view.planned) {
        EXPECT_GE(autopilot_view.seen_age, 12);
        EXPECT_LE(autopilot_view.seen_age, 15);
      }
      if (Moving()) moved = pass;
      g.bullets[0].y += 5;
      g.bullets[0].age += 1;
    }
    EXPECT_GE(moved, c.earliest);
    EXPECT_LE(moved, c.latest);
  }
}

TEST_F(AutopilotTest, TheHumansErrorsLeaveTheGamesRandomNumbersAlone) {
  // A busy field, so that it draws many errors; the game's next random number
  // is the one it would have been without the autopilot.
  SetAutopilotSkill(AutopilotSkill::kHuman, 3);
  ShotGroup& g = Group(0);
  for (int k = 0; k < 300; k++) {
    Aim(g, k, 200 + 2 * k, 300 + (k % 11) * 25, kPi / 2 + 0.02 * (k % 9), 1 + k % 5);
    SetBulletText(g.bullets[k], 7);
  }
  SyncLiveBullets(0);
  SeedRandom(12345);
  int followed = 0;
  for (int pass = 0; pass < 60; pass++) {
    AutopilotPass();
    followed += autopilot_view.threats;
  }
  EXPECT_GT(followed, 0) << "it looked at the bullets";
  const int after_play = RandomInt(1000000);
  SeedRandom(12345);
  EXPECT_EQ(after_play, RandomInt(1000000));
}

TEST_F(AutopilotTest, TheHumanSeesABulletOnlyAsFarAsItStandsOutFromTheGrid) {
  // A bullet falls on the resting ship from 120 pixels above: bright ones are
  // noticed and dodged, one that sinks into the blue grid or the black between
  // its cells is never noticed, and the ship stays where it is hit.
  struct Case {
    const char* name;
    int red, green, blue;
    bool seen;
  } cases[] = {{"yellow", 255, 240, 60, true},
               {"white", 255, 255, 255, true},
               {"navy on the blue grid", 0, 0, 150, false},
               {"near black", 20, 20, 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetAutopilotSkill(AutopilotSkill::kHuman, 7);
    player.parts[5].y = 630;
    ShotGroup& g = Group(0);
    Aim(g, 0, 507, 510, kPi / 2, 4);
    SetBulletText(g.bullets[0], 1);
    g.bullets[0].red = c.red;
    g.bullets[0].green = c.green;
    g.bullets[0].blue = c.blue;
    SyncLiveBullets(0);
    bool moved = false;
    int noticed = 0;
    for (int pass = 0; pass < 40 && !moved; pass++) {
      AutopilotPass();
      moved = Moving();
      if (autopilot_view.planned) noticed = std::max(noticed, autopilot_view.noticed);
      g.bullets[0].y += 4;
      g.bullets[0].age += 1;
    }
    EXPECT_EQ(moved, c.seen);
    EXPECT_EQ(noticed, c.seen ? 1 : 0);
  }
}

TEST_F(AutopilotTest, TheHumanFollowsFourBulletsClosely) {
  // Ten bright bullets drifting past, all noticed; it follows the four nearest.
  SetAutopilotSkill(AutopilotSkill::kHuman, 5);
  player.parts[5].y = 630;
  ShotGroup& g = Group(0);
  for (int k = 0; k < 10; k++) {
    Aim(g, k, 300 + 40 * k, 420, 0, 0.5);
    SetBulletText(g.bullets[k], 1);
  }
  SyncLiveBullets(0);
  int noticed = 0, tracked = 0;
  for (int pass = 0; pass < 40; pass++) {
    AutopilotPass();
    if (autopilot_view.planned) {
      noticed = autopilot_view.noticed;
      tracked = autopilot_view.tracked;
    }
    for (int k = 0; k < 10; k++) {
      g.bullets[k].x += 0.5;
      g.bullets[k].age += 1;
    }
  }
  EXPECT_EQ(noticed, 10);
  EXPECT_EQ(tracked, 4);
}

TEST_F(AutopilotTest, TheHumanBombsAChoicesTimeAfterItSeesNoWayOut) {
  // A ring of bright bullets closes on the ship from all sides. The expert
  // bombs at the decision that finds every move hit; the human presses the
  // bomb 9 passes after the decision that saw it could not escape.
  struct Case {
    AutopilotSkill skill;
    int after;
  } cases[] = {{AutopilotSkill::kExpert, 0}, {AutopilotSkill::kHuman, 9}};
  for (const Case& c : cases) {
    const bool human = c.skill == AutopilotSkill::kHuman;
    SCOPED_TRACE(human ? "human" : "expert");
    SetUp();
    SetAutopilotSkill(c.skill, 11);
    player.state = 1;
    bom.num = 3;
    bom.active = 0;
    const double sx = player.parts[5].x, sy = player.parts[5].y;
    ShotGroup& g = Group(0);
    constexpr int kRing = 40;
    for (int k = 0; k < kRing; k++) {
      const double a = kTwoPi * k / kRing;
      // Text bullets are tested at their top-left corner: put that on the ring.
      Aim(g, k, sx + 110 * std::cos(a), sy + 110 * std::sin(a), a + kPi, 1.5);
      SetBulletText(g.bullets[k], 1);
    }
    SyncLiveBullets(0);
    int saw_trap = -1, bombed = -1;
    for (int pass = 0; pass < 80 && bombed < 0; pass++) {
      AutopilotPass();
      if (saw_trap < 0 && autopilot_view.planned && autopilot_view.first_hit > 0 &&
          autopilot_view.first_hit <= (human ? 4 + 8 : 4 + 4)) {
        saw_trap = pass;
      }
      if (autopilot_view.bombed) bombed = pass;
      for (int k = 0; k < kRing; k++) {
        Bullet& b = g.bullets[k];
        b.x += std::cos(b.angle) * b.speed;
        b.y += std::sin(b.angle) * b.speed;
        b.age += 1;
      }
    }
    ASSERT_GE(saw_trap, 0) << "it never saw the ring close";
    EXPECT_EQ(bombed, saw_trap + c.after);
  }
}

TEST(AutopilotOptions, TheSkillIsHumanOrExpertAndGoesWithTheAutopilot) {
  const struct {
    std::vector<std::string> args;
    bool ok;
    AutopilotSkill skill;
  } cases[] = {
      {{"--autopilot"}, true, AutopilotSkill::kExpert},
      {{"--autopilot", "--autopilot-skill", "expert"}, true, AutopilotSkill::kExpert},
      {{"--autopilot-skill", "human", "--autopilot"}, true, AutopilotSkill::kHuman},
      {{"--autopilot", "--autopilot-skill", "Human"}, false, {}},
      {{"--autopilot", "--autopilot-skill", "novice"}, false, {}},
      {{"--autopilot", "--autopilot-skill", ""}, false, {}},
      {{"--autopilot", "--autopilot-skill"}, false, {}},
      {{"--autopilot-skill", "human"}, false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"mojidan"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string joined;
    std::vector<char*> argv;
    for (std::string& a : args) {
      joined += a + " ";
      argv.push_back(a.data());
    }
    SCOPED_TRACE(joined);
    RunnerOptions options;
    testing::internal::CaptureStderr();
    const bool ok = ParseRunnerOptions(static_cast<int>(argv.size()), argv.data(), &options);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok) << err;
    if (c.ok) {
      EXPECT_EQ(options.autopilot_skill, c.skill);
    } else {
      EXPECT_NE(err.find("--autopilot-skill"), std::string::npos) << err;
    }
  }
}

TEST_F(AutopilotTest, ItReadsTheGameButNeverWritesIt) {
  Enemy(3, 300, 120);
  ShotGroup& g = Group(5);
  for (int k = 0; k < 200; k++) {
    Aim(g, k, 20 + 5 * k, 300 + (k % 7) * 30, kPi / 2 + 0.01 * (k % 5), 2 + k % 4);
  }
  // Byte images of the tables it looks at.
  struct Table {
    const void* at;
    size_t size;
    std::vector<char> before;
  } tables[] = {{enemies, sizeof enemies, {}},
                {shot_groups, sizeof shot_groups, {}},
                {&player, sizeof player, {}},
                {&bom, sizeof bom, {}},
                {&boss, sizeof boss, {}},
                {&boss_shots, sizeof boss_shots, {}},
                {lasers, sizeof lasers, {}},
                {&point, sizeof point, {}},
                {enemy_font_size, sizeof enemy_font_size, {}}};
  for (Table& t : tables) {
    t.before.resize(t.size);
    memcpy(t.before.data(), t.at, t.size);
  }
  const int32_t before_frame = stage_frame, before_scene = scene;
  AutopilotPass();
  EXPECT_GT(autopilot_view.threats, 0) << "it did look";
  for (int pass = 0; pass < 5; pass++) AutopilotPass();
  for (const Table& t : tables) EXPECT_EQ(memcmp(t.before.data(), t.at, t.size), 0);
  EXPECT_EQ(stage_frame, before_frame);
  EXPECT_EQ(scene, before_scene);
}

TEST_F(AutopilotTest, OnTheTitleItStartsOneRunAndThenStops) {
  scene = 0;
  SelectNum = 0;
  AutopilotPass();
  EXPECT_TRUE(EnterDown());
  AutopilotPass();
  EXPECT_FALSE(EnterDown()) << "a press, not a hold";
  // The cursor elsewhere: it is brought up to the first item before Enter.
  SelectNum = 1;
  AutopilotPass();
  EXPECT_TRUE(Held().count(ACT_UP));
  EXPECT_FALSE(EnterDown());
  // A run, then the title again: done, hands off.
  SelectNum = 0;
  scene = 1;
  AutopilotPass();
  EXPECT_EQ(AutopilotFinished(), 0);
  scene = 0;
  AutopilotPass();
  EXPECT_EQ(AutopilotFinished(), 1);
  AutopilotPass();
  EXPECT_TRUE(Held().empty());
  EXPECT_FALSE(EnterDown());
}

TEST_F(AutopilotTest, GivenSeveralRunsItStartsTheNextFromTheTitleMenu) {
  SetAutopilotRuns(2);
  // A run: the game, then the title back with the cursor on its first item.
  auto play_a_run = [] {
    scene = 1;
    player.lives = 2;
    stage_frame = 777;
    AutopilotPass();
    EXPECT_TRUE(Held().count(ACT_SHOT));
    scene = 0;
    SelectNum = 0;
    AutopilotPass();
    EXPECT_FALSE(Held().count(ACT_SHOT));
  };
  // Passes until Enter goes down (a key still down from the game delays it), -1 if never.
  auto passes_to_enter = [] {
    for (int pass = 0; pass < 3; pass++) {
      if (EnterDown()) return pass;
      AutopilotPass();
    }
    return -1;
  };
  play_a_run();
  EXPECT_EQ(AutopilotRunsEnded(), 1);
  EXPECT_EQ(AutopilotFinished(), 0);
  EXPECT_EQ(autopilot_last_run.stage_frame, 777);
  EXPECT_EQ(autopilot_last_run.lives, 2);
  EXPECT_GE(passes_to_enter(), 0) << "the next run is started";
  AutopilotPass();
  EXPECT_FALSE(EnterDown()) << "a press, not a hold";
  EXPECT_EQ(AutopilotRunsEnded(), 1) << "a run is counted once";

  play_a_run();
  EXPECT_EQ(AutopilotRunsEnded(), 2);
  EXPECT_EQ(AutopilotFinished(), 1);
  EXPECT_EQ(passes_to_enter(), -1) << "the last run was played";
  EXPECT_TRUE(Held().empty());

  // A fresh start plays one run again.
  StartAutopilot(nullptr);
  EXPECT_EQ(AutopilotRunsEnded(), 0);
  play_a_run();
  EXPECT_EQ(AutopilotFinished(), 1);
}

// Through the game binary: the autopilot's run, and the same run replayed from
// the key changes it logged, give the same state in every pass.
TEST(AutopilotRun, ItsLoggedKeysReplayTheSameRun) {
  constexpr int kFrames = 1300;
  RunSetup played = RunSetup().Frames(kFrames).DumpAt("every:1");
  played.extra_args = {"--autopilot", "--autopilot-log", "keys.txt"};
  GameRun run = RunGame(played);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string keys = ReadFileBytes(run.dir + "/keys.txt");
  ASSERT_FALSE(keys.empty());

  // Only Enter and the keys of the eight actions, each change a whole line.
  std::istringstream lines(keys);
  std::string line;
  std::set<int> codes;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    int frame = -1, code = -1;
    std::string dir, kind;
    ASSERT_TRUE(f >> frame >> dir >> kind >> code) << line;
    EXPECT_EQ(kind, "key");
    codes.insert(code);
  }
  for (int code : codes) {
    EXPECT_TRUE(code == kEnter || std::count(kKeys, kKeys + ACT_PAUSE, code) == 1) << code;
  }

  GameRun replay = RunGame(RunSetup().Frames(kFrames).DumpAt("every:1").Input(keys));
  ASSERT_EQ(replay.exit_code, 0) << replay.err;
  ASSERT_EQ(run.dumps.size(), replay.dumps.size());
  double min_x = 1e9, max_x = -1e9;
  int volleys = 0, destroyed = 0;
  for (size_t i = 0; i < run.dumps.size(); i++) {
    nlohmann::json a = run.dumps[i], b = replay.dumps[i];
    // The frame-rate meter reads the wall clock.
    a.erase("mean_interval_ms");
    b.erase("mean_interval_ms");
    ASSERT_EQ(a, b) << "pass " << a["frame"];
    if (a["scene"] != 1) continue;
    min_x = std::min(min_x, a["player"]["x"].get<double>());
    max_x = std::max(max_x, a["player"]["x"].get<double>());
    volleys += !a["player_shots"].empty();
    destroyed += static_cast<int>(a["bursts"].size());
  }
  // It played: it moved about, fired and hit something.
  EXPECT_GT(max_x - min_x, 200);
  EXPECT_GT(volleys, 500);
  EXPECT_GT(destroyed, 0);
}

// Through the game binary: the human skill plays the same run for the same
// seed, and not the expert's run.
TEST(AutopilotRun, TheHumanPlaysTheSameRunForASeedAndNotTheExperts) {
  auto play = [](const char* skill) {
    RunSetup setup = RunSetup().Frames(1800).DumpAt("every:6");
    setup.seed = 4;
    setup.extra_args = {"--autopilot", "--autopilot-skill", skill};
    GameRun run = RunGame(setup);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (nlohmann::json& d : run.dumps) d.erase("mean_interval_ms");  // the wall clock
    return run.dumps;
  };
  const std::vector<nlohmann::json> human = play("human"), again = play("human"),
                                    expert = play("expert");
  ASSERT_EQ(human.size(), again.size());
  ASSERT_EQ(human.size(), expert.size());
  int played = 0, apart = 0;  // passes in play; those with the ships over 20 pixels apart
  for (size_t i = 0; i < human.size(); i++) {
    ASSERT_EQ(human[i], again[i]) << "pass " << human[i]["frame"];
    if (human[i]["scene"] != 1 || expert[i]["scene"] != 1) continue;
    played++;
    const double dx =
        human[i]["player"]["x"].get<double>() - expert[i]["player"]["x"].get<double>();
    const double dy =
        human[i]["player"]["y"].get<double>() - expert[i]["player"]["y"].get<double>();
    apart += dx * dx + dy * dy > 20 * 20;
  }
  EXPECT_GT(apart, played / 2) << played;
}

// Through the game binary, in double speed to halve the passes: two runs back
// to back, each started from the title menu and ended by the game itself, then
// the program closes on its own. The runner reports each run's end on stderr.
TEST(AutopilotRun, ItPlaysRunsBackToBackAndThenCloses) {
  constexpr int kLimit = 40000;
  constexpr int kEvery = 25;
  RunSetup setup = RunSetup().Frames(kLimit).DumpAt("every:" + std::to_string(kEvery));
  setup.extra_args = {"--autopilot", "--autopilot-runs", "2"};
  setup.Prepare([](const std::string& dir) {
    // The last row is double speed: "...,0,,,,,,,," becomes "...,1,,,,,,,,".
    const std::string path = dir + "/mydat/load/config.csv";
    std::string config = ReadFileBytes(path);
    const size_t row = config.rfind('\n');
    const size_t value = config.find(",0,", row == std::string::npos ? 0 : row);
    ASSERT_NE(value, std::string::npos);
    config[value + 1] = '1';
    WriteFileBytes(path, config);
  });
  GameRun run = RunGame(setup);
  ASSERT_EQ(run.exit_code, 0) << run.err;

  struct Ended {
    int run, pass, stage_frame, cleared, ships, console;
    long long rss;
  };
  std::vector<Ended> ended;
  std::istringstream lines(run.err);
  std::string line;
  while (std::getline(lines, line)) {
    // The start-up line that says where the data comes from.
    if (line.rfind("mojidan: data and settings from ", 0) == 0) continue;
    Ended e{};
    int bombs = 0;
    long long peak = 0;
    const int fields = sscanf(line.c_str(),
                              "mojidan: run %d ended at pass %d: stage frame %d, cleared %d, "
                              "ships %d, bombs %d, console lines %d, rss %lld kB, peak %lld kB",
                              &e.run, &e.pass, &e.stage_frame, &e.cleared, &e.ships, &bombs,
                              &e.console, &e.rss, &peak);
    ASSERT_EQ(fields, 9) << "not a run report: " << line;
    ended.push_back(e);
  }
  ASSERT_EQ(ended.size(), 2u) << run.err;
  for (size_t k = 0; k < ended.size(); k++) {
    const Ended& e = ended[k];
    EXPECT_EQ(e.run, static_cast<int>(k) + 1);
    EXPECT_TRUE(e.cleared == 1 || e.ships == 0) << "run " << e.run << " was cut short";
    EXPECT_GT(e.stage_frame, 3000) << "run " << e.run;
    EXPECT_EQ(e.console, 0) << "run " << e.run;
    EXPECT_GT(e.rss, 10000) << "run " << e.run;
  }
  ASSERT_LT(ended[1].pass, kLimit) << "the frame limit ended it, not the autopilot";

  // The scenes the dumps saw: title, game, title, game, title. Each report
  // comes after its game has left the screen and before the next one starts.
  std::vector<std::pair<int, int>> games;  // first and last dumped pass of each
  int last_frame = -1;
  for (const nlohmann::json& d : run.dumps) {
    const int frame = d["frame"].get<int>();
    if (d["scene"] == 1) {
      if (games.empty() || games.back().second != last_frame) games.push_back({frame, frame});
      games.back().second = frame;
    }
    last_frame = frame;
  }
  ASSERT_FALSE(run.dumps.empty());
  EXPECT_EQ(run.dumps.front()["scene"], 0);
  EXPECT_EQ(run.dumps.back()["scene"], 0);
  ASSERT_EQ(games.size(), 2u);
  // A report is made at the start of pass N, whose frame_count is N - 1.
  EXPECT_GT(ended[0].pass - 1, games[0].second);
  EXPECT_LT(ended[0].pass - 1, games[1].first);
  EXPECT_GT(ended[1].pass - 1, games[1].second);
  // The program closed in the pass of the last report.
  EXPECT_GT(last_frame, ended[1].pass - 1 - 2 * kEvery);
  EXPECT_LT(last_frame, ended[1].pass - 1);
}

}  // namespace
