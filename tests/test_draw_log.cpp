// The draw log: the kit keeps the game's drawing calls as they were made, and the
// runner writes them for the listed passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "tests/support/game_test.h"
#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string TextOf(const DrawLogView& log, int i) {
  return std::string(log.text + log.calls[i].text, log.calls[i].text_size);
}

class DrawLogKit : public KitTest {
 protected:
  void TearDown() override {
    SetDrawLogging(0);
    SetDrawBrightness(255, 255, 255);
    SetBlend(0, 255);
    SetFilterMode(0);
  }
};

// Arguments are kept as the game passed them, before the kit clamps or draws
// anything: out-of-range modes and levels, places off the screen, unknown handles.
TEST_F(DrawLogKit, KeepsEachCallAsTheGamePassedIt) {
  SetDrawLogging(1);
  SetDrawBrightness(-5, 300, 128);
  SetBlend(9, 999);
  SetFilterMode(3);
  DrawTextF(-40, 2000, PackColor(1, 2, 3), "%d-%s", 7, "x");
  DrawTextWithFontF(5, 6, 0xABCDEF, 999, "%s", "abc");
  DrawRect(30, 20, 10, 5, 0x102030, 0);
  DrawImageRotated(7, 8, 2.5, -1.0, 77, 1, 1);
  DrawImageRotatedF(1.25f, -3.5f, 0.5, 3.0, 78, 0, 0);
  CaptureScreenRect(1, 2, 3, 4, 79, 1);
  ClearDrawTarget(nullptr);
  const DrawLogView log = GetDrawLog();
  ASSERT_EQ(log.count, 10);
  struct Case {
    DrawOp op;
    const char* name;
    int32_t arg[6];
  } cases[] = {
      {kDrawSetDrawBrightness, "SetDrawBrightness", {-5, 300, 128}},
      {kDrawSetBlend, "SetBlend", {9, 999}},
      {kDrawSetFilterMode, "SetFilterMode", {3}},
      {kDrawTextF, "DrawTextF", {-40, 2000, 0x010203, 0}},
      {kDrawTextWithFontF, "DrawTextWithFontF", {5, 6, 0xABCDEF, 999}},
      {kDrawRect, "DrawRect", {30, 20, 10, 5, 0x102030, 0}},
      {kDrawImageRotated, "DrawImageRotated", {77, 1, 1}},
      {kDrawImageRotatedF, "DrawImageRotatedF", {78, 0, 0}},
      {kDrawCaptureScreenRect, "CaptureScreenRect", {1, 2, 3, 4, 79}},
      {kDrawClearDrawTarget, "ClearDrawTarget", {}},
  };
  for (int i = 0; i < log.count; i++) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(log.calls[i].op, cases[i].op);
    EXPECT_STREQ(DrawOpName(log.calls[i].op), cases[i].name);
    for (int a = 0; a < 6; a++) EXPECT_EQ(log.calls[i].arg[a], cases[i].arg[a]) << a;
  }
  EXPECT_EQ(TextOf(log, 3), "7-x");  // formatted
  EXPECT_EQ(TextOf(log, 4), "abc");
  EXPECT_EQ(log.calls[6].x, 7.0);
  EXPECT_EQ(log.calls[6].scale, 2.5);
  EXPECT_EQ(log.calls[6].angle, -1.0);
  EXPECT_EQ(log.calls[7].x, 1.25);
  EXPECT_EQ(log.calls[7].y, -3.5);
  EXPECT_EQ(log.calls[7].angle, 3.0);
}

// A pass starts a new list; the kit's own drawing (the console) is not the game's;
// with the log off nothing is kept.
TEST_F(DrawLogKit, OnlyTheGamesCallsOfThePass) {
  SetDrawLogging(1);
  DrawTextF(0, 0, 0xFFFFFF, "before");
  PumpWindowMessages();
  DebugPrint("a console line\n");
  DrawTextF(1, 1, 0xFFFFFF, "during");
  PresentFrame();
  DrawLogView log = GetDrawLog();
  ASSERT_EQ(log.count, 1);
  EXPECT_EQ(TextOf(log, 0), "during");
  SetDrawLogging(0);
  DrawTextF(2, 2, 0xFFFFFF, "off");
  SetBlend(1, 10);
  EXPECT_EQ(GetDrawLog().count, 0);
}

TEST(DrawLogOptions, GoTogetherAndMakeTheirFolder) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--draw-log", "d.jsonl"}, 2},
      {{"--draw-at", "1"}, 2},
      {{"--draw-log", "d.jsonl", "--draw-at", "x"}, 2},
      {{"--draw-log", "out/d.jsonl", "--draw-at", "2,every:3"}, 0},
  };
  for (const Case& c : cases) {
    ScratchDir dir("drawlog");
    std::vector<std::string> args = {
        MOJIDAN_BINARY, "--headless", "--frames", "8", "--data", MOJIDAN_SOURCE_DIR "/mydat/load"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandRun run = RunCommand(args, dir.path());
    EXPECT_EQ(run.exit_code, c.status) << c.args.back() << run.err;
    if (c.status == 0) {
      const std::string log = ReadFileBytes(dir.path() + "/out/d.jsonl");
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log.substr(0, 200);  // 0, 2, 3, 6
    }
  }
}

// Only the listed passes, numbered as the dump numbers them, one line each.
TEST(DrawLogRun, OneLinePerListedPass) {
  GameRun run = RunGame(RunSetup().Frames(10).DrawAt("2,every:4"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.draws.size(), 4u);  // 0, 2, 4, 8
  const int frames[] = {0, 2, 4, 8};
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(run.draws[i]["frame"], frames[i]);
  for (int pass : {2, 4, 8}) {
    const auto& calls = run.CallsAt(pass);
    ASSERT_EQ(calls.size(), 6u) << pass;  // the title: clear, brightness, four texts
    EXPECT_EQ(calls[0]["op"], "ClearDrawTarget");
  }
}

}  // namespace
