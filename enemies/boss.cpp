// The two bosses. Until they are built no boss appears.
#include "enemies/boss.h"

Boss boss;
BossShots boss_shots;

void UpdateBoss() {}
void DrawBoss() {}
