// The ship's movement and re-entry, the player's volleys and shots, and the
// overlays' timetables, driven step by step.
#include <gtest/gtest.h>

#include <cmath>

#include "app/input.h"
#include "app/resources.h"
#include "app/scenes.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/overlays.h"
#include "play/player_ship.h"
#include "play/player_shots.h"

namespace {

constexpr int kLeft = 203, kUp = 200, kRight = 205, kDown = 208, kZ = 44, kShift = 42;

// Every test starts from the same global state: a 1024x768 screen, no input, a controllable ship
// with 3 lives, no bomb and no active shots. The helpers feed scripted keys through the game's own
// polling, so a test sets keys, polls, then calls an update. The fade is not reset here, so a test
// that starts one has to clear it itself.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_w = 1024;
    screen_h = 768;
    SetScriptedInput(1);
    Release();
    // Slots follow the ACT_ order: left, up, right, down, shot, bomb, slow, pause. The k constants
    // must match these bindings, or Hold presses keys that no action reads.
    const int32_t keys[ACT_COUNT] = {kLeft, kUp, kRight, kDown, kZ, 45, kShift, 57};
    const int32_t pads[ACT_COUNT] = {1, 3, 2, 0, 5, 4, 11, 13};
    for (int a = 0; a < ACT_COUNT; a++) {
      key_bind[a] = keys[a];
      pad_bind[a] = pads[a];
    }
    player = Player{};
    player.state = 1;
    player.lives = 3;
    player.power = 600;
    bom = Bom{};
    for (PlayerShot& s : player_shots) s.active = 0;
    for (int& r : se_request) r = 0;
  }
  static void Release() {
    for (int c = 0; c < 256; c++) SetScriptedKey(c, 0);
    for (int b = 0; b < 16; b++) SetScriptedPadBit(b, 0);
    Poll();
    Poll();
  }
  // Replaces the whole set of held keys, so keys from an earlier call go up; pad bits stay as they
  // were. It polls once, so the first update after it already sees the keys down.
  static void Hold(std::initializer_list<int> keys) {
    for (int c = 0; c < 256; c++) SetScriptedKey(c, 0);
    for (int k : keys) SetScriptedKey(k, 1);
    Poll();
  }
  static void Poll() {
    PollKeys();
    PollPad();
  }
  static void Place(double x, double y) {
    // Part 5 carries the ship's position; movement, re-entry and shot offsets are all checked
    // against it.
    player.parts[5].x = x;
    player.parts[5].y = y;
  }
};

