// The bullet patterns of the shot_patterns table and the placement steps they share.
#pragma once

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
