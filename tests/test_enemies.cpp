// Enemies: spawning from the script rows, layout, movement, culling, the start
// of their shot groups, drawing, and a whole run from a script file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/resources.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "enemies/move_patterns.h"
#include "enemies/stage_script.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "tests/support/game_test.h"
#include "tests/support/kit.h"
#include "tests/support/run_game.h"
#include "tests/support/shipped_stage.h"

namespace {

// The face name and the enemy texts are spelt as Shift-JIS bytes, two to a character, so they do
// not depend on the encoding of this source file.
const char* const kGothic = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
// The G is the second byte of the character. It can stand as a letter because G is not a hex
// digit; a second byte such as A or 4 would be swallowed by the escape before it and needs an
// escape of its own.
const char kEnemy[] = "\x93G";                                                    // 敵
const char kDemon[] = "\x8BS";                                                    // 鬼
const char kThunder[] = "\x97\x8B";                                               // 雷
// Pixel sizes given to font_glyph 0..6 here.
const int kFontSizes[7] = {32, 32, 32, 32, 42, 100, 70};

// Builds a script row with usable defaults. Value-initialisation leaves the columns not set here
// at zero, so the enemy has shape 0, which is laid out in rows, no speed of its own, and a fire_at
// of 0, which never fires. A test then changes just the columns it is about.
SpawnRecord Row(int frame, const char* text, int part_count, int font, int move, double x,
                double y) {
  SpawnRecord r{};
  r.frame = frame;
  CopyText(r.text, text, sizeof r.text);
  r.part_count = part_count;
  r.font = font;
  r.move = move;
  r.x = x;
  r.y = y;
  r.red = 200;
  r.green = 100;
  r.blue = 50;
  // A list that starts with 0 means no line breaks, so all the parts stand in one row.
  r.breaks[0] = 0;
  r.break_count = 1;
  r.hp = 100;
  return r;
}

// The enemies, shot groups, spawn table and stage clock are globals shared by the tests of this
// process, so the fixture wipes them before each test. The font handles are made once for the
// suite and kept.
class EnemiesTest : public KitTest {
 protected:
  static void SetUpTestSuite() {
    // A fatal assertion here would not stop the tests from running, so a kit that fails to start
    // just leaves the fonts unmade.
    if (!StartTestKit()) return;
    for (int i = 0; i < 7; i++)
      font_glyph[i] = CreateFontToHandle(kGothic, kFontSizes[i], 2, 0, -1, -1, 0, -1);
  }

  void SetUp() override {
    // A fatal failure in the base SetUp returns only from that function; this wrapper makes this
    // one stop too.
    ASSERT_NO_FATAL_FAILURE(KitTest::SetUp());
    memset(enemies, 0, sizeof enemies);
    memset(enemy_font_size, 0, sizeof enemy_font_size);
    memset(spawn_table, 0, sizeof spawn_table);
    // The cast to void* tells the compiler that overwriting the raw bytes of this type is
    // intended.
    memset(static_cast<void*>(shot_groups), 0, sizeof shot_groups);
    boss.active = 0;
    bom.active = 0;
    // The wiped rows of spawn_table have frame 0. Starting the clock at 1 keeps them from matching
    // the stage frame and spawning blank enemies.
    stage_frame = 1;
    screen_w = 1024;
    screen_h = 768;
    SeedRandom(1);
  }

