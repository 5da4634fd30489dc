// The bosses' four attacks. Each runs once per update while its phase attacks
// and keys its timetable to boss_shots.frame, which is 0 in the phase's first
// attack update. Random numbers are drawn in the order the fields are listed.
// A placement takes the lowest free slot (a full store skips the bullet) and
// writes it with WriteBullet; mode, cull_delay and additive are kept as the
// store's last clearing or the slot's last bullet left them.
#include "enemies/boss_attacks.h"

#include <iterator>

#include "core/game_state.h"
#include "core/glyph_part.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "play/bomb.h"
#include "play/overlays.h"

const BossAttack boss_attacks[] = {BossAttack0, BossAttack1, BossAttack2, BossAttack3};
static_assert(std::size(boss_attacks) == kBossAttacks, "one attack for every phase");
int32_t volley_cycle;

namespace {

constexpr double kRingTurn = kPi / 20;  // rings are turned 9 degrees off the aim
constexpr double kRingStep30 = 2 * kPi / 30;
constexpr double kRingStep20 = kPi / 10;
constexpr double kSprayTurn = kPi / 5;  // the spray turns a tenth of a circle per update
constexpr double kSprayScatter = kPi / 10;
constexpr double kFanHalfSpan = kPi * 0.4;         // 2pi/5 to either side of the aim
constexpr double kFanStep = 2 * kFanHalfSpan / 7;  // 8 bullets across the span
constexpr double kBeamStartAngle = kPi / 200;
// The beams' turning builds to about their start angle per update over 100 updates.
constexpr double kSpinBuild = kBeamStartAngle / 100;
constexpr double kSpinSwing = 2 * kSpinBuild;
static_assert(kRingTurn == 0.15707963267945 && kRingStep30 == 0.20943951023926666 &&
              kRingStep20 == 0.3141592653589 && kSprayTurn == 0.6283185307178 &&
              kFanHalfSpan == 1.2566370614356002 && kFanStep == 0.3590391604101715 &&
              kBeamStartAngle == 0.015707963267945 && kSpinBuild == 0.00015707963267945003 &&
              kSpinSwing == 0.00031415926535890005);

// glyph_text indexes.
constexpr int kTheta = 0;     // Θ
constexpr int kDown = 6;      // ▼
constexpr int kUp = 8;        // ▲
constexpr int kStar = 9;      // ★
constexpr int kBullet = 12;   // 弾
constexpr int kMoving = 17;   // 動
constexpr int kStopped = 18;  // 止

// Bullet modes of attack 2.
constexpr int kSprayFlying = 0;
constexpr int kSprayFrozen = 1;
constexpr int kFan = 2;

void SetColour(Bullet& b, int r, int g, int bl) {
  b.red = r;
  b.green = g;
  b.blue = bl;
}

// Offset that centres a bullet glyph on the boss glyph as drawn, with the
// store's font as it is at the start of the step.
double CentringOffset() {
  int size_boss = 0;
  const bool known = boss.font >= 0 && boss.font < static_cast<int>(std::size(font_glyph));
  QueryFontState(font_glyph[known ? boss.font : 0], &size_boss);
  const int size_bullet = BulletFontSize(boss_shots.font);
  return size_boss / 2 - size_bullet / 2;
}

void StartFlash(int mode, int duration) {
  flash.active = 1;
  flash.mode = mode;
  flash.duration = duration;
  flash.age = 0;
}

void StartBeams(int duration, int reach_max, int beams) {
  boss_shots.laser_on = 1;
  Laser& l = lasers[1];
  l.on = 1;
  l.age = 0;
  l.angle[0] = kBeamStartAngle;
  l.angle[1] = kBeamStartAngle;
  l.reach = 0;
  l.width_div = 150;
  l.sets = 2;
  l.spin = 0;
  l.duration = duration;
  l.reach_max = reach_max;
  l.beams = beams;
  RequestSound(se_laser_boss2);
  StartFlash(0, 30);
}

}  // namespace

void BossAttack0() {
  const double off = CentringOffset();
  const int t = boss_shots.frame % 120;
  if (t >= 60 || t % 10 != 0) return;
  const double base = AimAtPlayer() + kRingTurn;
  for (int k = 0; k < 30; k++) {
    const int slot = FindFreeBossShot();
    if (slot == -1) continue;
    WriteBullet(boss_shots.bullets[slot], {.x = boss.draw_x[0] + off,
                                           .y = boss.draw_y[0] + off,
                                           .angle = base + k * kRingStep30,
                                           .speed = 3,
                                           .look = GlyphLook(kBullet, 255, 255, 255)});
    // The larger font takes effect from the next step's offset on.
    boss_shots.font = 2;
    RequestSound(se_eshot3);
  }
}

