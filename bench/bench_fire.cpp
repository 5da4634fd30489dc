// Times the enemy fire at its fullest: 100 shot groups of 1000 live bullets
// each, one update step of the fire (patterns, moves, culling) plus the hit
// tests of the player's shots and of every bullet against the ship.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/resources.h"
#include "bench/bench_field.h"
#include "enemies/enemies.h"
#include "fire/shot_groups.h"
#include "harness/headless_kit.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/game_run.h"
#include "play/hits.h"
#include "play/player_ship.h"
#include "play/player_shots.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double Percentile(double* v, int n, double p) {
  std::sort(v, v + n);
  return v[static_cast<int>(p * (n - 1) + 0.5)];
}

constexpr int kRuns = 300;

// The starting field, put back before every timed step.
ShotGroup saved_groups[kShotGroups];
PlayerShot saved_shots[kPlayerShots];
Player saved_player;

double fire_ms[kRuns], hits_ms[kRuns], total_ms[kRuns];

void Fill() {
  FillStandingEnemies();
  // Every pattern in use, in a frame that is a firing step for most of them:
  // the placements find full stores, and the steering passes visit every slot.
  for (int g = 0; g < kShotGroups; g++) {
    ShotGroup& s = shot_groups[g];
    s.state = 1;
    s.pattern = g % kFirstIdlePattern;  // the patterns before the idle ones
    s.owner = g % kEnemies;
    s.font = g % 4;
    s.frame = 60;
    for (int k = 0; k < kGroupBullets; k++) {
      FillBullet(s.bullets[k], k % 10 == 0, 0, 1023, 0, 767, 500);
    }
    // Written behind the store's back: its live bits follow.
    SyncLiveBullets(g);
  }
  for (int k = 0; k < kPlayerShots; k++) {
    PlayerShot& p = player_shots[k];
    p.active = 1;
    p.age = 1;
    p.damage = 28;
    p.angle = -1.5707963267945;
    p.speed = 20;
    p.parts[0].x = 5 * k;
    p.parts[0].y = 700 - 3 * k;
  }
  // Invincible, so that every bullet is tested: those that touch it vanish,
  // none ends the pass early.
  player.state = 1;
  player.lives = 3;
  player.invincible = 1;
  player.parts[5].x = 512;
  player.parts[5].y = 600;

  memcpy(static_cast<void*>(saved_groups), shot_groups, sizeof shot_groups);
  memcpy(static_cast<void*>(saved_shots), player_shots, sizeof player_shots);
  saved_player = player;
}

void Restore() {
  memcpy(static_cast<void*>(shot_groups), saved_groups, sizeof shot_groups);
  memcpy(static_cast<void*>(player_shots), saved_shots, sizeof player_shots);
  player = saved_player;
}

}  // namespace

int main() {
  if (!StartHeadlessKit()) {
    fprintf(stderr, "bench_fire: KitInit failed\n");
    return 1;
  }
  BuildResources();
  StartGameRun();
  SeedRandom(7);
  Fill();

  int live_after = 0;
  for (int r = 0; r < kRuns; r++) {
    Restore();
    const Clock::time_point t0 = Clock::now();
    UpdateEnemyFire();
    const Clock::time_point t1 = Clock::now();
    UpdateHits();
    const Clock::time_point t2 = Clock::now();
    fire_ms[r] = Ms(t0, t1);
    hits_ms[r] = Ms(t1, t2);
    total_ms[r] = Ms(t0, t2);
    if (r == 0) {
      for (const ShotGroup& g : shot_groups)
        for (const Bullet& b : g.bullets) live_after += b.state != 0;
    }
  }

  printf("bench_fire: %d groups, %d live bullets after one step, %d runs\n", kShotGroups,
         live_after, kRuns);
  printf("  fire update  median %.3f ms  p95 %.3f ms\n", Percentile(fire_ms, kRuns, 0.5),
         Percentile(fire_ms, kRuns, 0.95));
  printf("  hit tests    median %.3f ms  p95 %.3f ms\n", Percentile(hits_ms, kRuns, 0.5),
         Percentile(hits_ms, kRuns, 0.95));
  const double median = Percentile(total_ms, kRuns, 0.5);
  const double p95 = Percentile(total_ms, kRuns, 0.95);
  printf("  step total   median %.3f ms  p95 %.3f ms  (budget 2 ms: %s)\n", median, p95,
         p95 < 2.0 ? "ok" : "over");
  KitEnd();
  return 0;
}
