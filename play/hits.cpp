// Hit tests: the player's shots against enemies and the boss, enemy bullets,
// boss bullets and boss beams against the ship; damage and the loss of a ship.
#include "play/hits.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "core/game_state.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "play/bomb.h"
#include "play/grid.h"
#include "play/player_ship.h"
#include "play/player_shots.h"

const double enemy_radius[5] = {20, 20, 20, 20, 30};

namespace {

constexpr double kBossRadius = 40;

// Indexes from the script are not range-checked on load: take the nearest entry.
int Clamp(int v, int last) {
  if (v < 0) return 0;
  if (v > last) return last;
  return v;
}

double ShotRadius(const PlayerShot& s) {
  return shot_radius[Clamp(s.font, static_cast<int>(std::size(shot_radius)) - 1)];
}

// Moves a head glyph's colour towards red by one hit's share of its hit points.
void Tint(GlyphPart& head, int32_t max_hp, int32_t damage) {
  if (damage == 0) return;
  const double ratio = static_cast<double>(static_cast<int64_t>(max_hp) / damage);
  head.green -= 150 / ratio;
  head.red += 255 / ratio;
}

// A bullet of a store whose font is known: shift is the integer offset of its
// test point, radius the font's hit radius.
int BulletTouchesShip(const Bullet& b, int shift, double radius) {
  if (b.age <= 0) return 0;
  const double x = b.x + shift, y = b.y + shift;
  const double px = player.parts[5].x, py = player.parts[5].y;
  // Spares the trigonometry for almost every bullet on screen.
  if (!MayTouchShip(x, y, b.speed, radius, px, py)) return 0;
  return CircleHit(x, y, px, py, radius, kShipRadius, b.speed, b.angle);
}

// What a store's font gives all of its bullets: half its pixel size and its hit radius.
struct StoreFont {
  int half;
  double radius;
};

StoreFont StoreFontOf(int font) {
  return {BulletFontSize(font) / 2, bullet_hit_radius[BulletFontIndex(font)]};
}

// Text bullets are tested at their top-left corner, image bullets half a font lower right.
inline int GroupBulletTouchesShip(const Bullet& b, const StoreFont& f) {
  return BulletTouchesShip(b, f.half * b.as_image, f.radius);
}

// The boss's bullets are always shifted by half the font, whatever they are drawn as.
inline int BossBulletTouchesShip(const Bullet& b, const StoreFont& f) {
  return BulletTouchesShip(b, f.half, f.radius);
}

}  // namespace

void UpdateHits() {
  HitEnemiesAndBoss();
  HitPlayer();
}

int CircleHit(double x1, double y1, double x2, double y2, double r1, double r2, double speed,
              double angle) {
  const double r = r1 + r2;
  if (speed > r) {
    // From one step back along the path to just short of the current place, every r pixels.
    double px = x1 + std::cos(angle + kPi) * speed;
    double py = y1 + std::sin(angle + kPi) * speed;
    const double dx = std::cos(angle) * r, dy = std::sin(angle) * r;
    const double steps = speed / r;
    for (int i = 0; i < steps; i++) {
      if ((px - x2) * (px - x2) + (py - y2) * (py - y2) < r * r) return 1;
      px += dx;
      py += dy;
    }
  }
  return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2) < r * r ? 1 : 0;
}

int ShotHitsEnemy(int shot, int enemy) {
  const PlayerShot& s = player_shots[shot];
  const Enemy& e = enemies[enemy];
  if (s.age <= 0) return 0;
  const double er = enemy_radius[Clamp(e.shape, static_cast<int>(std::size(enemy_radius)) - 1)];
  return CircleHit(s.parts[0].x, s.parts[0].y, e.parts[0].x, e.parts[0].y, ShotRadius(s), er,
                   s.speed, s.angle);
}

int ShotHitsBoss(int shot) {
  const PlayerShot& s = player_shots[shot];
  int size_boss = 0;
  QueryFontState(font_glyph[Clamp(boss.font, static_cast<int>(std::size(font_glyph)) - 1)],
                 &size_boss);
  if (s.age <= 0) return 0;
  return CircleHit(s.parts[0].x, s.parts[0].y, boss.parts[0].x + size_boss / 2,
                   boss.parts[0].y + size_boss / 2, ShotRadius(s), kBossRadius, s.speed, s.angle);
}

