// The two bosses. Until they are built no boss appears.
#include "enemies/boss.h"

Boss boss;

void UpdateBoss() {}
void DrawBoss() {}
