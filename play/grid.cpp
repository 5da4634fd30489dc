// The background grid of "■" cells. Every update step recolours it from its
// layers: the base colour, the bomb's white field and blue trail, the boss's
// aura, the boss's green beams and the defeat wave. Cells painted by a beam
// are lit, and lit cells do the lasers' work (damage to enemies and boss).
#include "play/grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/game_state.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "platform/platform.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/hits.h"
#include "play/player_ship.h"

GridRecord point;
double aura_radius;

namespace {

constexpr const char* kSquare = "■";

// Beams per set that the hoisted window table holds; attacks use 4 or 5.
constexpr int kMaxBeams = 64;

int FontSize(int handle) {
  int size = 0;
  QueryFontState(handle, &size);
  return size;
}

int GlyphFontSize(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(font_glyph))) return 0;
  return FontSize(font_glyph[index]);
}

// The grid's pitch s, its half h, and how many columns and rows a walk covers,
// clipped to the table.
struct Walk {
  int s, h, cols, rows;
};

int Pitch() {
  const int i = point.step_index;
  if (i < 0 || i >= static_cast<int>(std::size(font_grid_size))) return 0;
  return font_grid_size[i];
}

// include_last_row: the update passes walk y <= screen_h, set-up and drawing y < screen_h.
// A pitch below kGridMinPitch would need more cells than the table holds; such
// a walk stops at the table's edge.
Walk MakeWalk(bool include_last_row) {
  const int s = Pitch();
  if (s <= 0 || screen_w <= 0 || screen_h < 0) return {0, 0, 0, 0};
  const int cols = (screen_w + s - 1) / s;
  const int rows = include_last_row ? screen_h / s + 1 : (screen_h + s - 1) / s;
  return {s, s / 2, std::min(cols, kGridCols), std::min(rows, kGridRows)};
}

void SetColour(GridCell& c, double r, double g, double b) {
  c.red = r;
  c.green = g;
  c.blue = b;
}

void FillWalk(double r, double g, double b) {
  const Walk w = MakeWalk(true);
  for (int i = 0; i < w.cols; i++) {
    for (int j = 0; j < w.rows; j++) SetColour(point.cells[i][j], r, g, b);
  }
}

// A cheap stand-in for atan2, within 1e-5 radians of it everywhere (Abramowitz
// and Stegun 4.4.49 on the reduced octant). The beams are a fraction of a
// degree wide, so it rules out most cells; a cell within kSlack of any beam's
// window gets the exact atan2 and the exact test, so no result changes.
constexpr double kSlack = 1e-3;

double RoughAtan2(double y, double x) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  const double hi = std::max(ax, ay);
  if (hi == 0) return std::atan2(y, x);
  const double t = std::min(ax, ay) / hi;
  const double t2 = t * t;
  double r =
      t * (0.9998660 + t2 * (-0.3302995 + t2 * (0.1801410 + t2 * (-0.0851330 + t2 * 0.0208351))));
  if (ay > ax) r = 1.5707963267948966 - r;
  if (x < 0) r = 3.141592653589793 - r;
  return y < 0 ? -r : r;
}

// The angles a cell can have (atan2 + pi, give or take) cut into bins; a bin
// is marked when it comes within kSlack of a window, so one look-up per cell
// says whether the exact test is needed, however many beams there are.
constexpr int kAngleBins = 4096;
constexpr double kBinBase = -0.01;
constexpr double kBinsPerRadian = kAngleBins / (6.283185307179586 + 0.02);

struct AngleFilter {
  uint8_t bins[kAngleBins];

  void Build(const double* lo, const double* hi, int n) {
    std::memset(bins, 0, sizeof bins);
    for (int k = 0; k < n; k++) {
      const double first = (lo[k] - kSlack - kBinBase) * kBinsPerRadian;
      const double last = (hi[k] + kSlack - kBinBase) * kBinsPerRadian;
      if (!(last >= 0 && first < kAngleBins)) continue;  // off the circle, or not a number
      const int i0 = first < 0 ? 0 : static_cast<int>(first);
      const int i1 = last >= kAngleBins ? kAngleBins - 1 : static_cast<int>(last);
      for (int i = i0; i <= i1; i++) bins[i] = 1;
    }
  }
  bool Near(double rough) const {
    const double f = (rough - kBinBase) * kBinsPerRadian;
    if (!(f >= 0 && f < kAngleBins)) return true;  // leave it to the exact test
    return bins[static_cast<int>(f)] != 0;
  }
};
AngleFilter angle_filter;

bool InsideAny(double a, const double* lo, const double* hi, int n) {
  for (int k = 0; k < n; k++) {
    if (a > lo[k] && a < hi[k]) return true;
  }
  return false;
}