  // Spawns one row at once into the lowest free slot; returns the slot.
  static int SpawnNow(const SpawnRecord& r) {
    // Row 0 is borrowed for a single call and wiped afterwards, because stage_frame stays at the
    // row's frame and a later SpawnEnemies would spawn it again. Any row a test had put there is
    // lost.
    spawn_table[0] = r;
    stage_frame = r.frame;
    // The slot must be looked up before spawning, since afterwards the lowest free slot is the
    // next one. With a full table this is -1 and the row is lost.
    const int slot = FindFreeEnemy();
    SpawnEnemies();
    spawn_table[0] = SpawnRecord{};
    return slot;
  }
};

// The row is put at index 9 yet lands in enemy slot 0: the slot depends on which enemies are free,
// not on the row's place in the table.
TEST_F(EnemiesTest, SpawnTakesTheRowAndGivesPartJTheBytesOfCharacterJ) {
  // Four parts but only three characters, so the part beyond the end of the text is covered too.
  SpawnRecord r = Row(5, "\x93G\x8BS\x97\x8B", 4, 1, 99, 100.5, 50);  // 敵鬼雷
  r.shape = 0;
  r.speed = 3;
  r.fire_at = 7;
  r.shot_pattern = 8;
  r.hp = 90;
  r.bullet_kind = 5;
  r.bullet_font = 2;
  r.turn_at = 11;
  r.bullet_red = 1;
  r.bullet_green = 2;
  r.bullet_blue = 3;
  for (int k = 0; k < 6; k++) r.extra[k] = 40 + k;
  spawn_table[9] = r;
  stage_frame = 5;
  SpawnEnemies();

  const Enemy& e = enemies[0];
  ASSERT_EQ(e.alive, 1);
  EXPECT_EQ(e.age, 0);
  EXPECT_EQ(e.part_count, 4);
  EXPECT_EQ(e.font, 1);
  EXPECT_EQ(e.move, 99);
  EXPECT_EQ(e.hp, 90);
  EXPECT_EQ(e.max_hp, 90);
  EXPECT_EQ(e.speed, 3);
  EXPECT_EQ(e.vx, 0);
  EXPECT_EQ(e.vy, 0);
  EXPECT_EQ(e.angle, 0);
  EXPECT_EQ(e.fire_at, 7);
  EXPECT_EQ(e.shot_pattern, 8);
  EXPECT_EQ(e.bullet_kind, 5);
  EXPECT_EQ(e.bullet_font, 2);
  EXPECT_EQ(e.turn_at, 11);
  EXPECT_EQ(e.bullet_red, 1);
  EXPECT_EQ(e.bullet_green, 2);
  EXPECT_EQ(e.bullet_blue, 3);
  for (int k = 0; k < 6; k++) EXPECT_EQ(e.extra[k], 40 + k);
  // burst_kind is not a column of the row, so only its range is checked here.
  EXPECT_GE(e.burst_kind, 0);
  EXPECT_LE(e.burst_kind, 4);
  EXPECT_EQ(e.parts[0].x, 100.5);
  EXPECT_EQ(e.parts[0].y, 50);
  EXPECT_EQ(enemy_font_size[0], 32);

  // Texts and places in elements 0, 2, 4, ...; parts past the text and part
  // part_count itself are empty.
  const char* texts[5] = {kEnemy, kDemon, kThunder, "", ""};
  // The loop runs up to and including part_count: part 4 gets an empty text but is still marked
  // shown. Part j lives in element 2 * j, so the first element that must stay unmarked is 10, for
  // part 5.
  for (int j = 0; j <= 4; j++) {
    EXPECT_STREQ(e.parts[2 * j].text, texts[j]) << "part " << j;
    EXPECT_EQ(e.parts[2 * j].shown, 1) << "part " << j;
  }
  EXPECT_EQ(e.parts[10].shown, 0);
  // Colours in elements 0..part_count; the rest are not touched.
  for (int j = 0; j <= 4; j++) {
    EXPECT_EQ(e.parts[j].red, 200) << j;
    EXPECT_EQ(e.parts[j].green, 100) << j;
    EXPECT_EQ(e.parts[j].blue, 50) << j;
  }
  EXPECT_EQ(e.parts[5].red, 0);
  // One row, one font size apart.
  for (int j = 1; j <= 4; j++) {
    // Part 4 has no text and still gets a place: 100.5 + 32 * 4 = 228.5.
    EXPECT_EQ(PartPlace(e, j).x, 100.5 + 32 * j) << j;
    EXPECT_EQ(PartPlace(e, j).y, 50) << j;
  }
}

// Slot 1 is taken, so rows 0, 3 and 499 go to slots 0, 2 and 3. Row 4 is due a frame later and
// must not use up a slot. The x values 1, 2, 3 and 9 tell the rows apart.
TEST_F(EnemiesTest, SameFrameRowsTakeTheLowestFreeSlotsInRowOrder) {
  enemies[1].alive = 1;
  spawn_table[0] = Row(5, kEnemy, 1, 0, 99, 1, 0);
  spawn_table[3] = Row(5, kEnemy, 1, 0, 99, 2, 0);
  spawn_table[4] = Row(6, kEnemy, 1, 0, 99, 9, 0);
  // spawn_rows is not set in this test, so this row is found only if the whole table is searched
  // rather than the loaded rows alone.
  spawn_table[499] = Row(5, kEnemy, 1, 0, 99, 3, 0);
  stage_frame = 5;
  SpawnEnemies();
  EXPECT_EQ(enemies[0].parts[0].x, 1);
  EXPECT_EQ(enemies[2].parts[0].x, 2);
  EXPECT_EQ(enemies[3].parts[0].x, 3);
  EXPECT_EQ(enemies[4].alive, 0);
  EXPECT_EQ(FindFreeEnemy(), 4);
}

// With 29 of the 30 slots taken, two rows compete for the last one and the earlier row wins. A row
// is matched against its exact frame, so there is no queue for the loser.
TEST_F(EnemiesTest, RowThatFindsNoFreeSlotIsLostForGood) {
  for (int i = 0; i < 29; i++) enemies[i].alive = 1;
  spawn_table[0] = Row(5, kEnemy, 1, 0, 99, 1, 0);
  spawn_table[1] = Row(5, kEnemy, 1, 0, 99, 2, 0);
  stage_frame = 5;
  SpawnEnemies();
  EXPECT_EQ(enemies[29].parts[0].x, 1);
  EXPECT_EQ(FindFreeEnemy(), -1);
  // A slot frees up; the stage clock has moved on, so row 1 is not tried again.
  enemies[3].alive = 0;
  stage_frame = 6;
  SpawnEnemies();
  EXPECT_EQ(enemies[3].alive, 0);
  EXPECT_EQ(FindFreeEnemy(), 3);
}

TEST_F(EnemiesTest, NothingSpawnsWhileABossIsOnTheField) {
  spawn_table[0] = Row(5, kEnemy, 1, 0, 99, 1, 0);
  stage_frame = 5;
  boss.active = 1;
  // This goes through UpdateEnemies, the whole step, instead of calling SpawnEnemies directly as
  // the other tests do.
  UpdateEnemies();
  EXPECT_EQ(FindFreeEnemy(), 0);
  EXPECT_EQ(enemies[0].alive, 0);
}

// The breaks hold doubled part numbers because part j sits in element 2 * j: a 4 starts a new row
// at part 2. In the "two by two" case parts 0 and 1 therefore fill the first row, and parts 2 and
// 3 the second.
struct LayoutCase {
  const char* name;
  int part_count;
  int font;
  std::vector<int> breaks;                 // as stored: doubled part numbers
  std::vector<std::pair<int, int>> cells;  // each part's place in font sizes from the head
};

TEST_F(EnemiesTest, PartsAreLaidOutInRowsFromTheHeadAndFollowIt) {
  const LayoutCase cases[] = {
      {"one row", 4, 1, {0}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"two by two", 4, 1, {4}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {"break at part 1", 4, 4, {2}, {{0, 0}, {0, 1}, {1, 1}, {2, 1}}},
      {"a column", 3, 6, {2, 4}, {{0, 0}, {0, 1}, {0, 2}}},
      {"first item 0 drops the list", 4, 1, {0, 4}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"values naming no element are ignored", 3, 1, {4, 600, -2, 257}, {{0, 0}, {1, 0}, {0, 1}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    memset(enemies, 0, sizeof enemies);
    // Pattern 5 moves the head by (-1, 2) in each update.
    SpawnRecord r = Row(5, "\x93G\x8BS\x97\x8B\x93G", c.part_count, c.font, 5, 300, 200);
    // Replaces the single 0 that Row put in. The count has to be set along with the items.
    r.break_count = static_cast<int>(c.breaks.size());
    for (size_t k = 0; k < c.breaks.size(); k++) r.breaks[k] = c.breaks[k];
    const int slot = SpawnNow(r);
    const int s = kFontSizes[c.font];
    // Step 0 checks the layout made by the spawn itself and step 1 the layout after one update,
    // when the head has gone from (300, 200) to (299, 202) and every part must have moved with it.
    for (int step = 0; step < 2; step++) {
      const Enemy& e = enemies[slot];
      const double hx = 300 - step, hy = 200 + 2 * step;
      ASSERT_EQ(e.parts[0].x, hx);
      ASSERT_EQ(e.parts[0].y, hy);
      for (int j = 0; j < c.part_count; j++) {
        // In the column case the font is 70 pixels high, so at step 0 part 2 is expected at x 300
        // and y 200 + 2 * 70 = 340.
        EXPECT_EQ(PartPlace(e, j).x, hx + s * c.cells[j].first) << "part " << j << " step " << step;
        EXPECT_EQ(PartPlace(e, j).y, hy + s * c.cells[j].second)
            << "part " << j << " step " << step;
      }
      EXPECT_EQ(enemy_font_size[slot], s);
      MoveEnemies();
    }
  }
}

// The first enemy is a column, with part 3 at y 200 + 96 = 296. The second takes over its slot
// with no breaks, so part 3 must be at x 10 + 96 = 106 in the head's row. Break marks left in the
// slot would fold the second enemy as well.
TEST_F(EnemiesTest, RowsFollowOnlyTheEnemysOwnColumn8InAReusedSlot) {
  SpawnRecord first = Row(5, "\x93G\x8BS\x97\x8B\x93G", 4, 1, 99, 300, 200);
  first.breaks[0] = 2;
  first.breaks[1] = 4;
  first.breaks[2] = 6;
  first.break_count = 3;
  ASSERT_EQ(SpawnNow(first), 0);
  EXPECT_EQ(enemies[0].parts[6].x, 300);
  EXPECT_EQ(enemies[0].parts[6].y, 200 + 3 * 32);
  enemies[0].alive = 0;

  SpawnRecord second = Row(6, "\x93G\x8BS\x97\x8B\x93G", 4, 1, 99, 10, 20);
  ASSERT_EQ(SpawnNow(second), 0);
  for (const GlyphPart& p : enemies[0].parts) ASSERT_EQ(p.line_break, 0);
  EXPECT_EQ(enemies[0].parts[6].x, 10 + 3 * 32);
  EXPECT_EQ(enemies[0].parts[6].y, 20);
}

// The places are written into the free slot before the spawn, so the test shows that neither
// spawning nor moving touches parts of a shape that is not arranged. The head still follows its
// pattern, from 300 to 299.
TEST_F(EnemiesTest, UnarrangedShapesLeaveTheirPartsWhereTheyWere) {
  enemies[0].parts[2].x = -77;
  enemies[0].parts[2].y = 33;
  SpawnRecord r = Row(5, "\x93G\x8BS", 2, 4, 5, 300, 200);
  r.shape = 3;
  ASSERT_EQ(SpawnNow(r), 0);
  MoveEnemies();
  EXPECT_EQ(enemies[0].parts[0].x, 299);
  EXPECT_EQ(enemies[0].parts[2].x, -77);
  EXPECT_EQ(enemies[0].parts[2].y, 33);
  // The font size is still refreshed for the bullets and the burst.
  EXPECT_EQ(enemy_font_size[0], 42);
}

// Pointers to members let one loop cover several columns: field is the column written in the row,
// kept is the enemy field where the clamped value is read back.
struct ClampCase {
  int SpawnRecord::*field;
  int Enemy::*kept;
  int value;
  int expected;
};

// Each limit is tried just past its end or beyond. These values are used as indexes later, so they
// are limited once at the spawn. part_count stops at 127 because part j uses element 2 * j, and 2
// * 127 = 254.
TEST_F(EnemiesTest, IndexesOutsideTheirTablesAreClampedAtSpawn) {
  const ClampCase cases[] = {
      {&SpawnRecord::part_count, &Enemy::part_count, 200, 127},
      {&SpawnRecord::part_count, &Enemy::part_count, 127, 127},
      {&SpawnRecord::part_count, &Enemy::part_count, -3, 0},
      {&SpawnRecord::font, &Enemy::font, 7, 6},
      {&SpawnRecord::font, &Enemy::font, -1, 0},
      {&SpawnRecord::font, &Enemy::font, 6, 6},
      {&SpawnRecord::bullet_font, &Enemy::bullet_font, 4, 3},
      {&SpawnRecord::bullet_font, &Enemy::bullet_font, -2, 0},
      {&SpawnRecord::bullet_kind, &Enemy::bullet_kind, 19, 18},
      {&SpawnRecord::bullet_kind, &Enemy::bullet_kind, -5, 0},
      {&SpawnRecord::bullet_kind, &Enemy::bullet_kind, 2147483647, 18},
  };
  for (const ClampCase& c : cases) {
    memset(enemies, 0, sizeof enemies);
    SpawnRecord r = Row(5, kEnemy, 1, 0, 5, 300, 200);
    r.*c.field = c.value;
    ASSERT_EQ(SpawnNow(r), 0);
    EXPECT_EQ(enemies[0].*c.kept, c.expected) << c.value;
    // Moving, laying out and drawing read only inside the tables.
    MoveEnemies();
    // Nothing is asserted about these two calls; they only have to finish with the clamped values.
    DrawEnemies();
  }
  // The largest part count reaches the last even element and no further.
  memset(enemies, 0, sizeof enemies);
  // 500 is clamped to 127. Part 127 is part_count itself, which is marked and placed like the
  // parts before it, at x 300 + 127 * 32 = 4364.
  SpawnNow(Row(5, kEnemy, 500, 0, 5, 300, 200));
  EXPECT_EQ(enemies[0].parts[254].shown, 1);
  EXPECT_EQ(enemies[0].parts[254].x, 300 + 127 * 32);
}

// Two separate motions add up in one update: a step of length speed along angle, then the velocity
// set by the move pattern. With pattern 5, speed 3 and angle 0, the head goes from (500, 400) to
// (500 + 3 - 1, 400 + 2) = (502, 402).
TEST_F(EnemiesTest, HeadMovesAlongItsHeadingThenByItsVelocity) {
  struct {
    int move;
    double speed, angle;
    double vx, vy;  // what the pattern sets in its first update
  } cases[] = {
      {5, 0, 0, -1, 2},        // pattern 5 sets (-1, 2) at a = 0
      {5, 3, 0, -1, 2},        // plus the script's drift to the right
      {11, 2, kPi / 2, 0, 0},  // heading straight down
      {11, -4, 0, 0, 0},       // negative speed drifts left
      {5, 2, kPi / 4, -1, 2},  // heading first, then the velocity
  };
  for (const auto& c : cases) {
    memset(enemies, 0, sizeof enemies);
    SpawnRecord r = Row(5, kEnemy, 1, 0, c.move, 500, 400);
    r.turn_at = 1000;
    r.speed = c.speed;
    SpawnNow(r);
    // The angle has to be set after the spawn, which resets it to 0.
    enemies[0].angle = c.angle;
    MoveEnemies();
    // EXPECT_EQ compares doubles exactly, so the brackets keep the order of the additions: heading
    // first, velocity second. Adding in another order could round differently.
    EXPECT_EQ(enemies[0].parts[0].x, (500 + std::cos(c.angle) * c.speed) + c.vx) << c.speed;
    EXPECT_EQ(enemies[0].parts[0].y, (400 + std::sin(c.angle) * c.speed) + c.vy) << c.speed;
    EXPECT_EQ(enemies[0].age, 1);
  }
}

TEST_F(EnemiesTest, CullingMarginsAreStrictAndTwiceAsWideBelow) {
  struct {
    double x, y;
    int alive;
  } cases[] = {{-300, 100, 1},  {-300.001, 100, 0}, {1324, 100, 1},  {1324.001, 100, 0},
               {100, -300, 1},  {100, -300.001, 0}, {100, 1368, 1},  {100, 1368.001, 0},
               {-300, 1368, 1}, {1324, -300, 1},    {100, 1068.5, 1}};
  for (const auto& c : cases) {
    memset(enemies, 0, sizeof enemies);
    SpawnRecord r = Row(5, kEnemy, 1, 0, 11, c.x, c.y);  // pattern 11: still until turn_at
    r.turn_at = 1000;
    SpawnNow(r);
    MoveEnemies();
    EXPECT_EQ(enemies[0].alive, c.alive) << c.x << "," << c.y;
  }
}

// kMovePatterns is the first number after the valid patterns. Such an enemy skips its whole
// update: it does not age, so fire_at 1 is never reached, it does not drift with its speed, and it
// is not culled although it stands far outside at x -5000.
TEST_F(EnemiesTest, EnemyWithAMoveOutsideThePatternsIsFrozen) {
  for (int move : {kMovePatterns, -1, 1000}) {
    memset(enemies, 0, sizeof enemies);
    memset(static_cast<void*>(shot_groups), 0, sizeof shot_groups);
    SpawnRecord r = Row(5, kEnemy, 1, 0, move, -5000, 100);
    r.fire_at = 1;
    r.speed = 7;
    SpawnNow(r);
    for (int i = 0; i < 5; i++) MoveEnemies();
    EXPECT_EQ(enemies[0].alive, 1) << move;
    EXPECT_EQ(enemies[0].age, 0) << move;
    EXPECT_EQ(enemies[0].parts[0].x, -5000) << move;
    EXPECT_EQ(shot_groups[0].state, 0) << move;
  }
}

// Group 0 is busy, so group 1 must be claimed, and what an earlier group left in it must be
// cleared.
TEST_F(EnemiesTest, ShotGroupStartsAtTheFiringAgeInTheLowestFreeGroup) {
  shot_groups[0].state = 2;
  shot_groups[1].bullets[999].state = 1;  // left over from an earlier group
  shot_groups[1].saved_angle = 4;
  SpawnRecord r = Row(5, kEnemy, 1, 0, 11, 500, 100);
  r.turn_at = 1000;
  r.fire_at = 3;
  r.shot_pattern = 9;
  r.bullet_font = 2;
  // Slot 0 is taken so that the shooter lands in slot 1. An owner of 0 could otherwise be just the
  // cleared value.
  enemies[0].alive = 1;
  ASSERT_EQ(SpawnNow(r), 1);
  MoveEnemies();
  MoveEnemies();
  // Ages 1 and 2 have passed; the third update brings the age to fire_at.
  EXPECT_EQ(shot_groups[1].state, 0);
  MoveEnemies();
  const ShotGroup& g = shot_groups[1];
  EXPECT_EQ(g.state, 1);
  EXPECT_EQ(g.pattern, 9);
  EXPECT_EQ(g.owner, 1);
  EXPECT_EQ(g.frame, 0);
  EXPECT_EQ(g.font, 2);
  EXPECT_EQ(g.saved_angle, 0);
  EXPECT_EQ(g.bullets[999].state, 0);
  // Only once in its life.
  for (int i = 0; i < 50; i++) MoveEnemies();
  EXPECT_EQ(shot_groups[2].state, 0);
}

// An enemy fires only in the update in which its age equals fire_at. If a bomb is running or no
// group is free at that moment, the shot is gone for good, since the age never has that value
// again.
TEST_F(EnemiesTest, FiringAgeThatFindsNoChanceIsNotTriedAgain) {
  struct {
    const char* name;
    int fire_at;
    int bomb;
    int busy_groups;
    double x;  // 299.5 past the left edge: culled in its first update
    int fired;
  } cases[] = {
      {"fires at the end of its first update", 1, 0, 0, 500, 1},
      {"0 never fires", 0, 0, 0, 500, 0},
      {"negative never fires", -1, 0, 0, 500, 0},
      {"a running bomb loses the chance", 1, 1, 0, 500, 0},
      {"no free group loses the chance", 1, 0, kShotGroups, 500, 0},
      {"leaving in the firing update still fires", 1, 0, 0, -299.5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memset(enemies, 0, sizeof enemies);
    memset(static_cast<void*>(shot_groups), 0, sizeof shot_groups);
    for (int g = 0; g < c.busy_groups; g++) shot_groups[g].state = 2;
    // In the last case the head moves from -299.5 to -300.5 and is culled in the same update, so
    // the shot group must be claimed even though the enemy is leaving.
    SpawnRecord r = Row(5, kEnemy, 1, 0, 5, c.x, 100);  // pattern 5: vx -1
    r.fire_at = c.fire_at;
    SpawnNow(r);
    bom.active = c.bomb;
    MoveEnemies();
    bom.active = 0;
    int claimed = 0;
    // Busy groups were given state 2, so state 1 with owner 0 counts just the groups claimed by
    // this enemy.
    for (const ShotGroup& g : shot_groups) claimed += g.state == 1 && g.owner == 0;
    EXPECT_EQ(claimed, c.fired);
    // With every group free again, the next updates do not try again.
    memset(static_cast<void*>(shot_groups), 0, sizeof shot_groups);
    for (int i = 0; i < 3; i++) MoveEnemies();
    for (const ShotGroup& g : shot_groups) ASSERT_EQ(g.state, 0);
  }
}

// Texts and places are kept in even elements, but colours in element j for part j, so part 1 has
// its text in parts[2] and its colour in parts[1]. The three colours are different, so reading a
// colour from the wrong element shows up.
TEST_F(EnemiesTest, DrawingShowsPartsBeforePartCountInTheirOwnColours) {
  memset(enemies, 0, sizeof enemies);
  Enemy& e = enemies[4];
  e.alive = 1;
  e.font = 1;
  e.part_count = 2;
  CopyText(e.parts[0].text, "\x81\xA1", 10);  // ■
  e.parts[0].x = 100.9;
  e.parts[0].y = 100;
  e.parts[0].shown = 1;
  e.parts[0].green = 255;  // part 0's colour: element 0
  e.parts[1].red = 255;    // part 1's colour: element 1
  CopyText(e.parts[2].text, "\x81\xA1", 10);
  e.parts[2].x = 200;
  e.parts[2].y = 100;
  e.parts[2].shown = 1;
  e.parts[2].blue = 255;                      // part 2's colour, never drawn
  CopyText(e.parts[4].text, "\x81\xA1", 10);  // part 2 = part_count: not drawn
  e.parts[4].x = 300;
  e.parts[4].y = 100;
  e.parts[4].shown = 1;
  Enemy& dead = enemies[5];
  // A full copy apart from alive and the height: if it were drawn, it would light the box at (100,
  // 300).
  dead = e;
  dead.alive = 0;
  dead.parts[0].y = 300;

  // Counts the lit pixels of each colour in one 32 by 32 glyph box. A single entry in the map
  // means that the glyph was drawn in one flat colour.
  auto colours_in = [](int x0, int y0) {
    std::map<uint32_t, int> seen;
    for (int y = y0; y < y0 + 32; y++)
      for (int x = x0; x < x0 + 32; x++) {
        uint32_t p = ReadDrawTargetPixel(x, y);
        if (p != 0) seen[p]++;
      }
    return seen;
  };
  // Takes a box wider than the glyph, starting 4 pixels to its left, so that a shift of one pixel
  // in x changes the result.
  auto grab = [](int x0, int y0) {
    std::vector<uint32_t> pixels;
    for (int y = y0; y < y0 + 40; y++)
      for (int x = x0 - 4; x < x0 + 40; x++) pixels.push_back(ReadDrawTargetPixel(x, y));
    return pixels;
  };
  auto draw = [] {
    // Without the clear, glyphs from the draw before would remain and the checks for empty boxes
    // would fail.
    ClearDrawTarget(nullptr);
    SetDrawBrightness(255, 255, 255);
    DrawEnemies();
  };
  draw();
  std::map<uint32_t, int> head = colours_in(100, 100);
  ASSERT_EQ(head.size(), 1u);
  EXPECT_EQ(head.begin()->first, 0x00FF00u);
  EXPECT_GT(head.begin()->second, 200);
  // Places are truncated: 100.9 draws as 100 does, not as 101.
  const std::vector<uint32_t> at_100_9 = grab(100, 100);
  e.parts[0].x = 100;
  draw();
  EXPECT_EQ(grab(100, 100), at_100_9);
  e.parts[0].x = 101;
  draw();
  EXPECT_NE(grab(100, 100), at_100_9);
  e.parts[0].x = 100.9;
  draw();
  std::map<uint32_t, int> second = colours_in(200, 100);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second.begin()->first, 0xFF0000u);
  EXPECT_TRUE(colours_in(300, 100).empty());
  EXPECT_TRUE(colours_in(100, 300).empty());

  // The shown flag hides a part even when it comes before part_count; part 0 must not be affected.
  e.parts[2].shown = 0;
  draw();
  EXPECT_TRUE(colours_in(200, 100).empty());
  EXPECT_FALSE(colours_in(100, 100).empty());
}

// ---- A whole run from a script file ----

std::string ScriptFile(const std::vector<std::string>& rows) {
  // The loader skips two heading lines, so row 0 of the table is the third line of the file. Lines
  // end in CR LF.
  std::string text = "heading,,,\r\nheading,,,\r\n";
  for (const std::string& row : rows) text += row + "\r\n";
  return text;
}

// Returns a pointer into the dump, valid only while the dump lives, or null when the slot is not
// listed.
const nlohmann::json* FindEnemy(const nlohmann::json& dump, int slot) {
  for (const nlohmann::json& e : dump["enemies"])
    if (e["slot"] == slot) return &e;
  return nullptr;
}

// Three scripted enemies take slots 0, 1 and 2 in row order, and each dump is checked against a
// formula for its age, so any dump can be judged by itself.
TEST(EnemiesRun, ScriptEnemiesAppearMoveAndLeave) {
  const std::string tail = ",0,0,0,0,0,0";
  // frame,text,parts,font,r,g,b,move,breaks,shape,x,y,speed,fire_at,shot,hp,kind,bfont,br,bg,bb,turn_at
  const std::vector<std::string> rows = {
      // Drops in, waits ten updates and goes back up through the top.
      std::string("20,\x93G,1,1,255,255,255,0,0,0,100,-40,0,0,0,50,0,0,0,0,0,10") + tail,
      // A 2 x 2 block in the 42-pixel font, braking in from the left edge.
      std::string("20,\x8BS\x8BS\x8BS\x8BS,4,4,255,0,0,16,2,0,-300,300,0,0,0,50,0,0,0,0,0,0") +
          tail,
      // Frozen where it appears.
      std::string("30,\x97\x8B,1,0,0,0,255,99,0,0,500,500,0,1,0,50,0,0,0,0,0,0") + tail,
  };
  GameRun run =
      RunGame(RunSetup().Frames(330).Input(KeyPress(5, 28)).Prepare([&](const std::string& dir) {
        // Replaces the stage script in the run's own directory before the game starts.
        WriteFileBytes(dir + "/mydat/load/storyH0.csv", ScriptFile(rows));
      }));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_FALSE(run.dumps.empty());

  int last_a_age = -1, first_a_frame = -1;
  bool block_seen = false, frozen_seen = false;
  for (const nlohmann::json& d : run.dumps) {
    EXPECT_TRUE(d["console"].empty()) << d["console"];
    if (d["scene"] != 1) continue;
    EXPECT_EQ(d["spawn_rows"], 3);
    const int sf = d["stage_frame"];
    if (const nlohmann::json* a = FindEnemy(d, 0)) {
      const int age = (*a)["age"];
      if (first_a_frame == -1) first_a_frame = sf;
      // The dump shows the stage clock already moved on: an enemy spawned in frame 20 is first
      // seen at stage frame 21 with age 1.
      EXPECT_EQ(age, sf - 20) << "one update per stage frame since frame 20";
      // It falls 3 pixels an update from -40 to 80 by age 40, waits until age 50, then climbs 3 an
      // update. At age 176 it is at 80 - 378 = -298; the next update would make it -301, past the
      // top margin.
      const double y = age <= 50 ? -40 + 3 * std::min(age, 40) : 80 - 3 * (age - 50);
      EXPECT_EQ((*a)["x"], 100.0);
      EXPECT_EQ((*a)["y"], y) << "age " << age;
      EXPECT_EQ((*a)["parts"][0]["text"], "敵");
      last_a_age = age;
    } else if (first_a_frame != -1) {
      // Once seen, the enemy may be missing only after its 177th update, that is from stage frame
      // 197 on.
      EXPECT_GE(sf, 20 + 177);
    }
    if (const nlohmann::json* b = FindEnemy(d, 1)) {
      block_seen = true;
      const int age = (*b)["age"];
      // 45 less one per update, stopping dead at age 26: 845 pixels in all.
      double x = -300;
      // The steps are 45, 44 and so on down to 20, which is 26 steps and 845 pixels, so the head
      // stops at x 545.
      for (int a = 0; a < std::min(age, 26); a++) x += 45 - a;
      EXPECT_EQ((*b)["x"], x) << "age " << age;
      const nlohmann::json& parts = (*b)["parts"];
      ASSERT_EQ(parts.size(), 4u);
      const int cells[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
      for (int j = 0; j < 4; j++) {
        EXPECT_EQ(parts[j]["text"], "鬼");
        EXPECT_EQ(parts[j]["x"], x + 42 * cells[j][0]);
        EXPECT_EQ(parts[j]["y"], 300.0 + 42 * cells[j][1]);
      }
      EXPECT_EQ((*b)["red"], 255.0);
      EXPECT_EQ((*b)["blue"], 0.0);
    }
    if (const nlohmann::json* c = FindEnemy(d, 2)) {
      frozen_seen = true;
      EXPECT_GE(sf, 31);
      EXPECT_EQ((*c)["age"], 0);
      EXPECT_EQ((*c)["x"], 500.0);
      EXPECT_EQ((*c)["y"], 500.0);
      EXPECT_EQ((*c)["move"], 99);
    }
  }
  EXPECT_EQ(first_a_frame, 21) << "spawned and moved once in the step of stage frame 20";
  EXPECT_EQ(last_a_age, 176) << "culled in the update that takes it above -300";
  EXPECT_TRUE(block_seen);
  EXPECT_TRUE(frozen_seen);
}

TEST(EnemiesRun, ShippedSampleStageLoadsCleanlyAndEveryRowSpawns) {
  const std::string bytes = ReadFileBytes(MOJIDAN_SOURCE_DIR "/mydat/load/storyH0.csv");
  int lines = 0;
  // Counts CR LF pairs, so the last row must also end in one to be counted. The next loop counts
  // line feeds that lack their CR, which this count would miss.
  for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2))
    lines++;
  int bare = 0;
  for (size_t i = 0; i < bytes.size(); i++)
    bare += bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r');
  EXPECT_EQ(bare, 0);
  const int rows = lines - 2;
  ASSERT_GE(rows, 12);
  // The rows as the game reads them: each row's stage frame and place.
  LoadShippedStage();
  // A copy of the table as loaded in this process, kept for comparing with the dumps of the run.
  const std::vector<SpawnRecord> row_starts(spawn_table, spawn_table + spawn_rows);
  ASSERT_EQ(static_cast<int>(row_starts.size()), rows);

  // The expert autopilot plays, so that the run reaches well into the stage
  // (a ship left standing still is shot down in the third wave); every row
  // whose stage frame was reached must have spawned.
  RunSetup setup = RunSetup().Frames(3130);
  setup.extra_args = {"--autopilot"};
  GameRun run = RunGame(setup);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  int spawned = 0, last_stage_frame = 0;
  std::map<int, int> fonts;
  // Stage frames that pass during a hit-stop are seen by no update step, and
  // their rows are lost by design: a pass that begins and ends in a hit-stop.
  std::set<int> frozen;
  bool was_frozen = false;
  for (const nlohmann::json& d : run.dumps) {
    EXPECT_TRUE(d["console"].empty()) << d["frame"] << " " << d["console"];
    if (d["scene"] != 1) continue;
    EXPECT_EQ(d["spawn_rows"], rows);
    const bool is_frozen = d["player"]["hit_stop"] == 1;
    // A stage frame counts as lost only if the dump before it and its own dump both show a
    // hit-stop. The clock in the dump has already moved on, so the lost frame is one less: a dump
    // at 501 marks frame 500.
    if (was_frozen && is_frozen) frozen.insert(d["stage_frame"].get<int>() - 1);
    was_frozen = is_frozen;
    last_stage_frame = std::max(last_stage_frame, d["stage_frame"].get<int>());
    for (const nlohmann::json& e : d["enemies"]) {
      // An enemy has age 1 after its first update, so this counts arrivals. A shipped row with a
      // move outside the patterns would stay at age 0 and not be counted.
      if (e["age"] == 1) {
        spawned++;
        fonts[e["font"]]++;
      }
    }
    // An enemy the ship's shots destroy in its first step is never in the table:
    // it shows as a new burst at most a glyph from where a row due then put it.
    for (const nlohmann::json& b : d["bursts"]) {
      if (b["age"] != 1) continue;
      const double x = b["x"], y = b["y"];
      for (const SpawnRecord& r : row_starts) {
        // The row must have been due in the step just done and its place must be within 64 pixels
        // of the burst on both axes. The break lets one burst stand for one row at most.
        if (r.frame == d["stage_frame"].get<int>() - 1 && std::abs(x - r.x) <= 64 &&
            std::abs(y - r.y) <= 64) {
          spawned++;
          break;
        }
      }
    }
  }
  int reached = 0;
  // A row due at last_stage_frame itself has not had its step yet, hence the strict comparison;
  // rows in lost frames are left out.
  for (const SpawnRecord& r : row_starts)
    reached += r.frame < last_stage_frame && frozen.count(r.frame) == 0;
  // The equality below would also hold for a run that ended before any row was due, so the run
  // must first have got well into the stage.
  EXPECT_GT(last_stage_frame, 1000);
  EXPECT_EQ(spawned, reached);
  EXPECT_GE(fonts.size(), 4u);
}

}  // namespace
