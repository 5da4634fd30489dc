// The shipped stage: every row of mydat/load/storyH0.csv within its documented
// ranges, the whole cast of movement and bullet patterns present, colours that
// read on the grid and apart from the ship and the enemies, text bullets in the
// font that puts their hit point nearest their middle, and a run of the stage
// with no one shooting back in which no enemy, no shot group and no bullet is
// lost to a full table, no bullet starts in the ship's band and the screen is
// clear of bullets for a while before each boss.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/resources.h"
#include "core/contrast.h"
#include "core/cp932.h"
#include "core/glyph_part.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "enemies/move_patterns.h"
#include "enemies/stage_script.h"
#include "fire/shot_groups.h"
#include "harness/glyph_ink.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/player_ship.h"
#include "tests/support/game_test.h"
#include "tests/support/kit.h"
#include "tests/support/run_game.h"
#include "tests/support/shipped_stage.h"

namespace {

const char* const kMincho = "\x82\x6c\x82\x72 \x96\xbe\x92\xa9";  // ＭＳ 明朝
// The pixel sizes of font_glyph 0..6 and font_bullet 0..3.
const int kGlyphSizes[7] = {32, 32, 32, 32, 42, 100, 70};
const int kBulletSizes[4] = {20, 18, 30, 42};
constexpr int kFirstBoss = 3350, kSecondBoss = 8700;
// The ship lives in the bottom third; nothing should appear there out of nowhere.
constexpr double kShipBandTop = 512;

// Two-byte characters in a row's text, or -1 if it holds anything else.
int Glyphs(const char* text) {
  int n = 0;
  for (size_t i = 0; text[i] != '\0'; i += 2, n++) {
    if (!IsLeadByte(static_cast<unsigned char>(text[i])) || text[i + 1] == '\0') return -1;
  }
  return n;
}

// Visible on the blue grid: a colour whose red or green is strong.
bool StandsOutOnBlue(int r, int g, int b) {
  return r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255 && std::max(r, g) >= 150;
}

struct Rgb {
  int r, g, b;
};

double Contrast(Rgb a, Rgb b) {
  return ContrastRatio(RelativeLuminance(a.r, a.g, a.b), RelativeLuminance(b.r, b.g, b.b));
}
double Distance(Rgb a, Rgb b) {
  return std::sqrt(
      double((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b)));
}

// The grid at rest outside a boss fight: blue cells with black between them.
constexpr Rgb kGridBlue = {0, 0, 255}, kBlack = {0, 0, 0};
// The ship and the player's shots.
constexpr Rgb kWhite = {255, 255, 255};
// Text of body size wants 4.5:1, large text (the enemies' 32 px and up) 3:1.
constexpr double kBulletContrast = 4.5, kEnemyContrast = 3.0;
// Closer than this in RGB a bullet reads as the ship's white or as an enemy.
constexpr double kApart = 100;

// Patterns that paint their bullets with colours of their own, not the row's.
bool OwnColours(int pattern) {
  return pattern == 7 || pattern == 8 || pattern == 11 || pattern == 12;
}

class StageTest : public KitTest {
 protected:
  static void SetUpTestSuite() {
    if (!StartTestKit()) return;
    for (int i = 0; i < 7; i++)
      font_glyph[i] = CreateFontToHandle(kMincho, kGlyphSizes[i], 2, 0, -1, -1, 0, -1);
    for (int i = 0; i < 4; i++)
      font_bullet[i] = CreateFontToHandle(kMincho, kBulletSizes[i], 1, 0, -1, -1, 0, -1);
  }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(KitTest::SetUp());
    screen_w = 1024;
    screen_h = 768;
    console_ = LoadShippedStage();
    rows_ = spawn_rows;
  }

  std::string console_;
  int rows_ = 0;
};