// The cells on a beam, in walk order (i * kGridRows + j), with the inputs
// they were found from. During a bomb the grid marks the beams twice per step
// with the same inputs; the second time replays the list instead of
// measuring every cell again.
constexpr int kKeyLength = 14;
struct BeamCells {
  int32_t cells[kGridCols * kGridRows];
  int32_t count;
  bool valid;
  double key[kKeyLength];

  bool Matches(const double* k) const { return valid && std::memcmp(key, k, sizeof key) == 0; }
  void Store(const double* k) {
    std::memcpy(key, k, sizeof key);
    valid = true;
  }
};
BeamCells bomb_beam_cells, boss_beam_cells;

// The damage the beams deal per lit cell: a tenth of the ship's power.
int BeamDamage() {
  return player.power / 10;
}

// The bomb beam: a 0.4-degree wedge through the ship, both ways, from 50
// pixels out. Cells on it turn blue, become lit and hurt the enemies near them.
void MarkBombBeam(const Walk& w) {
  const double m = lasers[0].angle[0];
  const double width = kPi / lasers[0].width_div;
  const double lo[3] = {m - kPi, m, m + kPi};
  const double hi[3] = {m - kPi + width, m + width, m + kPi + width};
  const double sx = player.parts[5].x, sy = player.parts[5].y;

  BeamCells& on = bomb_beam_cells;
  const double key[kKeyLength] = {sx, sy, m, width, double(w.s), double(w.cols), double(w.rows)};
  if (!on.Matches(key)) {
    angle_filter.Build(lo, hi, 3);
    on.count = 0;
    for (int i = 0; i < w.cols; i++) {
      const double cx = static_cast<double>(i) * w.s;
      for (int j = 0; j < w.rows; j++) {
        const double cy = static_cast<double>(j) * w.s;
        if (!(Distance(cx + w.h, cy + w.h, sx, sy) > 50)) continue;
        if (!angle_filter.Near(RoughAtan2(sy - cy, sx - cx) + kPi)) continue;
        if (InsideAny(AngleToShip(cx, cy), lo, hi, 3)) on.cells[on.count++] = i * kGridRows + j;
      }
    }
    on.Store(key);
  }

  if (bom.age == 1) ClearGridLit();  // a new bomb starts from an empty lit map
  const int damage = BeamDamage();
  // Enemy sizes and centres do not change while the grid is walked; only
  // `alive` does, as the beam destroys them.
  int enemy_w[kEnemies];
  double enemy_cx[kEnemies], enemy_cy[kEnemies];
  for (int e = 0; e < kEnemies; e++) {
    enemy_w[e] = GlyphFontSize(enemies[e].font);
    enemy_cx[e] = enemies[e].parts[0].x + enemy_w[e] / 2;
    enemy_cy[e] = enemies[e].parts[0].y + enemy_w[e] / 2;
  }
  for (int n = 0; n < on.count; n++) {
    const int i = on.cells[n] / kGridRows, j = on.cells[n] % kGridRows;
    point.lit[i][j] = 1;
    SetColour(point.cells[i][j], 0, 0, 255);
    if (stage_clear == 1 || damage == 0) continue;
    const double cx = static_cast<double>(i) * w.s, cy = static_cast<double>(j) * w.s;
    for (int e = 0; e < kEnemies; e++) {
      Enemy& en = enemies[e];
      if (en.alive != 1) continue;
      if (!(Distance(cx, cy, enemy_cx[e], enemy_cy[e]) < enemy_w[e])) continue;
      const double ratio = en.max_hp / damage;
      DamageEnemy(e, damage);
      en.parts[0].green -= 150 / ratio;
      en.parts[0].red += 255 / ratio;
    }
  }
}

