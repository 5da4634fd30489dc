// Enemy fire: shot groups, the bullet store and its drawing.
#pragma once

#include <cstdint>

constexpr int kShotGroups = 100;
constexpr int kGroupBullets = 1000;
constexpr int kShotPatterns = 18;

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

// A bullet pattern: called with the group index once per update step, before
// the group's bullets move.
using ShotPattern = void (*)(int group);
extern const ShotPattern shot_patterns[kShotPatterns];

// Runs every used group for one update step: its pattern, then the move.
void UpdateEnemyFire();
// Moves the group's bullets one step, culls those far off screen, orphans the
// group when its owner is gone and frees it once its last bullet is gone.
void MoveGroupBullets(int group);
// The lowest free bullet slot of the group, or -1 when all 1000 are live.
int FindFreeBullet(int group);
// Angle from the middle of the owner glyph's bottom edge to the ship.
double AimFromOwner(int group);
// Angle from the bullet's own position to the ship.
double AimFromBullet(int group, int bullet);
// Every live bullet of every group, then the boss's store.
void DrawEnemyBullets();

// The font_bullet entry a group's font names; the script is read without range
// tests, so values outside the table take the nearest entry.
int BulletFontIndex(int font);
// Pixel size of that font (the bullet size S).
int BulletFontSize(int font);
