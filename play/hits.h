// Hit tests: the player's shots against enemies and the boss, enemy bullets,
// boss bullets and boss beams against the ship; damage and the loss of a ship.
#pragma once

void UpdateHits();
int CircleHit(double x1, double y1, double x2, double y2, double r1, double r2, double speed,
              double angle);
void DamageEnemy(int enemy, int damage);
void DamageBoss(int damage);
void CheckEnemyDeath(int enemy);
void LoseShip();
