// The bosses: the schedule set at run start, the appearance that wipes the
// field, the glide home and the wait, the phase ends by hit points or time,
// boss 2 carrying on the phases, the defeat and the stage clear; the glides,
// relocation, aim, bullet store, bobbing and drawing; and a whole stage played
// from the title to the clear and back by a bot that only presses keys.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/resources.h"
#include "app/scenes.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/boss_attacks.h"
#include "enemies/enemies.h"
#include "enemies/move_patterns.h"
#include "enemies/stage_script.h"
#include "fire/shot_groups.h"
#include "harness/replay.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/grid.h"
#include "play/hits.h"
#include "play/overlays.h"
#include "play/player_ship.h"
#include "play/player_shots.h"
#include "tests/support/game_test.h"
#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shipped_config.h"

namespace {

// Home: (screen_w / 2, screen_h / 6).
constexpr double kHomeX = 512, kHomeY = 128;

class BossTest : public GameTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    frame_count = 0;  // no bob: drawn where it is
    flash = Flash{};
    for (int& r : se_request) r = 0;
    SeedRandom(1);
    PlaceShip(512, 700);
  }

  static void PlaceShip(double x, double y) {
    player.parts[5].x = x;
    player.parts[5].y = y;
  }

  // Boss 1 appears in this update.
  static void Appear() {
    stage_frame = boss.appear_frame[0];
    UpdateBoss();
  }

  // Runs updates until the boss attacks (the 141st update of a phase).
  static void EnterAndAttack() {
    for (int i = 0; i < 140; i++) UpdateBoss();
  }

  static int LiveBossShots() {
    int n = 0;
    for (const Bullet& b : boss_shots.bullets) n += b.state != 0;
    return n;
  }
};

SpawnRecord Row(int frame, int font) {
  SpawnRecord r{};
  r.frame = frame;
  CopyText(r.text, "\x93G", sizeof r.text);  // 敵
  r.font = font;
  r.x = 300;
  r.y = 100;
  r.red = 255;
  r.hp = 100;
  r.breaks[0] = 0;
  r.break_count = 1;
  r.fire_at = 1;  // fires in the update it appears: its group is wiped too
  return r;
}

// ---- The whole stage, played by a bot ----
//
// The real program runs in a fresh process (gtest's thread-safe death-test
// style re-executes this binary) with an empty stage script. A bot sits on the
// kit's pass hook and does nothing but press keys: it starts the run from the
// title, keeps under the boss with the shot held, dodges the bullets it sees
// coming, keeps out of the beams' reach and bombs when a hit cannot be
// dodged. It logs the run pass by pass; the test reads the log.

constexpr int kEnterKey = 28, kLeftKey = 203, kUpKey = 200, kRightKey = 205, kDownKey = 208,
              kShotKey = 44, kBombKey = 45, kSlowKey = 42;

struct Pt {
  double x, y;
};

struct StageBot {
  FILE* log = nullptr;
  int clear_frames = 0;  // passes shown on the title after the clear
  bool bomb_down = false;
  int picture = 0;
};
StageBot stage_bot;

// Named by the test's process, which the death test's child knows as its parent.
std::string StageDir(pid_t test_process) {
  return ScratchPath("boss-stage-" + std::to_string(test_process));
}

// The ship's move for one pass of held directions.
Pt ShipAfter(Pt p, int dx, int dy, bool slow) {
  const int directions = (dx < 0 ? kShipLeft : 0) | (dx > 0 ? kShipRight : 0) |
                         (dy < 0 ? kShipUp : 0) | (dy > 0 ? kShipDown : 0);
  const ShipPosition at = ShipStep({p.x, p.y}, directions, slow);
  return {at.x, at.y};
}

// The last attack's beams: burning, or starting within 90 updates.
bool BeamsNear(int f) {
  const int starts[] = {60, 450, 1000, 2000, 3000, 4000, 5000};
  for (int s : starts) {
    const int burn = (s == 450 ? 500 : 300) + 10;
    if (f >= s - 90 && f <= s + burn + 15) return true;
  }
  return false;
}

Pt BossCentre() {
  return {boss.draw_x[0] + 50, boss.draw_y[0] + 50};
}

