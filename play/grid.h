// The background grid of "■" cells and its colour modes.
#pragma once

void UpdateGrid();
void DrawGrid();
// 1 when the ship is within reach of a cell lit by a beam (the boss-beam hazard).
int ShipOnLitCell();
