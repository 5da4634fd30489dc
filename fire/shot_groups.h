// Enemy fire: shot groups, the bullet store and its drawing.
#pragma once

void UpdateEnemyFire();
void DrawEnemyBullets();
