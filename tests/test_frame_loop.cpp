// The frame loop driven headless: loading passes, Escape, quitting, the sound service.
#include <gtest/gtest.h>

#include "tests/support/run_game.h"

namespace {

constexpr int kEscape = 1, kEnter = 28, kDown = 208, kUp = 200;

TEST(FrameLoop, FirstPassesLoadThenShowTheTitle) {
  GameRun run = RunGame(RunSetup().Frames(4));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.dumps.size(), 4u);
  // Dumps are taken after the present, so they show what each pass left.
  EXPECT_EQ(run.At(0)["func_state"], 99);
  EXPECT_EQ(run.At(1)["func_state"], 100);
  EXPECT_EQ(run.At(2)["func_state"], 100);
  EXPECT_EQ(run.At(2)["scene"], 0);
  EXPECT_EQ(run.At(2)["draw_level"], 255);
  EXPECT_EQ(run.At(0)["quit_request"], 0);
  // The menu set is in force on the title.
  EXPECT_EQ(run.At(2)["key_bind"], nlohmann::json({203, 200, 205, 208, 44, 45, 42, 0}));
  EXPECT_EQ(run.At(2)["pad_bind"], nlohmann::json({1, 3, 2, 0, 5, 4, 11, 13}));
}

TEST(FrameLoop, LoadingPassShowsTheGlyphImagesThenAClearedFrame) {
  GameRun run = RunGame(RunSetup().Frames(3).ShotAt("0-2"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Pass 0 presents what the image builder drew: the orbs, the block, the ship.
  EXPECT_GT(CountLitPixels(run.dir + "/shots/frame-0.png"), 10000);
  EXPECT_EQ(CountLitPixels(run.dir + "/shots/frame-1.png"), 0);
  const int title = CountLitPixels(run.dir + "/shots/frame-2.png");
  EXPECT_GT(title, 200);
  EXPECT_LT(title, 10000);
}

// The same passes as the kit was asked to draw them: pass 0 composes each glyph image on
// a black square of its own and captures it, pass 1 only clears.
TEST(FrameLoop, LoadingPassComposesEachGlyphImageWhereItCapturesIt) {
  GameRun run = RunGame(RunSetup().Frames(3).DrawAt("0-1"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.CallsAt(1), nlohmann::json({{{"op", "ClearDrawTarget"}}}));
  const nlohmann::json calls = Named(run.CallsAt(0));
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[1],
            nlohmann::json({{"op", "SetDrawBrightness"}, {"r", 255}, {"g", 255}, {"b", 255}}));
  EXPECT_EQ(calls[2], nlohmann::json({{"op", "SetBlend"}, {"mode", 0}, {"param", 0}}));
  // Each capture, with the black square and the glyph drawn just before it.
  struct Capture {
    const char* image;
    int x1, y1, x2, y2;
    const char* font;
    const char* text;
    int draw_x, draw_y;
    std::vector<int> colour;
  };
  const Capture captures[] = {
      {"bullet_image[2]", 300, 200, 311, 216, "font_bullet[1]", "θ", 297, 200, {0, 255, 0}},
      {"bullet_image[3]", 200, 100, 230, 130, "font_bullet[2]", "θ", 197, 100, {255, 255, 0}},
      {"orb_image[0]", 420, 320, 490, 400, "font_large[0]", "θ", 400, 300, {255, 0, 0}},
      {"orb_image[1]", 520, 420, 590, 500, "font_large[0]", "θ", 500, 400, {0, 255, 0}},
      {"orb_image[2]", 620, 520, 690, 600, "font_large[0]", "θ", 600, 500, {255, 0, 255}},
      {"orb_image[3]", 620, 520, 690, 600, "font_large[0]", "θ", 600, 500, {255, 255, 0}},
      {"orb_image[4]", 520, 420, 590, 500, "font_large[0]", "θ", 500, 400, {255, 255, 255}},
      {"block_image", 100, 400, 220, 520, "font_large[0]", "■", 100, 400, {255, 255, 255}},
  };
  size_t at = 3;
  for (const Capture& c : captures) {
    SCOPED_TRACE(c.image);
    ASSERT_LT(at + 2, calls.size());
    EXPECT_EQ(calls[at], nlohmann::json({{"op", "DrawRect"},
                                         {"x1", c.x1},
                                         {"y1", c.y1},
                                         {"x2", c.x2},
                                         {"y2", c.y2},
                                         {"color", {0, 0, 0}},
                                         {"filled", 1}}));
    EXPECT_EQ(calls[at + 1]["op"], "DrawTextWithFontF");
    EXPECT_EQ(calls[at + 1]["font_name"], c.font);
    EXPECT_EQ(calls[at + 1]["x"], c.draw_x);
    EXPECT_EQ(calls[at + 1]["y"], c.draw_y);
    EXPECT_EQ(calls[at + 1]["color"], nlohmann::json(c.colour));
    EXPECT_EQ(calls[at + 1]["text"], c.text);
    EXPECT_EQ(calls[at + 2], nlohmann::json({{"op", "CaptureScreenRect"},
                                             {"x1", c.x1},
                                             {"y1", c.y1},
                                             {"x2", c.x2},
                                             {"y2", c.y2},
                                             {"image_name", c.image}}));
    at += 3;
  }
  // The ship: its square, its seven glyphs in the default font, the capture.
  ASSERT_EQ(calls.size(), at + 9);
  EXPECT_EQ(calls[at]["op"], "DrawRect");
  const char* glyphs[7] = {"▲", "■", "■", "▲", "■", "■", "▲"};
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(calls[at + 1 + i]["op"], "DrawTextF") << i;
    EXPECT_EQ(calls[at + 1 + i]["text"], glyphs[i]) << i;
  }
  EXPECT_EQ(calls[at + 8], nlohmann::json({{"op", "CaptureScreenRect"},
                                           {"x1", 682},
                                           {"y1", 98},
                                           {"x2", 732},
                                           {"y2", 148},
                                           {"image_name", "ship_image"}}));
}

TEST(FrameLoop, FrameRateIsMeasuredOncePerCycleOf120Passes) {
  GameRun run = RunGame(RunSetup().Frames(260).DumpAt("118,119,238,239"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.At(118)["mean_interval_ms"], 0.0);
  EXPECT_GT(run.At(119)["mean_interval_ms"].get<double>(), 15.0);
  // Headless time runs at 60 passes a second; the first cycle's first
  // interval is 0, the second cycle is exact.
  EXPECT_EQ(run.At(238)["mean_interval_ms"], run.At(119)["mean_interval_ms"]);
  EXPECT_NEAR(1000 / run.At(239)["mean_interval_ms"].get<double>(), 60.0, 0.05);
}

TEST(FrameLoop, EscapeEndsTheProgramInThePassItGoesDown) {
  struct Case {
    const char* what;
    std::string input;
    int escape_frame;
  };
  const Case cases[] = {
      {"held from the start", "0 down key 1\n", 0},
      {"during loading", "1 down key 1\n", 1},
      {"on the title", "20 down key 1\n", 20},
      // Enter on the first item at 10 starts the fade into the game.
      {"during a fade", KeyPress(10, kEnter) + "40 down key 1\n", 40},
      {"in the game scene", KeyPress(10, kEnter) + "150 down key 1\n", 150},
      {"in the key configuration scene",
       KeyPress(10, kDown) + KeyPress(12, kEnter) + "140 down key 1\n", 140},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameRun run = RunGame(RunSetup().Frames(300).Input(c.input));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The pass that sees Escape neither draws nor presents, so it leaves no dump.
    ASSERT_EQ(run.dumps.size(), static_cast<size_t>(c.escape_frame));
    if (c.escape_frame > 0) {
      EXPECT_EQ(run.dumps.back()["frame"], c.escape_frame - 1);
    }
  }
}

TEST(FrameLoop, QuitItemEndsTheProgramWithoutAFade) {
  // Up from item 0 wraps to "ゲーム終了"; Enter quits at the top of the next pass.
  GameRun run = RunGame(RunSetup().Frames(100).Input(KeyPress(5, kUp) + KeyPress(8, kEnter)));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  ASSERT_FALSE(run.dumps.empty());
  EXPECT_EQ(run.dumps.back()["frame"], 8);
  EXPECT_EQ(run.dumps.back()["quit_request"], 1);
  EXPECT_EQ(run.dumps.back()["fade"]["active"], 0);
}

TEST(FrameLoop, SoundServiceStartsEachRequestOnceInIdOrder) {
  // Up and down together request the cursor sound twice: it starts once.
  GameRun both = RunGame(RunSetup().Frames(8).Input(KeyPress(5, kUp) + KeyPress(5, kDown)));
  ASSERT_EQ(both.exit_code, 0) << both.err;
  EXPECT_EQ(both.At(5)["sounds_started"], nlohmann::json({1}));
  EXPECT_EQ(both.At(6)["sounds_started"], nlohmann::json::array());

  // Down and Enter in one pass: the cursor moves to "設定" (sound 1) and it is
  // confirmed (sound 0); both start, in ascending id order.
  GameRun two = RunGame(RunSetup().Frames(8).Input(KeyPress(5, kDown) + KeyPress(5, kEnter)));
  ASSERT_EQ(two.exit_code, 0) << two.err;
  EXPECT_EQ(two.At(5)["sounds_started"], nlohmann::json({0, 1}));
  EXPECT_EQ(two.At(5)["fade"]["target_scene"], 2);
}

TEST(FrameLoop, FrameCountKeepsCountingThroughSceneChanges) {
  GameRun run = RunGame(RunSetup().Frames(200).Input(KeyPress(10, kEnter)).DumpAt("0-199"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.dumps.size(), 200u);
  for (int i = 0; i < 200; i++) EXPECT_EQ(run.dumps[i]["frame"], i);
  EXPECT_EQ(run.At(199)["scene"], 1);
}

}  // namespace
