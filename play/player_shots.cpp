// The player's shots: the 200-slot table, volleys every third step, movement,
// culling and drawing.
#include "play/player_shots.h"

#include <cmath>

#include "core/game_state.h"
#include "core/math.h"
#include "platform/platform.h"
#include "play/player_ship.h"

// Keeps the ship's shots in a fixed table whose slots are reused through their active flag. Each
// update moves the shots in flight, then counts how long the shot action is held and places a
// volley in free slots at the ship's position. Other code clears active when a shot hits; here a
// shot ends by leaving the screen.
PlayerShot player_shots[kPlayerShots];
const int32_t volley_size[2] = {2, 4};
const int32_t volley_dx[4] = {-10, 10, -30, 30};
const int32_t volley_dy[4] = {-30, -30, -10, -10};
const double shot_radius[1] = {6};

namespace {

constexpr const char* kShotGlyph = "Δ";

// Places one volley; the slow volley sits tighter around the ship and hits harder.
void FireVolley(bool slow) {
  const int n = volley_size[player.power >= 200 ? 1 : 0];
  const double x = player.parts[5].x, y = player.parts[5].y;
  for (int i = 0; i < n; i++) {
    int k = FindFreePlayerShot();
    // With the table full the rest of the volley is dropped, its sounds included.
    if (k == -1) continue;
    PlayerShot& s = player_shots[k];
    s.active = 1;
    CopyText(s.parts[0].text, kShotGlyph, 10);
    s.age = 0;
    s.angle = -kHalfPi;
    s.speed = 20;
    if (slow) {
      // Integer division: -10 / 3 is -3 and -30 / 2 is -15, so the first slow shot starts at (x -
      // 11, y - 23), the first normal one at (x - 18, y - 46).
      s.parts[0].x = x - 8 + volley_dx[i] / 3;
      s.parts[0].y = y - 8 + volley_dy[i] / 2;
    } else {
      s.parts[0].x = x - 8 + volley_dx[i];
      s.parts[0].y = y - 16 + volley_dy[i];
    }
    s.parts[0].red = 255;
    s.parts[0].green = 255;
    s.parts[0].blue = 255;
    s.damage = slow ? 38 : 28;
    s.font = 0;
    RequestSound(slow ? se_pshot_slow : se_pshot_nomal);
  }
}

}  // namespace

void UpdatePlayerShots() {
  // Moving comes first so that a new shot keeps age 0 and its starting place until the next
  // update.
  MovePlayerShots();
  FirePlayerShots();
}

void MovePlayerShots() {
  for (PlayerShot& s : player_shots) {
    if (s.active != 1) continue;
    // At speed 20 the margin is 30, so a shot going up is dropped once its y is below -30.
    const int m = static_cast<int>(s.speed + 10);
    s.parts[0].x += std::cos(s.angle) * s.speed;
    s.parts[0].y += std::sin(s.angle) * s.speed;
    s.age += 1;
    if (s.parts[0].x < -m || s.parts[0].x > screen_w + m || s.parts[0].y < -m ||
        s.parts[0].y > screen_h + m) {
      s.active = 0;
    }
  }
}

// Volleys come at timer values 3, 6, 9 and so on. A reading of 0 restarts the count, so a press
// counted for fewer than three steps fires nothing.
void FirePlayerShots() {
  if (CheckStateEith(pad_bind[ACT_SHOT]) == 0) {
    player.shot_timer = 0;
    return;
  }
  player.shot_timer += 1;
  if (player.shot_timer % 3 == 0) {
    if (CheckStateEith(pad_bind[ACT_SLOW]) > 0) {
      FireSlowVolley();
    } else {
      FireNormalVolley();
    }
  }
}

void FireNormalVolley() {
  FireVolley(false);
}
void FireSlowVolley() {
  FireVolley(true);
}

// Returns the lowest free slot, or -1 when every slot is active. It reserves nothing: the caller
// must set active before asking again.
int FindFreePlayerShot() {
  for (int k = 0; k < kPlayerShots; k++) {
    if (player_shots[k].active == 0) return k;
  }
  return -1;
}

void DrawPlayerShots() {
  for (const PlayerShot& s : player_shots) {
    if (s.active <= 0) continue;
    const GlyphPart& p = s.parts[0];
    DrawTextWithFontF(
        static_cast<int>(p.x), static_cast<int>(p.y),
        PackColor(static_cast<int>(p.red), static_cast<int>(p.green), static_cast<int>(p.blue)),
        font_bullet[s.font], "%s", p.text);
  }
}