// The boss beams: `sets` sets of `beams` beams turning around the boss,
// repainted from scratch each time: only their cells are lit, in green.
void MarkBossBeams(const Walk& w) {
  const Laser& l = lasers[1];
  const int boss_w = GlyphFontSize(boss.font);
  const int c = boss_w / 2;
  const double bx = boss.parts[0].x + c, by = boss.parts[0].y + c;
  const double inner = (2 * boss_w) / 3;
  const double reach = l.reach;
  const double width = kPi / l.width_div;
  const int sets = std::clamp(l.sets, 0, 2);
  const int beams = std::clamp(l.beams, 0, kMaxBeams);

  BeamCells& on = boss_beam_cells;
  const double key[kKeyLength] = {bx,
                                  by,
                                  double(c),
                                  inner,
                                  reach,
                                  width,
                                  double(sets),
                                  double(beams),
                                  l.angle[0],
                                  l.angle[1],
                                  double(w.s),
                                  double(w.cols),
                                  double(w.rows)};
  if (!on.Matches(key)) {
    // Every beam's two windows, worked out once with the same arithmetic a
    // per-cell test would use.
    double lo[2 * kMaxBeams * 2], hi[2 * kMaxBeams * 2];
    int windows = 0;
    for (int j = 0; j < sets; j++) {
      for (int k = 0; k < beams; k++) {
        const double a = l.angle[j];
        const double o = kTwoPi / l.beams * k;
        lo[windows] = a + o;
        hi[windows++] = a + o + width;
        lo[windows] = a - o;
        hi[windows++] = a - o + width;
      }
    }
    angle_filter.Build(lo, hi, windows);
    on.count = 0;
    for (int i = 0; i < w.cols; i++) {
      const double cx = static_cast<double>(i) * w.s;
      for (int j = 0; j < w.rows; j++) {
        const double cy = static_cast<double>(j) * w.s;
        const double d = Distance(cx + w.h, cy + w.h, bx, by);
        if (!(d > inner && d < reach)) continue;
        if (!angle_filter.Near(RoughAtan2(by - cy, bx - cx) + kPi)) continue;
        if (InsideAny(AngleToBoss(cx, cy, c), lo, hi, windows)) {
          on.cells[on.count++] = i * kGridRows + j;
        }
      }
    }
    on.Store(key);
  }

  ClearGridLit();  // the boss beams repaint the lit map from scratch
  for (int n = 0; n < on.count; n++) {
    const int i = on.cells[n] / kGridRows, j = on.cells[n] % kGridRows;
    point.lit[i][j] = 1;
    SetColour(point.cells[i][j], 0, 255, 0);
  }
}

// The grey shock wave after a boss's defeat: 0 to 950 pixels in 19 steps,
// held, then shrinking from the 41st; after 60 steps it ends, and the second
// boss's wave declares the stage clear.
void RunDefeatWave(const Walk& w, double bx, double by) {
  if (boss.defeat_wave_age < 60) {
    const int age = boss.defeat_wave_age;
    if (age == 0) aura_radius = 0;
    if (age > 0 && age < 20) aura_radius += 50;
    if (age > 40) aura_radius -= 25;
    for (int i = 0; i < w.cols; i++) {
      const double cx = static_cast<double>(i) * w.s;
      for (int j = 0; j < w.rows; j++) {
        const double cy = static_cast<double>(j) * w.s;
        GridCell& cell = point.cells[i][j];
        cell.shown = 1;
        const double d = Distance(cx + w.h, cy + w.h, bx, by);
        if (d < aura_radius) SetColour(cell, d, d, d);
      }
    }
    boss.defeat_wave_age += 1;
  } else {
    boss.defeat_wave = 0;
    boss.defeat_wave_age = 0;
    if (boss.phase == boss.last_phase[1]) stage_clear = 1;
  }
}

}  // namespace

double AngleToShip(double cell_x, double cell_y) {
  return std::atan2(player.parts[5].y - cell_y, player.parts[5].x - cell_x) + kPi;
}

double AngleToBoss(double cell_x, double cell_y, double c) {
  return std::atan2(c + boss.parts[0].y - cell_y, c + boss.parts[0].x - cell_x) + kPi;
}

void SetUpGrid() {
  point.step_index = 4;
  const Walk w = MakeWalk(false);
  for (int i = 0; i < w.cols; i++) {
    for (int j = 0; j < w.rows; j++) {
      GridCell& cell = point.cells[i][j];
      cell.shown = 1;
      CopyText(cell.text, kSquare, sizeof cell.text);
      SetColour(cell, 0, 0, 255);
      cell.x = i * w.s;
      cell.y = j * w.s;
    }
  }
  point.visible = 1;
  point.state = 0;
}

void ResetGridBlue() {
  FillWalk(0, 0, 255);
}

void PaintGridWhite() {
  FillWalk(255, 255, 255);
}

void PaintGridBase() {
  if (bom.active != 1 || stage_clear == 1) {
    ResetGridBlue();
    return;
  }
  // During a bomb the cells are not reset: the beam's trail stays painted.
  if (bom.age == 1) PaintGridWhite();
  MarkLaserCells();
}

void PaintGridMode() {
  const int mode = point.state;
  if (mode < 1 || mode > 3) {
    DebugPrint("point.stateの値が不正です\n");
    return;
  }
  ResetGridBlue();
  if (point.visible != 1) return;
  const Walk w = MakeWalk(true);
  // The divisors are whole-number fractions of the screen; the cell's
  // position is a double, so the red keeps its fraction until drawn.
  const double div_x = mode == 1 ? screen_w / 200 : screen_w / 120;
  const double div_y = mode == 2 ? screen_h / 200 : screen_h / 120;
  for (int i = 0; i < w.cols; i++) {
    const double x = static_cast<double>(i) * w.s;
    for (int j = 0; j < w.rows; j++) {
      const double y = static_cast<double>(j) * w.s;
      GridCell& cell = point.cells[i][j];
      if (mode == 1) {
        cell.red = x / div_x;
      } else if (mode == 2) {
        cell.red = 255 - y / div_y;
      } else {
        cell.red = (255 - x / div_x) + (255 - y / div_y);
      }
    }
  }
}

