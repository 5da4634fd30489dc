// Hit tests: the circle test with its sub-sampling, shots against enemies and
// the boss with the damage tint, enemy and boss bullets and the boss's lit
// cells against the ship, and a run lost to enemy bullets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/resources.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/grid.h"
#include "play/hits.h"
#include "play/player_ship.h"
#include "play/player_shots.h"
#include "tests/support/game_test.h"
#include "tests/support/run_game.h"

namespace {

// ---- CircleHit ----

struct CircleCase {
  const char* name;
  double x2, y2;  // object 1 is at (100, 100)
  // Speed and angle belong to object 1, so sub-samples lie behind it along its own path; R in the
  // cases is r1 + r2, here 5 + 3 = 8.
  double r1, r2, speed, angle;
  int hit;
};

TEST(CircleHit, SubSamplesOnlyPathsLongerThanBothRadii) {
  const CircleCase cases[] = {
      {"overlapping at rest", 105, 100, 5, 3, 0, 0, 1},
      {"touching exactly is a miss", 108, 100, 5, 3, 0, 0, 0},
      {"a step of R is not sub-sampled", 90, 100, 5, 3, 8, 0, 0},
      // Speed 20, R 8: 20, 12 and 4 pixels behind, then the current place.
      {"one whole step back", 80, 100, 5, 3, 20, 0, 1},
      {"twelve behind", 88, 107.9, 5, 3, 20, 0, 1},
      {"four behind", 96, 107.9, 5, 3, 20, 0, 1},
      {"between the samples", 92, 107.9, 5, 3, 20, 0, 0},
      {"ahead is never tested", 110, 100, 5, 3, 20, 0, 0},
      {"the path runs the other way", 80, 100, 5, 3, 20, kPi, 0},
      {"behind a mover going up", 100, 112, 5, 3, 20, -kPi / 2, 1},
      // 16 / 8 = 2 samples: 16 and 8 behind.
      {"exact multiple, first sample", 84, 100, 5, 3, 16, 0, 1},
      {"exact multiple, no third sample", 76, 100, 5, 3, 16, 0, 0},
  };
  for (const CircleCase& c : cases) {
    EXPECT_EQ(CircleHit(100, 100, c.x2, c.y2, c.r1, c.r2, c.speed, c.angle), c.hit) << c.name;
  }
}

// ---- In-process fixture ----

class HitTest : public GameTest {
 protected:
  // Leaves a ship that a touch will cost: state 1, lives left and no invincibility. Table-driven
  // tests call this again for each case, so that a hit in one case cannot leak into the next.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    memset(se_request, 0, sizeof se_request);
    player.state = 1;
    player.lives = 3;
    player.invincible = 0;
    player.hit_stop = 0;
    // Starts away from 0 so that a test can see a lost ship reset it; the empty bomb count with a
    // restock of 2 below shows the refill in the same way.
    player.state_age = 9;
    player.parts[5].x = 500;
    player.parts[5].y = 500;
    bom.num = 0;
    bom.restock = 2;
  }

  // Places a live shot flying straight up. Its age is 1 because a shot of age 0 cannot hit. Its
  // step of 20 is shorter than the 6 + 20 reach against a shape 0 enemy, so that test looks at the
  // current place alone.
  static PlayerShot& Shot(int k, double x, double y) {
    PlayerShot& s = player_shots[k];
    s.active = 1;
    s.age = 1;
    s.damage = 28;
    s.font = 0;
    s.angle = -1.5707963267945;
    s.speed = 20;
    s.parts[0].x = x;
    s.parts[0].y = y;
    return s;
  }

  // With the default 280 hit points a 28-point shot is exactly a tenth, which keeps the expected
  // tint simple. The head starts at mixed colours so that both the loss of green and the gain of
  // red can be seen.
  static Enemy& Target(int slot, double x, double y, int hp = 280) {
    Enemy& e = enemies[slot];
    e.alive = 1;
    e.shape = 0;
    e.hp = hp;
    e.max_hp = hp;
    e.parts[0].x = x;
    e.parts[0].y = y;
    e.parts[0].red = 100;
    e.parts[0].green = 200;
    e.parts[0].blue = 50;
    return e;
  }

