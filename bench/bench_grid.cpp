// Times the background grid's update step at its heaviest: the second boss's
// red gradient, its aura and two sets of five beams at full reach, alone and
// with a bomb beam sweeping at the same time, plus the defeat wave.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/frame_loop.h"
#include "app/resources.h"
#include "enemies/boss.h"
#include "harness/headless_kit.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/grid.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 50;
constexpr int kSteps = 2000;

double Median(double* v, int n, double p) {
  std::sort(v, v + n);
  return v[static_cast<int>(p * (n - 1) + 0.5)];
}

void BossWithBeams() {
  boss.active = 1;
  boss.state = 2;
  boss.font = 5;
  boss.parts[0].x = 462;
  boss.parts[0].y = 128;
  boss.draw_x[0] = 462;
  boss.draw_y[0] = 128;
  boss.max_hp = 30000;
  boss.hp = 30000;
  point.state = 3;
  boss_shots.state = 1;
  boss_shots.laser_on = 1;
  Laser& l = lasers[1];
  l.on = 1;
  l.age = 20;
  l.sets = 2;
  l.beams = 5;
  l.width_div = 150;
  l.reach_max = 650;
  l.reach = 585;
  l.duration = 500;
  l.spin = 0.0157;
  l.angle[0] = l.angle[1] = 0.015707963267945;
}

// Runs `step` kSteps times after a warm-up; prints the median and p95 in ms.
template <typename Step>
double Time(const char* what, Step step) {
  static double v[kSteps];
  for (int i = 0; i < kWarmUp; i++) step(i);
  for (int i = 0; i < kSteps; i++) {
    const Clock::time_point t0 = Clock::now();
    step(i);
    v[i] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  const double median = Median(v, kSteps, 0.5);
  printf("  %-40s median %.3f ms, p95 %.3f ms\n", what, median, Median(v, kSteps, 0.95));
  return median;
}

}  // namespace

int main() {
  if (!StartHeadlessKit()) {
    fprintf(stderr, "bench_grid: KitInit failed\n");
    return 1;
  }
  BuildResources();
  StartGameRun();
  int cols = 0, rows = 0;
  GridWalkExtent(&cols, &rows);
  printf("grid update step, %d x %d cells, %d steps timed\n", cols, rows, kSteps);

  BossWithBeams();
  // The beams keep turning, the boss keeps bobbing, the aura keeps pulsing.
  const double boss_beams = Time("boss: mode 3, aura, 2 x 5 beams", [](int i) {
    frame_count = i;
    boss.draw_y[0] = 128 + (i % 20);
    lasers[1].angle[0] += 0.0157;
    lasers[1].angle[1] -= 0.0157;
    UpdateGrid();
  });

  // A bomb on top: the beams are marked twice per step, and the bomb beam too.
  const double with_bomb = Time("boss and a bomb beam (kind 1)", [](int i) {
    frame_count = i;
    bom.active = 1;
    bom.age = 2 + i % 160;
    bom.num = 1;
    lasers[0].on = 1;
    lasers[0].width_div = 450;
    lasers[0].angle[0] = 3.141592653589 + 0.2094 * (i % 30);
    UpdateGrid();
  });

  bom.active = 0;
  lasers[0].on = 0;
  boss_shots.laser_on = 0;
  boss.active = 0;
  point.state = 0;
  boss.phase = 0;
  boss.last_phase[1] = 3;
  const double wave = Time("defeat wave", [](int i) {
    boss.defeat_wave = 1;
    boss.defeat_wave_age = i % 60;
    UpdateGrid();
  });

  const bool ok = boss_beams < 1.0 && with_bomb < 1.0 && wave < 1.0;
  printf("bench_grid: boss beams %.3f ms, with bomb %.3f ms, wave %.3f ms (target < 1)%s\n",
         boss_beams, with_bomb, wave, ok ? "" : " FAIL");
  KitEnd();
  return 0;
}
