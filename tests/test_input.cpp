// Input counters, the key/pad merge and the binding set in force per scene.
#include <gtest/gtest.h>

#include "app/config.h"
#include "app/frame_loop.h"
#include "app/input.h"
#include "app/pause_menu.h"
#include "app/scenes.h"
#include "platform/platform_runner.h"
#include "play/game_run.h"

namespace {

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetScriptedInput(1);
    for (int c = 0; c < 256; c++) SetScriptedKey(c, 0);
    for (int b = 0; b < 16; b++) SetScriptedPadBit(b, 0);
    for (int i = 0; i < 3; i++) Poll();  // counters back to 0
  }
  static void Poll() {
    PollKeys();
    PollPad();
  }
  static void UseBindings(int key, int pad) {
    for (int a = 0; a < ACT_COUNT; a++) {
      key_bind[a] = 0;
      pad_bind[a] = 15 - a;
    }
    key_bind[ACT_SHOT] = key;
    pad_bind[ACT_SHOT] = pad;
  }
};

TEST_F(InputTest, HoldCountsRiseWhileHeldAndDropToZero) {
  SetScriptedKey(44, 1);
  SetScriptedPadBit(5, 1);
  for (int n = 1; n <= 4; n++) {
    Poll();
    EXPECT_EQ(CheckStateKey(44), n);
    EXPECT_EQ(CheckStatePad(5), n);
  }
  SetScriptedKey(44, 0);
  SetScriptedPadBit(5, 0);
  Poll();
  EXPECT_EQ(CheckStateKey(44), 0);
  EXPECT_EQ(CheckStatePad(5), 0);
}

TEST_F(InputTest, KeyAndPadMergeWithoutASecondPress) {
  UseBindings(44, 5);
  SetScriptedKey(44, 1);
  Poll();
  Poll();
  SetScriptedPadBit(5, 1);  // the button joins while the key is held
  Poll();
  EXPECT_EQ(CheckStateEith(5), 3);
  SetScriptedKey(44, 0);  // the button alone carries on with its own count
  Poll();
  EXPECT_EQ(CheckStateEith(5), 2);
}

TEST_F(InputTest, OutOfRangeQueriesAnswerMinusOne) {
  // Only the low 8 bits of a key code count: 257 asks for Escape.
  SetScriptedKey(1, 1);
  Poll();
  EXPECT_EQ(CheckStateKey(257), 1);
  const struct {
    int (*query)(int);
    int value;
  } bad[] = {{CheckStateKey, 222}, {CheckStateKey, 255}, {CheckStatePad, 16},
             {CheckStatePad, -1},  {CheckStateEith, 16}, {CheckStateEith, -1}};
  for (const auto& b : bad) EXPECT_EQ(b.query(b.value), -1) << b.value;
}

TEST_F(InputTest, BadBindingsStayInsideTheTables) {
  // A key code of 222 or more leaves the action to its button; a pad binding
  // outside 0..15 is never used as an index.
  UseBindings(230, 5);
  pad_bind[ACT_BOMB] = 99;
  pad_bind[ACT_SLOW] = -3;
  SetScriptedPadBit(5, 1);
  Poll();
  EXPECT_EQ(CheckStateEith(5), 1);
  for (int b = 0; b < 16; b++) {
    if (b != 5) {
      EXPECT_EQ(state_eith[b], 0) << b;
    }
  }
}

TEST_F(InputTest, ApplyBindingsChoosesTheSetForTheScene) {
  for (int a = 0; a < ACT_COUNT; a++) {
    key_config_items[a].key = 16 + a;  // Q W E R T Y U I
    key_config_items[a].pad = 8 + a;
  }
  const int32_t kDefaultKeys[8] = {203, 200, 205, 208, 44, 45, 42, 0};
  const int32_t kConfiguredKeys[8] = {16, 17, 18, 19, 20, 21, 22, 23};
  const int32_t kMarker[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  struct Case {
    const char* what;
    int scene, fade_active, fade_target, paused, stage_clear;
    const int32_t* expected;
  };
  const Case cases[] = {
      {"title", 0, 0, 0, 0, 0, kDefaultKeys},
      {"title fading to the game", 0, 1, 1, 0, 0, kConfiguredKeys},
      {"title fading to key configuration", 0, 1, 2, 0, 0, kDefaultKeys},
      {"game", 1, 0, 0, 0, 0, kConfiguredKeys},
      {"game paused", 1, 0, 0, 1, 0, kDefaultKeys},
      {"game cleared", 1, 0, 0, 0, 1, kDefaultKeys},
      {"key configuration keeps what was in force", 2, 0, 0, 0, 0, kMarker},
      {"unknown scene keeps what was in force", 7, 0, 0, 0, 0, kMarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int a = 0; a < ACT_COUNT; a++) key_bind[a] = 7;
    scene = c.scene;
    fade.active = c.fade_active;
    fade.target_scene = c.fade_target;
    paused = c.paused;
    stage_clear = c.stage_clear;
    ApplyBindings();
    for (int a = 0; a < ACT_COUNT; a++) EXPECT_EQ(key_bind[a], c.expected[a]) << a;
    if (c.expected == kConfiguredKeys) {
      EXPECT_EQ(pad_bind[ACT_PAUSE], 15);
    }
  }
  scene = 0;
  fade = Fade{};
  paused = 0;
  stage_clear = 0;
}

TEST(KeyNames, TableMatchesTheBindableKeys) {
  BuildKeyNames();
  bool seen[256] = {};
  for (const KeyName& k : key_names) {
    ASSERT_GT(k.code, 1);
    ASSERT_LT(k.code, 222);
    EXPECT_FALSE(seen[k.code]) << "duplicate code " << k.code;
    seen[k.code] = true;
    EXPECT_NE(k.name[0], '\0');
  }
  // Enter and Escape can never be bound.
  EXPECT_FALSE(seen[1]);
  EXPECT_FALSE(seen[28]);
  EXPECT_STREQ(key_names[0].name, "1");
  EXPECT_STREQ(key_names[12].name, "\x81\x8F");  // ￥
  EXPECT_EQ(key_names[99].code, 197);
}

}  // namespace