int BulletHitsPlayer(int group, int bullet) {
  const ShotGroup& g = shot_groups[group];
  return GroupBulletTouchesShip(g.bullets[bullet], StoreFontOf(g.font));
}

int BossBulletHitsPlayer(int bullet) {
  return BossBulletTouchesShip(boss_shots.bullets[bullet], StoreFontOf(boss_shots.font));
}

void HitEnemiesAndBoss() {
  for (int k = 0; k < kPlayerShots; k++) {
    PlayerShot& s = player_shots[k];
    if (s.active <= 0) continue;
    for (int n = 0; n < kEnemies; n++) {
      Enemy& e = enemies[n];
      if (e.alive <= 0 || ShotHitsEnemy(k, n) == 0) continue;
      s.active = 0;
      Tint(e.parts[0], e.max_hp, s.damage);
      DamageEnemy(n, s.damage);
      break;
    }
    // Still tested against the boss even when it has just hit an enemy.
    if (boss.active == 1 && boss.state == 2 && ShotHitsBoss(k) != 0) {
      s.active = 0;
      Tint(boss.parts[0], boss.max_hp, s.damage);
      DamageBoss(s.damage);
    }
  }
}

void HitPlayer() {
  const double px = player.parts[5].x, py = player.parts[5].y;
  for (int group = 0; group < kShotGroups; group++) {
    ShotGroup& g = shot_groups[group];
    if (g.state <= 0) continue;
    // BulletHitsPlayer's test, with the font looked up once for the group, over the
    // bullets the group's move found near the ship.
    const StoreFont font = StoreFontOf(g.font);
    int slots[kGroupBullets];
    const int live = ListBulletsNearShip(group, px, py, slots);
    for (int i = 0; i < live; i++) {
      const int k = slots[i];
      FetchAhead(g, slots, i, live);
      const Bullet& b = g.bullets[k];
      if (b.state != 1 || GroupBulletTouchesShip(b, font) == 0) continue;
      // Whatever touches the ship vanishes, even when the ship cannot be hurt.
      FreeBullet(g, k);
      if (player.state == 1 && player.invincible == 0 && player.lives > 0) {
        player.hit_stop = 1;
        LoseShip();
        return;
      }
    }
  }

  if (boss_shots.state <= 0) return;
  // BossBulletHitsPlayer's test, with the font looked up once.
  const StoreFont font = StoreFontOf(boss_shots.font);
  for (Bullet& b : boss_shots.bullets) {
    if (b.state != 1 || BossBulletTouchesShip(b, font) == 0) continue;
    b.state = 0;
    // No hit-stop for the boss's bullets.
    if (player.state == 1 && player.invincible == 0) {
      LoseShip();
      return;
    }
  }
  if (boss_shots.laser_on == 1 && player.state == 1 && player.invincible == 0 && player.lives > 0 &&
      ShipOnLitCell() == 1) {
    LoseShip();
  }
}

void DamageEnemy(int enemy, int damage) {
  // The script can give any hit points, down to INT32_MIN: stop there.
  const int64_t hp = int64_t{enemies[enemy].hp} - damage;
  enemies[enemy].hp = static_cast<int32_t>(hp < INT32_MIN ? INT32_MIN : hp);
  CheckEnemyDeath(enemy);
}

void DamageBoss(int damage) {
  boss.hp -= damage;
}

void CheckEnemyDeath(int enemy) {
  Enemy& e = enemies[enemy];
  if (e.hp >= 0) return;  // 0 itself is not yet destroyed
  e.alive = 0;
  StartBurst(enemy);
  RequestSound(se_out_enemy);
  // Only the first group the enemy owns is orphaned: it stops firing and its
  // bullets fly on.
  for (ShotGroup& g : shot_groups) {
    if (g.state != 0 && g.owner == enemy) {
      g.state = 2;
      break;
    }
  }
}

void LoseShip() {
  player.lives -= 1;
  player.state = 2;
  bom.num = bom.restock;
  player.state_age = 0;
  RequestSound(se_out_player);
}
