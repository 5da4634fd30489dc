// The background grid of "■" cells: its colour modes, the lit cells through
// which the lasers work, the boss's aura and the shock wave of its defeat.
#pragma once

#include <cstdint>

#include "core/field_list.h"
#include "core/glyph_part.h"

using GridCell = GlyphPart;

// The largest screen the grid serves (x < 1920, y <= 1079) and the smallest
// pitch it is built with: the grid fonts are 8 to 40 pixels.
constexpr int kGridMaxW = 1920;
constexpr int kGridMaxH = 1079;
constexpr int kGridMinPitch = 8;
constexpr int kGridCols = (kGridMaxW + kGridMinPitch - 1) / kGridMinPitch;  // 240
constexpr int kGridRows = kGridMaxH / kGridMinPitch + 1;                    // 135

// One entry per cell, not per pixel: the grid only ever touches every s-th
// pixel in each direction, so a pixel-indexed table would be almost all
// padding (well over 100 MB to clear at every run start). Cell [i][j] is the
// one at pixel (i * s, j * s); walking i, then j, reads memory in order.
struct GridRecord {
  GridCell cells[kGridCols][kGridRows];
  int32_t visible;  // 1: drawn, and the colour modes apply
  int32_t state;    // base colour: 0 blue, 1..3 red gradients (2, 3 while a boss is on the field)
  int32_t lit[kGridCols][kGridRows];  // 1: painted by a beam
  int32_t step_index;                 // index into font_grid and font_grid_size
};
template <typename V>
constexpr void VisitFields(const GridRecord& g, V& v) {
  v("cells", g.cells);
  v("visible", g.visible);
  v("state", g.state);
  v("lit", g.lit);
  v("step_index", g.step_index);
}
static_assert(ListsEveryMember<GridRecord>());
extern GridRecord point;
extern double aura_radius;  // the boss's grey disc, and the running radius of the defeat wave

// Sets the grid up for a new run (after it has been cleared): blue "■" cells.
void SetUpGrid();
void UpdateGrid();
void DrawGrid();
// Brings the grid's beam tables into memory unchanged (see PrefaultMemory).
void PrefaultGridTables();
// 1 when a lit cell's centre is less than 10 pixels from the ship (the boss
// beams' hazard; the caller checks the beams and the ship's state).
int ShipOnLitCell();
// Every cell of the update walk unlit (the end of a bomb or of the boss beams).
void ClearGridLit();
// The update walk's extent in cells (its last row is the one at y = screen_h).
void GridWalkExtent(int* cols, int* rows);
int CountLitCells();

// Angle from the ship to the cell's corner, turned by pi: 0..2pi.
double AngleToShip(double cell_x, double cell_y);
// Angle from the boss's centre (c = half its font size) to the cell's corner, turned by pi.
double AngleToBoss(double cell_x, double cell_y, double c);

// The passes of UpdateGrid, in the order it runs them.
void PaintGridBase();
void PaintGridMode();
void ResetGridBlue();
void PaintGridWhite();
void MarkLaserCells();
void UpdateGridAura();