void SteerShip() {
  const Pt ship{player.parts[5].x, player.parts[5].y};
  const bool fighting = boss.active == 1;
  const bool beam_phase = fighting && boss.phase == 3;
  const bool beams = beam_phase && (boss.state != 2 || BeamsNear(boss_shots.frame));

  Pt target{512, 690};
  if (fighting) target = {boss.parts[0].x + 58, 600};
  if (beams) {
    // The bottom corner farther from the boss, out of the beams' reach.
    target = {BossCentre().x > 512 ? 20.0 : 1004.0, 740};
  }

  // Bullets that could come near within the horizon, as test point and velocity.
  constexpr int kHorizon = 24;
  const int half = BulletFontSize(boss_shots.font) / 2;
  const double radius = bullet_hit_radius[BulletFontIndex(boss_shots.font)] + kShipRadius;
  struct Threat {
    double x, y, vx, vy;
  };
  static Threat threats[kBossBullets];
  int n = 0;
  const bool vulnerable = player.state == 1 && (player.invincible == 0 || player.invincible > 100);
  if (vulnerable && boss_shots.state > 0) {
    for (const Bullet& b : boss_shots.bullets) {
      if (b.state != 1) continue;
      const double vx = std::cos(b.angle) * b.speed, vy = std::sin(b.angle) * b.speed;
      const double x = b.x + half, y = b.y + half;
      const double reach = std::fabs(b.speed) * (kHorizon + 1) + 80;
      if (std::fabs(x - ship.x) > reach || std::fabs(y - ship.y) > reach) continue;
      threats[n++] = {x, y, vx, vy};
    }
  }

  auto danger = [&](int dx, int dy, bool slow, bool keep_moving, double* imminent) {
    double sum = 0;
    *imminent = 0;
    Pt p = ShipAfter(ship, dx, dy, slow);
    for (int k = 0; k < kHorizon; k++) {
      if (k > 0 && keep_moving) p = ShipAfter(p, dx, dy, slow);
      const double margin = radius + 2 + 0.3 * k;
      for (int i = 0; i < n; i++) {
        const double bx = threats[i].x + threats[i].vx * (k + 1);
        const double by = threats[i].y + threats[i].vy * (k + 1);
        if ((bx - p.x) * (bx - p.x) + (by - p.y) * (by - p.y) < margin * margin) {
          sum += kHorizon - k;
          if (k < 3) *imminent += 1;
        }
      }
    }
    return sum;
  };

  double best = 1e300, best_imminent = 0;
  int best_dx = 0, best_dy = 0;
  bool best_slow = false;
  for (int slow = 0; slow < 2; slow++) {
    for (int dy = -1; dy <= 1; dy++) {
      for (int dx = -1; dx <= 1; dx++) {
        double im1 = 0, im2 = 0;
        const double d1 = danger(dx, dy, slow == 1, false, &im1);
        const double d2 = danger(dx, dy, slow == 1, true, &im2);
        const double d = std::min(d1, d2);
        const Pt p = ShipAfter(ship, dx, dy, slow == 1);
        double score = d * 1e6 + std::fabs(p.x - target.x) + 0.5 * std::fabs(p.y - target.y);
        if (beam_phase && boss_shots.laser_on == 1 && player.invincible == 0) {
          const Pt c = BossCentre();
          const double reach = 0.9 * lasers[1].reach_max + 40;
          const double dist = std::hypot(p.x - c.x, p.y - c.y);
          if (dist < reach) score += (reach - dist) * 1e4;
        }
        if (score < best) {
          best = score;
          best_dx = dx;
          best_dy = dy;
          best_slow = slow == 1;
          best_imminent = std::min(im1, im2);
        }
      }
    }
  }

  SetScriptedKey(kLeftKey, best_dx < 0);
  SetScriptedKey(kRightKey, best_dx > 0);
  SetScriptedKey(kUpKey, best_dy < 0);
  SetScriptedKey(kDownKey, best_dy > 0);
  SetScriptedKey(kSlowKey, best_slow);
  SetScriptedKey(kShotKey, 1);
  // A hit that no move avoids: bomb, for its 170 steps of shield.
  const bool bomb = vulnerable && best_imminent > 0 && player.invincible == 0 && bom.active == 0 &&
                    bom.num > 0 && !stage_bot.bomb_down;
  SetScriptedKey(kBombKey, bomb);
  stage_bot.bomb_down = bomb;
}

void BotPassStart() {
  if (frame_count == 5) SetScriptedKey(kEnterKey, 1);
  if (frame_count == 6) SetScriptedKey(kEnterKey, 0);
  if (frame_count > 40000) RequestClose();
  if (scene == 1 && fade.active == 0) {
    SteerShip();
  } else {
    for (int k : {kLeftKey, kUpKey, kRightKey, kDownKey, kShotKey, kBombKey, kSlowKey}) {
      SetScriptedKey(k, 0);
    }
  }
  if (stage_clear == 1 && scene == 0 && ++stage_bot.clear_frames > 30) RequestClose();
}

void BotAfterPresent() {
  fprintf(stage_bot.log, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d\n", frame_count, scene,
          stage_frame, boss.active, boss.phase, boss.state, boss.entry_age, boss.time_left, boss.hp,
          stage_clear, clear_age, player.lives, boss.defeat_wave, boss_shots.laser_on,
          boss_shots.frame);
  // Pictures of the attacks for a look, and two that the test measures.
  if (boss.active != 1 || boss.state != 2 || scene != 1) return;
  const int f = boss_shots.frame;
  const struct {
    int phase, frame;
    const char* name;
  } pictures[] = {
      {0, 55, "attack0"},       {1, 100, "attack1"},         {2, 175, "attack2-spray"},
      {2, 240, "attack2-fans"}, {2, 300, "attack2-frozen"},  {2, 460, "attack2-restart"},
      {3, 30, "attack3-calm"},  {3, 160, "attack3-beams-a"}, {3, 600, "attack3-beams-b"}};
  for (const auto& p : pictures) {
    if (boss.phase == p.phase && f == p.frame) {
      SavePresentedPNG((std::string(p.name) + ".png").c_str());
    }
  }
}

void PlayWholeStage(const std::string& dir) {
  namespace fs = std::filesystem;
  fs::remove_all(dir);
  fs::create_directories(dir);
  CopyGameData(dir);
  WriteFileBytes(dir + "/mydat/load/storyH0.csv", "h1\r\nh2\r\n");
  if (chdir(dir.c_str()) != 0) exit(3);
  ConfigureHeadlessPlatform();
  SeedRandom(1);
  SetScriptedInput(1);
  stage_bot.log = fopen("stage.log", "w");
  if (stage_bot.log == nullptr) exit(4);
  SetPassHooks(BotPassStart, BotAfterPresent);
  const int rc = RunProgram();
  fclose(stage_bot.log);
  exit(rc == 0 ? 0 : 5);
}

