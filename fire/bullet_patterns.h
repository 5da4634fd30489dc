// The bullet patterns of the shot_patterns table and the placement steps they share.
#pragma once

#include <iterator>
#include <limits>

#include "core/game_state.h"
#include "fire/shot_groups.h"

// What a pattern reads of its owner at the start of a call.
struct ShotOrigin {
  double ex, ey;  // the owner's head glyph, top-left
  int g;          // the owner's glyph size G
  int s;          // the group's bullet size S
};
ShotOrigin ReadOrigin(int group);

// Bottom placement: the text starts centred under the owner glyph's bottom edge.
// Centre placement: the text is centred on the owner glyph. Sizes are halved
// as integers before they meet the position.
inline double CentredX(const ShotOrigin& o) {
  return o.ex + o.g / 2 - o.s / 2;
}
inline double BottomY(const ShotOrigin& o) {
  return o.ey + o.g;
}
inline double CentredY(const ShotOrigin& o) {
  return o.ey + o.g / 2 - o.s / 2;
}

// The slot a placement goes to, or -1 when nothing may be placed: the group is
// orphaned or its store is full. *cursor carries the search on within one
// pattern call, where slots are only taken, never freed; start it at 0.
int ClaimBullet(int group, int* cursor);
// The standard shot's look: the owner's bullet glyph in its bullet colour.
BulletLook OwnerLook(int group);

void ShotAimedSingle(int group);       // 0
void ShotAimedStream(int group);       // 1
void ShotLockedStream(int group);      // 2
void ShotRisingStream(int group);      // 3
void ShotAimedRings(int group);        // 4
void ShotRandomSpray(int group);       // 5
void ShotBrakingSpray(int group);      // 6
void ShotOrbitRings(int group);        // 7
void ShotCurlingRings(int group);      // 8
void ShotSpiralFlower(int group);      // 9
void ShotTurningFlower(int group);     // 10
void ShotCirclingPairs(int group);     // 11
void ShotRotatingLines(int group);     // 12
void ShotFountainRetarget(int group);  // 13
// 14..17: valid pattern numbers in the script that fire nothing. Their groups
// live, count frames and end like any other.
void ShotIdle(int group);

// ---- Firing schedules ---------------------------------------------------------

// When a pattern fires and what it places: its firing frames (first, then every
// `every` frames up to last; none when last < first), the bullets of a firing as
// `sets` of `bullets` (rings, emitters or pairs), their speed and their sound.
// The patterns read their row. The steering after placing, and the few figures
// that vary from bullet to bullet, stay in each pattern's code: they do not
// follow one schedule and read better there.
struct ShotSchedule {
  int first, last, every;
  int sets, bullets;
  double speed;  // kSpeedInCode: the pattern works it out per bullet
  int sound;     // kNoSound: the pattern fires silently
};
constexpr double kSpeedInCode = std::numeric_limits<double>::quiet_NaN();
constexpr int kNoSound = -1;
constexpr ShotSchedule kNeverFires = {0, -1, 1, 0, 0, kSpeedInCode, kNoSound};

// By pattern number, as shot_patterns.
// clang-format off
inline constexpr ShotSchedule kShotSchedules[] = {
    // first last every sets bullets speed         sound
    {0,    0,    1,    1,   1,      4.0,          se_eshot1},  // 0 aimed single
    {0,    90,   10,   1,   1,      4.0,          se_eshot1},  // 1 aimed stream
    {0,    90,   10,   1,   1,      4.0,          se_eshot1},  // 2 locked stream
    {0,    90,   10,   1,   1,      1.0,          se_eshot1},  // 3 rising stream: + 0.05 a frame
    {0,    100,  20,   1,   30,     4.0,          se_eshot3},  // 4 aimed rings
    {0,    118,  2,    1,   1,      3.0,          se_eshot2},  // 5 random spray: +- 1.5 at random
    {0,    118,  2,    1,   1,      3.0,          se_eshot2},  // 6 braking spray: +- 2 at random
    {0,    150,  15,   2,   20,     1.2,          se_eshot5},  // 7 orbit rings: two emitters
    {0,    1170, 90,   2,   60,     2.0,          se_eshot7},  // 8 curling rings: text, then images
    {0,    1992, 8,    1,   6,      10.0,         se_eshot2},  // 9 spiral flower
    {0,    192,  8,    1,   6,      10.0,         se_eshot2},  // 10 turning flower
    {0,    290,  10,   2,   2,      kSpeedInCode, se_eshot1},  // 11 circling pairs: 4, 3 by side
    {0,    2990, 10,   2,   2,      6.0,          se_eshot2},  // 12 rotating lines
    {0,    118,  2,    1,   1,      3.0,          kNoSound},   // 13 fountain
    kNeverFires,                                               // 14 ShotIdle
    kNeverFires,                                               // 15 ShotIdle
    kNeverFires,                                               // 16 ShotIdle
    kNeverFires,                                               // 17 ShotIdle
};
// clang-format on
static_assert(std::size(kShotSchedules) == kShotPatterns, "one schedule for every pattern");

// Whether frame is one of the schedule's firing frames.
constexpr bool FiresAt(const ShotSchedule& s, int frame) {
  return frame >= s.first && frame <= s.last && (frame - s.first) % s.every == 0;
}

// The idle patterns never fire, and only they.
constexpr bool OnlyIdlePatternsNeverFire() {
  for (int p = 0; p < kShotPatterns; p++) {
    const ShotSchedule& s = kShotSchedules[p];
    if ((s.last < s.first) != IsIdlePattern(p)) return false;
  }
  return true;
}
static_assert(OnlyIdlePatternsNeverFire());
