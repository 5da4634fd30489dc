// Enemies: spawning from the stage script, movement, layout and drawing.
#include "enemies/enemies.h"

void UpdateEnemies() {}
void DrawEnemies() {}