struct PassRecord {
  int frame, scene, stage_frame, active, phase, state, entry_age, time_left, hp, stage_clear,
      clear_age, lives, defeat_wave, laser_on, attack_frame;
};

std::vector<PassRecord> ReadStageLog(const std::string& path) {
  std::vector<PassRecord> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    PassRecord r{};
    if (ss >> r.frame >> r.scene >> r.stage_frame >> r.active >> r.phase >> r.state >>
        r.entry_age >> r.time_left >> r.hp >> r.stage_clear >> r.clear_age >> r.lives >>
        r.defeat_wave >> r.laser_on >> r.attack_frame) {
      out.push_back(r);
    }
  }
  return out;
}

// Green beam cells on the screen: pure green pixels, as the lit cells are drawn.
int CountBeamGreen(const std::string& png) {
  SDL_Surface* loaded = IMG_Load(png.c_str());
  if (loaded == nullptr) return -1;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (s == nullptr) return -1;
  int n = 0;
  for (int y = 0; y < s->h; y++) {
    const uint32_t* row =
        reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; x++) {
      const int r = (row[x] >> 16) & 255, g = (row[x] >> 8) & 255, b = row[x] & 255;
      n += g > 200 && r < 60 && b < 60;
    }
  }
  SDL_FreeSurface(s);
  return n;
}

TEST(WholeStage, BotPlaysFromTheTitleThroughBothBossesToTheClearAndBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PlayWholeStage(StageDir(getppid())), ::testing::ExitedWithCode(0), "");
  const std::string dir = StageDir(getpid());
  const std::vector<PassRecord> log = ReadStageLog(dir + "/stage.log");
  ASSERT_GT(log.size(), 9000u);

  // Appearances: the first pass that shows each boss.
  int appear1 = -1, appear2 = -1, defeat2 = -1, clear = -1, title = -1;
  int phase_start[4] = {-1, -1, -1, -1}, attack_start[4] = {-1, -1, -1, -1};
  int phase_end[4] = {-1, -1, -1, -1};
  for (size_t i = 1; i < log.size(); i++) {
    const PassRecord &p = log[i - 1], &r = log[i];
    if (r.active == 1 && p.active == 0) {
      (appear1 < 0 ? appear1 : appear2) = static_cast<int>(i);
      ASSERT_EQ(r.stage_frame, appear1 == static_cast<int>(i) ? 3350 : 8700);
    }
    if (r.active == 1 && r.state == 1 && r.entry_age == 1) phase_start[r.phase] = i;
    if (r.state == 2 && p.state != 2) attack_start[r.phase] = i;
    if (p.active == 1 && p.state == 2 && (r.phase != p.phase || r.active == 0)) {
      phase_end[p.phase] = i;
      // Shot down or timed out, nothing else ends a phase.
      EXPECT_TRUE(p.hp <= 0 || p.time_left <= 0) << "phase " << p.phase;
    }
    if (r.active == 0 && p.active == 1 && r.phase == 3) defeat2 = i;
    if (r.stage_clear == 1 && p.stage_clear == 0) clear = i;
    if (clear > 0 && title < 0 && r.scene == 0) title = i;
    if (r.scene == 1) {
      ASSERT_GT(r.lives, 0) << "the run was lost at pass " << r.frame;
    }
  }
  ASSERT_GT(appear1, 0);
  ASSERT_GT(appear2, 0);
  EXPECT_EQ(log[appear2].phase, 2);
  for (int ph = 0; ph < 4; ph++) {
    ASSERT_GT(phase_start[ph], 0) << ph;
    ASSERT_GT(phase_end[ph], 0) << ph;
    // The attack comes in the 141st update of the phase: one update a pass.
    EXPECT_EQ(attack_start[ph] - phase_start[ph], 140) << ph;
  }
  EXPECT_EQ(phase_start[0], appear1);
  EXPECT_EQ(phase_start[1], phase_end[0]);
  EXPECT_EQ(phase_start[2], appear2);
  EXPECT_EQ(phase_start[3], phase_end[2]);
  // Between the bosses the clock runs again from 3351.
  EXPECT_EQ(log[phase_end[1]].stage_frame, 3351);
  // The wave takes 60 steps; the stage clears in the step after it.
  ASSERT_GT(defeat2, 0);
  EXPECT_EQ(clear - defeat2, 61);
  // The fade to the title is asked for at clear_age 300 and switches halfway.
  ASSERT_GT(title, clear);
  EXPECT_GT(title - clear, 300);
  EXPECT_LT(title - clear, 300 + 101);

  // The beams paint the grid green; before them only the boss glyph is green.
  const int calm = CountBeamGreen(dir + "/attack3-calm.png");
  const int beams = CountBeamGreen(dir + "/attack3-beams-b.png");
  ASSERT_GE(calm, 0);
  EXPECT_GT(beams, calm + 5000);
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

