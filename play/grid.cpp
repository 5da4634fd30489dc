// The background grid of "■" cells and its colour modes. The grid is built
// with the bomb and lasers; until then the playfield is black.
#include "play/grid.h"

void UpdateGrid() {}
void DrawGrid() {}
int ShipOnLitCell() {
  return 0;
}
