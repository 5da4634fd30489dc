// Hit tests: the player's shots against enemies and the boss, enemy bullets and
// beams against the ship.
#pragma once

void UpdateHits();
