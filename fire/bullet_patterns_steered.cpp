// Bullet patterns 8 to 17: bullets that keep being steered after they are
// placed. Each pattern fires in its firing steps and then runs a steering pass;
// patterns 8 to 12 steer each bullet by its own age, pattern 13 steers all of
// its bullets together by the group's frame. 14 to 17 are ShotIdle.
#include <iterator>

#include "core/game_state.h"
#include "core/glyph_part.h"
#include "core/math.h"
#include "enemies/enemies.h"
#include "fire/bullet_patterns.h"

namespace {

// Curling rings: 60 bullets a ring.
constexpr double kCurlStep = kPi / 30;
// Flowers: six directions fixed a ninth of pi off the aim; the spiral turns
// back by pi/800 a move, the turning flower on by 4/3 of a degree.
constexpr double kFlowerOffset = kPi / 9;
constexpr double kSpiralTurn = kPi / 800;
constexpr double kFlowerTurn = kDegree * 4 / 3;
static_assert(kCurlStep == 0.10471975511963333 && kFlowerOffset == 0.3490658503987778 &&
              kSpiralTurn == 0.00392699081698625 && kFlowerTurn == 0.023271056693251854);

// Patterns 8 to 13 by their schedules (bullet_patterns.h). Their steering
// passes are keyed to ages and frames of their own and stay in code.
constexpr const ShotSchedule& kCurlingRings = kShotSchedules[8];
constexpr const ShotSchedule& kSpiralFlower = kShotSchedules[9];
constexpr const ShotSchedule& kTurningFlower = kShotSchedules[10];
constexpr const ShotSchedule& kCirclingPairs = kShotSchedules[11];
constexpr const ShotSchedule& kRotatingLines = kShotSchedules[12];
constexpr const ShotSchedule& kFountain = kShotSchedules[13];
// The shapes the code below is written for.
static_assert(kCurlingRings.sets == 2, "a text ring, then an image ring");
static_assert(kCirclingPairs.sets == 2 && kRotatingLines.sets == 2, "a pair to each side");
static_assert(kFountain.sets == 1 && kFountain.bullets == 1);
// The circling pairs fly at a speed of their own by side.
constexpr double kPairSpeed[] = {4.0, 3.0};
static_assert(std::size(kPairSpeed) == kCirclingPairs.sets);

// Patterns 8, 11 and 12 centre their bullets with a fixed size of 9, not the font's.
constexpr int kFixedHalf = 9 / 2;

// Turns a bullet one step the way its mode says: 0 clockwise, 1 anticlockwise.
void TurnByMode(Bullet& b, double step) {
  if (b.mode == 0) {
    b.angle += step;
  } else if (b.mode == 1) {
    b.angle -= step;
  }
}

// The owner's glyph, white: the text pairs of patterns 11 and 12.
BulletLook WhiteOwnerGlyph(int group) {
  return GlyphLook(enemies[shot_groups[group].owner].bullet_kind, 255, 255, 255);
}

// Six bullets at 60-degree spacing from (x, y), the flowers of patterns 9 and 10.
void Flower(int group, const ShotSchedule& s, double turn, double x, double y) {
  int cursor = 0;
  for (int i = 0; i < s.bullets; i++) {
    const int k = ClaimBullet(group, &cursor);
    if (k == -1) continue;
    PlaceBullet(group, k,
                {.x = x,
                 .y = y,
                 .angle = i * 1.0471975511963334 + turn,
                 .speed = s.speed,
                 .look = OwnerLook(group)});
    RequestSound(s.sound);
  }
}

}  // namespace

void ShotCurlingRings(int group) {
  const ShotSchedule& s = kCurlingRings;
  ShotGroup& g = shot_groups[group];
  const ShotOrigin o = ReadOrigin(group);
  const int f = g.frame;
  if (FiresAt(s, f)) {
    // One random turn for both rings of this firing.
    const double turn = RandomSpread(kPi);
    int cursor = 0;
    for (int m = 0; m < s.sets; m++) {
      for (int j = 0; j < s.bullets; j++) {
        const int k = ClaimBullet(group, &cursor);
        if (k == -1) continue;
        if (m == 0) {
          PlaceBullet(group, k,
                      {.x = o.ex + o.g / 2 - kFixedHalf,
                       .y = o.ey + o.g / 2,
                       .angle = j * kCurlStep + turn,
                       .speed = s.speed,
                       .look = TextLook("θ", 255, 255, 255),
                       .mode = 0});
        } else {
          PlaceBullet(group, k,
                      {.x = o.ex + o.g / 2 - kFixedHalf + 6,
                       .y = o.ey + o.g / 2 + 6,
                       .angle = j * kCurlStep + turn,
                       .speed = s.speed,
                       .look = ImageLook(2),
                       .mode = 1});
        }
        RequestSound(s.sound);
      }
    }
  }
  ForEachLiveBullet(g, [&](int k) {
    Bullet& b = g.bullets[k];
    if (b.state <= 0) return;
    if (b.age > 30 && b.age < 120) {
      b.speed -= 0.013333333333333332;
      TurnByMode(b, kDegree);
    }
  });
}

void ShotSpiralFlower(int group) {
  const ShotSchedule& s = kSpiralFlower;
  ShotGroup& g = shot_groups[group];
  const ShotOrigin o = ReadOrigin(group);
  const double x = CentredX(o), y = CentredY(o);
  const int f = g.frame;
  if (FiresAt(s, f)) {
    // The six directions are fixed once, a ninth of pi off the aim.
    if (f == s.first) g.saved_angle = AimFromOwner(group) + kFlowerOffset;
    Flower(group, s, g.saved_angle, x, y);
  }
  ForEachLiveBullet(g, [&](int k) {
    Bullet& b = g.bullets[k];
    if (b.state <= 0) return;
    if (b.age > 10 && b.age < 19) b.speed -= 1.0;
    if (b.age > 0 && b.age < 200) b.angle -= kSpiralTurn;
    if (b.age > 150 && b.age < 170) b.speed += 0.2;
  });
}

