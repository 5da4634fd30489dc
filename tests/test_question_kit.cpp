// The start-up question inside the kit, headless and in-process: what the game finds
// when KitInit takes over after it, and a window closed while it is asked.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "platform/question.h"

namespace {

const char* const kText = "\x83t\x83\x8B\x83X\x83N\x83\x8A\x81[\x83\x93";  // フルスクリーン
const char* const kCaption = "\x8BN\x93\xAE";                              // 起動

// What the question's passes do, set by each test.
int (*pass_script)(int pass) = nullptr;
int passes_seen = 0;
int pictures_seen = 0;

int BeforePass(int pass) {
  passes_seen = pass + 1;
  return pass_script != nullptr ? pass_script(pass) : 0;
}
void AfterPicture(int /*pass*/) {
  pictures_seen += 1;
}

class QuestionKit : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigureHeadlessPlatform(-1);
    SetQuestionHooks(BeforePass, AfterPicture);
    SetScriptedInput(1);
    for (int code = 0; code < 256; ++code) SetScriptedKey(code, 0);
    passes_seen = pictures_seen = 0;
  }
  void TearDown() override {
    KitEnd();
    SetQuestionHooks(nullptr, nullptr);
    SetScriptedInput(0);
  }
};

// Enter held in pass 0, let go in pass 2: yes, and only once it is up.
int EnterThenRelease(int pass) {
  if (pass == 0) SetScriptedKey(28, 1);
  if (pass == 2) SetScriptedKey(28, 0);
  return pass <= 2 ? 1 : 0;
}

TEST_F(QuestionKit, AnsweredYesTheGameGetsAFullScreenKitAndACleanPicture) {
  pass_script = EnterThenRelease;
  ASSERT_EQ(AskYesNo(kText, kCaption), 1);
  EXPECT_EQ(passes_seen, 3) << "the question waited for Enter to be let go";
  EXPECT_EQ(pictures_seen, 3);
  // What the game's start-up does next, after a yes.
  SetFullScreenFitMode(2);
  SetScreenMode(1024, 768, 32, 60);
  ASSERT_EQ(KitInit(), 0);
  ASSERT_EQ(SelectDrawTarget(-2), 0);
  EXPECT_EQ(PlatformIsFullScreen(), 1);
  // Nothing of the question is left to be presented or drawn over.
  EXPECT_NE(SavePresentedPNG("never-written.png"), 0);
  const QuestionRect yes = QuestionButtonRect(0);
  EXPECT_EQ(ReadDrawTargetPixel(yes.x1 + 6, yes.y1 + 6), 0u);
  EXPECT_EQ(ReadDrawTargetPixel(512, 240), 0u);
  // The loop runs, the game's fonts draw.
  EXPECT_EQ(PumpWindowMessages(), 0);
  int size = 0;
  EXPECT_EQ(QueryFontState(1, &size), 0) << "the kit's default font is the first again";
  EXPECT_EQ(size, 16);
}

// The window closed while the question is up: no, and the loop ends at its first pass.
int CloseTheWindow(int pass) {
  if (pass == 1) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  }
  return 1;
}

TEST_F(QuestionKit, WindowClosedDuringTheQuestionEndsTheLoopAtOnce) {
  pass_script = CloseTheWindow;
  ASSERT_EQ(AskYesNo(kText, kCaption), 0);
  EXPECT_EQ(passes_seen, 2);
  ChangeWindowMode(1);
  ASSERT_EQ(KitInit(), 0);
  EXPECT_EQ(PlatformIsFullScreen(), 0);
  EXPECT_EQ(PumpWindowMessages(), -1);
}

TEST_F(QuestionKit, HeadlessWithoutInputTheAnswerIsNoAfterOnePicture) {
  pass_script = nullptr;
  EXPECT_EQ(AskYesNo(kText, kCaption), 0);
  EXPECT_EQ(pictures_seen, 1);
  ChangeWindowMode(1);
  ASSERT_EQ(KitInit(), 0);
  EXPECT_EQ(PumpWindowMessages(), 0);
}

TEST_F(QuestionKit, APresetAnswerAsksNothing) {
  for (int preset : {0, 1}) {
    ConfigureHeadlessPlatform(preset);
    pass_script = EnterThenRelease;
    EXPECT_EQ(AskYesNo(kText, kCaption), preset);
    EXPECT_EQ(passes_seen, 0);
  }
}

}  // namespace
