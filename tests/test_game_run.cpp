// A game run driven headless: the stage clock, double speed, the pause menu.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "app/input.h"
#include "app/pause_menu.h"
#include "app/scenes.h"
#include "enemies/boss.h"
#include "platform/platform_runner.h"
#include "play/game_run.h"
#include "play/player_ship.h"
#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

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
// frame, up to the most a frame can hold in real time; a negative one runs none
// and the stage stands still.
TEST(GameRun, OtherSpeedValuesRunSpeedPlusOneStepsAFrame) {
  const int most = static_cast<int>(kMaxUpdateSteps);
  struct Case {
    std::string value;
    int steps;
  } cases[] = {{"3", 4},
               {"-1", 0},
               {"-7", 0},
               {std::to_string(most - 1), most},
               {std::to_string(most), most},
               {"2000000000", most},
               {"2147483647", most}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RunSetup setup = RunSetup().Frames(80).Input(StartRun()).Prepare([&](const std::string& dir) {
      SetSpeedRow(dir, c.value.c_str());
    });
    // Unbounded, the first frame of the run would take years.
    setup.timeout_ms = 60000;
    GameRun run = RunGame(setup);
    ASSERT_FALSE(run.timed_out);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const int first = run.At(kFirstGamePass)["stage_frame"];
    EXPECT_EQ(static_cast<int>(run.At(kFirstGamePass + 10)["stage_frame"]), first + 10 * c.steps);
  }
}

// A quit signal is seen at the next frame whatever the speed: at 2 000 000 000 the
// run's first frame ran 2 * 10^9 update steps, and the game went on for minutes
// after SIGTERM.
TEST(GameRun, AQuitSignalEndsARunAtAnySpeedWithinASecond) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' checks at exit (the leak search above all) add their own time.
  constexpr int kWithinMs = 3000;
#else
  constexpr int kWithinMs = 1000;