TEST_F(StageTest, EveryRowLoadsAndStaysWithinItsRanges) {
  EXPECT_EQ(console_, "") << "the loader complained";
  const std::string bytes = ReadFileBytes(MOJIDAN_SOURCE_DIR "/mydat/load/storyH0.csv");
  int lines = 0, bare = 0;
  for (size_t i = 0; i < bytes.size(); i++) {
    lines += bytes[i] == '\n';
    bare += bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r');
  }
  EXPECT_EQ(bare, 0) << "every line ends in CR LF";
  ASSERT_EQ(rows_, lines - 2) << "every data line became a row";
  ASSERT_GE(rows_, 100);
  ASSERT_LE(rows_, kSpawnRows);

  int last_frame = 0, last_wave = 0;
  for (int i = 0; i < rows_; i++) {
    const SpawnRecord& r = spawn_table[i];
    SCOPED_TRACE("row " + std::to_string(i) + " at stage frame " + std::to_string(r.frame));
    // After the title letters begin, in order, and clear of both boss entrances.
    EXPECT_GE(r.frame, 100);
    EXPECT_LT(r.frame, kSecondBoss - 200);
    EXPECT_NE(r.frame, kFirstBoss);
    EXPECT_GE(r.frame, last_frame);
    last_frame = r.frame;
    // Column 22 numbers the waves, in stage order.
    EXPECT_GE(r.extra[0], last_wave);
    EXPECT_LE(r.extra[0], last_wave + 1);
    last_wave = r.extra[0];

    const int glyphs = Glyphs(r.text);
    EXPECT_GE(glyphs, 1);
    EXPECT_LE(glyphs, 4);
    EXPECT_EQ(r.part_count, glyphs);
    EXPECT_GE(r.font, 0);
    EXPECT_LE(r.font, 6);
    // Hits add about 255 to the head's red and take about 150 from its green
    // over its life; colours are not clamped, so only a start without red and
    // with green to spare turns towards red instead of wrapping round.
    EXPECT_EQ(r.red, 0);
    EXPECT_GE(r.green, 150);
    EXPECT_LE(r.blue, 255);
    EXPECT_GE(r.blue, 0);
    EXPECT_GE(r.move, 0);
    EXPECT_LT(r.move, kMovePatterns);
    // Only a laid-out enemy (shape 0) keeps its glyphs together; a block breaks once, mid-word.
    if (r.part_count > 1) {
      EXPECT_EQ(r.shape, 0);
    }
    EXPECT_TRUE(r.shape == 0 || r.shape == 4);
    ASSERT_EQ(r.break_count, 1);
    EXPECT_TRUE(r.breaks[0] == 0 || (r.part_count == 4 && r.breaks[0] == 4));
    // Enters from above or from a side, never inside the ship's band.
    EXPECT_LE(r.y, 200);
    EXPECT_GE(r.x, -300);
    EXPECT_LE(r.x, screen_w + 300);
    EXPECT_GE(r.hp, 50);
    EXPECT_LE(r.hp, 8000);
    EXPECT_GE(r.turn_at, 0);

    if (r.fire_at == 0) continue;
    // No instant shot: it shows itself for half a second first.
    EXPECT_GE(r.fire_at, 30);
    EXPECT_GE(r.shot_pattern, 0);
    EXPECT_LE(r.shot_pattern, 13);
    EXPECT_GE(r.bullet_kind, 0);
    EXPECT_LE(r.bullet_kind, 18);
    EXPECT_GE(r.bullet_font, 0);
    EXPECT_LE(r.bullet_font, 3);
    EXPECT_TRUE(StandsOutOnBlue(r.bullet_red, r.bullet_green, r.bullet_blue));
  }
}

TEST_F(StageTest, TheWholeCastAppears) {
  std::set<int> moves, patterns, fonts;
  std::map<int, std::set<int>> patterns_by_half;  // 0 before the first boss, 1 after
  int blocks = 0;
  for (int i = 0; i < rows_; i++) {
    const SpawnRecord& r = spawn_table[i];
    moves.insert(r.move);
    fonts.insert(r.font);
    blocks += r.part_count == 4 && r.breaks[0] == 4;
    if (r.fire_at <= 0) continue;
    patterns.insert(r.shot_pattern);
    patterns_by_half[r.frame > kFirstBoss].insert(r.shot_pattern);
  }
  for (int m = 0; m < kMovePatterns; m++) EXPECT_TRUE(moves.count(m)) << "movement pattern " << m;
  for (int p = 0; p < kShotPatterns; p++) {
    if (IsIdlePattern(p)) continue;
    EXPECT_TRUE(patterns.count(p)) << "bullet pattern " << p;
  }
  for (int f = 0; f <= 6; f++) EXPECT_TRUE(fonts.count(f)) << "glyph font " << f;
  EXPECT_GE(blocks, 3) << "2 x 2 blocks";
  // The steering patterns wait for the second half.
  for (int p = 8; p <= 13; p++) {
    EXPECT_FALSE(patterns_by_half[0].count(p)) << p;
    EXPECT_TRUE(patterns_by_half[1].count(p)) << p;
  }
}

