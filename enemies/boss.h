// The two bosses: schedule, entry, phases, drawing and defeat.
#pragma once

#include <cstdint>

struct Boss {
  int32_t active;  // 1 while a boss is on the field: the stage clock stands still
};
extern Boss boss;

void UpdateBoss();
void DrawBoss();