  // Puts bullet k of a group into play and returns a reference to the global slot, so a test can
  // read its state after the hit pass. The whole group takes the given font, so the last call for
  // a group decides it.
  static Bullet& GroupBullet(int group, int k, double x, double y, int font = 0, int as_image = 0) {
    ShotGroup& g = shot_groups[group];
    g.state = 1;
    g.font = font;
    g.owner = 29;
    Bullet& b = g.bullets[k];
    SetBulletLive(g, k);
    b.age = 1;
    b.as_image = as_image;
    b.x = x;
    b.y = y;
    b.speed = 1;
    b.angle = 0;
    return b;
  }
};

// ---- Shots against enemies and the boss ----

TEST_F(HitTest, ShotIsUsedUpByTheLowestEnemyAndTintsItsHead) {
  // Both enemies are 10 pixels from the shot, well inside the reach of 26, so only the slot order
  // decides which one is hit.
  PlayerShot& s = Shot(0, 300, 300);
  Enemy& first = Target(2, 300, 310);
  Enemy& second = Target(5, 300, 310);
  UpdateHits();
  EXPECT_EQ(s.active, 0);
  EXPECT_EQ(first.hp, 252);
  // 280 / 28 = 10 shares: 15 off the green, 25.5 onto the red.
  EXPECT_DOUBLE_EQ(first.parts[0].green, 185);
  EXPECT_DOUBLE_EQ(first.parts[0].red, 125.5);
  EXPECT_EQ(first.parts[0].blue, 50);
  EXPECT_EQ(second.hp, 280);
  EXPECT_EQ(second.parts[0].green, 200);
}

TEST_F(HitTest, ShotOfAgeZeroCannotHit) {
  PlayerShot& s = Shot(0, 300, 300);
  s.age = 0;
  Target(0, 300, 300);
  UpdateHits();
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(enemies[0].hp, 280);
}

TEST_F(HitTest, EnemyRadiusFollowsItsShape) {
  struct {
    int shape;
    int hit;
  } cases[] = {{0, 0}, {3, 0}, {4, 1}, {9, 1}, {-2, 0}};
  // The shot's previous place, y = 292, is only 8 from the head. It does not count, because the
  // step of 20 is shorter than even the smaller reach of 26.
  for (const auto& c : cases) {
    SetUp();
    Shot(0, 300, 272);  // 28 from the head: beyond 6 + 20, within 6 + 30
    Target(0, 300, 300).shape = c.shape;
    EXPECT_EQ(ShotHitsEnemy(0, 0), c.hit) << c.shape;
  }
  // The hits above only prove a radius over 22, as 28 must be less than 6 plus the radius; this
  // line fixes the exact value.
  EXPECT_EQ(enemy_radius[4], 30);
}

// An enemy is destroyed when its hit points fall below zero, not when they reach it: 28 - 28 = 0
// leaves it alive, and the next shot takes it to -28.
TEST_F(HitTest, EnemyAtZeroHitPointsStaysAndTheNextHitDestroysIt) {
  Enemy& e = Target(4, 300, 300, 28);
  shot_groups[3].state = 1;
  shot_groups[3].owner = 4;
  shot_groups[7].state = 1;
  shot_groups[7].owner = 4;
  Shot(0, 300, 300);
  UpdateHits();
  EXPECT_EQ(e.hp, 0);
  EXPECT_EQ(e.alive, 1);
  EXPECT_EQ(se_request[se_out_enemy], 0);
  // Shot 0 was used up by the first hit, so the second hit needs a fresh slot.
  Shot(1, 300, 300);
  UpdateHits();
  EXPECT_EQ(e.hp, -28);
  EXPECT_EQ(e.alive, 0);
  EXPECT_EQ(se_request[se_out_enemy], 1);
  EXPECT_EQ(shot_groups[3].state, 2) << "its first group is orphaned";
  EXPECT_EQ(shot_groups[7].state, 1) << "and only that one";
}

