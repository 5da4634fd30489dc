// Enemy fire: shot groups, the bullet store and its drawing.
#pragma once

#include <cstdint>

constexpr int kShotGroups = 100;
constexpr int kGroupBullets = 1000;

struct Bullet {
  char text[5];   // one CP932 glyph, terminated
  int32_t state;  // 0 free, 1 live
  int32_t kind;   // glyph_text index, or bullet_image index for an image bullet
  int32_t as_image;
  int32_t age;   // moves made; 0 when placed
  int32_t mode;  // kept by the placing pattern for its own steering
  int32_t cull_delay;
  int32_t additive;
  int32_t red, green, blue;
  double x, y;
  double angle;
  double speed;
};

struct ShotGroup {
  int32_t state;    // 0 free, 1 firing, 2 orphaned: no new bullets, the old ones fly on
  int32_t pattern;  // index into shot_patterns
  int32_t frame;    // update steps since creation
  int32_t owner;    // the enemy slot that created it
  int32_t font;     // index into font_bullet
  int32_t laser_on;
  double saved_angle;
  Bullet bullets[kGroupBullets];
};

extern ShotGroup shot_groups[kShotGroups];

void UpdateEnemyFire();
void DrawEnemyBullets();