// The real program with an empty script: the game scene's update in pass P sees
// stage frame P - 56, so boss 1 appears in pass 3406, stands at the glide's end
// from pass 3465 and attacks in pass 3546, its 141st update.
TEST(BossRun, DumpShowsTheFirstBossArriveWaitAndOpenFire) {
  GameRun run = RunGame(RunSetup()
                            .Frames(3547)
                            .Input(KeyPress(5, kEnterKey))
                            .Prepare([](const std::string& dir) {
                              WriteFileBytes(dir + "/mydat/load/storyH0.csv", "h1\r\nh2\r\n");
                            })
                            .DumpAt("3405-3406,3464-3466,3545-3546"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.dumps.size(), 7u);
  EXPECT_EQ(run.At(3405)["boss"]["active"], 0);
  const nlohmann::json& a = run.At(3406);
  EXPECT_EQ(a["stage_frame"], 3350);
  EXPECT_EQ(a["boss"]["active"], 1);
  EXPECT_EQ(a["boss"]["phase"], 0);
  EXPECT_EQ(a["boss"]["state"], 1);
  EXPECT_EQ(a["boss"]["entry_age"], 1);
  EXPECT_EQ(a["boss"]["x"], 512);
  EXPECT_EQ(a["boss"]["y"], -30);
  EXPECT_EQ(a["boss"]["text"], "\xE2\x88\x9E");  // ∞
  EXPECT_EQ(a["boss"]["green"], 255);
  EXPECT_EQ(a["boss"]["glide_frames"], 60);
  EXPECT_EQ(a["point"]["state"], 2);

  const double end_y = kHomeY + (-30 - kHomeY) / 3600;
  EXPECT_LT(run.At(3464)["boss"]["y"].get<double>(), end_y);
  EXPECT_DOUBLE_EQ(run.At(3465)["boss"]["y"].get<double>(), end_y);
  EXPECT_EQ(run.At(3465)["boss"]["gliding"], 0);
  // The drawn place bobs with the frame count around the glyph's own, as it
  // was before the update's glide step.
  const double bob = 10 * std::sin((3466 % 130) * 0.0483321946706);
  EXPECT_DOUBLE_EQ(run.At(3466)["boss"]["draw_y"].get<double>(), end_y + bob);
  EXPECT_LT(run.At(3465)["boss"]["draw_y"].get<double>(),
            end_y + 10 * std::sin((3465 % 130) * 0.0483321946706));

  EXPECT_EQ(run.At(3545)["boss"]["state"], 1);
  EXPECT_EQ(run.At(3545)["boss_shots"]["bullets"].size(), 0u);
  const nlohmann::json& f = run.At(3546);
  EXPECT_EQ(f["boss"]["state"], 2);
  EXPECT_EQ(f["boss"]["hp"], 30000);
  EXPECT_EQ(f["boss"]["time_left"], 5939);
  EXPECT_EQ(f["boss_shots"]["state"], 1);
  EXPECT_EQ(f["boss_shots"]["frame"], 1);
  EXPECT_EQ(f["boss_shots"]["font"], 2);
  EXPECT_EQ(f["volley_cycle"], 0);
  ASSERT_EQ(f["boss_shots"]["bullets"].size(), 30u);
  for (const nlohmann::json& b : f["boss_shots"]["bullets"]) {
    EXPECT_EQ(b["text"], "\xE5\xBC\xBE");  // 弾
    EXPECT_EQ(b["speed"], 3);
    EXPECT_EQ(b["age"], 1);
  }
  EXPECT_EQ(f["sounds_started"], nlohmann::json({10}));
}

TEST_F(BossTest, RunStartSetsTheScheduleAndAGreenInfinityEveryRun) {
  boss.phase_hp[49] = 5;
  boss.phase = 3;
  boss.parts[0].red = 200;
  StartGameRun();
  EXPECT_EQ(boss.appear_frame[0], 3350);
  EXPECT_EQ(boss.appear_frame[1], 8700);
  EXPECT_EQ(boss.last_phase[0], 1);
  EXPECT_EQ(boss.last_phase[1], 3);
  for (int i = 0; i < 50; i++) ASSERT_EQ(boss.phase_hp[i], 30000) << i;
  EXPECT_EQ(boss.max_hp, 30000);
  EXPECT_EQ(boss.phase, 0);
  EXPECT_EQ(boss.active, 0);
  EXPECT_EQ(boss.part_count, 1);
  EXPECT_STREQ(boss.parts[0].text, "\x81\x87");  // ∞
  EXPECT_EQ(boss.font, 5);
  EXPECT_EQ(boss.parts[0].red, 0);
  EXPECT_EQ(boss.parts[0].green, 255);
  EXPECT_EQ(boss.parts[0].blue, 0);
}

TEST_F(BossTest, AppearanceWipesTheFieldIncludingTheRowsOfItsOwnFrame) {
  spawn_table[0] = Row(3349, 0);  // 32 pixels
  spawn_table[1] = Row(3350, 6);  // 70 pixels: its size is left behind when it spawns
  stage_frame = 3349;
  UpdateGame();
  ASSERT_EQ(enemies[0].alive, 1);
  ASSERT_EQ(shot_groups[0].state, 1);
  ASSERT_EQ(stage_frame, 3350);
  player_shots[0].active = 1;
  player_shots[0].speed = 0;

  UpdateGame();
  // The enemy update ran first: the row of frame 3350 took slot 1, then the
  // boss wiped every enemy and every group.
  EXPECT_EQ(enemy_font_size[1], 70);
  for (int e = 0; e < kEnemies; e++) EXPECT_EQ(enemies[e].alive, 0) << e;
  for (int g = 0; g < kShotGroups; g++) EXPECT_EQ(shot_groups[g].state, 0) << g;
  EXPECT_EQ(player_shots[0].active, 1);  // the player's shots stay
  EXPECT_EQ(boss.active, 1);
  EXPECT_EQ(boss.phase, 0);
  EXPECT_EQ(boss.state, 1);
  EXPECT_EQ(boss.entry_age, 1);
  EXPECT_EQ(boss.time_left, 5940);
  EXPECT_EQ(point.state, 2);
  // Above the screen: the glide's first step (t = 0) does not move it.
  EXPECT_EQ(boss.parts[0].x, 512);
  EXPECT_EQ(boss.parts[0].y, -30);
  // The stage clock stands still while the boss is on the field.
  EXPECT_EQ(stage_frame, 3350);
  UpdateGame();
  EXPECT_EQ(stage_frame, 3350);
}

TEST_F(BossTest, GlidesHomeInSixtyUpdatesWaitsThereAndAttacksInThe141st) {
  Appear();
  const double end_y = kHomeY + (-30 - kHomeY) / 3600;  // 1/T^2 of the way short
  for (int update = 2; update <= 141; update++) {
    const double y_before = boss.parts[0].y;
    UpdateBoss();
    if (update < 60) {
      ASSERT_LT(boss.parts[0].y, end_y) << update;
      ASSERT_GT(boss.parts[0].y, y_before) << update;
      ASSERT_EQ(boss.gliding, 1) << update;
    } else {
      // From the 60th update on it stands at the glide's end.
      ASSERT_DOUBLE_EQ(boss.parts[0].y, end_y) << update;
      ASSERT_EQ(boss.parts[0].x, kHomeX) << update;
      ASSERT_EQ(boss.gliding, 0) << update;
    }
    if (update <= 140) {
      ASSERT_EQ(boss.state, 1) << update;
      ASSERT_EQ(boss.entry_age, update) << update;
      ASSERT_EQ(LiveBossShots(), 0) << update;
    }
  }
  EXPECT_EQ(boss.state, 2);
  EXPECT_EQ(boss.entry_age, 0);
  EXPECT_EQ(boss.hp, 30000);
  EXPECT_EQ(boss_shots.state, 1);
  EXPECT_EQ(boss_shots.frame, 1);  // the first attack step saw 0 ...
  EXPECT_EQ(LiveBossShots(), 30);  // ... and fired its first ring
  EXPECT_EQ(boss.time_left, 5939);
}

TEST_F(BossTest, UnbeatenPhaseEndsAfter5940AttackUpdatesAndTheBossReEnters) {
  Appear();
  EnterAndAttack();
  ASSERT_EQ(boss.state, 2);
  for (int i = 1; i < 5940; i++) UpdateBoss();
  ASSERT_EQ(boss.time_left, 0);
  ASSERT_EQ(boss.state, 2);
  ASSERT_EQ(boss_shots.frame, 5940);
  ASSERT_GT(LiveBossShots(), 0);
  flash.active = 1;
  boss.parts[0].red = 100;  // some damage tint
  boss.parts[0].x = 300;    // wherever it is, it glides home from there
  volley_cycle = 7;

  UpdateBoss();
  EXPECT_EQ(boss.phase, 1);
  EXPECT_EQ(boss.state, 1);
  EXPECT_EQ(boss.entry_age, 1);
  EXPECT_EQ(boss.time_left, 5940);
  EXPECT_EQ(boss.active, 1);
  EXPECT_EQ(flash.active, 0);
  EXPECT_EQ(LiveBossShots(), 0);
  EXPECT_EQ(boss_shots.state, 0);
  EXPECT_EQ(boss.parts[0].red, 0);
  EXPECT_EQ(boss.gliding, 1);
  EXPECT_EQ(boss.glide_from_x, 300);
  // The glide began after this update's glide step: its 60 steps take the
  // next 60 updates.
  for (int i = 0; i < 59; i++) UpdateBoss();
  EXPECT_EQ(boss.gliding, 1);
  UpdateBoss();
  EXPECT_EQ(boss.gliding, 0);
  EXPECT_DOUBLE_EQ(boss.parts[0].x, kHomeX + (300 - kHomeX) / 3600);
  for (int i = 0; i < 79; i++) UpdateBoss();
  ASSERT_EQ(boss.state, 1);
  UpdateBoss();
  EXPECT_EQ(boss.state, 2);
  EXPECT_EQ(boss_shots.frame, 1);
  EXPECT_EQ(volley_cycle, 0);
}

TEST_F(BossTest, PhaseEndsOnceItsHitPointsAreGoneNotBefore) {
  Appear();
  EnterAndAttack();
  boss.hp = 1;
  UpdateBoss();
  EXPECT_EQ(boss.phase, 0);
  EXPECT_EQ(boss.state, 2);
  boss.hp = 0;
  UpdateBoss();
  EXPECT_EQ(boss.phase, 1);
  EXPECT_EQ(boss.state, 1);
  EXPECT_EQ(boss.hp, 0);  // new points come with the attack
  EnterAndAttack();
  EXPECT_EQ(boss.hp, 30000);
  EXPECT_EQ(boss.max_hp, 30000);
}

TEST_F(BossTest, LastPhaseOfBossOneLeavesAWaveAndTheStageClockRunsOn) {
  Appear();
  EnterAndAttack();
  boss.hp = 0;
  UpdateBoss();
  EnterAndAttack();
  ASSERT_EQ(boss.phase, 1);
  flash.active = 1;
  boss.hp = -5;
  for (int& r : se_request) r = 0;
  UpdateGame();  // stage_frame is still 3350
  EXPECT_EQ(boss.active, 0);
  EXPECT_EQ(boss.defeat_wave, 1);
  EXPECT_EQ(point.state, 0);
  EXPECT_EQ(se_request[se_out_boss], 1);
  EXPECT_EQ(flash.active, 0);
  EXPECT_EQ(LiveBossShots(), 0);
  EXPECT_EQ(boss.phase, 1);
  // The clock moves on at once; the boss does not come back for frame 3350.
  EXPECT_EQ(stage_frame, 3351);
  UpdateGame();
  EXPECT_EQ(boss.active, 0);
  EXPECT_EQ(stage_frame, 3352);
  EXPECT_EQ(boss.defeat_wave_age, 1);
}

TEST_F(BossTest, BossTwoArrivesAt8700InPhaseTwoWithTheFallingRightGradient) {
  boss.phase = 1;  // boss 1 is gone
  boss.parts[0].x = 40;
  boss.parts[0].y = 90;
  spawn_table[0] = Row(8700, 0);
  stage_frame = 8700;
  UpdateGame();
  EXPECT_EQ(boss.active, 1);
  EXPECT_EQ(boss.phase, 2);
  EXPECT_EQ(boss.state, 1);
  EXPECT_EQ(point.state, 3);
  EXPECT_EQ(boss.parts[0].x, 512);
  EXPECT_EQ(boss.parts[0].y, -30);
  EXPECT_EQ(enemies[0].alive, 0);
  EXPECT_EQ(stage_frame, 8700);
}

// The clear, step by step: the last phase of boss 2 ends, its wave runs 60
// steps, the stage clears in the wave's last step, the hostile half stops and
// the fade to the title is asked for 300 frames later.
TEST_F(BossTest, SecondBossDefeatClearsTheStageAndFadesToTheTitle) {
  boss.phase = 1;
  stage_frame = 8700;
  UpdateGame();
  for (int i = 0; i < 140; i++) UpdateGame();
  ASSERT_EQ(boss.state, 2);
  ASSERT_EQ(boss.phase, 2);
  boss.hp = 0;
  for (int i = 0; i < 141; i++) UpdateGame();
  ASSERT_EQ(boss.phase, 3);
  ASSERT_EQ(boss.state, 2);
  player.lives = 3;  // whatever the attacks did to the ship, keep it in the run
  boss.hp = 0;
  UpdateGame();
  ASSERT_EQ(boss.active, 0);
  ASSERT_EQ(boss.defeat_wave, 1);
  for (int step = 1; step <= 60; step++) {
    UpdateGame();
    ASSERT_EQ(stage_clear, 0) << step;
  }
  UpdateGame();
  EXPECT_EQ(stage_clear, 1);
  EXPECT_EQ(boss.defeat_wave, 0);
  EXPECT_EQ(clear_age, 0);  // the timer ran before the step that cleared

  // The hostile half stands still: a flash is not advanced, no boss comes.
  flash = Flash{1, 5, 0, 30, 40};
  stage_frame = 8700 - 1;
  for (int i = 0; i < 300; i++) {
    UpdateGame();
    ASSERT_EQ(fade.active, 0) << i;
  }
  EXPECT_EQ(flash.age, 5);
  EXPECT_EQ(boss.active, 0);
  EXPECT_EQ(clear_age, 300);
  UpdateGame();
  EXPECT_EQ(fade.active, 1);
  EXPECT_EQ(fade.target_scene, 0);
}

// ---- Movement ----

// A run starts with nothing of the run before it: after a boss fight, the new
// run's checkpoint is a fresh run's. Replays of a session's later runs rely on it.
TEST_F(BossTest, ANewRunKeepsNothingOfABossFight) {
  uint64_t fresh[kCheckpointParts];
  ComputeCheckpoint(fresh);
  Appear();
  EnterAndAttack();
  boss.hp = 0;  // on to attack 1, whose volleys are counted
  for (int i = 0; i < 400; i++) UpdateGame();
  ASSERT_GT(volley_cycle, 0);
  ASSERT_GT(aura_radius, 0);
  SetUp();
  uint64_t again[kCheckpointParts];
  ComputeCheckpoint(again);
  const int part = FirstDifferingPart(fresh, again);
  EXPECT_EQ(part, -1) << (part >= 0 ? kCheckpointPartNames[part] : "");
}

TEST_F(BossTest, GlideDeceleratesEvenlyAndStopsAFractionShortOfItsTarget) {
  struct Case {
    double from_x, from_y, to_x, to_y;
    int frames;
  };
  const Case cases[] = {
      {512, -30, 512, 128, 60}, {100, 50, 700, 20, 80}, {900, 140, 860, 80, 60}, {5, 5, 5, 5, 10}};
  for (const Case& c : cases) {
    boss.parts[0].x = c.from_x;
    boss.parts[0].y = c.from_y;
    GlideTo(c.to_x, c.to_y, c.frames);
    std::vector<double> xs;
    while (boss.gliding == 1) {
      StepGlide();
      xs.push_back(boss.parts[0].x);
    }
    ASSERT_EQ(static_cast<int>(xs.size()), c.frames);
    EXPECT_EQ(xs[0], c.from_x);  // t = 0 leaves it where it was
    const double T2 = static_cast<double>(c.frames) * c.frames;
    EXPECT_NEAR(boss.parts[0].x, c.to_x + (c.from_x - c.to_x) / T2, 1e-9);
    EXPECT_NEAR(boss.parts[0].y, c.to_y + (c.from_y - c.to_y) / T2, 1e-9);
    // Even deceleration: the step lengths shrink by the same amount each time.
    if (c.from_x != c.to_x) {
      for (size_t i = 2; i < xs.size(); i++) {
        const double d1 = xs[i - 1] - xs[i - 2], d2 = xs[i] - xs[i - 1];
        ASSERT_NEAR(d2 - d1, 2 * (c.from_x - c.to_x) / T2, 1e-9);
      }
    }
  }
}

TEST_F(BossTest, GlideHomeOfZeroOrOneUpdateLeavesTheBossWhereItIs) {
  for (int frames : {0, 1}) {
    boss.parts[0].x = 300;
    boss.parts[0].y = 60;
    GlideHome(frames);
    EXPECT_EQ(boss.glide_frames, 1);
    StepGlide();
    EXPECT_EQ(boss.gliding, 0);
    EXPECT_EQ(boss.parts[0].x, 300);
    EXPECT_EQ(boss.parts[0].y, 60);
  }
}

TEST_F(BossTest, RelocationGlidesTheDistanceToARandomPointInsideItsBox) {
  struct Box {
    double x_min, y_min, x_max, y_max, distance;
  };
  const Box boxes[] = {{40, 30, 984, 120, 60}, {40, 50, 984, 150, 100}};
  for (uint32_t seed = 1; seed <= 40; seed++) {
    const Box& b = boxes[seed % 2];
    SeedRandom(seed);
    boss.parts[0].x = 40 + (seed * 37) % 944;
    boss.parts[0].y = b.y_min + (seed * 13) % static_cast<int>(b.y_max - b.y_min);
    const double x0 = boss.parts[0].x, y0 = boss.parts[0].y;
    ASSERT_EQ(RelocateBoss(b.x_min, b.y_min, b.x_max, b.y_max, b.distance, 60), 0);
    // The same draws, made here: the first angle whose point lies in the box.
    SeedRandom(seed);
    double tx = 0, ty = 0;
    for (int i = 0; i < 1000; i++) {
      const double a = RandomSpread(kPi);
      tx = x0 + std::cos(a) * b.distance;
      ty = y0 + std::sin(a) * b.distance;
      if (tx >= b.x_min && tx <= b.x_max && ty >= b.y_min && ty <= b.y_max) break;
    }
    ASSERT_TRUE(tx >= b.x_min && tx <= b.x_max && ty >= b.y_min && ty <= b.y_max);
    EXPECT_EQ(boss.gliding, 1);
    EXPECT_EQ(boss.glide_frames, 60);
    while (boss.gliding == 1) StepGlide();
    EXPECT_NEAR(boss.parts[0].x, tx + (x0 - tx) / 3600, 1e-9) << seed;
    EXPECT_NEAR(boss.parts[0].y, ty + (y0 - ty) / 3600, 1e-9) << seed;
    EXPECT_GE(boss.parts[0].x, b.x_min - 1);
    EXPECT_LE(boss.parts[0].x, b.x_max + 1);
    EXPECT_GE(boss.parts[0].y, b.y_min - 1);
    EXPECT_LE(boss.parts[0].y, b.y_max + 1);
  }
}

TEST_F(BossTest, RelocationGivesUpAfterAThousandDrawsAndStays) {
  boss.parts[0].x = 500;
  boss.parts[0].y = 500;  // nothing within 60 pixels lies in the box
  SeedRandom(9);
  EXPECT_EQ(RelocateBoss(40, 30, 984, 120, 60, 60), -1);
  EXPECT_EQ(boss.gliding, 0);
  EXPECT_EQ(boss.parts[0].x, 500);
  EXPECT_EQ(boss.parts[0].y, 500);
  const int next = RandomInt(10000);
  SeedRandom(9);
  for (int i = 0; i < 1000; i++) RandomInt(10000);
  EXPECT_EQ(next, RandomInt(10000));
}

TEST_F(BossTest, AimAddsHalfTheGlyphToTheShipsOffset) {
  struct Case {
    double boss_x, boss_y, ship_x, ship_y, want;
  };
  const Case cases[] = {
      {100, 100, 150, 250, std::atan2(200.0, 100.0)},
      // Ship at the glyph's middle: seen from 50 above and left of the
      // corner, not from the middle, so the angle is not 0 or undefined.
      {100, 100, 150, 150, std::atan2(100.0, 100.0)},
      // Straight below that point, not below the glyph's middle.
      {462, 128, 412, 700, std::atan2(622.0, 0.0)},
      {462, 128, 562, 178, std::atan2(100.0, 150.0)},
  };
  for (const Case& c : cases) {
    boss.parts[0].x = c.boss_x;
    boss.parts[0].y = c.boss_y;
    boss.draw_y[0] = c.boss_y + 10;  // the bobbing does not count
    PlaceShip(c.ship_x, c.ship_y);
    EXPECT_NEAR(AimAtPlayer(), c.want, 1e-12) << c.ship_x << "," << c.ship_y;
  }
}

TEST_F(BossTest, FreeBulletIsTheLowestUnusedOrNone) {
  EXPECT_EQ(FindFreeBossShot(), 0);
  for (Bullet& b : boss_shots.bullets) b.state = 1;
  EXPECT_EQ(FindFreeBossShot(), -1);
  boss_shots.bullets[2999].state = 0;
  EXPECT_EQ(FindFreeBossShot(), 2999);
  boss_shots.bullets[17].state = 0;
  EXPECT_EQ(FindFreeBossShot(), 17);
}

TEST_F(BossTest, BulletsMoveStraightAndVanishBeyondFiftyPixels) {
  struct Case {
    double x, y, angle, speed;
    int cull_delay;
    int live;
  };
  const Case cases[] = {
      {-49, 100, kPi, 1, 0, 1},                                  // lands on -50: still in
      {-49, 100, kPi, 1.5, 0, 0},                                // -50.5: out
      {100, 817, kPi / 2, 1, 0, 1},                              // 768 + 50 exactly
      {100, 817, kPi / 2, 2, 0, 0},  {1074.5, 300, 0, 0, 0, 0},  // already out, not moving
      {1074.5, 300, 0, 0, 1, 1},  // its age is not above its delay yet
      {500, -49, -kPi / 2, 1, 0, 1}, {500, -49, -kPi / 2, 1.01, 0, 0},
  };
  int slot = 0;
  for (const Case& c : cases) {
    Bullet& b = boss_shots.bullets[slot++];
    b.state = 1;
    b.x = c.x;
    b.y = c.y;
    b.angle = c.angle;
    b.speed = c.speed;
    b.cull_delay = c.cull_delay;
  }
  boss.time_left = 10;
  boss_shots.frame = 4;
  UpdateBossShots();
  slot = 0;
  for (const Case& c : cases) {
    const Bullet& b = boss_shots.bullets[slot++];
    EXPECT_EQ(b.state, c.live) << c.x << "," << c.y;
    EXPECT_EQ(b.age, 1);
    EXPECT_NEAR(b.x, c.x + std::cos(c.angle) * c.speed, 1e-9);
    EXPECT_NEAR(b.y, c.y + std::sin(c.angle) * c.speed, 1e-9);
  }
  EXPECT_EQ(boss.time_left, 9);
  EXPECT_EQ(boss_shots.frame, 5);
}

TEST_F(BossTest, BobbingFollowsTheFrameCountTenPixelsEvery130Frames) {
  boss.parts[0].x = 400;
  boss.parts[0].y = 100;
  struct Case {
    int frame;
    double dy;
  };
  const Case cases[] = {{0, 0},
                        {130, 0},
                        {260 + 32, 10 * std::sin(32 * 0.0483321946706)},
                        {65, 10 * std::sin(65 * 0.0483321946706)},
                        {97, 10 * std::sin(97 * 0.0483321946706)}};
  for (const Case& c : cases) {
    frame_count = c.frame;
    BobBoss();
    EXPECT_EQ(boss.draw_x[0], 400);
    EXPECT_DOUBLE_EQ(boss.draw_y[0], 100 + c.dy) << c.frame;
  }
  frame_count = 32;
  BobBoss();
  EXPECT_NEAR(boss.draw_y[0], 110, 0.01);  // a quarter turn: the lowest point
}

TEST_F(BossTest, DrawnAtTheBobbedPlaceInItsTintOnlyWhileActive) {
  auto count_colour = [](int x0, int y0, int r, int g, int b) {
    int n = 0;
    for (int y = y0; y < y0 + 110; y++) {
      for (int x = x0; x < x0 + 110; x++) {
        const uint32_t p = ReadDrawTargetPixel(x, y);
        const int pr = (p >> 16) & 255, pg = (p >> 8) & 255, pb = p & 255;
        n += std::abs(pr - r) < 40 && std::abs(pg - g) < 40 && std::abs(pb - b) < 40;
      }
    }
    return n;
  };
  SetDrawBrightness(255, 255, 255);
  boss.active = 1;
  boss.parts[0].x = 300;
  boss.parts[0].y = 200;
  frame_count = 32;
  BobBoss();
  ClearDrawTarget(nullptr);
  DrawBoss();
  const int at_bob = count_colour(300, 210, 0, 255, 0);
  EXPECT_GT(at_bob, 200);
  EXPECT_EQ(count_colour(600, 200, 0, 255, 0), 0);

  boss.parts[0].red = 255;
  boss.parts[0].green = 105;
  ClearDrawTarget(nullptr);
  DrawBoss();
  EXPECT_GT(count_colour(300, 210, 255, 105, 0), at_bob / 2);

  boss.active = 0;
  ClearDrawTarget(nullptr);
  DrawBoss();
  EXPECT_EQ(count_colour(300, 210, 255, 105, 0), 0);
}

// ---- Hits on the boss ----

TEST_F(BossTest, ShotsHurtOnlyAnAttackingBossAndItsTintRunsToOrange) {
  Appear();
  for (int i = 0; i < 70; i++) UpdateBoss();  // home, still entering
  const double cx = boss.parts[0].x + 50, cy = boss.parts[0].y + 50;
  auto shoot = [&] {
    PlayerShot& s = player_shots[0];
    s.active = 1;
    s.age = 1;
    s.damage = 38;
    s.speed = 20;
    s.angle = -kPi / 2;
    s.parts[0].x = cx;
    s.parts[0].y = cy;
    HitEnemiesAndBoss();
    return s.active == 0;
  };
  EXPECT_FALSE(shoot());
  EXPECT_EQ(boss.parts[0].green, 255);
  for (int i = 0; i < 71; i++) UpdateBoss();
  ASSERT_EQ(boss.state, 2);

  // 30000 / 38 = 789: each hit takes 150/789 off green and adds 255/789 to red.
  int hits = 0;
  while (boss.hp > 0) {
    ASSERT_TRUE(shoot());
    hits++;
  }
  EXPECT_EQ(hits, 790);
  EXPECT_NEAR(boss.parts[0].red, 255, 0.5);
  EXPECT_NEAR(boss.parts[0].green, 105, 0.5);
  EXPECT_EQ(boss.parts[0].blue, 0);
  UpdateBoss();  // the phase ends and the next one starts green again
  EXPECT_EQ(boss.phase, 1);
  EXPECT_EQ(boss.parts[0].red, 0);
  EXPECT_EQ(boss.parts[0].green, 255);
  EXPECT_FALSE(shoot());
}

}  // namespace
