// The pause menu: freezing the game, dimming, halting and resuming sounds,
// the two items, and the hit-stop count.
#pragma once

#include <cstdint>

extern int32_t pause_fading;
extern int32_t pause_fade_count;

struct PauseItem {
  double x, y;
  char text[100];
  int32_t font;  // index into font_large
};
extern PauseItem pause_items[2];

void UpdatePause();
void DrawPauseMenu();
void HaltAllSounds();
void ResumeHaltedSounds();
