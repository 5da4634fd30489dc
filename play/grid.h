// The background grid of "■" cells and its colour modes.
#pragma once

void UpdateGrid();
void DrawGrid();