TEST_F(PlayerTest, MovementTable) {
  // A diagonal step still covers 8 in total: each axis gets 8 / √2, about 5.66.
  const double d = 8 / std::sqrt(2.0);
  struct Case {
    const char* what;
    std::initializer_list<int> keys;
    double x0, y0;
    int steps;
    double x, y;
  };
  // A move that would leave the field is dropped, not clamped, and each axis is judged separately.
  // At full speed 14 − 8 = 6 is refused and the ship stays at 14; sliding at x = 12 loses the x
  // part but keeps the y part. Opposite keys cancel in the open, yet still shorten an up step to
  // the diagonal length. At x = 14 the left half is refused, so the right half moves the ship the
  // full 8 to 22.
  const Case cases[] = {
      {"left", {kLeft}, 500, 400, 1, 492, 400},
      {"right", {kRight}, 500, 400, 2, 516, 400},
      {"up", {kUp}, 500, 400, 1, 500, 392},
      {"down", {kDown}, 500, 400, 1, 500, 408},
      {"slow left", {kLeft, kShift}, 500, 400, 3, 492, 400},
      {"diagonal", {kLeft, kUp}, 500, 400, 1, 500 - d, 400 - d},
      {"opposite keys", {kLeft, kRight}, 500, 400, 5, 500, 400},
      {"opposite and up", {kLeft, kRight, kUp}, 500, 400, 1, 500, 400 - d},
      {"left wall at full speed", {kLeft}, 14, 400, 3, 14, 400},
      {"left wall slow", {kLeft, kShift}, 14, 400, 3, 14 - 8.0 / 3, 400},
      {"sliding along the left wall", {kLeft, kUp}, 12, 400, 1, 12, 400 - d},
      {"away from the wall with both keys", {kLeft, kRight}, 14, 400, 1, 22, 400},
      {"bottom edge", {kDown}, 500, 760, 1, 500, 760},
      {"top edge", {kUp}, 500, 12, 2, 500, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Release();
    Place(c.x0, c.y0);
    Hold(c.keys);
    for (int i = 0; i < c.steps; i++) {
      // The move comes before the next poll because Hold has already polled once for the first
      // step.
      MoveShip();
      Poll();
    }
    EXPECT_NEAR(player.parts[5].x, c.x, 1e-9);
    EXPECT_NEAR(player.parts[5].y, c.y, 1e-9);
  }
}

TEST_F(PlayerTest, SlowModeStopsOneStepShortOfTheWall) {
  Place(14, 400);
  Hold({kLeft, kShift});
  for (int i = 0; i < 4; i++) MoveShip();
  EXPECT_NEAR(player.parts[5].x, 14 - 8.0 / 3, 1e-9);  // 11.333…; the step to 8.666… is dropped
}

TEST_F(PlayerTest, ReEntryRisesSixtyTwoStepsWithoutInput) {
  // A position well inside the field shows that re-entry sets its own: x ends at the middle, 1024
  // / 2 = 512.
  Place(300, 300);
  player.state = 2;
  player.state_age = 0;
  int steps = 0;
  // The cap of 200 turns a re-entry that never ends into a failed count instead of a hang.
  while (player.state == 2 && steps < 200) {
    UpdatePlayer();
    steps++;
  }
  EXPECT_EQ(steps, 62);
  EXPECT_DOUBLE_EQ(player.parts[5].x, 512);
  EXPECT_DOUBLE_EQ(player.parts[5].y, 768 - 63);
  EXPECT_GT(player.invincible, 0);
}

TEST_F(PlayerTest, ReEntryIsTakenOverOnceAboveTheBottomBand) {
  player.state = 2;
  player.state_age = 0;
  Hold({kUp});
  int steps = 0;
  while (player.state == 2 && steps < 200) {
    UpdatePlayer();
    Poll();
    steps++;
  }
  // The up steps are dropped until the ship is inside the field (y − 8 ≤ 763,
  // from the 18th rise on); then it rises 9.5 a step and passes y < 748 in the 21st.
  EXPECT_EQ(steps, 21);
  EXPECT_EQ(player.state, 1);
}

TEST_F(PlayerTest, InvincibilityLastsLongerDuringABomb) {
  struct Case {
    int bomb_active, expected_steps;
  } cases[] = {{0, 120}, {1, 170}};
  for (const Case& c : cases) {
    // The value 1 starts the period and is not the number of steps left: from there it takes 120
    // updates to clear, or 170 while a bomb is active.
    player.invincible = 1;
    bom.active = c.bomb_active;
    int steps = 0;
    while (player.invincible > 0 && steps < 500) {
      UpdateShipState();
      steps++;
    }
    EXPECT_EQ(steps, c.expected_steps) << c.bomb_active;
  }
}

TEST_F(PlayerTest, NoLivesLeftRequestsTheFadeAndFreezesTheShip) {
  player.lives = 0;
  Place(300, 300);
  Hold({kLeft});
  UpdatePlayer();
  EXPECT_DOUBLE_EQ(player.parts[5].x, 300);
  EXPECT_EQ(fade.active, 1);
  EXPECT_EQ(fade.target_scene, 0);
  // The fade outlives the test, so it is cleared for the tests that follow.
  fade = Fade{};
}

TEST_F(PlayerTest, VolleysLeaveOnEveryThirdStepOfHolding) {
  Place(500, 400);
  Hold({kZ});
  std::vector<int> volley_steps;
  for (int step = 1; step <= 9; step++) {
    // Shots are never moved here, so none is freed and the growth in active slots is exactly what
    // this step fired.
    int before = 0;
    for (const PlayerShot& s : player_shots) before += s.active;
    FirePlayerShots();
    int after = 0;
    for (const PlayerShot& s : player_shots) after += s.active;
    if (after > before) {
      EXPECT_EQ(after - before, 4);
      volley_steps.push_back(step);
    }
    Poll();
  }
  EXPECT_EQ(volley_steps, (std::vector<int>{3, 6, 9}));
  // Releasing for one step restarts the count.
  Release();
  FirePlayerShots();
  EXPECT_EQ(player.shot_timer, 0);
}

TEST_F(PlayerTest, VolleyOffsetsDamageAndSounds) {
  struct Case {
    bool slow;
    double dx[4], dy[4];
    int damage, sound;
  } cases[] = {
      {false, {-18, 2, -38, 22}, {-46, -46, -26, -26}, 28, se_pshot_nomal},
      {true, {-11, -5, -18, 2}, {-23, -23, -13, -13}, 38, se_pshot_slow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slow ? "slow" : "normal");
    // With the table emptied, each volley fills slots 0 to 3 in firing order, which lets the
    // offsets be checked by index.
    for (PlayerShot& s : player_shots) s.active = 0;
    for (int& r : se_request) r = 0;
    Place(500, 400);
    // Calling the volley directly bypasses the hold timer, so one call gives one volley.
    c.slow ? FireSlowVolley() : FireNormalVolley();
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(player_shots[i].active, 1);
      EXPECT_DOUBLE_EQ(player_shots[i].parts[0].x, 500 + c.dx[i]) << i;
      EXPECT_DOUBLE_EQ(player_shots[i].parts[0].y, 400 + c.dy[i]) << i;
      EXPECT_EQ(player_shots[i].damage, c.damage);
      EXPECT_STREQ(player_shots[i].parts[0].text, "\x83\xA2");  // Δ
    }
    EXPECT_EQ(player_shots[4].active, 0);
    EXPECT_EQ(se_request[c.sound], 1);
  }
}