TEST_F(HitTest, OneShotHitsAnEnemyAndTheBossInTheSameStep) {
  boss.active = 1;
  boss.state = 2;
  boss.font = 5;  // 100 pixels: the boss is tested at its glyph's middle
  boss.hp = 30000;
  boss.max_hp = 30000;
  // The corner at (250, 250) plus half of the 100-pixel glyph puts the boss's middle at (300,
  // 300), right on the shot.
  boss.parts[0].x = 250;
  boss.parts[0].y = 250;
  boss.parts[0].red = 0;
  boss.parts[0].green = 255;
  Target(0, 300, 310);
  PlayerShot& s = Shot(0, 300, 300);
  UpdateHits();
  EXPECT_EQ(s.active, 0);
  EXPECT_EQ(enemies[0].hp, 252);
  EXPECT_EQ(boss.hp, 29972);
  // The number of shares is a whole number: 30000 / 28 is cut to 1071, and each hit moves the
  // colours by one share.
  EXPECT_DOUBLE_EQ(boss.parts[0].green, 255 - 150.0 / 1071);
  EXPECT_DOUBLE_EQ(boss.parts[0].red, 255.0 / 1071);

  // An entering boss cannot be hit.
  boss.state = 1;
  PlayerShot& miss = Shot(1, 300, 300);
  UpdateHits();
  EXPECT_EQ(miss.active, 0) << "used up by the enemy";
  EXPECT_EQ(boss.hp, 29972);
  // With the enemy gone the boss is the only thing in the shot's way, so a shot that stays active
  // shows that the entering boss does not absorb it either.
  enemies[0].alive = 0;
  PlayerShot& free_shot = Shot(2, 300, 300);
  UpdateHits();
  EXPECT_EQ(free_shot.active, 1);
}

// ---- Enemy and boss bullets against the ship ----

TEST_F(HitTest, BulletHitCostsAShipWithAHitStopAndEndsTheTests) {
  bom.num = 0;
  Bullet& first = GroupBullet(4, 10, 500, 500);
  Bullet& second = GroupBullet(4, 11, 501, 500);
  UpdateHits();
  EXPECT_EQ(first.state, 0);
  EXPECT_EQ(second.state, 1) << "the first loss ends the tests";
  EXPECT_EQ(player.lives, 2);
  EXPECT_EQ(player.state, 2);
  EXPECT_EQ(player.state_age, 0);
  EXPECT_EQ(player.hit_stop, 1);
  EXPECT_EQ(bom.num, 2) << "the bombs are refilled";
  EXPECT_EQ(se_request[se_out_player], 1);
}

// Each case breaks just one of the three conditions for losing a ship. Since no ship is lost,
// nothing ends the tests early and all three touching bullets go, though each is in a different
// group.
TEST_F(HitTest, ShipThatCannotBeHurtAbsorbsEveryBulletThatTouchesIt) {
  struct {
    const char* name;
    int state, invincible, lives;
  } cases[] = {{"invincible", 1, 5, 3}, {"re-entering", 2, 0, 3}, {"no lives", 1, 0, 0}};
  for (const auto& c : cases) {
    SetUp();
    player.state = c.state;
    player.invincible = c.invincible;
    player.lives = c.lives;
    for (int k = 0; k < 3; k++) GroupBullet(k, 500 + k, 500, 500 - k);
    Bullet& away = GroupBullet(5, 0, 560, 500);
    UpdateHits();
    for (int k = 0; k < 3; k++) EXPECT_EQ(shot_groups[k].bullets[500 + k].state, 0) << c.name;
    EXPECT_EQ(away.state, 1) << c.name;
    EXPECT_EQ(player.lives, c.lives) << c.name;
    EXPECT_EQ(player.hit_stop, 0) << c.name;
    EXPECT_EQ(se_request[se_out_player], 0) << c.name;
  }
}