void ShotTurningFlower(int group) {
  const ShotSchedule& s = kTurningFlower;
  ShotGroup& g = shot_groups[group];
  const ShotOrigin o = ReadOrigin(group);
  const int f = g.frame;
  // Half the glyph down, without centring the bullet's own height.
  if (FiresAt(s, f)) Flower(group, s, 0, CentredX(o), o.ey + o.g / 2);
  ForEachLiveBullet(g, [&](int k) {
    Bullet& b = g.bullets[k];
    if (b.state <= 0) return;
    if (b.age > 10 && b.age < 19) b.speed -= 1.0;
    if (b.age > 0 && b.age < 200) b.angle += kFlowerTurn;
    if (b.age > 200 && b.age < 220) {
      b.speed += 0.2;
      if (b.age == 201) RequestSound(se_eshot8curve);
    }
  });
}

void ShotCirclingPairs(int group) {
  const ShotSchedule& s = kCirclingPairs;
  ShotGroup& g = shot_groups[group];
  const ShotOrigin o = ReadOrigin(group);
  const int f = g.frame;
  if (FiresAt(s, f)) {
    int cursor = 0;
    for (int m = 0; m < s.sets; m++) {
      for (int j = 0; j < s.bullets; j++) {
        const int k = ClaimBullet(group, &cursor);
        if (k == -1) continue;
        const double x =
            m == 0 ? o.ex + o.g / 2 - kFixedHalf + 200 : o.ex + o.g / 2 - kFixedHalf - 200;
        PlaceBullet(group, k,
                    {.x = x,
                     .y = o.ey + o.g / 2 - kFixedHalf,
                     .angle = j * kTwoPi / 2,
                     .speed = kPairSpeed[m],
                     .look = WhiteOwnerGlyph(group),
                     .mode = m});
      }
    }
    // Once a firing, placed or not.
    RequestSound(s.sound);
  }
  // The circling sound keeps coming for the group's whole life.
  if (f % 10 == 0) RequestSound(se_eshot8curve);
  ForEachLiveBullet(g, [&](int k) {
    Bullet& b = g.bullets[k];
    if (b.state < 1) return;
    if (b.age > 0) TurnByMode(b, kDegree);
    if (b.age > 1000) FreeBullet(g, k);
  });
}

void ShotRotatingLines(int group) {
  const ShotSchedule& s = kRotatingLines;
  ShotGroup& g = shot_groups[group];
  const ShotOrigin o = ReadOrigin(group);
  const int f = g.frame;
  if (FiresAt(s, f)) {
    int cursor = 0;
    for (int m = 0; m < s.sets; m++) {
      for (int j = 0; j < s.bullets; j++) {
        const int k = ClaimBullet(group, &cursor);
        if (k == -1) continue;
        const double phi = kPi * ((j + 1) / 2);
        // The frame is divided by pi, not multiplied: the line turns by 20/pi per firing.
        const double angle = m == 0 ? phi - f / kPi * 2 : phi + f / kPi * 2;
        const double x =
            m == 0 ? o.ex + o.g / 2 - kFixedHalf + 200 : o.ex + o.g / 2 - kFixedHalf - 200;
        PlaceBullet(group, k,
                    {.x = x,
                     .y = o.ey + o.g / 2 - kFixedHalf,
                     .angle = angle,
                     .speed = s.speed,
                     .look = WhiteOwnerGlyph(group),
                     .mode = m});
      }
    }
    // Once a firing, placed or not.
    RequestSound(s.sound);
  }
  ForEachLiveBullet(g, [&](int k) {
    Bullet& b = g.bullets[k];
    if (b.state > 0 && b.age > 200) FreeBullet(g, k);
  });
}

void ShotFountainRetarget(int group) {
  const ShotSchedule& s = kFountain;
  ShotGroup& g = shot_groups[group];
  const ShotOrigin o = ReadOrigin(group);
  const double cx = CentredX(o), cy = CentredY(o);
  const int f = g.frame;
  if (FiresAt(s, f)) {
    // Upwards on screen, between -pi and 0; drawn even while orphaned.
    g.saved_angle = RandomSpread(kHalfPi) - kHalfPi;
    int cursor = 0;
    const int k = ClaimBullet(group, &cursor);
    if (k != -1) {
      const double x = cx + RandomSpread(50.0);
      PlaceBullet(
          group, k,
          {.x = x, .y = cy, .angle = g.saved_angle, .speed = s.speed, .look = OwnerLook(group)});
    }
  }
  // Keyed to the group's frame so the whole spray turns at once.
  if (f > 1000) {
    g.state = 0;
  } else if (f == 201 || (f > 201 && f % 150 == 0)) {
    // Every slot, free ones too, draws its new speed: the draws stay in slot order.
    for (int k = 0; k < kGroupBullets; k++) {
      Bullet& b = g.bullets[k];
      b.angle = AimFromBullet(group, k);
      b.speed = 7 + RandomSpread(2.0);
    }
    if (f != 201) RequestSound(se_eshot9turn);
  } else {
    // Braking needs only the live bullets: a placement writes the speed before
    // anything reads it.
    const double brake = f <= 200 ? 40 : 100;
    ForEachLiveBullet(g, [&](int k) {
      Bullet& b = g.bullets[k];
      b.speed -= b.speed / brake;
    });
  }
}

void ShotIdle(int) {}
