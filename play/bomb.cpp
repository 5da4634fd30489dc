// The bomb: a laser beam through the ship that sweeps around it for 171 steps
// while the picture dims, every enemy bullet is wiped and the ship is shielded.
// The beam has no picture of its own: the grid paints the cells on it. Also
// the boss's beams, which the grid paints in the same way.
#include "play/bomb.h"

#include <cmath>
#include <cstring>

#include "core/game_state.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "enemies/move_patterns.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "play/grid.h"
#include "play/player_ship.h"

Bom bom;
Laser lasers[2];
Burst bursts[kBursts];
Effect effects[kEffects];

namespace {

// The streak that crosses the screen when a bomb goes off: a heavy line of
// four glyphs in the large font, sliding right to left along a row and
// jumping up a row each time it has left the screen, faster and faster.
constexpr const char* kStreakText = "━━━━";
constexpr int kStreakGlyphs = 4;
constexpr int kStreakLife = 130;

constexpr int kOrbKinds = 5;  // orb_image entries
constexpr const char* kEffectError = "effect設定エラー\n";

void PlaceStreak(Effect& fx) {
  std::memset(static_cast<void*>(&fx), 0, sizeof fx);
  int s = 0;
  QueryFontState(font_large[1], &s);
  GlyphPart& p = fx.parts[0];
  CopyText(p.text, kStreakText, sizeof p.text);
  p.red = 0;
  p.green = 180;
  p.blue = 255;
  p.text_h = s;
  p.text_w = 0;
  fx.active = 1;
  fx.age = 0;
  fx.kind = 1;
  fx.alpha = 230;
  fx.blend = 2;
  fx.heading = kPi;
  fx.speed = 4;
  fx.x = screen_w - p.text_w;
  fx.y = screen_h - p.text_h;
}

// The last bomb's swing starts a tenth of pi past the left; then the beam
// turns by these per step.
constexpr double kSwingStart = 1.1 * kPi;
constexpr double kSpinFast = kPi / 10;
constexpr double kSpinMid = kPi / 15;
constexpr double kSpinSlow = kPi / 70;
static_assert(kSwingStart == 3.4557519189479002 && kSpinFast == 0.3141592653589 &&
              kSpinMid == 0.20943951023926666 && kSpinSlow == 0.04487989505127143);

// The bomb beam's two sweeps: kind 0 (the last bomb) swings over the upper
// half and then spins fast; kind 1 spins, slows down, and spins again.
void SweepBombBeam() {
  Laser& l = lasers[0];
  switch (bom.num) {
    case 0:
      if (bom.age < 80) {
        l.angle[0] = bom.age * kPi / 100 + kSwingStart;
      } else {
        if (bom.age == 81) l.angle[0] = kPi;
        l.angle[0] += kSpinFast;
      }
      break;
    case 1:
      if (bom.age < 30 || bom.age >= 140) {
        l.angle[0] += kSpinMid;
      } else {
        l.angle[0] += kSpinSlow;
      }
      if (l.angle[0] > kTwoPi) l.angle[0] = 0;
      break;
    default:
      // A ship lost in the bomb's last two steps (its shield has run out)
      // refills the stock while the beam is still on: a legitimate value, so
      // the beam just holds its angle until the bomb ends. Anything else is
      // a broken stock.
      if (bom.num < 0 || bom.num > bom.restock) {
        DebugPrint("レーザーの種類が不正です\n");
        DebugPrint("bom.num = %d\n", bom.num);
      }
      break;
  }
  // The beam belongs to its bomb, whatever the stock says by now.
  if (bom.active == 0) l.on = 0;
}

// The boss beams: grow for 9 steps, turn by `spin` (the two sets opposite
// ways) until `duration`, retract for 10 steps and switch themselves off.
void RunBossBeams() {
  Laser& l = lasers[1];
  const int a = l.age;
  if (a > 0) {
    if (a < 10) l.reach += l.reach_max / 10;
    l.angle[0] += l.spin;
    l.angle[1] -= l.spin;
    RequestSound(se_laser_boss);
    if (l.angle[0] > kTwoPi) l.angle[0] -= kTwoPi;
    if (l.angle[0] < 0) l.angle[0] += kTwoPi;
    if (l.angle[1] < 0) l.angle[1] += kTwoPi;
    if (l.angle[1] > kTwoPi) l.angle[1] -= kTwoPi;
    if (a > l.duration) {
      l.reach -= l.reach_max / 10;
      if (a == l.duration + 10) {
        boss_shots.laser_on = 0;
        ClearGridLit();
      }
    }
  }
  l.age += 1;
}

// The streak's own step (a text effect).
void StepStreak(Effect& fx) {
  const double s = fx.parts[0].text_h;
  if (fx.y > 0) fx.speed += fx.age * fx.age / 3000.0 + 0.2;
  fx.x += std::cos(fx.heading) * fx.speed;
  fx.y += std::sin(fx.heading) * fx.speed;
  if (fx.x < -kStreakGlyphs * s) {
    fx.x = screen_w;
    fx.y -= s;
  }
  fx.age += 1;
  // Drawing turns every effect additive; the streak stays a solid line over
  // the white field, so it asks for alpha blending again each step.
  fx.blend = 2;
  if (fx.y < 0 || fx.age >= kStreakLife) fx.active = 0;
}

}  // namespace