// The hit radius of 3 and the ship's 1.8 give a reach of 4.8. An image bullet at (485, 485) is
// tested at (500, 500) and hits; one at (500, 500) is tested at (515, 515), about 21 pixels away,
// and misses.
TEST_F(HitTest, ImageBulletsAreTestedHalfAFontToTheLowerRight) {
  // Font 2: 30 pixels, so image bullets shift by 15; hit radius 3.
  struct {
    const char* name;
    double x, y;
    int as_image, age;
    int hit;
  } cases[] = {
      {"image up-left of the ship", 485, 485, 1, 1, 1},
      {"text at the same place", 485, 485, 0, 1, 0},
      {"image on the ship", 500, 500, 1, 1, 0},
      {"text on the ship", 500, 500, 0, 1, 1},
      {"text on the ship, not yet moved", 500, 500, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    player.invincible = 1;
    Bullet& b = GroupBullet(0, 0, c.x, c.y, 2, c.as_image);
    b.age = c.age;
    // Ask for the single result before the full pass, because the pass removes a bullet that hits.
    EXPECT_EQ(BulletHitsPlayer(0, 0), c.hit) << c.name;
    UpdateHits();
    EXPECT_EQ(b.state, c.hit ? 0 : 1) << c.name;
  }
}

TEST_F(HitTest, BulletsOfAFreeGroupAreNotTested) {
  Bullet& b = GroupBullet(0, 0, 500, 500);
  // Must come after GroupBullet, which sets the group's state to 1.
  shot_groups[0].state = 0;
  UpdateHits();
  EXPECT_EQ(b.state, 1);
  EXPECT_EQ(player.lives, 3);
}

// The hit pass reads the font once per group and skips bullets that are
// clearly out of reach; the outcome must be the plain circle test's.
TEST_F(HitTest, HitPassAgreesWithThePlainCircleTestForFastAndSlowBullets) {
  SeedRandom(3);
  // Without this the first lost ship would end the pass and leave the remaining bullets untested.
  player.invincible = 1;
  std::vector<int> expected;
  for (int k = 0; k < kGroupBullets; k++) {
    const int group = k % 4;
    Bullet& b = GroupBullet(group, k, 500 + RandomInt(60) - 30, 500 + RandomInt(60) - 30, group,
                            RandomInt(1));
    b.speed = RandomInt(400) / 10.0;
    b.angle = RandomInt(6283) / 1000.0;
    // The halving is done in whole pixels before as_image, 0 or 1, switches the shift on or off:
    // 18 gives 9 and 30 gives 15.
    const int shift = BulletFontSize(group) / 2 * b.as_image;
    const int hit = CircleHit(b.x + shift, b.y + shift, 500, 500, bullet_hit_radius[group], 1.8,
                              b.speed, b.angle);
    EXPECT_EQ(BulletHitsPlayer(group, k), hit) << k;
    expected.push_back(hit);
  }
  int hits = 0;
  for (int e : expected) hits += e;
  // Both outcomes must be well represented, or a pass that hit everything or nothing could agree
  // by accident.
  ASSERT_GT(hits, 20);
  ASSERT_LT(hits, kGroupBullets - 20);
  UpdateHits();
  for (int k = 0; k < kGroupBullets; k++) {
    EXPECT_EQ(shot_groups[k % 4].bullets[k].state, expected[k] ? 0 : 1) << k;
  }
}

// A boss bullet at (491, 491) is tested 9 pixels further on each axis, at (500, 500), without any
// as_image flag. Unlike a group bullet's hit, the loss does not freeze the game.
TEST_F(HitTest, BossBulletsCostAShipWithoutAHitStop) {
  boss_shots.state = 1;
  boss_shots.font = 1;  // 18 pixels: every boss bullet is shifted by 9; radius 6
  Bullet& b = boss_shots.bullets[2500];
  b.state = 1;
  b.age = 1;
  b.x = 491;
  b.y = 491;
  b.speed = 3;
  EXPECT_EQ(BossBulletHitsPlayer(2500), 1);
  UpdateHits();
  EXPECT_EQ(b.state, 0);
  EXPECT_EQ(player.lives, 2);
  EXPECT_EQ(player.state, 2);
  EXPECT_EQ(player.hit_stop, 0);
  EXPECT_EQ(se_request[se_out_player], 1);

  // While the ship cannot be hurt the bullet still vanishes; with no attack running it is not
  // tested.
  SetUp();
  boss_shots.state = 1;
  boss_shots.font = 1;
  // b still refers to slot 2500, so this assignment clears the slot itself before it is set up
  // again.
  b = Bullet{};
  b.state = 1;
  b.age = 1;
  b.x = 491;
  b.y = 491;
  player.invincible = 3;
  UpdateHits();
  EXPECT_EQ(b.state, 0);
  EXPECT_EQ(player.lives, 3);
  // The same bullet is brought back and the invincibility removed, so only the idle attack state
  // can keep it from hitting.
  b.state = 1;
  player.invincible = 0;
  boss_shots.state = 0;
  UpdateHits();
  EXPECT_EQ(b.state, 1);
  EXPECT_EQ(player.lives, 3);
}

// A lit cell reaches the ship when its centre is less than 10 pixels away. At row 62, column 63
// has its centre at (508, 500), 8 away, and column 64 at (516, 500), 16 away.
TEST_F(HitTest, LitCellsHurtTheShipOnlyWhileTheBossBeamsFire) {
  point.step_index = 4;
  const int s = font_grid_size[4];
  ASSERT_EQ(s, 8);
  // Cell (62, 62) is at pixel (496, 496); its centre is 4 further: on the ship.
  struct {
    const char* name;
    int laser_on, invincible, cell_i;
    int lost;
  } cases[] = {
      {"beams on", 1, 0, 62, 1},
      {"cell one pitch away is still in reach", 1, 0, 63, 1},
      {"cell two pitches away is out of reach", 1, 0, 64, 0},
      {"beams off", 0, 0, 62, 0},
      {"invincible", 1, 4, 62, 0},
  };
  for (const auto& c : cases) {
    // The lit map has to start empty in each round: cell 62 left over from the first case would
    // cost a ship in the case for cell 64.
    SetUp();
    point.step_index = 4;
    boss_shots.state = 1;
    boss_shots.laser_on = c.laser_on;
    player.invincible = c.invincible;
    point.lit[c.cell_i][62] = 1;
    UpdateHits();
    EXPECT_EQ(player.lives, 3 - c.lost) << c.name;
    EXPECT_EQ(player.hit_stop, 0) << c.name;
    EXPECT_EQ(point.lit[c.cell_i][62], 1) << "nothing is consumed";
  }
}

// ---- A run lost to enemy bullets ----

std::string ScriptFile(const std::vector<std::string>& rows) {
  std::string text = "heading,,,\r\nheading,,,\r\n";
  for (const std::string& row : rows) text += row + "\r\n";
  return text;
}

TEST(HitsRun, LastShipLostEndsTheRunAfterTheHitStop) {
  // Three fountains that turn on the ship from their group frame 201 on.
  // frame,text,parts,font,r,g,b,move,breaks,shape,x,y,speed,fire_at,shot,hp,kind,bfont,br,bg,bb,turn_at
  std::vector<std::string> rows;
  // The three rows differ only in their start frame.
  for (int frame : {20, 360, 700}) {
    rows.push_back(std::to_string(frame) +
                   ",\x8B\x53,1,1,255,255,255,0,0,0,500,-40,0,1,13,100000,7,0,255,64,64,5000,0,0,"
                   "0,0,0,0");
  }
  GameRun run =
      RunGame(RunSetup().Frames(1500).Input(KeyPress(5, 28)).Prepare([&](const std::string& dir) {
        // The script is written into the run's own directory, in place of the story file of that
        // name.
        WriteFileBytes(dir + "/mydat/load/storyH0.csv", ScriptFile(rows));
      }));
  ASSERT_EQ(run.exit_code, 0) << run.err;

  std::vector<int> loss_frames;
  int lives = 3, bullets_seen = 0;
  for (const nlohmann::json& d : run.dumps) {
    if (d["scene"] != 1) continue;
    // Adds up the bullets of each dump, so one bullet counts once for every frame it is seen in;
    // the sum only serves to prove that some were fired.
    for (const nlohmann::json& g : d["shot_groups"]) bullets_seen += g["bullets"].size();
    const int now = d["player"]["lives"];
    // Following the last known count gives one entry per lost ship, recorded at the first dump
    // that shows the loss.
    if (now < lives) {
      EXPECT_EQ(now, lives - 1);
      EXPECT_EQ(d["player"]["hit_stop"], 1) << "a bullet hit freezes the game";
      loss_frames.push_back(d["frame"]);
      lives = now;
    }
  }
  EXPECT_GT(bullets_seen, 0);
  // Has to stop the test on failure, since back() on an empty list is undefined.
  ASSERT_EQ(loss_frames.size(), 3u);
  const int last = loss_frames.back();
  // Nineteen frozen frames: nothing advances but the stage clock.
  const nlohmann::json& hit = run.At(last);
  // The loss itself is dumped at frame last with the freeze already on, so the freeze shows
  // through last + 19 and is gone at last + 20. The stage clock gains one per frame, 19 by the
  // end.
  for (int f = last + 1; f <= last + 19; f++) {
    const nlohmann::json& d = run.At(f);
    ASSERT_FALSE(d.is_null());
    EXPECT_EQ(d["player"]["hit_stop"], 1) << f;
    EXPECT_EQ(d["fade"]["active"], 0) << f;
    EXPECT_EQ(d["shot_groups"], hit["shot_groups"]) << f;
    EXPECT_EQ(d["stage_frame"], hit["stage_frame"].get<int>() + (f - last)) << f;
  }
  EXPECT_EQ(run.At(last + 20)["player"]["hit_stop"], 0);
  EXPECT_EQ(run.At(last + 20)["fade"]["active"], 1) << "the run ends through the fade";
  bool back_at_title = false;
  // The search stops after 180 frames or at the first frame without a dump, whichever comes first.
  for (int f = last + 20; f < last + 200 && !run.At(f).is_null(); f++) {
    back_at_title |= run.At(f)["scene"] == 0;
  }
  EXPECT_TRUE(back_at_title);
}

}  // namespace
