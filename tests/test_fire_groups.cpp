// Shot groups and the bullet store: the standard shot, the move and cull,
// orphaned groups and their end, slot re-use, tables indexed from the script,
// the live bits kept beside the bullets, and the drawing of group and boss
// bullets.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "app/resources.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "fire/bullet_patterns.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/hits.h"
#include "tests/support/game_test.h"

namespace {

// A pattern that places nothing: the test fills the store itself.
constexpr int kIdle = kFirstIdlePattern;

// The plain searches that the live bits replace, kept here as the reference.
int FindFreeBullet(int group) {
  const ShotGroup& g = shot_groups[group];
  for (int k = 0; k < kGroupBullets; k++) {
    if (g.bullets[k].state == 0) return k;
  }
  return -1;
}

// Live bullets by the group's bits.
int CountLiveBullets(const ShotGroup& g) {
  int n = 0;
  for (const uint64_t word : g.live) n += std::popcount(word);
  return n;
}

class GroupTest : public GameTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    memset(enemy_font_size, 0, sizeof enemy_font_size);
    memset(se_request, 0, sizeof se_request);
    player.parts[5].x = 416;
    player.parts[5].y = 600;
    SeedRandom(9);
  }

  static void MakeOwner(int slot, int pattern, double x = 400, double y = 200) {
    Enemy& e = enemies[slot];
    e.alive = 1;
    e.move = 99;
    e.font = 1;
    e.parts[0].x = x;
    e.parts[0].y = y;
    e.shot_pattern = pattern;
    e.bullet_kind = 7;  // ●
    e.bullet_font = 0;
    e.bullet_red = 200;
    e.bullet_green = 100;
    e.bullet_blue = 50;
    enemy_font_size[slot] = 32;
  }

  // The lowest group of the owner that is not free, or -1.
  static int GroupOf(int owner) {
    for (int g = 0; g < kShotGroups; g++) {
      if (shot_groups[g].state != 0 && shot_groups[g].owner == owner) return g;
    }
    return -1;
  }

  static int StartOwner(int slot, int pattern, double x = 400, double y = 200) {
    MakeOwner(slot, pattern, x, y);
    StartEnemyShot(slot);
    return GroupOf(slot);
  }

  static void Steps(int n) {
    for (int i = 0; i < n; i++) UpdateEnemyFire();
  }
};

int CountLive(const ShotGroup& g) {
  int n = 0;
  for (const Bullet& b : g.bullets) n += b.state != 0;
  return n;
}

TEST_F(GroupTest, StandardShotWritesItsFieldsAndLeavesTheRestToTheSlot) {
  const int group = StartOwner(0, 0);
  ASSERT_EQ(group, 0);
  Bullet& slot0 = shot_groups[group].bullets[0];
  // What an earlier occupant left in the slot.
  slot0.mode = 1;
  slot0.cull_delay = 3;
  slot0.additive = 0;
  slot0.as_image = 1;
  slot0.age = 77;
  EXPECT_EQ(FindFreeBullet(group), 0);
  UpdateEnemyFire();
  EXPECT_EQ(slot0.state, 1);
  EXPECT_EQ(slot0.as_image, 0);
  EXPECT_EQ(slot0.kind, 7);
  EXPECT_STREQ(slot0.text, "\x81\x9C");  // ●
  EXPECT_EQ(slot0.red, 200);
  EXPECT_EQ(slot0.green, 100);
  EXPECT_EQ(slot0.blue, 50);
  EXPECT_EQ(slot0.age, 1);
  EXPECT_EQ(slot0.speed, 4.0);
  EXPECT_EQ(slot0.mode, 1);
  EXPECT_EQ(slot0.cull_delay, 3);
  EXPECT_EQ(se_request[se_eshot1], 1);
  EXPECT_EQ(FindFreeBullet(group), 1);
  EXPECT_EQ(shot_groups[group].frame, 1);
}

