// The background grid: set-up, base colours and modes, the beams' lit cells
// (against a plain per-cell evaluation), the boss's aura, the defeat wave,
// the lit-cell hazard and the drawing. Runs the kit headless for the fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/resources.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/grid.h"
#include "play/player_ship.h"
#include "tests/support/game_test.h"
#include "tests/support/run_game.h"

namespace {

constexpr int kCols = 128, kRows = 97;  // the update walk on 1024 x 768 at pitch 8

struct Rgb {
  double r, g, b;
};

Rgb Colour(int i, int j) {
  const GridCell& c = point.cells[i][j];
  return {c.red, c.green, c.blue};
}

void ExpectColour(int i, int j, Rgb want, const char* what) {
  const Rgb got = Colour(i, j);
  EXPECT_DOUBLE_EQ(got.r, want.r) << what << " cell " << i << "," << j;
  EXPECT_DOUBLE_EQ(got.g, want.g) << what << " cell " << i << "," << j;
  EXPECT_DOUBLE_EQ(got.b, want.b) << what << " cell " << i << "," << j;
}

std::vector<int> LitCells() {
  std::vector<int> out;
  for (int i = 0; i < kGridCols; i++) {
    for (int j = 0; j < kGridRows; j++) {
      if (point.lit[i][j] != 0) out.push_back(i * 1000 + j);
    }
  }
  return out;
}

class GridTest : public GameTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameTest::SetUp());
    ASSERT_EQ(font_grid_size[4], 8);
    frame_count = 0;
    boss.font = 5;  // the 100-pixel boss glyph
    boss.max_hp = 30000;
    for (int& r : se_request) r = 0;
  }

  static void PlaceShip(double x, double y) {
    player.parts[5].x = x;
    player.parts[5].y = y;
  }

  static void RunBomb(int age, double angle) {
    bom.active = 1;
    bom.age = age;
    lasers[0].on = 1;
    lasers[0].width_div = 450;
    lasers[0].angle[0] = angle;
  }

  static void PlaceBoss(double x, double y) {
    boss.parts[0].x = x;
    boss.parts[0].y = y;
    boss.draw_x[0] = x;
    boss.draw_y[0] = y;
  }

  static void FireBossBeams(int beams, int reach, double angle0, double angle1) {
    boss_shots.laser_on = 1;
    lasers[1].on = 1;
    lasers[1].sets = 2;
    lasers[1].beams = beams;
    lasers[1].width_div = 150;
    lasers[1].reach = reach;
    lasers[1].angle[0] = angle0;
    lasers[1].angle[1] = angle1;
  }
};

TEST_F(GridTest, RunStartSetsUpBlueSquaresAndTheLastRowIsWalkedButNotSetUp) {
  int cols = 0, rows = 0;
  GridWalkExtent(&cols, &rows);
  EXPECT_EQ(cols, kCols);
  EXPECT_EQ(rows, kRows);
  EXPECT_EQ(point.step_index, 4);
  EXPECT_EQ(point.visible, 1);
  EXPECT_EQ(point.state, 0);
  for (int i = 0; i < kCols; i++) {
    for (int j = 0; j < kRows - 1; j++) {
      const GridCell& c = point.cells[i][j];
      ASSERT_EQ(c.shown, 1) << i << "," << j;
      ASSERT_STREQ(c.text, "\x81\xA1");  // ■
      ASSERT_EQ(c.x, i * 8);
      ASSERT_EQ(c.y, j * 8);
    }
    EXPECT_EQ(point.cells[i][kRows - 1].shown, 0);  // y = 768
  }
}

TEST_F(GridTest, WithNothingGoingOnEveryCellIsBlueInEveryStep) {
  // A stale colour from an earlier boss mode must be reset, the last row included.
  point.state = 3;
  UpdateGrid();
  point.state = 0;
  for (int step = 0; step < 3; step++) {
    UpdateGrid();
    for (int i = 0; i < kCols; i++) {
      for (int j = 0; j < kRows; j++) {
        const Rgb c = Colour(i, j);
        ASSERT_TRUE(c.r == 0 && c.g == 0 && c.b == 255) << i << "," << j;
      }
    }
    EXPECT_EQ(CountLitCells(), 0);
  }
}