void BossAttack1() {
  const double off = CentringOffset();
  const int f = boss_shots.frame;
  if (f == 0) volley_cycle = 0;
  const int t = f % 60;
  if (t == 0) {
    boss_shots.saved_angle = AimAtPlayer();
    if (volley_cycle % 4 == 3) RelocateBoss(40, 30, screen_w - 40, 120, 60, 60);
  }
  if (t == 29) boss_shots.saved_angle += kRingTurn;
  if (t % 6 == 0) {
    for (int k = 0; k < 20; k++) {
      const int slot = FindFreeBossShot();
      if (slot == -1) continue;
      WriteBullet(boss_shots.bullets[slot], {.x = boss.draw_x[0] + off,
                                             .y = boss.draw_y[0] + off,
                                             .angle = boss_shots.saved_angle + k * kRingStep20,
                                             .speed = 2.7,
                                             .look = GlyphLook(kTheta, 100, 255, 100)});
    }
  }
  if (t % 4 == 0) BossRainDown();
  if (t == 59) volley_cycle += 1;
}

void BossRainDown() {
  const int k = FindFreeBossShot();
  if (k != -1) {
    const double x = RandomInt(screen_w);
    const double y = RandomInt(200);
    const double speed = 1 + RandomSpread(0.5);
    WriteBullet(
        boss_shots.bullets[k],
        {.x = x, .y = y, .angle = kHalfPi, .speed = speed, .look = GlyphLook(kDown, 255, 0, 255)});
  }
  RequestSound(se_eshot4);
}

void BossRainUp() {
  const int k = FindFreeBossShot();
  if (k != -1) {
    const double x = RandomInt(screen_w);
    const double y = screen_h + RandomInt(20);
    const double speed = 1 + RandomSpread(0.5);
    WriteBullet(
        boss_shots.bullets[k],
        {.x = x, .y = y, .angle = -kHalfPi, .speed = speed, .look = GlyphLook(kUp, 255, 100, 0)});
  }
  RequestSound(se_eshot4);
}

void BossAttack2() {
  const int t = boss_shots.frame % 650;
  if (t == 0 || t == 210) RelocateBoss(40, 50, screen_w - 40, 150, 100, 80);

  if (t < 180) {
    for (int n = 0; n < 2; n++) {
      const int k = FindFreeBossShot();
      if (k == -1) continue;
      const int red = RandomInt(255);
      const int green = RandomInt(255);
      const int blue = RandomInt(255);
      const double angle = RandomSpread(kSprayScatter) + t * kSprayTurn;
      const double speed = 3.2 + RandomSpread(2.1);
      WriteBullet(boss_shots.bullets[k], {.x = boss.parts[0].x,
                                          .y = boss.parts[0].y,
                                          .angle = angle,
                                          .speed = speed,
                                          .look = GlyphLook(kMoving, red, green, blue),
                                          .mode = kSprayFlying});
    }
    RequestSound(se_eshot2);
  }

  if (t > 210 && t < 270 && t % 3 == 0) {
    const double a = AimAtPlayer();
    for (int k = 0; k < 8; k++) {
      const int slot = FindFreeBossShot();
      if (slot == -1) continue;
      const int red = RandomInt(255);
      const int blue = RandomInt(255);
      const double angle = a - kFanHalfSpan + k * kFanStep + RandomSpread(kDegree);
      const double speed = 3 + RandomSpread(0.3);
      WriteBullet(boss_shots.bullets[slot], {.x = boss.parts[0].x,
                                             .y = boss.parts[0].y,
                                             .angle = angle,
                                             .speed = speed,
                                             .look = GlyphLook(kStar, red, 255, blue),
                                             .mode = kFan});
    }
    if (t % 2 == 0) RequestSound(se_eshot5);
  }

  // The spray hangs white for 200 updates, then each bullet sets off anew.
  for (Bullet& b : boss_shots.bullets) {
    if (b.state <= 0) continue;
    if (b.mode == kSprayFlying && t == 190) {
      b.kind = kStopped;
      CopyText(b.text, glyph_text[kStopped], sizeof b.text);
      b.speed = 0;
      SetColour(b, 255, 255, 255);
      b.age = 0;
      b.mode = kSprayFrozen;
    }
    if (b.mode == kSprayFrozen) {
      if (b.age == 200) {
        b.angle = RandomSpread(kPi);
        b.kind = kMoving;
        CopyText(b.text, glyph_text[kMoving], sizeof b.text);
      }
      if (b.age > 200) b.speed += 0.01;
    }
  }
}

void BossAttack3() {
  const int f = boss_shots.frame;
  const int t = f % 300;
  Laser& l = lasers[1];
  // The spin follows the age the beams had before any restart in this step.
  const int la = l.age;

  if (t == 0) RelocateBoss(40, 50, screen_w - 40, 150, 100, 80);
  if (f == 60 || (f > 450 && f % 1000 == 0)) {
    StartBeams(300, 500, 4);
  } else if (f == 450) {
    StartBeams(500, 650, 5);
  }
  if (f == 250) StartFlash(1, 90);

  const int d = l.duration;
  if (la < 100) l.spin += kSpinBuild;
  if (d / 2 < la && la < d / 2 + 100) l.spin -= kSpinSwing;
  if (la > d - 50) l.spin += kSpinSwing;

  if (boss_shots.laser_on == 1 && l.age % 15 == 0) BossRainUp();
}
