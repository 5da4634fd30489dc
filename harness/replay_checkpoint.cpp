// Checkpoints: a hash of each part of a run's state, so that playback notices
// the first frame at which the run it plays differs from the recorded one.
#include <cstdint>

#include "app/config.h"
#include "app/pause_menu.h"
#include "core/game_state.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "enemies/stage_script.h"
#include "fire/shot_groups.h"
#include "harness/replay.h"
#include "harness/replay_hasher.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/grid.h"
#include "play/overlays.h"
#include "play/player_shots.h"

const char* const kCheckpointPartNames[kCheckpointParts] = {"run",  "ship", "enemies", "fire",
                                                            "boss", "grid", "effects"};

namespace {

uint64_t HashRun() {
  Hasher h;
  // frame_count is left out: an interrupted recording takes its last checkpoint
  // after the loop has counted its final pass.
  for (int32_t v : {scene, stage_frame, stage, stage_clear, clear_age, paused, pause_fading,
                    pause_fade_count, static_cast<int32_t>(draw_level), fade.active, fade.count,
                    fade.target_scene, fade.target_select, SelectNum, double_speed}) {
    h.Int(v);
  }
  return h.h;
}

uint64_t HashShip() {
  Hasher h;
  for (int i = 0; i < 7; i++) h.Glyph(player.parts[i]);
  for (int32_t v : {player.state, player.part_count, player.state_age, player.power, player.lives,
                    player.invincible, player.shot_timer, player.hit_stop_age, player.hit_stop}) {
    h.Int(v);
  }
  for (int k = 0; k < kPlayerShots; k++) {
    const PlayerShot& s = player_shots[k];
    if (s.active == 0) continue;
    h.Int(k);
    h.Glyph(s.parts[0]);
    for (int32_t v : {s.active, s.damage, s.age, s.font}) h.Int(v);
    h.Real(s.angle);
    h.Real(s.speed);
  }
  return h.h;
}

uint64_t HashEnemies() {
  Hasher h;
  h.Int(spawn_rows);
  for (int k = 0; k < kEnemies; k++) {
    const Enemy& e = enemies[k];
    if (e.alive == 0) continue;
    h.Int(k);
    for (const GlyphPart& g : e.parts) h.Glyph(g);
    for (int32_t v : {e.part_count, e.font, e.alive, e.age, e.move, e.shape, e.hp, e.max_hp,
                      e.burst_kind, e.fire_at, e.shot_pattern, e.bullet_kind, e.bullet_font,
                      e.turn_at, e.bullet_red, e.bullet_green, e.bullet_blue}) {
      h.Int(v);
    }
    for (int32_t v : e.extra) h.Int(v);
    for (double v : {e.vx, e.vy, e.speed, e.angle}) h.Real(v);
  }
  return h.h;
}

uint64_t HashFire() {
  Hasher h;
  for (int k = 0; k < kShotGroups; k++) {
    const ShotGroup& g = shot_groups[k];
    if (g.state == 0) continue;
    h.Int(k);
    for (int32_t v : {g.state, g.pattern, g.frame, g.owner, g.font, g.laser_on}) h.Int(v);
    h.Real(g.saved_angle);
    for (int n = 0; n < kGroupBullets; n++) {
      if (g.bullets[n].state != 0) h.BulletRecord(n, g.bullets[n]);
    }
  }
  return h.h;
}

uint64_t HashBoss() {
  Hasher h;
  const int parts = boss.part_count < 0 ? 0 : (boss.part_count > 256 ? 256 : boss.part_count);
  for (int i = 0; i < parts; i++) {
    h.Glyph(boss.parts[i]);
    h.Real(boss.draw_x[i]);
    h.Real(boss.draw_y[i]);
  }
  for (int32_t v : {boss.part_count, boss.font, boss.active, boss.phase, boss.entry_age, boss.state,
                    boss.time_left, boss.hp, boss.max_hp, boss.defeat_wave, boss.defeat_wave_age,
                    boss.gliding, boss.glide_age, boss.glide_frames}) {
    h.Int(v);
  }
  for (int32_t v : boss.appear_frame) h.Int(v);
  for (int32_t v : boss.phase_hp) h.Int(v);
  for (int32_t v : boss.last_phase) h.Int(v);
  for (double v : {boss.glide_decel_x, boss.glide_speed_x, boss.glide_decel_y, boss.glide_speed_y,
                   boss.glide_from_x, boss.glide_from_y}) {
    h.Real(v);
  }
  const BossShots& s = boss_shots;
  for (int32_t v : {s.state, s.pattern, s.frame, s.owner, s.font, s.laser_on}) h.Int(v);
  h.Real(s.saved_angle);
  for (int n = 0; n < kBossBullets; n++) {
    if (s.bullets[n].state != 0) h.BulletRecord(n, s.bullets[n]);
  }
  return h.h;
}

uint64_t HashGrid() {
  Hasher h;
  h.Int(point.visible);
  h.Int(point.state);
  h.Int(point.step_index);
  h.Real(aura_radius);
  int cols = 0, rows = 0;
  GridWalkExtent(&cols, &rows);
  if (cols > kGridCols) cols = kGridCols;
  if (rows > kGridRows) rows = kGridRows;
  for (int i = 0; i < cols; i++) {
    for (int j = 0; j < rows; j++) {
      const GridCell& c = point.cells[i][j];
      h.Int(c.shown);
      h.Real(c.red);
      h.Real(c.green);
      h.Real(c.blue);
      h.Int(point.lit[i][j]);
    }
  }
  return h.h;
}

uint64_t HashEffects() {
  Hasher h;
  for (int32_t v : {bom.active, bom.age, bom.num, bom.restock}) h.Int(v);
  for (const Laser& l : lasers) {
    for (int32_t v :
         {l.on, l.age, l.reach, l.reach_max, l.width_div, l.beams, l.duration, l.sets}) {
      h.Int(v);
    }
    for (double v : {l.spin, l.angle[0], l.angle[1]}) h.Real(v);
  }
  for (int k = 0; k < kBursts; k++) {
    const Burst& b = bursts[k];
    if (b.active == 0) continue;
    for (int32_t v : {k, b.active, b.age, b.kind}) h.Int(v);
    h.Real(b.x);
    h.Real(b.y);
  }
  for (int k = 0; k < kEffects; k++) {
    const Effect& fx = effects[k];
    if (fx.active == 0) continue;
    h.Int(k);
    h.Glyph(fx.parts[0]);
    for (int32_t v : {fx.active, fx.age, fx.orb, fx.kind, fx.image, fx.blend}) h.Int(v);
    for (double v : {fx.x, fx.y, fx.scale, fx.rotation, fx.speed, fx.heading, fx.alpha}) {
      h.Real(v);
    }
  }
  const StageTitle& t = stage_title;
  for (int32_t v : {t.active, t.count, t.font, t.age, t.show_at}) h.Int(v);
  for (int i = 0; i < t.count && i < 256; i++) h.Glyph(t.letters[i]);
  for (int32_t v : {flash.active, flash.age, flash.mode, flash.duration}) h.Int(v);
  h.Real(flash.alpha);
  return h.h;
}

}  // namespace

void ComputeCheckpoint(uint64_t hash[kCheckpointParts]) {
  hash[0] = HashRun();
  hash[1] = HashShip();
  hash[2] = HashEnemies();
  hash[3] = HashFire();
  hash[4] = HashBoss();
  hash[5] = HashGrid();
  hash[6] = HashEffects();
}

int FirstDifferingPart(const uint64_t a[kCheckpointParts], const uint64_t b[kCheckpointParts]) {
  for (int p = 0; p < kCheckpointParts; p++) {
    if (a[p] != b[p]) return p;
  }
  return -1;
}
