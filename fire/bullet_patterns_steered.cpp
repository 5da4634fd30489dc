// Bullet patterns 8 to 17: bullets that keep being steered after they are
// placed. Each pattern fires in its firing steps and then runs a steering pass;
// patterns 8 to 12 steer each bullet by its own age, pattern 13 steers all of
// its bullets together by the group's frame. 14 to 17 are ShotIdle.
#include <cmath>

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
void Flower(int group, double turn, double x, double y) {
  int cursor = 0;
  for (int i = 0; i < 6; i++) {
    const int k = ClaimBullet(group, &cursor);
    if (k == -1) continue;
    PlaceBullet(group, k,
                {.x = x,
                 .y = y,
                 .angle = i * 1.0471975511963334 + turn,
                 .speed = 10.0,
                 .look = OwnerLook(group)});
    RequestSound(se_eshot2);
  }
}

}  // namespace

void ShotCurlingRings(int group) {
  ShotGroup& g = shot_groups[group];
  const ShotOrigin o = ReadOrigin(group);
  const int f = g.frame;
  if (f >= 0 && f < 1200 && f % 90 == 0) {
    // One random turn for both rings of this firing.
    const double turn = RandomSpread(kPi);
    int cursor = 0;
    for (int m = 0; m < 2; m++) {
      for (int j = 0; j < 60; j++) {
        const int k = ClaimBullet(group, &cursor);
        if (k == -1) continue;
        if (m == 0) {
          PlaceBullet(group, k,
                      {.x = o.ex + o.g / 2 - kFixedHalf,
                       .y = o.ey + o.g / 2,
                       .angle = j * kCurlStep + turn,
                       .speed = 2.0,
                       .look = TextLook("θ", 255, 255, 255),
                       .mode = 0});
        } else {
          PlaceBullet(group, k,
                      {.x = o.ex + o.g / 2 - kFixedHalf + 6,
                       .y = o.ey + o.g / 2 + 6,
                       .angle = j * kCurlStep + turn,
                       .speed = 2.0,
                       .look = ImageLook(2),
                       .mode = 1});
        }
        RequestSound(se_eshot7);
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
  ShotGroup& g = shot_groups[group];
  const ShotOrigin o = ReadOrigin(group);
  const double x = CentredX(o), y = CentredY(o);
  const int f = g.frame;
  if (f >= 0 && f < 2000 && f % 8 == 0) {
    // The six directions are fixed once, a ninth of pi off the aim.
    if (f == 0) g.saved_angle = AimFromOwner(group) + kFlowerOffset;
    Flower(group, g.saved_angle, x, y);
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
  ShotGroup& g = shot_groups[group];
  const ShotOrigin o = ReadOrigin(group);
  const int f = g.frame;
  // Half the glyph down, without centring the bullet's own height.
  if (f >= 0 && f < 200 && f % 8 == 0) Flower(group, 0, CentredX(o), o.ey + o.g / 2);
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
  ShotGroup& g = shot_groups[group];
  const ShotOrigin o = ReadOrigin(group);
  const int f = g.frame;
  if (f >= 0 && f < 300 && f % 10 == 0) {
    int cursor = 0;
    for (int m = 0; m < 2; m++) {
      for (int j = 0; j < 2; j++) {
        const int k = ClaimBullet(group, &cursor);
        if (k == -1) continue;
        const double x =
            m == 0 ? o.ex + o.g / 2 - kFixedHalf + 200 : o.ex + o.g / 2 - kFixedHalf - 200;
        PlaceBullet(group, k,
                    {.x = x,
                     .y = o.ey + o.g / 2 - kFixedHalf,
                     .angle = j * kTwoPi / 2,
                     .speed = m == 0 ? 4.0 : 3.0,
                     .look = WhiteOwnerGlyph(group),
                     .mode = m});
      }
    }
    RequestSound(se_eshot1);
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
  ShotGroup& g = shot_groups[group];
  const ShotOrigin o = ReadOrigin(group);
  const int f = g.frame;
  if (f >= 0 && f < 3000 && std::fmod(f, 10.0) == 0.0) {
    int cursor = 0;
    for (int m = 0; m < 2; m++) {
      for (int j = 0; j < 2; j++) {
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
                     .speed = 6.0,
                     .look = WhiteOwnerGlyph(group),
                     .mode = m});
      }
    }
    RequestSound(se_eshot2);
  }
  ForEachLiveBullet(g, [&](int k) {
    Bullet& b = g.bullets[k];
    if (b.state > 0 && b.age > 200) FreeBullet(g, k);
  });
}

void ShotFountainRetarget(int group) {
  ShotGroup& g = shot_groups[group];
  const ShotOrigin o = ReadOrigin(group);
  const double cx = CentredX(o), cy = CentredY(o);
  const int f = g.frame;
  if (f >= 0 && f < 120 && f % 2 == 0) {
    // Upwards on screen, between -pi and 0; drawn even while orphaned.
    g.saved_angle = RandomSpread(kHalfPi) - kHalfPi;
    int cursor = 0;
    const int k = ClaimBullet(group, &cursor);
    if (k != -1) {
      const double x = cx + RandomSpread(50.0);
      PlaceBullet(
          group, k,
          {.x = x, .y = cy, .angle = g.saved_angle, .speed = 3.0, .look = OwnerLook(group)});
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