TEST_F(StageTest, BulletsReadOnTheGridAndApartFromTheShipAndTheEnemies) {
  std::vector<Rgb> enemy_colours;
  for (int i = 0; i < rows_; i++) {
    const SpawnRecord& r = spawn_table[i];
    const Rgb enemy = {r.red, r.green, r.blue};
    EXPECT_GE(Contrast(enemy, kGridBlue), kEnemyContrast)
        << "row " << i << ": the enemy's word is hard to read on the grid";
    enemy_colours.push_back(enemy);
  }
  for (int i = 0; i < rows_; i++) {
    const SpawnRecord& r = spawn_table[i];
    if (r.fire_at <= 0 || OwnColours(r.shot_pattern)) continue;
    SCOPED_TRACE("row " + std::to_string(i) + " at stage frame " + std::to_string(r.frame));
    const Rgb bullet = {r.bullet_red, r.bullet_green, r.bullet_blue};
    EXPECT_GE(Contrast(bullet, kGridBlue), kBulletContrast);
    EXPECT_GE(Contrast(bullet, kBlack), kBulletContrast);
    EXPECT_GE(Distance(bullet, kWhite), kApart) << "reads as the ship or its shots";
    for (const Rgb& enemy : enemy_colours) {
      EXPECT_GE(Distance(bullet, enemy), kApart)
          << "reads as an enemy of colour " << enemy.r << "," << enemy.g << "," << enemy.b;
    }
  }
}

// How far the point the hit test uses (a text's top-left corner) lies from
// the middle of the ink that a player sees; a glyph with no ink is never nearest.
double HitPointOffset(int font, const char* text) {
  const double offset = GlyphInkOffset(font, text);
  return offset < 0 ? 1e9 : offset;
}

TEST_F(StageTest, TextBulletsUseTheFontThatPutsTheirHitPointNearestTheirMiddle) {
  // A run's start fills glyph_text, and clears the table.
  const std::vector<SpawnRecord> rows(spawn_table, spawn_table + rows_);
  ASSERT_TRUE(StartTestGame());  // the game's own bullet fonts
  StartGameRun();
  constexpr int kTheta = 1;  // the glyph of the patterns with bullets of their own
  std::map<int, std::array<double, 4>> offsets;
  auto offset = [&](int kind, int font) {
    if (!offsets.count(kind)) {
      for (int f = 0; f < 4; f++)
        offsets[kind][f] = HitPointOffset(font_bullet[f], glyph_text[kind]);
    }
    return offsets[kind][font];
  };
  double most = 0;
  for (size_t i = 0; i < rows.size(); i++) {
    const SpawnRecord& r = rows[i];
    if (r.fire_at <= 0) continue;
    const int kind = r.shot_pattern == 7 || r.shot_pattern == 8 ? kTheta : r.bullet_kind;
    const double mine = offset(kind, r.bullet_font);
    for (int f = 0; f < 4; f++) {
      EXPECT_LE(mine, offset(kind, f) + 0.5)
          << "row " << i << ": font " << f << " puts glyph " << kind << "'s hit point nearer";
    }
    most = std::max(most, mine);
  }
  std::printf("text bullets: hit point at most %.1f px from the glyph's middle\n", most);
}

TEST_F(StageTest, EveryTextBulletHurtsWhereItsInkIs) {
  // The hit test is a disc of the font's hit radius at the text's top-left corner;
  // no glyph's ink reaches the corner itself, so the disc must at least reach the
  // ink. "ο" in any font leaves it 10 px and more away: it hurts in empty space.
  const std::vector<SpawnRecord> rows(spawn_table, spawn_table + rows_);
  ASSERT_TRUE(StartTestGame());
  StartGameRun();
  for (size_t i = 0; i < rows.size(); i++) {
    const SpawnRecord& r = rows[i];
    // Orbit and curling rings draw a "θ" of their own, not the row's glyph.
    if (r.fire_at <= 0 || r.shot_pattern == 7 || r.shot_pattern == 8) continue;
    const int font = font_bullet[r.bullet_font];
    const double gap = GlyphInkFromHitPoint(font, glyph_text[r.bullet_kind]);
    EXPECT_GE(gap, 0) << "row " << i << ": glyph " << r.bullet_kind << " draws nothing";
    EXPECT_LT(gap, bullet_hit_radius[r.bullet_font])
        << "row " << i << " at stage frame " << r.frame << ": glyph " << r.bullet_kind
        << " in font " << r.bullet_font << " hurts " << gap << " px from its ink";
  }
}

// The stage as the tables see it when nobody shoots back: every enemy lives
// until it leaves, so its slot and its shot group are held as long as they
// can be. The first boss's entrance wipes the field as in the game.
struct Pressure {
  int quiet[2] = {0, 0};  // stage frames without a bullet on screen before each boss
  int rows_lost = 0;      // rows due while every enemy slot was taken
  int shots_lost = 0;     // enemies that reached their firing age without a group
  int most_enemies = 0;
  int most_groups = 0;
  int most_bullets = 0;
  int born_low = 0;  // bullets that started inside the ship's band
  std::string first_problem;
};

