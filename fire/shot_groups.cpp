// Enemy fire: shot groups and the bullet store. Enemies claim groups already;
// until the patterns are built a claimed group places no bullets.
#include "fire/shot_groups.h"

ShotGroup shot_groups[kShotGroups];

void UpdateEnemyFire() {}
void DrawEnemyBullets() {}
