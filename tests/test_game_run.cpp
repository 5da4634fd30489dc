// A game run driven headless: the stage clock, double speed, the pause menu.
#include <gtest/gtest.h>

#include "app/input.h"
#include "app/pause_menu.h"
#include "app/scenes.h"
#include "enemies/boss.h"
#include "platform/platform_runner.h"
#include "play/game_run.h"
#include "tests/support/run_game.h"

namespace {

constexpr int kEnter = 28, kDown = 208, kZ = 44, kSpace = 57, kLeft = 203;
// Enter on the title at pass 5: the fade (the program's first, from count 0)
// switches to the game at pass 57.
constexpr int kStart = 5, kFirstGamePass = 57;

std::string StartRun() {
  return KeyPress(kStart, kEnter);
}

// Writes value into the shipped configuration's double-speed row.
void SetSpeedRow(const std::string& dir, const char* value) {
  std::string path = dir + "/mydat/load/config.csv";
  std::string text = ReadFileBytes(path);
  size_t at = text.rfind(",0,,,,,,,,");
  ASSERT_NE(at, std::string::npos);
  text.replace(at + 1, 1, value);
  WriteFileBytes(path, text);
}

void SetDoubleSpeed(const std::string& dir) {
  SetSpeedRow(dir, "1");
}

TEST(GameRun, StageClockStartsAtTwoOnTheFirstGameFrame) {
  GameRun normal = RunGame(RunSetup().Frames(80).Input(StartRun()));
  ASSERT_EQ(normal.exit_code, 0) << normal.err;
  EXPECT_EQ(normal.At(kFirstGamePass - 1)["scene"], 0);
  EXPECT_EQ(normal.At(kFirstGamePass)["scene"], 1);
  EXPECT_EQ(normal.At(kFirstGamePass)["stage_frame"], 2);
  EXPECT_EQ(normal.At(kFirstGamePass + 10)["stage_frame"], 12);
  // The run's start set the ship up while the title was still shown.
  EXPECT_EQ(normal.At(kStart)["player"]["lives"], 3);
  EXPECT_EQ(normal.At(kStart)["player"]["x"], 512);
  EXPECT_EQ(normal.At(kStart)["player"]["y"], 384);

  GameRun fast = RunGame(RunSetup().Frames(80).Input(StartRun()).Prepare(SetDoubleSpeed));
  ASSERT_EQ(fast.exit_code, 0) << fast.err;
  EXPECT_EQ(fast.At(kFirstGamePass)["double_speed"], 1);
  EXPECT_EQ(fast.At(kFirstGamePass)["stage_frame"], 3);
  EXPECT_EQ(fast.At(kFirstGamePass + 10)["stage_frame"], 23);
}

// A hand-edited speed other than 0 or 1 runs that many steps plus one per
// frame; a negative one runs none and the stage stands still.
TEST(GameRun, OtherSpeedValuesRunSpeedPlusOneStepsAFrame) {
  struct Case {
    const char* value;
    int steps;
  } cases[] = {{"3", 4}, {"-1", 0}, {"-7", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    GameRun run =
        RunGame(RunSetup().Frames(80).Input(StartRun()).Prepare([&](const std::string& dir) {
          SetSpeedRow(dir, c.value);
        }));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const int first = run.At(kFirstGamePass)["stage_frame"];
    EXPECT_EQ(static_cast<int>(run.At(kFirstGamePass + 10)["stage_frame"]), first + 10 * c.steps);
  }
}

TEST(GameRun, ConfiguredKeysMoveAndFireInTheGame) {
  std::string input = StartRun() + KeyPress(120, kLeft, 10) + KeyPress(140, kZ, 3);
  GameRun run = RunGame(RunSetup().Frames(150).Input(input).ShotAt("142"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.At(129)["player"]["x"], 512 - 80);
  EXPECT_EQ(run.At(141)["player_shots"].size(), 0u);
  const auto& shots = run.At(142)["player_shots"];
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_EQ(shots[0]["x"], 432 - 18);
  EXPECT_EQ(shots[0]["y"], 384 - 46);
  EXPECT_EQ(run.At(142)["sounds_started"], nlohmann::json({3}));
}

TEST(GameRun, PauseMenuDimsHaltsAndResumes) {
  // A volley leaves at 122; its sound is still playing when the pause opens at 123.
  std::string input = StartRun() + KeyPress(120, kZ, 5) + KeyPress(123, kSpace) +
                      KeyPress(130, kEnter) +  // ignored: still dimming
                      KeyPress(160, kEnter);   // resume
  GameRun run = RunGame(RunSetup().Frames(200).Input(input).ShotAt("150"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.At(122)["sounds_started"], nlohmann::json({3}));
  const auto& open = run.At(123);
  EXPECT_EQ(open["paused"], 1);
  EXPECT_EQ(open["sounds_halted"], nlohmann::json({3}));
  EXPECT_EQ(open["sounds_started"], nlohmann::json({0}));  // the opening sound, after the halt
  EXPECT_EQ(open["draw_level"], 252);
  // The default set is in force while paused: Space is no longer the pause key.
  EXPECT_EQ(open["key_bind"][ACT_PAUSE], 0);
  EXPECT_EQ(run.At(147)["draw_level"], 180);
  EXPECT_EQ(run.At(148)["pause_fading"], 0);
  EXPECT_EQ(run.At(130)["paused"], 1);
  EXPECT_EQ(run.At(130)["sounds_started"], nlohmann::json::array());
  // Nothing of the game advances while paused.
  EXPECT_EQ(run.At(124)["stage_frame"], run.At(159)["stage_frame"]);
  EXPECT_EQ(run.At(124)["player_shots"], run.At(159)["player_shots"]);

  const auto& resume = run.At(160);
  EXPECT_EQ(resume["paused"], 0);
  EXPECT_EQ(resume["sounds_resumed"], nlohmann::json({3}));
  EXPECT_EQ(resume["key_bind"][ACT_PAUSE], kSpace);
  EXPECT_EQ(resume["draw_level"], 183);
  EXPECT_EQ(run.At(184)["draw_level"], 255);
  EXPECT_GT(run.At(170)["stage_frame"], run.At(160)["stage_frame"]);
}

TEST(GameRun, PauseIsRefusedDuringTheFadeAndReturnsToTheTitle) {
  std::string input = StartRun() + KeyPress(80, kSpace) +  // the fade into the game still runs
                      KeyPress(120, kSpace) + KeyPress(150, kDown) + KeyPress(152, kEnter);
  GameRun run = RunGame(RunSetup().Frames(300).Input(input));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.At(80)["fade"]["active"], 1);
  EXPECT_EQ(run.At(80)["paused"], 0);
  EXPECT_EQ(run.At(120)["paused"], 1);
  EXPECT_EQ(run.At(150)["SelectNum"], 1);
  EXPECT_EQ(run.At(152)["fade"]["active"], 1);
  EXPECT_EQ(run.At(152)["fade"]["target_scene"], 0);
  EXPECT_EQ(run.At(152)["sounds_started"], nlohmann::json({0}));
  EXPECT_EQ(run.At(299)["scene"], 0);
  EXPECT_EQ(run.At(299)["SelectNum"], 0);
  // The menu set is back on the title.
  EXPECT_EQ(run.At(299)["key_bind"][ACT_PAUSE], 0);
}

TEST(PauseMenu, HitStopIsCountedWhilePaused) {
  player.hit_stop = 1;
  player.hit_stop_age = 0;
  paused = 1;
  SetScriptedInput(1);
  int frames = 0;
  while (player.hit_stop == 1 && frames < 100) {
    UpdatePause();
    frames++;
  }
  EXPECT_EQ(frames, 20);
  EXPECT_EQ(player.hit_stop_age, 0);
  paused = 0;
}

}  // namespace

namespace {

TEST(GameRunClock, HitStopRunsTheClockButWaitsOnABossFrame) {
  boss = Boss{};
  boss.appear_frame[0] = 3350;
  boss.appear_frame[1] = 8700;
  paused = 0;
  struct Case {
    int start, frames, expected;
  } cases[] = {{1000, 19, 1019}, {3340, 19, 3350}, {3350, 5, 3350}, {8695, 19, 8700}};
  for (const Case& c : cases) {
    stage_frame = c.start;
    player.hit_stop = 1;
    for (int i = 0; i < c.frames; i++) UpdateGame();
    EXPECT_EQ(stage_frame, c.expected) << c.start;
  }
  // With a boss on the field the clock stands still.
  boss.active = 1;
  stage_frame = 1000;
  UpdateGame();
  EXPECT_EQ(stage_frame, 1000);
  boss = Boss{};
  player.hit_stop = 0;
}

}  // namespace
