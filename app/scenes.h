// Scenes: the fade that every scene change goes through, the shared menu
// cursor, and the title screen with its three-item menu.
#pragma once

#include <cstdint>

extern uint8_t draw_level;  // brightness of everything drawn; arithmetic wraps

struct Fade {
  int32_t active;
  int32_t count;
  int32_t target_scene;
  int32_t target_select;
};
extern Fade fade;
extern int32_t SelectNum;

struct TitleItem {
  int32_t x, y;
  char text[100];
};
extern TitleItem title_items[3];

void StepFade();
void SetScene(int s);
void UpdateTitleMenu();
void DrawTitle();
