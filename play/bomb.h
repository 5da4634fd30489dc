// The bomb with its beam, the boss's beams, and the bursts and effects.
#pragma once

#include <cstdint>

struct Bom {
  int32_t active;
  int32_t age;
  int32_t num;  // bombs left; while a bomb runs it also picks the beam's sweep
  int32_t restock;
};
extern Bom bom;

struct Laser {
  int32_t on;
  int32_t age;
  int32_t reach;
  int32_t reach_max;
  int32_t width_div;  // a beam's angular width is pi / width_div
  int32_t beams;
  int32_t duration;
  int32_t sets;
  double spin;
  double angle[2];
};
extern Laser lasers[2];  // 0 the bomb's beam, 1 the boss's beams

void UpdateBombAndEffects();
// A burst of orbs where the enemy's head glyph was.
void StartBurst(int enemy);
void DrawEffects(int layer);
