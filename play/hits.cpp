// Hit tests: the player's shots against enemies and the boss, enemy bullets,
// boss bullets and boss beams against the ship; damage and the loss of a ship.
#include "play/hits.h"

#include "app/resources.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "fire/shot_groups.h"
#include "play/bomb.h"
#include "play/game_run.h"

// The hit tests themselves arrive with the enemy fire.
void UpdateHits() {}

int CircleHit(double, double, double, double, double, double, double, double) {
  return 0;
}

void DamageEnemy(int enemy, int damage) {
  enemies[enemy].hp -= damage;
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
  se_request[se_out_enemy] = 1;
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
  se_request[se_out_player] = 1;
}