TEST_F(GridTest, ModesPaintTheirGradientsAtTheSampleCells) {
  struct Case {
    int state, x, y;
    double red;
  } cases[] = {
      {2, 0, 0, 255},
      {2, 512, 0, 255},
      {2, 0, 760, 255 - 760.0 / 3},  // 1.67: drawn as 1
      {2, 40, 768, 255 - 768.0 / 3},
      {3, 0, 0, 510},
      {3, 1016, 760, (255 - 1016.0 / 8) + (255 - 760.0 / 6)},
      {3, 1016, 768, 255},
      {1, 1016, 0, 1016.0 / 5},
      {1, 0, 400, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.state << " at " << c.x << "," << c.y);
    point.state = c.state;
    UpdateGrid();
    ExpectColour(c.x / 8, c.y / 8, {c.red, 0, 255}, "mode");
  }
}

TEST_F(GridTest, AnUnknownModeIsReportedAndLeavesTheColours) {
  point.state = 2;
  UpdateGrid();
  const int before = GetPassLog().n_console;
  point.state = 7;
  UpdateGrid();
  ASSERT_EQ(GetPassLog().n_console, before + 1);
  EXPECT_STREQ(GetPassLog().console[before],
               "point.state\xE3\x81\xAE\xE5\x80\xA4\xE3\x81\x8C\xE4\xB8\x8D\xE6\xAD\xA3\xE3\x81\xA7"
               "\xE3\x81\x99");  // point.stateの値が不正です
  ExpectColour(0, 95, {255 - 760.0 / 3, 0, 255}, "kept");
}

