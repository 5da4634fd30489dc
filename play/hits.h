// Hit tests: the player's shots against enemies and the boss, enemy bullets,
// boss bullets and boss beams against the ship; damage and the loss of a ship.
#pragma once

#include <cmath>

// The ship's hit radius against bullets.
inline constexpr double kShipRadius = 1.8;

// Hit radius of an enemy's head by its shape.
extern const double enemy_radius[5];

// Shots against enemies and the boss, then the hazards against the ship.
void UpdateHits();
// Each live shot against the live enemies (the first hit uses it up) and then
// against an attacking boss; hits tint the head glyph towards red.
void HitEnemiesAndBoss();
// Enemy bullets, boss bullets and the boss's lit cells against the ship; the
// first hit that costs a ship ends the tests for this step.
void HitPlayer();
// 1 when the moving object 1 (radius r1, moving speed per step along angle)
// touches object 2; a path longer than r1 + r2 per step is sub-sampled.
int CircleHit(double x1, double y1, double x2, double y2, double r1, double r2, double speed,
              double angle);
// False only when a bullet tested at (x, y), moving speed a step, with the given hit
// radius, cannot touch a ship at (px, py): every point the circle test visits lies
// within one step of (x, y). A NaN never rules a bullet out.
inline bool MayTouchShip(double x, double y, double speed, double radius, double px, double py) {
  const double reach = std::fabs(speed) + radius + kShipRadius + 1;
  return !(std::fabs(x - px) > reach || std::fabs(y - py) > reach);
}
int ShotHitsEnemy(int shot, int enemy);
int ShotHitsBoss(int shot);
int BulletHitsPlayer(int group, int bullet);
int BossBulletHitsPlayer(int bullet);
void DamageEnemy(int enemy, int damage);
void DamageBoss(int damage);
void CheckEnemyDeath(int enemy);
void LoseShip();