void UpdateBombAndEffects() {
  UpdateBursts();
  UpdateEffects();
  UpdateBomb();
  UpdateLasers();
}

void UpdateBomb() {
  if (player.state == 1 && bom.active == 0 && bom.num > 0 &&
      CheckStateEith(pad_bind[ACT_BOMB]) == 1) {
    StartBomb();
    bom.num -= 1;
  }
  if (bom.active != 1) return;
  if (bom.age == 0) {
    lasers[0].on = 1;
    lasers[0].angle[0] = kPi;
    lasers[0].width_div = 450;
  }
  // Down to 117/255 over 70 steps, held until 100, back up by 170.
  if (bom.age < 70) draw_level = static_cast<uint8_t>(255 - 2 * bom.age);
  if (bom.age > 100) draw_level = static_cast<uint8_t>(2 * bom.age - 85);
  if (bom.age > 170) {
    bom.active = 0;
    draw_level = 255;
    ClearGridLit();
  }
  bom.age += 1;
}

void StartBomb() {
  bom.active = 1;
  bom.age = 0;
  player.invincible = 1;
  std::memset(static_cast<void*>(shot_groups), 0, sizeof shot_groups);
  const int k = FindFreeEffect();
  if (k == -1) return;
  PlaceStreak(effects[k]);
  RequestSound(se_laser);
}

void UpdateLasers() {
  if (lasers[0].on == 1) SweepBombBeam();
  if (lasers[1].on == 1 && boss_shots.laser_on == 1) RunBossBeams();
}

void StartBurst(int enemy) {
  const int k = FindFreeBurst();
  if (k == -1) return;
  const Enemy& e = enemies[enemy];
  Burst& b = bursts[k];
  b.active = 1;
  b.age = 0;
  b.kind = e.burst_kind;
  b.x = e.parts[0].x + enemy_font_size[enemy] / 2;
  b.y = e.parts[0].y + enemy_font_size[enemy] / 2;
}

int FindFreeBurst() {
  for (int k = 0; k < kBursts; k++) {
    if (bursts[k].active == 0) return k;
  }
  return -1;
}

int FindFreeEffect() {
  for (int k = 0; k < kEffects; k++) {
    if (effects[k].active == 0) return k;
  }
  return -1;
}

// Each burst releases an orb every other step, five in all.
void UpdateBursts() {
  for (Burst& b : bursts) {
    if (b.active <= 0) continue;
    if (b.age % 2 == 0) {
      const int k = FindFreeEffect();
      if (k != -1) {
        Effect& fx = effects[k];
        std::memset(static_cast<void*>(&fx), 0, sizeof fx);
        fx.active = 1;
        fx.alpha = 255;
        fx.rotation = RandomSpread(kPi);
        fx.orb = b.kind;
        fx.blend = 1;
        fx.image = fx.orb >= 0 && fx.orb < kOrbKinds ? orb_image[fx.orb] : 0;
        fx.kind = 0;
        fx.x = b.x;
        fx.y = b.y;
      }
    }
    if (b.age > 8) b.active = 0;
    b.age += 1;
  }
}

void UpdateEffects() {
  for (Effect& fx : effects) {
    if (fx.active <= 0) continue;
    switch (fx.kind) {
      case 0:
        // An orb grows to 1.6, holds full opacity for 10 steps and fades over 10.
        fx.age += 1;
        fx.scale += 0.08;
        if (fx.age > 10) fx.alpha -= 25;
        if (fx.age > 20) fx.active = 0;
        break;
      case 1:
        StepStreak(fx);
        break;
      default:
        DebugPrint("%s", kEffectError);
        break;
    }
  }
}

void DrawEffects(int layer) {
  for (Effect& fx : effects) {
    if (fx.active <= 0 || fx.kind != layer) continue;
    if (fx.blend == 1) SetBlend(2, static_cast<int>(fx.alpha));
    if (fx.blend == 2) SetBlend(1, static_cast<int>(fx.alpha));
    if (layer == 0) {
      DrawImageRotatedF(static_cast<float>(fx.x), static_cast<float>(fx.y), fx.scale, fx.rotation,
                        fx.image, 1, 0);
    } else if (layer == 1) {
      const GlyphPart& p = fx.parts[0];
      DrawTextWithFontF(
          static_cast<int>(fx.x), static_cast<int>(fx.y),
          PackColor(static_cast<int>(p.red), static_cast<int>(p.green), static_cast<int>(p.blue)),
          font_large[fx.kind], "%s", p.text);
    } else {
      DebugPrint("%s", kEffectError);
    }
    fx.blend = 1;
    SetBlend(0, 0);
  }
  SetBlend(0, 0);
}
