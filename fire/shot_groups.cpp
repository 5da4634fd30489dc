// Enemy fire: shot groups and the bullet store. Until it is built enemies do not fire.
#include "fire/shot_groups.h"

void UpdateEnemyFire() {}
void DrawEnemyBullets() {}
