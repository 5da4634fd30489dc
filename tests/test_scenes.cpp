// The fade and the title menu.
#include <gtest/gtest.h>

#include "app/frame_loop.h"
#include "app/scenes.h"
#include "core/game_state.h"
#include "tests/support/run_game.h"

namespace {

constexpr int kEnter = 28, kDown = 208, kUp = 200, kZ = 44;

// Runs StepFade until the fade ends; returns draw_level after each step.
std::vector<int> RunFade(int start_count, int target_scene) {
  scene = 0;
  SelectNum = 2;
  draw_level = 255;
  fade = Fade{1, start_count, target_scene, 1};
  std::vector<int> levels;
  while (fade.active == 1 && levels.size() < 500) {
    StepFade();
    levels.push_back(draw_level);
    if (levels.size() == 50) {
      EXPECT_EQ(scene, 0) << "switched too early";
    }
  }
  return levels;
}

TEST(Fade, RunsOneHundredAndOneFramesAndNeverGoesBlack) {
  std::vector<int> levels = RunFade(1, 2);
  ASSERT_EQ(levels.size(), 101u);
  EXPECT_EQ(levels[0], 250);   // count 1 resets to 255, then darkens
  EXPECT_EQ(levels[49], 5);    // the darkest frame
  EXPECT_EQ(levels[50], 10);   // count 51: the switch, brightening
  EXPECT_EQ(levels[99], 255);  // count 100
  EXPECT_EQ(*std::min_element(levels.begin(), levels.end()), 5);
  EXPECT_EQ(scene, 2);
  EXPECT_EQ(SelectNum, 1);
  EXPECT_EQ(fade.count, 1);  // ready for the next fade
  EXPECT_EQ(fade.active, 0);
}

TEST(Fade, FirstFadeFromCountZeroHasOneExtraFrame) {
  std::vector<int> levels = RunFade(0, 1);
  ASSERT_EQ(levels.size(), 102u);
  EXPECT_EQ(levels[0], 250);  // the extra frame lowers before the reset
  EXPECT_EQ(levels[1], 250);
  EXPECT_EQ(levels[50], 5);
}

TEST(Fade, StandsStillWhenNotActive) {
  scene = 0;
  draw_level = 77;
  fade = Fade{0, 30, 1, 0};
  StepFade();
  EXPECT_EQ(draw_level, 77);
  EXPECT_EQ(fade.count, 30);
}

TEST(TitleMenu, CursorMovesWrapsAndBothKeysCancel) {
  std::string input = KeyPress(5, kDown) + KeyPress(7, kDown) + KeyPress(9, kDown) +
                      KeyPress(11, kUp) + KeyPress(13, kUp) + KeyPress(15, kDown) +
                      KeyPress(15, kUp) + "17 down key 208\n";  // held: no repeat on the title
  GameRun run = RunGame(RunSetup().Frames(30).Input(input));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const struct {
    int frame, select;
  } expect[] = {{4, 0}, {5, 1}, {7, 2}, {9, 0}, {11, 2}, {13, 1}, {15, 1}, {17, 2}, {29, 2}};
  for (const auto& e : expect) EXPECT_EQ(run.At(e.frame)["SelectNum"], e.select) << e.frame;
  EXPECT_EQ(run.At(15)["sounds_started"], nlohmann::json({1}));
}

// The title as drawn: the heading, then the three items in the default font, white,
// the chosen one 20 pixels left of the others; the whole picture dimmed by the fade.
TEST(TitleMenu, ChosenItemStandsLeftInTheDrawLog) {
  GameRun run = RunGame(
      RunSetup().Frames(30).Input(KeyPress(5, kDown) + KeyPress(9, kEnter)).DrawAt("4,6,12"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  using nlohmann::json;
  auto title = [](int level, int chosen) {
    const char* items[3] = {"ゲームスタート", "設定", "ゲーム終了"};
    json calls = {{{"op", "ClearDrawTarget"}},
                  {{"op", "SetDrawBrightness"}, {"r", level}, {"g", level}, {"b", level}},
                  {{"op", "DrawTextF"},
                   {"x", 482},
                   {"y", 20},
                   {"color", {255, 255, 255}},
                   {"text", "メニュー"}}};
    for (int i = 0; i < 3; i++) {
      calls.push_back({{"op", "DrawTextF"},
                       {"x", i == chosen ? 442 : 462},
                       {"y", 344 + 70 * i},
                       {"color", {255, 255, 255}},
                       {"text", items[i]}});
    }
    return calls;
  };
  EXPECT_EQ(run.CallsAt(4), title(255, 0));
  EXPECT_EQ(run.CallsAt(6), title(255, 1));
  // "設定" confirmed at 9: the first fade (from count 0) darkens to 250 at 10, starts
  // again from 255 at 11 (250) and is at 245 by 12.
  EXPECT_EQ(run.At(12)["draw_level"], 245);
  EXPECT_EQ(run.CallsAt(12), title(245, 1));
  EXPECT_TRUE(run.CallsAt(5).is_null());  // passes not listed leave no line
}

TEST(TitleMenu, ConfirmsGoThroughTheFadeAndAreIgnoredDuringIt) {
  // Z (the shot action) confirms "設定"; the second confirm and the cursor keys
  // during the fade do nothing.
  std::string input =
      KeyPress(5, kDown) + KeyPress(8, kZ) + KeyPress(20, kEnter) + KeyPress(22, kDown);
  GameRun run = RunGame(RunSetup().Frames(120).Input(input));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.At(8)["fade"]["active"], 1);
  EXPECT_EQ(run.At(8)["fade"]["target_scene"], 2);
  EXPECT_EQ(run.At(8)["sounds_started"], nlohmann::json({0}));
  EXPECT_EQ(run.At(20)["sounds_started"], nlohmann::json::array());
  EXPECT_EQ(run.At(22)["SelectNum"], 1);
  EXPECT_EQ(run.At(22)["sounds_started"], nlohmann::json::array());
  // The first fade starts from count 0: the switch comes 52 passes later.
  EXPECT_EQ(run.At(59)["scene"], 0);
  EXPECT_EQ(run.At(60)["scene"], 2);
  EXPECT_EQ(run.At(60)["SelectNum"], 0);
  int darkest = 255;
  for (const auto& d : run.dumps) darkest = std::min(darkest, d["draw_level"].get<int>());
  EXPECT_EQ(darkest, 5);
}

TEST(TitleMenu, StartingAGameFadesIntoTheGameScene) {
  GameRun run = RunGame(RunSetup().Frames(200).Input(KeyPress(5, kEnter)));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.At(5)["fade"]["target_scene"], 1);
  EXPECT_EQ(run.At(5)["sounds_started"], nlohmann::json({0}));
  EXPECT_EQ(run.At(199)["scene"], 1);
  EXPECT_EQ(run.At(199)["fade"]["active"], 0);
  EXPECT_EQ(run.At(199)["draw_level"], 255);
}

}  // namespace
