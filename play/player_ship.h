// The ship: its state (in play, re-entering), invincibility, movement with slow
// mode and the per-direction border rule, and its drawing with the shield ring.
#pragma once

void UpdatePlayer();
void UpdateShipState();
void MoveShip();
void DrawShip();
