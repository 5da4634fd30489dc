// Bullet patterns 0 to 7: aimed shots and streams, aimed rings, random sprays
// and two emitters circling the enemy. Only the braking spray touches its
// bullets after placing them.
#include <cmath>

#include "core/game_state.h"
#include "core/glyph_part.h"
#include "core/math.h"
#include "fire/bullet_patterns.h"

namespace {

// Aimed rings: 30 bullets a ring, turned by pi/100 off the aim.
constexpr double kRingStep = kTwoPi / 30;
constexpr double kRingTurn = kPi / 100;
// The circling emitters move pi/150 a frame and spread 20 bullets over a circle.
constexpr double kEmitterTurn = kPi / 150;
constexpr double kEmitterSpread = kPi / 10;
static_assert(kRingStep == 0.20943951023926666 && kRingTurn == 0.03141592653589 &&
              kEmitterTurn == 0.020943951023926665 && kEmitterSpread == 0.3141592653589);

// Patterns 0 to 7 by their schedules (bullet_patterns.h).
constexpr const ShotSchedule& kAimedSingle = kShotSchedules[0];
constexpr const ShotSchedule& kAimedStream = kShotSchedules[1];
constexpr const ShotSchedule& kLockedStream = kShotSchedules[2];
constexpr const ShotSchedule& kRisingStream = kShotSchedules[3];
constexpr const ShotSchedule& kAimedRings = kShotSchedules[4];
constexpr const ShotSchedule& kRandomSpray = kShotSchedules[5];
constexpr const ShotSchedule& kBrakingSpray = kShotSchedules[6];
constexpr const ShotSchedule& kOrbitRings = kShotSchedules[7];
// The shapes the code below is written for.
static_assert(kAimedSingle.bullets == 1 && kAimedStream.bullets == 1 &&
              kLockedStream.bullets == 1 && kRisingStream.bullets == 1 &&
              kRandomSpray.bullets == 1 && kBrakingSpray.bullets == 1);
static_assert(kOrbitRings.sets == 2, "emitters A and B");

// One aimed or locked bottom shot of the 4-way streams, with its sound.
void StreamShot(int group, const ShotSchedule& s, double angle, double speed) {
  const ShotOrigin o = ReadOrigin(group);
  int cursor = 0;
  const int k = ClaimBullet(group, &cursor);
  if (k == -1) return;
  PlaceBullet(group, k,
              {.x = CentredX(o),
               .y = BottomY(o),
               .angle = angle,
               .speed = speed,
               .look = OwnerLook(group)});
  RequestSound(s.sound);
}

// One spray bullet; the random angle is drawn before the random speed, and
// neither is drawn for a bullet that cannot be placed.
void SprayShot(int group, const ShotSchedule& s, double speed_spread) {
  const ShotOrigin o = ReadOrigin(group);
  if (!FiresAt(s, shot_groups[group].frame)) return;
  int cursor = 0;
  const int k = ClaimBullet(group, &cursor);
  if (k == -1) return;
  const double angle = AimFromOwner(group) + RandomSpread(kQuarterPi);
  const double speed = s.speed + RandomSpread(speed_spread);
  PlaceBullet(group, k,
              {.x = CentredX(o),
               .y = BottomY(o),
               .angle = angle,
               .speed = speed,
               .look = OwnerLook(group)});
  RequestSound(s.sound);
}

}  // namespace

void ShotAimedSingle(int group) {
  const ShotSchedule& s = kAimedSingle;
  if (FiresAt(s, shot_groups[group].frame)) StreamShot(group, s, AimFromOwner(group), s.speed);
}

void ShotAimedStream(int group) {
  const ShotSchedule& s = kAimedStream;
  if (FiresAt(s, shot_groups[group].frame)) StreamShot(group, s, AimFromOwner(group), s.speed);
}

void ShotLockedStream(int group) {
  const ShotSchedule& s = kLockedStream;
  ShotGroup& g = shot_groups[group];
  // Aimed once, even by an orphaned group; every later bullet keeps that line.
  if (g.frame == s.first) g.saved_angle = AimFromOwner(group);
  if (FiresAt(s, g.frame)) StreamShot(group, s, g.saved_angle, s.speed);
}

void ShotRisingStream(int group) {
  const ShotSchedule& s = kRisingStream;
  const int f = shot_groups[group].frame;
  if (FiresAt(s, f)) StreamShot(group, s, AimFromOwner(group), s.speed + 0.05 * f);
}

void ShotAimedRings(int group) {
  const ShotSchedule& s = kAimedRings;
  const int f = shot_groups[group].frame;
  const ShotOrigin o = ReadOrigin(group);
  if (!FiresAt(s, f)) return;
  // Turned by pi/100 off the aim, so no bullet of the ring flies straight at the ship.
  const double a = AimFromOwner(group);
  int cursor = 0;
  for (int i = 0; i < s.bullets; i++) {
    const int k = ClaimBullet(group, &cursor);
    if (k == -1) continue;
    PlaceBullet(group, k,
                {.x = CentredX(o),
                 .y = CentredY(o),
                 .angle = a + i * kRingStep + kRingTurn,
                 .speed = s.speed,
                 .look = OwnerLook(group)});
    RequestSound(s.sound);
  }
}

void ShotRandomSpray(int group) {
  SprayShot(group, kRandomSpray, 1.5);
}

void ShotBrakingSpray(int group) {
  SprayShot(group, kBrakingSpray, 2.0);
  // Every bullet brakes, for the group's whole life; a speed that reaches 1.5
  // or less stays where it is. Free slots are left alone: a placement writes
  // the speed before anything reads it.
  ShotGroup& g = shot_groups[group];
  ForEachLiveBullet(g, [&](int k) {
    Bullet& b = g.bullets[k];
    if (b.speed > 1.5) b.speed -= 0.04;
  });
}

void ShotOrbitRings(int group) {
  const ShotSchedule& s = kOrbitRings;
  ShotGroup& g = shot_groups[group];
  const ShotOrigin o = ReadOrigin(group);
  // Centred with the 30-pixel size of the emitter image, not the bullet font.
  const double cx = o.ex + o.g / 2 - 15;
  const double cy = o.ey + o.g / 2 - 15;
  const int f = g.frame;
  if (!FiresAt(s, f)) return;
  const double theta = f * kEmitterTurn;

  int cursor = 0;
  // Emitter A: image bullets, starting below the owner and travelling clockwise.
  for (int i = 0; i < s.bullets; i++) {
    const int k = ClaimBullet(group, &cursor);
    if (k == -1) continue;
    PlaceBullet(group, k,
                {.x = cx + 200 * std::cos(theta + kHalfPi),
                 .y = cy + 15 + 200 * std::sin(theta + kHalfPi),
                 .angle = i * kEmitterSpread,
                 .speed = s.speed,
                 .look = ImageLook(3)});
    RequestSound(s.sound);
  }
  // Emitter B: green text, travelling anticlockwise.
  for (int i = 0; i < s.bullets; i++) {
    const int k = ClaimBullet(group, &cursor);
    if (k == -1) continue;
    PlaceBullet(group, k,
                {.x = cx + 200 * std::cos(kHalfPi - theta),
                 .y = cy + 200 * std::sin(kHalfPi - theta),
                 .angle = i * kEmitterSpread,
                 .speed = s.speed,
                 .look = TextLook("θ", 0, 255, 0)});
    RequestSound(s.sound);
  }
}