Pressure PlayWithoutShooting(uint32_t seed, int rows, double ship_x = 512) {
  Pressure p;
  SeedRandom(seed);
  memset(enemies, 0, sizeof enemies);
  memset(enemy_font_size, 0, sizeof enemy_font_size);
  memset(static_cast<void*>(shot_groups), 0, sizeof shot_groups);
  boss.active = 0;
  bom.active = 0;
  player.parts[5].x = ship_x;
  player.parts[5].y = 640;
  int last_seen[2] = {0, kFirstBoss};
  auto note = [&](const std::string& what) {
    if (p.first_problem.empty())
      p.first_problem = what + " at stage frame " + std::to_string(stage_frame);
  };
  for (stage_frame = 1; stage_frame < kSecondBoss; stage_frame++) {
    int due = 0, free_slots = 0;
    for (int i = 0; i < rows; i++) due += spawn_table[i].frame == stage_frame;
    for (const Enemy& e : enemies) free_slots += e.alive == 0;
    if (due > free_slots) {
      p.rows_lost += due - free_slots;
      note("enemy table full");
    }
    UpdateEnemies();
    for (int k = 0; k < kEnemies; k++) {
      const Enemy& e = enemies[k];
      if (e.fire_at <= 0 || e.age != e.fire_at || e.move < 0 || e.move >= kMovePatterns) continue;
      bool started = false;
      for (const ShotGroup& g : shot_groups) {
        started = started || (g.state == 1 && g.owner == k && g.frame == 0);
      }
      if (!started) {
        p.shots_lost++;
        note("shot group table full");
      }
    }
    UpdateEnemyFire();
    int alive = 0, groups = 0, bullets = 0;
    for (const Enemy& e : enemies) alive += e.alive == 1;
    for (const ShotGroup& g : shot_groups) {
      if (g.state == 0) continue;
      groups++;
      int size = 0;
      QueryFontState(font_bullet[g.font], &size);
      for (const Bullet& b : g.bullets) {
        if (b.state == 0) continue;
        bullets++;
        // Where the glyph shows: a text from its top-left corner, an image around its place.
        const double mx = b.as_image ? b.x : b.x + size / 2, my = b.as_image ? b.y : b.y + size / 2;
        if (mx >= 0 && mx <= screen_w && my >= 0 && my <= screen_h) {
          last_seen[stage_frame >= kFirstBoss] = stage_frame;
        }
        if (b.age == 1 && b.y > kShipBandTop) {
          p.born_low++;
          note("bullet born in the ship's band");
        }
      }
    }
    p.most_enemies = std::max(p.most_enemies, alive);
    p.most_groups = std::max(p.most_groups, groups);
    p.most_bullets = std::max(p.most_bullets, bullets);
    if (stage_frame == kFirstBoss) {
      memset(enemies, 0, sizeof enemies);
      memset(static_cast<void*>(shot_groups), 0, sizeof shot_groups);
    }
  }
  p.quiet[0] = kFirstBoss - last_seen[0];
  p.quiet[1] = kSecondBoss - last_seen[1];
  return p;
}

TEST_F(StageTest, NoWaveIsSwallowedByAFullTableAndNoBulletStartsOnTheShip) {
  // The dashers (patterns 12 to 14) wander at random: a few seeds.
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Pressure p = PlayWithoutShooting(seed, rows_);
    EXPECT_EQ(p.rows_lost, 0) << p.first_problem;
    EXPECT_EQ(p.shots_lost, 0) << p.first_problem;
    EXPECT_EQ(p.born_low, 0) << p.first_problem;
    // Headroom, so that a wave meeting a slow player's leftovers still fits.
    EXPECT_LE(p.most_enemies, 24);
    EXPECT_LE(p.most_groups, 80);
    // What the renderer draws at full rate, even with every enemy left alive.
    EXPECT_LT(p.most_bullets, 3000);
    std::printf("seed %u: at most %d enemies, %d shot groups, %d bullets\n", seed, p.most_enemies,
                p.most_groups, p.most_bullets);
  }
}

// The last rows before each boss stop firing early enough, with bullets fast
// enough, that the screen is clear for a breath before the boss comes (its
// arrival would wipe them anyway). Aimed shots go where the ship is: a ship
// at either wall and in the middle.
TEST_F(StageTest, TheScreenIsClearOfBulletsForAWhileBeforeEachBoss) {
  constexpr int kQuiet = 150;  // 2.5 s
  for (double x : {40.0, 512.0, 984.0}) {
    const Pressure p = PlayWithoutShooting(1, rows_, x);
    EXPECT_GE(p.quiet[0], kQuiet) << "ship at x " << x << ", first boss";
    EXPECT_GE(p.quiet[1], kQuiet) << "ship at x " << x << ", second boss";
    std::printf("ship at x %.0f: %d and %d stage frames without a bullet before the bosses\n", x,
                p.quiet[0], p.quiet[1]);
  }
}

}  // namespace
