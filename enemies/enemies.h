// Enemies: spawning from the stage script, movement, layout and drawing.
#pragma once

void UpdateEnemies();
void DrawEnemies();