void MarkLaserCells() {
  const Walk w = MakeWalk(true);
  if (bom.active == 1 && lasers[0].on == 1) MarkBombBeam(w);
  if (boss_shots.laser_on == 1 && lasers[1].on == 1) MarkBossBeams(w);
}

void UpdateGridAura() {
  const Walk w = MakeWalk(true);
  const int size_boss = GlyphFontSize(boss.font);
  const int c = size_boss / 2;
  const double bx = boss.draw_x[0] + c, by = boss.draw_y[0] + c;

  if (boss.active == 1) {
    // Follows the frame count, not the update steps: a 360-frame pulse.
    aura_radius = size_boss * (std::sin((frame_count % 360) * kDegree) * 0.1 + 0.5) * 4;
    const int core = size_boss / 5;
    const int damage = BeamDamage();
    for (int i = 0; i < w.cols; i++) {
      const double cx = static_cast<double>(i) * w.s;
      for (int j = 0; j < w.rows; j++) {
        const double cy = static_cast<double>(j) * w.s;
        GridCell& cell = point.cells[i][j];
        cell.shown = 1;
        const double d = Distance(cx + w.h, cy + w.h, bx, by);
        if (d < aura_radius) {
          SetColour(cell, d * 5 / 8, d * 5 / 8, d * 5 / 8);
          // Lit cells stay lit for the whole bomb, so a swept core keeps hurting.
          if (bom.active == 1 && d < core && point.lit[i][j] == 1 && damage != 0) {
            const double ratio = boss.max_hp / damage;
            DamageBoss(damage);
            boss.parts[0].green -= 150 / ratio;
            boss.parts[0].red += 255 / ratio;
          }
        } else if (bom.active == 1 && point.lit[i][j] == 0) {
          SetColour(cell, 255, 255, 255);
        }
      }
    }
  }

  MarkLaserCells();

  if (boss.defeat_wave == 1 && boss.active == 0 && stage_clear == 0) RunDefeatWave(w, bx, by);
}

void UpdateGrid() {
  if (bom.active == 1 || point.state == 0) {
    PaintGridBase();
  } else {
    PaintGridMode();
  }
  UpdateGridAura();
}

void PrefaultGridTables() {
  PrefaultMemory(static_cast<void*>(&bomb_beam_cells), sizeof bomb_beam_cells);
  PrefaultMemory(static_cast<void*>(&boss_beam_cells), sizeof boss_beam_cells);
}

void DrawGrid() {
  if (point.visible != 1) return;
  const Walk w = MakeWalk(false);
  if (w.cols == 0) return;
  const int font = font_grid[point.step_index];
  for (int i = 0; i < w.cols; i++) {
    for (int j = 0; j < w.rows; j++) {
      const GridCell& cell = point.cells[i][j];
      if (cell.shown != 1) continue;
      DrawTextWithFontF(static_cast<int>(cell.x), static_cast<int>(cell.y),
                        PackColor(static_cast<int>(cell.red), static_cast<int>(cell.green),
                                  static_cast<int>(cell.blue)),
                        font, cell.text);
    }
  }
}

int ShipOnLitCell() {
  const Walk w = MakeWalk(true);
  const double sx = player.parts[5].x, sy = player.parts[5].y;
  for (int i = 0; i < w.cols; i++) {
    for (int j = 0; j < w.rows; j++) {
      if (point.lit[i][j] != 1) continue;
      if (Distance(static_cast<double>(i) * w.s + w.h, static_cast<double>(j) * w.s + w.h, sx, sy) <
          10) {
        return 1;
      }
    }
  }
  return 0;
}

void ClearGridLit() {
  const Walk w = MakeWalk(true);
  for (int i = 0; i < w.cols; i++) {
    for (int j = 0; j < w.rows; j++) point.lit[i][j] = 0;
  }
}

void GridWalkExtent(int* cols, int* rows) {
  const Walk w = MakeWalk(true);
  *cols = w.cols;
  *rows = w.rows;
}

int CountLitCells() {
  const Walk w = MakeWalk(true);
  int n = 0;
  for (int i = 0; i < w.cols; i++) {
    for (int j = 0; j < w.rows; j++) n += point.lit[i][j] == 1;
  }
  return n;
}
