// The ship: its record, its state (in play, re-entering), invincibility,
// movement with slow mode and the per-direction border rule, and its drawing
// with the shield ring.
#include "play/player_ship.h"

#include <cmath>

#include "core/game_state.h"
#include "core/math.h"
#include "platform/platform.h"
#include "play/bomb.h"

Player player;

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

ShipPosition ShipStep(ShipPosition p, int directions, bool slow) {
  const bool horizontal = (directions & (kShipLeft | kShipRight)) != 0;
  const bool vertical = (directions & (kShipUp | kShipDown)) != 0;
  const double divisor = horizontal && vertical ? std::sqrt(2.0) : 1.0;
  const double speed = slow ? kShipSpeed / 3 : kShipSpeed;
  static const int kOrder[4] = {kShipLeft, kShipRight, kShipDown, kShipUp};
  static const int kDx[4] = {-1, 1, 0, 0};
  static const int kDy[4] = {0, 0, 1, -1};
  for (int i = 0; i < 4; i++) {
    if ((directions & kOrder[i]) == 0) continue;
    const double nx = p.x + kDx[i] * speed / divisor;
    const double ny = p.y + kDy[i] * speed / divisor;
    // A step that would leave the playfield is dropped whole, per direction,
    // so a diagonal push into a wall still slides along it.
    if (nx < 10 || nx > screen_w - 10 || ny < 5 || ny > screen_h - 5) continue;
    p = {nx, ny};
  }
  return p;
}

void MoveShip() {
  static const int kActions[4] = {ACT_LEFT, ACT_RIGHT, ACT_DOWN, ACT_UP};
  static const int kDirections[4] = {kShipLeft, kShipRight, kShipDown, kShipUp};
  int directions = 0;
  for (int i = 0; i < 4; i++) {
    if (Held(kActions[i])) directions |= kDirections[i];
  }
  const ShipPosition p =
      ShipStep({player.parts[5].x, player.parts[5].y}, directions, Held(ACT_SLOW));
  player.parts[5].x = p.x;
  player.parts[5].y = p.y;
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