// A reused slot, full of a marker byte: a placement changes exactly the fields
// placed_fields says it writes for the look and the mode given, and leaves the
// rest as the slot's last bullet had them.
TEST_F(GroupTest, PlacementWritesTheListedFieldsAndKeepsTheRestOfTheSlot) {
  struct Case {
    const char* name;
    BulletLook look;
    std::optional<int32_t> mode;
    std::set<std::string_view> look_keeps;  // fields of kByLook the look leaves alone
  };
  const Case cases[] = {
      {"glyph", GlyphLook(12, 1, 2, 3), std::nullopt, {}},
      {"glyph and mode", GlyphLook(12, 1, 2, 3), 1, {}},
      {"text", TextLook("\x83\xC6", 1, 2, 3), 0, {"kind"}},
      {"image", ImageLook(3), std::nullopt, {"text", "red", "green", "blue"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string_view> written(std::begin(placed_fields::kAlways),
                                       std::end(placed_fields::kAlways));
    for (std::string_view name : placed_fields::kByLook) {
      if (c.look_keeps.count(name) == 0) written.insert(name);
    }
    if (c.mode) written.insert(placed_fields::kIfGiven[0]);

    Bullet b;
    memset(static_cast<void*>(&b), 0x5A, sizeof b);
    const Bullet before = b;
    WriteBullet(b, {.x = 1, .y = 2, .angle = 3, .speed = 4, .look = c.look, .mode = c.mode});
    const char* const now = reinterpret_cast<const char*>(&b);
    const char* const was = reinterpret_cast<const char*>(&before);
    auto compare = [&](const char* name, const auto& field) {
      const ptrdiff_t at = reinterpret_cast<const char*>(&field) - now;
      const bool changed = memcmp(now + at, was + at, sizeof field) != 0;
      EXPECT_EQ(changed, written.count(name) == 1) << name;
    };
    VisitFields(b, compare);
  }
}

TEST_F(GroupTest, FindFreeBulletTakesTheLowestFreeSlot) {
  const int group = StartOwner(0, kIdle);
  ShotGroup& g = shot_groups[group];
  for (Bullet& b : g.bullets) b.state = 1;
  EXPECT_EQ(FindFreeBullet(group), -1);
  g.bullets[999].state = 0;
  EXPECT_EQ(FindFreeBullet(group), 999);
  g.bullets[412].state = 0;
  EXPECT_EQ(FindFreeBullet(group), 412);
}

TEST_F(GroupTest, AimsFromTheOwnersBottomCentreAndFromTheBulletItself) {
  const int group = StartOwner(0, kIdle, 400, 200);
  player.parts[5].x = 416 + 100;
  player.parts[5].y = 232 + 100;
  EXPECT_NEAR(AimFromOwner(group), kPi / 4, 1e-12);
  player.parts[5].x = 416 - 50;
  player.parts[5].y = 232;
  EXPECT_NEAR(AimFromOwner(group), kPi, 1e-12);
  Bullet& b = shot_groups[group].bullets[5];
  b.x = 100;
  b.y = 100;
  player.parts[5].x = 100;
  player.parts[5].y = 50;
  EXPECT_NEAR(AimFromBullet(group, 5), -kPi / 2, 1e-12);
}

struct CullCase {
  const char* name;
  double x, y;  // after the move
  int cull_delay;
  bool live;
};

TEST_F(GroupTest, BulletsAreFreedOnlyBeyondFiveHundredPixelsOutside) {
  const CullCase cases[] = {
      {"right edge exactly", 1024 + 500, 300, 0, true},
      {"past the right edge", 1024 + 500.001, 300, 0, false},
      {"left edge exactly", -500, 300, 0, true},
      {"past the left edge", -500.001, 300, 0, false},
      {"top edge exactly", 300, -500, 0, true},
      {"past the top edge", 300, -500.001, 0, false},
      {"bottom edge exactly", 300, 768 + 500, 0, true},
      {"past the bottom edge", 300, 768 + 500.001, 0, false},
      {"held by cull_delay", 2000, 300, 1, true},
      {"cull_delay spent", 2000, 300, 0, false},
  };
  const int group = StartOwner(0, kIdle);
  ShotGroup& g = shot_groups[group];
  for (int i = 0; i < static_cast<int>(std::size(cases)); i++) {
    Bullet& b = g.bullets[i];
    SetBulletLive(g, i);
    b.age = 0;
    b.angle = 0;
    b.speed = 2;
    b.x = cases[i].x - 2;  // one move of 2 to the right lands it there
    b.y = cases[i].y;
    b.cull_delay = cases[i].cull_delay;
  }
  UpdateEnemyFire();
  for (int i = 0; i < static_cast<int>(std::size(cases)); i++) {
    EXPECT_EQ(g.bullets[i].state == 1, cases[i].live) << cases[i].name;
    EXPECT_EQ(g.bullets[i].age, 1) << cases[i].name;
  }
}

TEST_F(GroupTest, PatternOutsideTheTableHoldsItsSlotWithoutRunning) {
  for (const int pattern : {kShotPatterns, -1, 1000}) {
    SetUp();
    const int group = StartOwner(0, pattern);
    ASSERT_GE(group, 0);
    Bullet& b = shot_groups[group].bullets[0];
    b.state = 1;
    b.x = 10;
    b.speed = 3;
    Steps(3);
    EXPECT_EQ(shot_groups[group].frame, 0) << pattern;
    EXPECT_EQ(b.x, 10) << pattern;
    enemies[0].alive = 0;
    b.state = 0;
    Steps(3);
    EXPECT_EQ(shot_groups[group].state, 1) << "never ends by itself";
  }
}

// Pattern 1 fires at f = 0, 10, 20 ... while its owner lives.
TEST_F(GroupTest, OrphanedGroupStopsFiringAfterThePatternHasRunOnceMore) {
  struct {
    int dies_after;  // the owner is gone once this many steps have run
    int bullets;
  } cases[] = {{35, 4}, {40, 5}, {41, 5}};
  for (const auto& c : cases) {
    SetUp();
    const int group = StartOwner(0, 1);
    Steps(c.dies_after);
    enemies[0].alive = 0;  // as the hit test at the end of a step would
    Steps(1);
    EXPECT_EQ(shot_groups[group].state, 2) << c.dies_after;
    Steps(60);
    EXPECT_EQ(CountLive(shot_groups[group]), c.bullets) << c.dies_after;
    EXPECT_EQ(shot_groups[group].state, 2);
  }
}

TEST_F(GroupTest, OrphanedGroupEndsInTheStepItsLastBulletIsCulled) {
  const int group = StartOwner(0, 0);
  ShotGroup& g = shot_groups[group];
  UpdateEnemyFire();
  enemies[0].alive = 0;
  // Straight down at 4 from y = 232: beyond 768 + 500 after 260 moves.
  int steps = 1;
  while (g.state != 0 && steps < 1000) {
    UpdateEnemyFire();
    steps++;
    if (g.state != 0) {
      ASSERT_EQ(g.bullets[0].state, 1) << steps;
    }
  }
  EXPECT_EQ(steps, 260);
  EXPECT_GT(g.bullets[0].y, 768 + 500);
  EXPECT_EQ(GroupOf(0), -1);
}

TEST_F(GroupTest, OwnerSlotReusedByANewEnemyKeepsTheOldGroupOrphanedButAlive) {
  const int old_group = StartOwner(0, 0);
  UpdateEnemyFire();
  enemies[0].alive = 0;
  UpdateEnemyFire();
  ASSERT_EQ(shot_groups[old_group].state, 2);
  // A new enemy takes slot 0 and starts its own group in the lowest free slot.
  MakeOwner(0, kIdle, 600, 100);
  StartEnemyShot(0);
  EXPECT_EQ(shot_groups[1].state, 1);
  EXPECT_EQ(shot_groups[1].owner, 0);
  // The old group's bullet leaves, but the slot's owner is live again: the
  // group stays orphaned and is not ended.
  shot_groups[old_group].bullets[0].state = 0;
  Steps(5);
  EXPECT_EQ(shot_groups[old_group].state, 2);
  EXPECT_EQ(CountLive(shot_groups[old_group]), 0);
  enemies[0].alive = 0;
  UpdateEnemyFire();
  EXPECT_EQ(shot_groups[old_group].state, 0);
  EXPECT_EQ(shot_groups[1].state, 0);
  // Freed slots are claimed lowest first.
  MakeOwner(3, kIdle);
  StartEnemyShot(3);
  EXPECT_EQ(GroupOf(3), 0);
}

TEST_F(GroupTest, NoGroupIsClaimedDuringABombOrWhenAllAreTaken) {
  bom.active = 1;
  EXPECT_EQ(StartOwner(0, 1), -1);
  bom.active = 0;
  for (ShotGroup& g : shot_groups) g.state = 2;
  EXPECT_EQ(StartOwner(1, 1), -1);
}

// The script is read without range tests; the enemy spawner clamps, but a
// record set any other way must still keep every read inside its table.
TEST_F(GroupTest, KindsAndFontsOutsideTheirTablesReadNothingOutside) {
  struct {
    int kind, font;
    int size;  // the bullet size S the group works with
  } cases[] = {{19, 4, 42}, {-1, -1, 20}, {1 << 20, 1 << 20, 42}, {-(1 << 20), 3, 42}};
  for (const auto& c : cases) {
    SetUp();
    MakeOwner(0, 4);
    enemies[0].bullet_kind = c.kind;
    enemies[0].bullet_font = c.font;
    StartEnemyShot(0);
    const int group = GroupOf(0);
    EXPECT_EQ(BulletFontSize(shot_groups[group].font), c.size);
    UpdateEnemyFire();
    const Bullet& b = shot_groups[group].bullets[0];
    EXPECT_EQ(b.state, 1);
    EXPECT_EQ(b.kind, c.kind);
    EXPECT_STREQ(b.text, "");
    // Centre placement uses S/2 of the nearest font.
    EXPECT_NEAR(b.y - std::sin(b.angle) * 4, 200 + 16 - c.size / 2, 1e-9);
    // An image bullet whose kind names no image is skipped when drawn.
    shot_groups[group].bullets[1].as_image = 1;
    shot_groups[group].bullets[1].kind = c.kind;
    DrawEnemyBullets();
  }
}

// ---- Live bits ----

bool BitOf(const ShotGroup& g, int k) {
  return (g.live[k >> 6] >> (k & 63) & 1) != 0;
}

// Each group's live bits against its bullets' states, slot by slot; the bits
// past the last slot must stay clear.
::testing::AssertionResult BitsMatchStates(int groups) {
  for (int gi = 0; gi < groups; gi++) {
    const ShotGroup& g = shot_groups[gi];
    for (int k = 0; k < kGroupBullets; k++) {
      if (BitOf(g, k) != (g.bullets[k].state != 0)) {
        return ::testing::AssertionFailure() << "group " << gi << " slot " << k << ": state "
                                             << g.bullets[k].state << ", bit " << BitOf(g, k);
      }
    }
    if (g.live[kLiveWords - 1] >> (kGroupBullets % 64) != 0) {
      return ::testing::AssertionFailure() << "group " << gi << " has bits past slot 999";
    }
  }
  return ::testing::AssertionSuccess();
}

void BombWipe() {
  StartBomb();
  bom.active = 0;  // let the owners fire again at once
}
void BossWipe() {
  StartBossPhase(true);
  memset(static_cast<void*>(&boss), 0, sizeof boss);
}

// Slot sets across the word boundaries: the list holds exactly them in slot
// order, the count agrees, and a claim finds the lowest slot outside them.
TEST_F(GroupTest, LiveWalkAndClaimFollowTheBitsAcrossWordBoundaries) {
  std::vector<int> all_but_640, all;
  for (int k = 0; k < kGroupBullets; k++) {
    all.push_back(k);
    if (k != 640) all_but_640.push_back(k);
  }
  const struct {
    const char* name;
    std::vector<int> live;
    int claim_from;  // cursor for a second claim
    int claimed_from;
  } cases[] = {
      {"empty", {}, 500, 500},
      {"first slot", {0}, 0, 1},
      {"word edge", {62, 63, 64}, 62, 65},
      {"last slot", {999}, 998, 998},
      {"last slot from itself", {999}, 999, -1},
      {"all but 640", all_but_640, 0, 640},
      {"all but 640, past it", all_but_640, 641, -1},
      {"full store", all, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const int group = StartOwner(0, kIdle);
    ShotGroup& g = shot_groups[group];
    for (int k : c.live) SetBulletLive(g, k);
    ASSERT_TRUE(BitsMatchStates(1));
    int slots[kGroupBullets];
    const int n = ListLiveBullets(g, slots);
    EXPECT_EQ(std::vector<int>(slots, slots + n), c.live);
    EXPECT_EQ(CountLiveBullets(g), static_cast<int>(c.live.size()));
    int cursor = 0;
    EXPECT_EQ(ClaimBullet(group, &cursor), FindFreeBullet(group));
    cursor = c.claim_from;
    EXPECT_EQ(ClaimBullet(group, &cursor), c.claimed_from);
    // Bits rebuilt from the states alone come out the same.
    uint64_t kept[kLiveWords];
    memcpy(kept, g.live, sizeof kept);
    memset(g.live, 0xFF, sizeof g.live);
    SyncLiveBullets(group);
    EXPECT_EQ(memcmp(kept, g.live, sizeof kept), 0);
    for (int k : c.live) FreeBullet(g, k);
    EXPECT_EQ(CountLiveBullets(g), 0);
    EXPECT_EQ(ListLiveBullets(g, slots), 0);
    EXPECT_TRUE(BitsMatchStates(1));
  }
}

// Every way a bullet is placed or freed, run through whole groups' lives with
// the hit test after the fire as in a game step: after each step the bits
// must say exactly which bullets are live.
TEST_F(GroupTest, LiveBitsStayExactThroughPlacementsFreesAndWipes) {
  const struct {
    const char* name;
    int pattern;
    double ship_x, ship_y;  // an invincible ship: it absorbs what touches it
    int owner_dies_at;      // -1: never
    void (*wipe)();
    int wipe_at;
    int steps;
    bool hits;  // whether the ship must have taken bullets
  } cases[] = {
      {"stream culled far off screen", 1, 5000, 5000, -1, nullptr, 0, 600, false},
      {"rings freed by hits", 4, 416, 420, -1, nullptr, 0, 300, true},
      {"braking spray orphaned to its end", 6, 416, 420, 100, nullptr, 0, 1500, true},
      {"orbit emitters", 7, 416, 420, -1, nullptr, 0, 400, true},
      {"curling rings", 8, 416, 420, -1, nullptr, 0, 400, true},
      {"spiral flower", 9, 5000, 5000, 300, nullptr, 0, 700, false},
      {"circling pairs freed by age", 11, 5000, 5000, 200, nullptr, 0, 1400, false},
      {"rotating lines freed by age", 12, 416, 330, -1, nullptr, 0, 300, true},
      {"fountain turning on the ship", 13, 416, 150, -1, nullptr, 0, 1100, true},
      {"bomb wipe", 10, 5000, 5000, -1, BombWipe, 60, 200, false},
      {"boss wipe", 9, 5000, 5000, -1, BossWipe, 60, 200, false},
      {"run start wipe", 4, 416, 420, -1, StartGameRun, 100, 160, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto owners = [&c] {
      for (int i = 0; i < 3; i++) StartOwner(i, c.pattern, 200 + 200 * i, 150);
    };
    owners();
    int placed = 0, freed = 0, absorbed = 0;
    for (int step = 0; step < c.steps; step++) {
      if (step == c.owner_dies_at) {
        for (int i = 0; i < 3; i++) enemies[i].alive = 0;
      }
      if (c.wipe != nullptr && step == c.wipe_at) {
        for (int gi = 0; gi < 3; gi++) freed += CountLiveBullets(shot_groups[gi]) > 0;
        ASSERT_GT(freed, 0) << "nothing in flight to wipe";
        c.wipe();
        ASSERT_TRUE(BitsMatchStates(kShotGroups));
        for (const ShotGroup& g : shot_groups) ASSERT_EQ(CountLiveBullets(g), 0);
        owners();
      }
      int before[3];
      for (int gi = 0; gi < 3; gi++) before[gi] = CountLiveBullets(shot_groups[gi]);
      player.parts[5].x = c.ship_x;
      player.parts[5].y = c.ship_y;
      player.state = 1;
      player.invincible = 1;
      UpdateEnemyFire();
      int moved[3];
      for (int gi = 0; gi < 3; gi++) moved[gi] = CountLiveBullets(shot_groups[gi]);
      HitPlayer();
      ASSERT_TRUE(BitsMatchStates(4)) << "step " << step;
      for (int gi = 0; gi < 3; gi++) {
        const int after = CountLiveBullets(shot_groups[gi]);
        placed += moved[gi] > before[gi];
        freed += moved[gi] < before[gi];
        absorbed += moved[gi] - after;
      }
    }
    EXPECT_GT(placed, 0);
    EXPECT_GT(freed + absorbed, 0);
    EXPECT_EQ(absorbed > 0, c.hits);
    if (c.owner_dies_at >= 0) {
      for (int gi = 0; gi < 3; gi++) EXPECT_EQ(shot_groups[gi].state, 0) << gi;
    }
  }
}

// ---- Drawing ----

uint32_t Pixel(int x, int y) {
  return ReadDrawTargetPixel(x, y);
}

std::set<std::pair<int, int>> LitIn(int x0, int y0, int w, int h) {
  std::set<std::pair<int, int>> lit;
  for (int y = y0; y < y0 + h; y++)
    for (int x = x0; x < x0 + w; x++)
      if ((Pixel(x, y) & 0xFFFFFF) != 0) lit.insert({x, y});
  return lit;
}

// The hit test after a move walks only the bullets the move marked near the ship.
// Whatever it frees must be exactly what the full test finds touching the ship:
// bullets at the edge of the reach, fast, backwards or NaN-speed ones, image
// bullets tested half a font lower right, in every bullet font; and when the ship
// has moved since, or the marks were used already, every live bullet is tested.
TEST_F(GroupTest, HitTestAfterAMoveFreesWhatTheFullTestFinds) {
  const double kSpeeds[] = {0, 0.5, 3, -4, 9.7, 25, 60, std::nan("")};
  const struct {
    const char* name;
    int font;
    double ship_dx, ship_dy;  // the ship moved after the bullets' move
    bool second_test;         // the marks used by a hit test, then every bullet moved by hand
  } cases[] = {
      {"small font", 1, 0, 0, false},    {"default font", 0, 0, 0, false},
      {"large font", 2, 0, 0, false},    {"largest font", 3, 0, 0, false},
      {"ship moved", 0, 23, -17, false}, {"marks used", 2, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const double px = player.parts[5].x, py = player.parts[5].y;
    Enemy& owner = enemies[0];
    owner.alive = 1;
    ShotGroup& g = shot_groups[0];
    g.state = 1;
    g.owner = 0;
    g.pattern = kIdle;
    g.font = c.font;
    uint32_t h = 12345;
    auto next = [&h](int range) {
      h = h * 1664525u + 1013904223u;
      return static_cast<int>((h >> 8) % static_cast<uint32_t>(range));
    };
    for (int k = 0; k < kGroupBullets; k++) {
      Bullet& b = g.bullets[k];
      SetBulletLive(g, k);
      b.age = 1;
      b.as_image = next(2);
      b.speed = kSpeeds[next(static_cast<int>(std::size(kSpeeds)))];
      b.angle = next(628) / 100.0;
      // Where the move will leave its tested point: a spread over 60 px around the ship.
      const double shift = BulletFontSize(c.font) / 2 * b.as_image;
      b.x = px - 30 + next(600) / 10.0 - shift - std::cos(b.angle) * b.speed;
      b.y = py - 30 + next(600) / 10.0 - shift - std::sin(b.angle) * b.speed;
    }
    UpdateEnemyFire();
    if (c.second_test) {
      HitPlayer();
      for (Bullet& b : g.bullets) {
        b.x += 31;
        b.y -= 29;
      }
    }
    player.parts[5].x = px + c.ship_dx;
    player.parts[5].y = py + c.ship_dy;
    player.state = 1;
    player.invincible = 1;  // every bullet that touches is freed, none ends the test
    std::vector<int> expected, freed;
    for (int k = 0; k < kGroupBullets; k++) {
      if (g.bullets[k].state == 1 && BulletHitsPlayer(0, k) == 1) expected.push_back(k);
    }
    ASSERT_GT(expected.size(), 10u) << "too few touching bullets to tell anything";
    std::vector<int> live_before;
    for (int k = 0; k < kGroupBullets; k++) {
      if (g.bullets[k].state == 1) live_before.push_back(k);
    }
    HitPlayer();
    for (int k : live_before) {
      if (g.bullets[k].state == 0) freed.push_back(k);
    }
    EXPECT_EQ(freed, expected);
    EXPECT_TRUE(BitsMatchStates(1));
  }
}

class DrawTest : public GroupTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GroupTest::SetUp());
    SetDrawBrightness(255, 255, 255);
    SetBlend(0, 0);
    ClearDrawTarget(nullptr);
  }
};

TEST_F(DrawTest, TextBulletsAreDrawnAtTheirTruncatedPlaceInTheirColour) {
  const int group = StartOwner(0, kIdle);
  ShotGroup& g = shot_groups[group];
  Bullet& b = g.bullets[0];
  SetBulletLive(g, 0);
  CopyText(b.text, "\x81\x9C", sizeof b.text);  // ●
  b.red = 255;
  b.green = 0;
  b.blue = 0;
  b.x = 100.9;
  b.y = 100;
  DrawEnemyBullets();
  const std::set<std::pair<int, int>> at_100_9 = LitIn(90, 90, 50, 50);
  ASSERT_GT(at_100_9.size(), 30u);
  bool red_seen = false;
  for (const auto& p : at_100_9) red_seen |= (Pixel(p.first, p.second) & 0xFFFFFF) == 0xFF0000;
  EXPECT_TRUE(red_seen);
  ClearDrawTarget(nullptr);
  b.x = 100;
  DrawEnemyBullets();
  EXPECT_EQ(LitIn(90, 90, 50, 50), at_100_9);
  // A free group is not drawn, even with live bullets left in it.
  ClearDrawTarget(nullptr);
  g.state = 0;
  DrawEnemyBullets();
  EXPECT_TRUE(LitIn(90, 90, 50, 50).empty());
}

TEST_F(DrawTest, ImageBulletsAreCentredMirroredAndAdded) {
  const int group = StartOwner(0, kIdle);
  Bullet& b = shot_groups[group].bullets[0];
  SetBulletLive(shot_groups[group], 0);
  b.as_image = 1;
  b.kind = 3;  // the 30 x 30 yellow θ
  b.x = 300;
  b.y = 300;
  // A grey ground shows the additive blend: the image's blue-free yellow keeps the grey's blue.
  DrawRect(250, 250, 350, 350, PackColor(0, 0, 100), 1);
  DrawEnemyBullets();
  std::set<std::pair<int, int>> ours;
  for (int y = 250; y < 350; y++)
    for (int x = 250; x < 350; x++)
      if (Pixel(x, y) != 0x000064) ours.insert({x, y});
  ASSERT_GT(ours.size(), 20u);
  int added = 0;
  for (const auto& p : ours) {
    const uint32_t c = Pixel(p.first, p.second);
    EXPECT_GE(p.first, 285);
    EXPECT_LT(p.first, 315);
    EXPECT_GE(p.second, 285);
    EXPECT_LT(p.second, 315);
    added += (c & 0xFF) == 100 && (c >> 16 & 0xFF) > 100;
  }
  EXPECT_GT(added, 10);

  // The same image drawn plainly, unmirrored: ours is its left-right mirror.
  ClearDrawTarget(nullptr);
  DrawImageRotated(300, 300, 1.0, 6.283185307178, bullet_image[3], 1, 0);
  const std::set<std::pair<int, int>> plain = LitIn(250, 250, 100, 100);
  std::set<std::pair<int, int>> mirrored;
  for (const auto& p : plain) mirrored.insert({285 + 314 - p.first, p.second});
  EXPECT_EQ(ours, mirrored);
  EXPECT_NE(ours, plain) << "θ is not symmetric left to right in this font";
}

TEST_F(DrawTest, BossBulletsAreDrawnAfterTheGroupsInTheBossFont) {
  const int group = StartOwner(0, kIdle);
  Bullet& under = shot_groups[group].bullets[0];
  SetBulletLive(shot_groups[group], 0);
  CopyText(under.text, "\x81\xA1", sizeof under.text);  // ■
  under.red = 255;
  under.x = 200;
  under.y = 200;
  Bullet& over = boss_shots.bullets[2999];
  over = under;
  over.red = 0;
  over.blue = 255;
  boss_shots.font = 2;  // 30 pixels: covers the 20-pixel square below it
  boss_shots.state = 0;
  DrawEnemyBullets();
  EXPECT_EQ(Pixel(208, 210), 0xFF0000u);
  boss_shots.state = 1;
  DrawEnemyBullets();
  EXPECT_EQ(Pixel(208, 210), 0x0000FFu);
}

}  // namespace