#endif
  const struct {
    const char* speed;
    int signal;
  } cases[] = {{"2000000000", SIGTERM}, {"2147483647", SIGINT}, {"1", SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    ScratchDir dir("speed-quit");
    ASSERT_FALSE(dir.path().empty());
    fs::copy(fs::path(MOJIDAN_SOURCE_DIR) / "mydat", fs::path(dir.path()) / "mydat",
             fs::copy_options::recursive);
    SetSpeedRow(dir.path(), c.speed);
    WriteFileBytes(dir.path() + "/input.txt", StartRun());
    const std::string dump = dir.path() + "/dump.jsonl";
    const int in_game = kFirstGamePass + 3;
    std::chrono::steady_clock::time_point sent;
    const CommandRun run =
        RunCommand({MOJIDAN_BINARY, "--headless", "--frames", "1000000", "--input", "input.txt",
                    "--dump", dump, "--dump-at", std::to_string(in_game)},
                   dir.path(), {}, 30000, [&](int pid) {
                     if (ReadFileBytes(dump).empty()) return true;
                     kill(pid, c.signal);
                     sent = std::chrono::steady_clock::now();
                     return false;
                   });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - sent)
                        .count();
    ASSERT_FALSE(run.timed_out) << "the run's frames never ended";
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_LT(ms, kWithinMs);
    const nlohmann::json frame = nlohmann::json::parse(ReadFileBytes(dump));
    EXPECT_EQ(frame["scene"], 1);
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

// The game scene as drawn, back to front: the grid cell by cell in its colours, the
// empty layer of orbs, the player's shots, the ship's picture (additive), the enemy
// fire's filter and blend, the empty text effects, the stage clock and the frame rate.
TEST(GameRun, GameSceneIsDrawnBackToFrontAtTheTablesPlaces) {
  std::string input = StartRun() + KeyPress(120, kLeft, 10) + KeyPress(140, kZ, 3);
  RunSetup setup = RunSetup().Frames(150).Input(input).DumpAt("142").DrawAt("142");
  setup.extra_args = {"--dump-grid"};
  GameRun run = RunGame(setup);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json& state = run.At(142);
  const nlohmann::json calls = Named(run.CallsAt(142));
  ASSERT_TRUE(calls.is_array());
  using nlohmann::json;
  size_t at = 0;
  auto next = [&]() -> const json& {
    static const json none;
    return at < calls.size() ? calls[at++] : none;
  };
  EXPECT_EQ(next(), json({{"op", "ClearDrawTarget"}}));
  EXPECT_EQ(next(), json({{"op", "SetDrawBrightness"}, {"r", 255}, {"g", 255}, {"b", 255}}));
  // 128 columns of 96 cells, 8 pixels apart, in the colours the dump's rows give them.
  const auto& rows = state["point"]["rows"];
  for (int i = 0; i < 128; i++) {
    for (int j = 0; j < 96; j++) {
      const std::string hex = rows[j].get<std::string>().substr(i * 6, 6);
      const unsigned long rgb = std::stoul(hex, nullptr, 16);
      const json want = {{"op", "DrawTextWithFontF"},
                         {"x", i * 8},
                         {"y", j * 8},
                         {"color", {rgb >> 16, (rgb >> 8) & 255, rgb & 255}},
                         {"font_name", "font_grid[4]"},
                         {"size", 8},
                         {"text", "■"}};
      ASSERT_EQ(next(), want) << "cell " << i << "," << j;
    }
  }
  EXPECT_EQ(next(), json({{"op", "SetBlend"}, {"mode", 0}, {"param", 0}}));
  ASSERT_EQ(state["player_shots"].size(), 4u);
  for (const auto& shot : state["player_shots"]) {
    EXPECT_EQ(next(), json({{"op", "DrawTextWithFontF"},
                            {"x", static_cast<int>(shot["x"].get<double>())},
                            {"y", static_cast<int>(shot["y"].get<double>())},
                            {"color", {255, 255, 255}},
                            {"font_name", "font_bullet[0]"},
                            {"size", 20},
                            {"text", "Δ"}}));
  }
  EXPECT_EQ(next(), json({{"op", "SetBlend"}, {"mode", 2}, {"param", 255}}));
  EXPECT_EQ(next(), json({{"op", "DrawImageRotated"},
                          {"x", 432},
                          {"y", 384},
                          {"scale", 1.0},
                          {"angle", 6.283185307178},
                          {"image_name", "ship_image"},
                          {"transparent", 1},
                          {"flip", 0}}));
  EXPECT_EQ(next(), json({{"op", "SetBlend"}, {"mode", 0}, {"param", 0}}));
  EXPECT_EQ(next(), json({{"op", "SetFilterMode"}, {"mode", 1}}));
  EXPECT_EQ(next(), json({{"op", "SetFilterMode"}, {"mode", 0}}));
  EXPECT_EQ(next(), json({{"op", "SetBlend"}, {"mode", 0}, {"param", 0}}));
  EXPECT_EQ(next(), json({{"op", "SetBlend"}, {"mode", 0}, {"param", 0}}));
  EXPECT_EQ(next(), json({{"op", "DrawTextF"},
                          {"x", 0},
                          {"y", 0},
                          {"color", {255, 255, 255}},
                          {"text", std::to_string(state["stage_frame"].get<int>())}}));
  char fps[32];
  snprintf(fps, sizeof fps, "[%.1f]", 1000 / state["mean_interval_ms"].get<double>());
  EXPECT_EQ(
      next(),
      json({{"op", "DrawTextF"}, {"x", 0}, {"y", 20}, {"color", {255, 255, 255}}, {"text", fps}}));
  EXPECT_EQ(at, calls.size());
}

TEST(GameRun, PauseMenuDimsHaltsAndResumes) {
  // A volley leaves at 122; its sound is still playing when the pause opens at 123.
  std::string input = StartRun() + KeyPress(120, kZ, 5) + KeyPress(123, kSpace) +
                      KeyPress(130, kEnter) +  // ignored: still dimming
                      KeyPress(160, kEnter);   // resume
  GameRun run = RunGame(RunSetup().Frames(200).Input(input).DrawAt("150"));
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
  // Drawn at 180 over the dimmed game: the grey band, then the two items in
  // font_large[2], the chosen one 50 pixels left; only the frame rate comes after.
  const nlohmann::json calls = Named(run.CallsAt(150));
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls[1],
            nlohmann::json({{"op", "SetDrawBrightness"}, {"r", 180}, {"g", 180}, {"b", 180}}));
  const nlohmann::json menu = {{{"op", "DrawRect"},
                                {"x1", 0},
                                {"y1", 304},
                                {"x2", 1124},
                                {"y2", 504},
                                {"color", {50, 50, 50}},
                                {"filled", 1}},
                               {{"op", "DrawTextWithFontF"},
                                {"x", 387},
                                {"y", 344},
                                {"color", {255, 255, 255}},
                                {"font_name", "font_large[2]"},
                                {"size", 50},
                                {"text", "ゲームスタート"}},
                               {{"op", "DrawTextWithFontF"},
                                {"x", 437},
                                {"y", 414},
                                {"color", {255, 255, 255}},
                                {"font_name", "font_large[2]"},
                                {"size", 50},
                                {"text", "メニューに戻る"}}};
  const nlohmann::json tail(calls.end() - 4, calls.end() - 1);
  EXPECT_EQ(tail, menu);
  EXPECT_EQ(calls.back()["y"], 20);  // the frame rate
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
