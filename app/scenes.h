// Scenes: the fade that every scene change goes through, the shared menu
// cursor, and the title screen with its three-item menu.
#pragma once

#include <cstdint>

struct TitleItem {
  int32_t x, y;
  char text[100];
};
extern TitleItem title_items[3];

void StepFade();
void SetScene(int s);
void UpdateTitleMenu();
void DrawTitle();
