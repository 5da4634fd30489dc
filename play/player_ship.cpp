// The ship: its state (in play, re-entering), invincibility, movement with slow
// mode and the per-direction border rule, and its drawing with the shield ring.
#include "play/player_ship.h"

#include <cmath>

#include "core/game_state.h"
#include "core/math.h"
#include "platform/platform.h"
#include "play/bomb.h"
#include "play/game_run.h"

namespace {

bool Held(int action) {
  return CheckStateEith(pad_bind[action]) > 0;
}

}  // namespace

void UpdatePlayer() {
  if (player.lives > 0) {
    UpdateShipState();
    MoveShip();
  }
  if (player.lives == 0) {
    // Repeated every step until the fade has switched the scene.
    fade.active = 1;
    fade.target_scene = kSceneTitle;
    fade.target_select = 0;
  }
}

void UpdateShipState() {
  double& x = player.parts[5].x;
  double& y = player.parts[5].y;
  if (player.state_age == 0 && player.state == 2) {
    x = screen_w / 2;
    y = screen_h + 30;
    player.invincible += 1;
  }
  if (player.state == 2) {
    int held = CheckStateEith(pad_bind[ACT_LEFT]) + CheckStateEith(pad_bind[ACT_RIGHT]) +
               CheckStateEith(pad_bind[ACT_UP]) + CheckStateEith(pad_bind[ACT_DOWN]);
    y -= 1.5;
    if (player.state_age > 60 || (y < screen_h - 20 && held != 0)) {
      player.state_age = 0;
      player.state = 1;
    }
  }
  if (player.invincible > 0) {
    player.invincible += 1;
    int limit = bom.active == 1 ? 170 : 120;
    if (player.invincible > limit) player.invincible = 0;
  }
  player.state_age += 1;
}

void MoveShip() {
  static const int kActions[4] = {ACT_LEFT, ACT_RIGHT, ACT_DOWN, ACT_UP};
  static const double move_x[4] = {-8, 8, 0, 0};
  static const double move_y[4] = {0, 0, 8, -8};
  int inputpad[4];
  for (int i = 0; i < 4; i++) inputpad[i] = CheckStateEith(pad_bind[kActions[i]]);

  double divisor = 1.0;
  if ((inputpad[0] > 0 || inputpad[1] > 0) && (inputpad[2] > 0 || inputpad[3] > 0)) {
    divisor = std::sqrt(2.0);
  }
  const bool slow = Held(ACT_SLOW);
  double& x = player.parts[5].x;
  double& y = player.parts[5].y;
  for (int i = 0; i < 4; i++) {
    if (inputpad[i] <= 0) continue;
    double dx = move_x[i], dy = move_y[i];
    if (slow) {
      dx = move_x[i] / 3;
      dy = move_y[i] / 3;
    }
    double nx = x + dx / divisor, ny = y + dy / divisor;
    // A step that would leave the playfield is dropped whole, per direction,
    // so a diagonal push into a wall still slides along it.
    if (nx < 10 || nx > screen_w - 10 || ny < 5 || ny > screen_h - 5) continue;
    x = nx;
    y = ny;
  }
}

void DrawShip() {
  if (player.invincible % 2 == 1) return;  // blinking while invincible
  const double x = player.parts[5].x, y = player.parts[5].y;
  SetBlend(2, 255);
  DrawImageRotated(static_cast<int>(x), static_cast<int>(y), 1.0, kTwoPi, ship_image, 1, 0);
  SetBlend(0, 0);
  if (player.invincible > 0 && bom.active > 0) {
    const GlyphPart& p = player.parts[0];
    DrawTextWithFontF(
        static_cast<int>(x - 50), static_cast<int>(y - 47),
        PackColor(static_cast<int>(p.red), static_cast<int>(p.green), static_cast<int>(p.blue)),
        font_glyph[5], "%s", "○");
  }
}