TEST_F(PlayerTest, AFullTableSkipsShotsSilently) {
  for (PlayerShot& s : player_shots) s.active = 1;
  // One free slot for four shots: the first takes slot 7 and the other three find none and are
  // dropped.
  player_shots[7].active = 0;
  FireNormalVolley();
  EXPECT_EQ(FindFreePlayerShot(), -1);
  EXPECT_DOUBLE_EQ(player_shots[7].parts[0].x, player.parts[5].x - 18);  // the first shot got it
  for (PlayerShot& s : player_shots) s.active = 1;
  // The partial volley above may have requested the sound; clearing it leaves only what a volley
  // with no free slot does.
  for (int& r : se_request) r = 0;
  FireNormalVolley();
  EXPECT_EQ(se_request[se_pshot_nomal], 0);
}

TEST_F(PlayerTest, ShotsFlyUpAndAreFreedPastTheMargin) {
  Place(500, 400);
  FireNormalVolley();
  EXPECT_EQ(player_shots[0].age, 0);
  MovePlayerShots();
  EXPECT_NEAR(player_shots[0].parts[0].y, 334, 1e-9);
  EXPECT_EQ(player_shots[0].age, 1);
  int moves = 1;
  while (player_shots[0].active == 1 && moves < 100) {
    // A shot still active must be inside the margin: after 19 moves it is at 354 − 380 = −26, and
    // the 20th takes it to −46 and frees it.
    EXPECT_GE(player_shots[0].parts[0].y, -30);
    MovePlayerShots();
    moves++;
  }
  // 354 − 20 n < −30 first at n = 20.
  EXPECT_EQ(moves, 20);
}

TEST(Overlays, StageTitleShowsForTwoHundredAndTwoSteps) {
  stage_title = StageTitle{};
  stage_title.count = 4;
  stage_title.show_at = 100;
  for (int i = 0; i < 4; i++) stage_title.letters[i].blue = 255;
  int shown = 0;
  // The global frame counter is the loop variable because the title compares it with show_at.
  for (stage_frame = 1; stage_frame < 500; stage_frame++) {
    UpdateStageTitle();
    if (stage_title.active) shown++;
    // This is the 200th update since frame 100: green has risen by 1 an update to 200, and blue
    // has fallen from 255 to 55.
    if (stage_frame == 100 + 199) {
      EXPECT_DOUBLE_EQ(stage_title.letters[3].green, 200);
      EXPECT_DOUBLE_EQ(stage_title.letters[3].blue, 55);
    }
  }
  EXPECT_EQ(shown, 201);  // active after 201 updates; hidden in the 202nd
  EXPECT_EQ(stage_title.active, 0);
}

TEST(Overlays, FlashModes) {
  struct Case {
    int mode, duration, steps;
    // Mode 0 fades in and out over 30 updates each, 8.5 a time: alpha peaks at 255 on the 30th, is
    // back to 0 on the 60th, and the 61st ends it. Mode 1 only fades out, so its first update
    // already takes off 255 / 90 and it ends on the 91st.
    double peak_or_first;
  } cases[] = {{0, 30, 61, 255}, {1, 90, 91, 255 - 255.0 / 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    flash = Flash{1, 0, c.mode, c.duration, 0};
    int steps = 0;
    // The peak starts far below any alpha a flash reaches, so the first update always replaces it.
    double peak = -1000, first = 0;
    while (flash.active && steps < 500) {
      UpdateFlash();
      if (steps == 0) first = flash.alpha;
      peak = std::max(peak, flash.alpha);
      steps++;
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_NEAR(c.mode == 0 ? peak : first, c.peak_or_first, 1e-9);
  }
  flash = Flash{};
}

}  // namespace