TEST_F(GridTest, DrawnColoursKeepTheLowEightBitsSoModeThreeWraps) {
  point.state = 3;
  UpdateGrid();
  ClearDrawTarget(nullptr);
  SetDrawBrightness(255, 255, 255);
  DrawGrid();
  // Finds the colour inside the cell's 8 x 8 block (the glyph does not fill it).
  auto block_has = [](int x, int y, uint32_t want) {
    for (int dy = 0; dy < 8; dy++) {
      for (int dx = 0; dx < 8; dx++) {
        if (ReadDrawTargetPixel(x + dx, y + dy) == want) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(block_has(0, 0, 0xFE00FF));       // red 510
  EXPECT_TRUE(block_has(1016, 760, 0x0000FF));  // red 256.33 → 256 → 0
  EXPECT_TRUE(block_has(
      504, 400, PackColor(static_cast<int>((255 - 504.0 / 8) + (255 - 400.0 / 6)), 0, 255)));
}

TEST_F(GridTest, BombBeamStartsJustBeyondFiftyPixels) {
  // The ship sits level with the cell's centre; the window is centred on the
  // cell's corner angle.
  const int i = 40, j = 50;
  struct Case {
    double distance;
    int lit;
  } cases[] = {{50.0, 0}, {50.1, 1}, {200.0, 1}, {49.9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    PlaceShip(i * 8 + 4 + c.distance, j * 8 + 4);
    const double a = AngleToShip(i * 8, j * 8);
    RunBomb(1, a - kPi / 900);
    MarkLaserCells();
    EXPECT_EQ(point.lit[i][j], c.lit);
    if (c.lit == 1) ExpectColour(i, j, {0, 0, 255}, "on the beam");
  }
}

// The lit map after MarkLaserCells, against the rules evaluated cell by cell
// with plain atan2 and sqrt (the grid itself skips most cells cheaply).
TEST_F(GridTest, BombBeamLightsExactlyTheCellsInsideItsWindows) {
  const double ships[][2] = {{512, 384}, {10, 5}, {1014, 763}, {300.5, 611.25}};
  std::vector<double> angles;
  for (int k = 0; k <= 400; k++) angles.push_back(k * 3.2 * kPi / 400);
  for (const auto& s : ships) {
    // Window edges that coincide with cells' own angles: the open ends matter.
    for (int k = 0; k < 6; k++) {
      const double a = std::atan2(s[1] - 8 * (3 + 13 * k), s[0] - 8 * (70 - 9 * k)) + kPi;
      angles.push_back(a);
      angles.push_back(a - kPi / 450);
      angles.push_back(a - kPi);
    }
  }
  for (const auto& s : ships) {
    PlaceShip(s[0], s[1]);
    for (double m : angles) {
      RunBomb(1, m);
      MarkLaserCells();
      const double w = kPi / 450;
      std::vector<int> want;
      for (int i = 0; i < kCols; i++) {
        for (int j = 0; j < kRows; j++) {
          const double d =
              std::sqrt(std::pow(s[0] - (i * 8 + 4), 2) + std::pow(s[1] - (j * 8 + 4), 2));
          const double a = std::atan2(s[1] - j * 8, s[0] - i * 8) + kPi;
          const bool on = (a > m - kPi && a < m - kPi + w) || (a > m && a < m + w) ||
                          (a > m + kPi && a < m + kPi + w);
          if (on && d > 50) want.push_back(i * 1000 + j);
        }
      }
      ASSERT_EQ(LitCells(), want) << "ship " << s[0] << "," << s[1] << " angle " << m;
    }
  }
  // Past 3π no window reaches the cells' angles any more.
  RunBomb(1, 3.05 * kPi);
  MarkLaserCells();
  EXPECT_EQ(CountLitCells(), 0);
}

TEST_F(GridTest, BossBeamsLightExactlyTheCellsInsideTheirWindowsBetweenCoreAndReach) {
  struct Case {
    double boss_x, boss_y;
    int beams, reach;
    double a0, a1;
  } cases[] = {
      {462, 128, 4, 450, 0.015707963267945, 0.015707963267945},
      {462, 128, 5, 585, 1.3, 5.9},
      {40, 50, 5, 585, 6.2, 0.001},
      {800, 150, 4, 0, 0.2, 0.2},
      {300, 90, 5, 650, 2 * kPi - 0.001, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "boss " << c.boss_x << "," << c.boss_y);
    PlaceBoss(c.boss_x, c.boss_y);
    FireBossBeams(c.beams, c.reach, c.a0, c.a1);
    // A stale lit cell from elsewhere must not survive the repaint.
    point.lit[3][3] = 1;
    MarkLaserCells();
    const double cx = c.boss_x + 50, cy = c.boss_y + 50;  // half of the 100-pixel glyph
    const double w = kPi / 150;
    std::vector<int> want;
    for (int i = 0; i < kCols; i++) {
      for (int j = 0; j < kRows; j++) {
        const double d = std::sqrt(std::pow(cx - (i * 8 + 4), 2) + std::pow(cy - (j * 8 + 4), 2));
        const double b = std::atan2(cy - j * 8, cx - i * 8) + kPi;
        bool on = false;
        for (double a : {c.a0, c.a1}) {
          for (int k = 0; k < c.beams; k++) {
            const double o = 6.283185307178 / c.beams * k;
            on = on || (b > a + o && b < a + o + w) || (b > a - o && b < a - o + w);
          }
        }
        if (on && d > 66 && d < c.reach) want.push_back(i * 1000 + j);
      }
    }
    ASSERT_EQ(LitCells(), want);
    if (!want.empty()) ExpectColour(want[0] / 1000, want[0] % 1000, {0, 255, 0}, "boss beam");
  }
}

TEST_F(GridTest, BombBeamHurtsAnEnemyOncePerLitCellNearItTwicePerStep) {
  PlaceShip(512, 600);
  Enemy& e = enemies[2];
  e.alive = 1;
  e.font = 0;  // 32 pixels: the beam hurts within 32 pixels of the glyph's middle
  e.hp = e.max_hp = 10000;
  e.parts[0].x = 496;
  e.parts[0].y = 200;
  e.parts[0].red = 0;
  e.parts[0].green = 255;
  RunBomb(5, 1.5 * kPi);  // straight up through the enemy
  UpdateGrid();
  int near = 0;
  for (int i = 0; i < kCols; i++) {
    for (int j = 0; j < kRows; j++) {
      if (point.lit[i][j] == 1 && std::hypot(i * 8 - 512.0, j * 8 - 216.0) < 32) near++;
    }
  }
  ASSERT_GT(near, 0);
  EXPECT_EQ(e.hp, 10000 - 2 * near * 60);
  const double ratio = 10000 / 60;  // 166
  EXPECT_NEAR(e.parts[0].green, 255 - 2 * near * 150 / ratio, 1e-9);
  EXPECT_NEAR(e.parts[0].red, 2 * near * 255 / ratio, 1e-9);

  // After the stage is clear the beam still paints but hurts nothing.
  stage_clear = 1;
  bom.age = 6;
  MarkLaserCells();
  EXPECT_EQ(e.hp, 10000 - 2 * near * 60);
}

TEST_F(GridTest, BombBeamDestroysAWeakEnemyWithABurst) {
  PlaceShip(512, 600);
  Enemy& e = enemies[0];
  e.alive = 1;
  e.font = 0;
  e.hp = e.max_hp = 100;
  e.burst_kind = 3;
  e.parts[0].x = 496;
  e.parts[0].y = 200;
  enemy_font_size[0] = 32;
  RunBomb(5, 1.5 * kPi);
  UpdateGrid();
  EXPECT_EQ(e.alive, 0);
  EXPECT_EQ(se_request[se_out_enemy], 1);
  EXPECT_EQ(bursts[0].active, 1);
  EXPECT_EQ(bursts[0].kind, 3);
  EXPECT_EQ(bursts[0].x, 512);
  EXPECT_EQ(bursts[0].y, 216);
}

TEST_F(GridTest, AuraPulsesWithTheFrameCount) {
  boss.active = 1;
  PlaceBoss(462, 128);  // centre (512, 178)
  struct Case {
    int frame;
    double radius;
  } cases[] = {{0, 200}, {360, 200}, {720, 200}, {90, 240}, {270, 160}, {450, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    frame_count = c.frame;
    UpdateGrid();
    EXPECT_NEAR(aura_radius, c.radius, 1e-9);
  }
  frame_count = 720;
  UpdateGrid();
  // Grey by distance inside, the base colour outside.
  const double d = std::hypot(512 - 516.0, 178 - 180.0);  // cell (512, 176)
  ExpectColour(64, 22, {d * 5 / 8, d * 5 / 8, d * 5 / 8}, "inside");
  ExpectColour(0, 90, {0, 0, 255}, "outside");
  EXPECT_EQ(point.cells[10][96].shown, 1);  // the aura shows every walked cell
}

TEST_F(GridTest, DuringABombLitCellsAtTheBossCoreHurtItEveryStep) {
  boss.active = 1;
  boss.hp = 30000;
  boss.parts[0].green = 255;
  PlaceBoss(462, 128);  // core: cell centres within 20 pixels of (512, 178)
  bom.active = 1;
  bom.age = 20;
  lasers[0].on = 0;       // the lit map below stays as set
  point.lit[64][22] = 1;  // centre (516, 180): inside the core
  point.lit[64][25] = 1;  // centre (516, 204): outside it
  point.lit[0][0] = 1;    // far away
  UpdateGrid();
  EXPECT_EQ(boss.hp, 30000 - 60);
  UpdateGrid();
  EXPECT_EQ(boss.hp, 30000 - 120);
  EXPECT_NEAR(boss.parts[0].green, 255 - 2 * 150.0 / 500, 1e-9);
  // Outside the aura the unlit cells turn white, the lit ones keep their colour.
  ExpectColour(0, 90, {255, 255, 255}, "unlit");
  ExpectColour(0, 0, {0, 0, 255}, "lit");
}

TEST_F(GridTest, DefeatWaveGrowsHoldsShrinksAndEndsAfterSixtySteps) {
  PlaceBoss(462, 128);
  boss.defeat_wave = 1;
  boss.phase = 3;
  boss.last_phase[1] = 3;
  aura_radius = 240;  // a previous boss's aura: the wave starts from 0 all the same
  std::vector<double> radii;
  for (int step = 0; step < 60; step++) {
    UpdateGrid();
    radii.push_back(aura_radius);
    ASSERT_EQ(boss.defeat_wave, 1) << step;
    ASSERT_EQ(stage_clear, 0);
  }
  for (int age = 0; age < 60; age++) {
    double want = age < 20 ? 50.0 * age : 950.0;
    if (age > 40) want = 950 - 25.0 * (age - 40);
    EXPECT_EQ(radii[age], want) << "age " << age;
  }
  // Grey by distance inside the wave at its last step.
  ExpectColour(64, 22, {std::hypot(4.0, 2.0), std::hypot(4.0, 2.0), std::hypot(4.0, 2.0)},
               "inside");
  UpdateGrid();
  EXPECT_EQ(boss.defeat_wave, 0);
  EXPECT_EQ(boss.defeat_wave_age, 0);
  EXPECT_EQ(stage_clear, 1);
}

TEST_F(GridTest, FirstBossWaveDoesNotClearTheStage) {
  boss.defeat_wave = 1;
  boss.phase = 1;
  boss.last_phase[1] = 3;
  for (int step = 0; step < 61; step++) UpdateGrid();
  EXPECT_EQ(boss.defeat_wave, 0);
  EXPECT_EQ(stage_clear, 0);
}

TEST_F(GridTest, ShipOnLitCellMeansWithinTenPixelsOfALitCellsCentre) {
  struct Case {
    int i, j;
    double ship_x, ship_y;
    int want;
  } cases[] = {
      {20, 30, 164, 244, 1},         // on the centre
      {20, 30, 164 + 9.99, 244, 1},  // just inside
      {20, 30, 164 + 10, 244, 0},    // 10 itself is out of reach
      {20, 30, 164, 244 - 9.5, 1},   //
      {50, 96, 404, 763, 1},         // the walked row at y = 768 counts (centre 772)
      {50, 96, 404, 761, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.i << "," << c.j << " ship " << c.ship_x << "," << c.ship_y);
    ClearGridLit();
    PlaceShip(c.ship_x, c.ship_y);
    EXPECT_EQ(ShipOnLitCell(), 0);
    point.lit[c.i][c.j] = 1;
    EXPECT_EQ(ShipOnLitCell(), c.want);
  }
}

TEST_F(GridTest, GridMemoryFollowsTheCellsNotThePixels) {
  // 1920 x 1079 at pitch 8 is the whole table, with no cell to spare.
  screen_w = 1920;
  screen_h = 1079;
  int cols = 0, rows = 0;
  GridWalkExtent(&cols, &rows);
  screen_w = 1024;
  screen_h = 768;
  EXPECT_EQ(cols, kGridCols);
  EXPECT_EQ(rows, kGridRows);
  // The pixel-indexed tables alone would be 1920 x 1080 x (72 + 4) bytes.
  EXPECT_LT(sizeof point, 3u << 20);
}

// The same through the game binary: a run with nothing going on stays blue.
TEST(GridRun, TheDumpShowsABlueGridWhileNothingHappens) {
  RunSetup setup = RunSetup().Frames(70).Input(KeyPress(5, 28)).DumpAt("60,69");
  setup.extra_args = {"--dump-grid"};
  GameRun run = RunGame(setup);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (int frame : {60, 69}) {
    const auto& p = run.At(frame)["point"];
    ASSERT_TRUE(p.is_object());
    EXPECT_EQ(p["state"], 0);
    EXPECT_EQ(p["lit_count"], 0);
    ASSERT_EQ(p["rows"].size(), 97u);
    std::string blue;
    for (int i = 0; i < 128; i++) blue += "0000ff";
    for (const auto& row : p["rows"]) ASSERT_EQ(row.get<std::string>(), blue);
  }
}

}  // namespace
