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
#include "play/player_ship.h"
#include "play/player_shots.h"

const char* const kCheckpointPartNames[kCheckpointParts] = {"run",  "ship", "enemies", "fire",
                                                            "boss", "grid", "effects"};

namespace {

// What each checkpoint hashes by hand, or leaves out, of a record's list: rows of
// glyphs (only the caller knows how many are in use), bullets (only the live
// ones) and the grid's tables.
constexpr uint64_t kShipByHand = HashedByHand<Player>({"parts"});
constexpr uint64_t kShotByHand = HashedByHand<PlayerShot>({"parts"});
constexpr uint64_t kEnemyByHand = HashedByHand<Enemy>({"parts"});
// The live bits follow the bullets' states, which are hashed.
constexpr uint64_t kGroupByHand = HashedByHand<ShotGroup>({"bullets", "live"});
constexpr uint64_t kBossByHand = HashedByHand<Boss>({"parts", "draw_x", "draw_y"});
constexpr uint64_t kBossShotsByHand = HashedByHand<BossShots>({"bullets"});
constexpr uint64_t kGridByHand = HashedByHand<GridRecord>({"cells", "lit"});
// A cell's text, size and place are set with the grid; its flag and colour change.
constexpr uint64_t kCellLeftOut =
    HashedByHand<GridCell>({"text", "line_break", "text_w", "text_h", "x", "y"});
constexpr uint64_t kEffectByHand = HashedByHand<Effect>({"parts"});
constexpr uint64_t kTitleByHand = HashedByHand<StageTitle>({"letters"});

uint64_t HashRun() {
  Hasher h;
  // frame_count is left out: an interrupted recording takes its last checkpoint
  // after the loop has counted its final pass.
  for (int32_t v : {scene, stage_frame, stage, stage_clear, clear_age, paused, pause_fading,
                    pause_fade_count, static_cast<int32_t>(draw_level)}) {
    h.Int(v);
  }
  h.Fields(fade);
  h.Int(SelectNum);
  h.Int(double_speed);
  return h.h;
}

uint64_t HashShip() {
  Hasher h;
  for (int i = 0; i < 7; i++) h.Glyph(player.parts[i]);
  h.Fields(player, kShipByHand);
  for (int k = 0; k < kPlayerShots; k++) {
    const PlayerShot& s = player_shots[k];
    if (s.active == 0) continue;
    h.Int(k);
    h.Glyph(s.parts[0]);
    h.Fields(s, kShotByHand);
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
    h.FieldsIntsFirst(e, kEnemyByHand);
  }
  return h.h;
}

uint64_t HashFire() {
  Hasher h;
  for (int k = 0; k < kShotGroups; k++) {
    const ShotGroup& g = shot_groups[k];
    if (g.state == 0) continue;
    h.Int(k);
    h.Fields(g, kGroupByHand);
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
  h.FieldsIntsFirst(boss, kBossByHand);
  h.Fields(boss_shots, kBossShotsByHand);
  for (int n = 0; n < kBossBullets; n++) {
    if (boss_shots.bullets[n].state != 0) h.BulletRecord(n, boss_shots.bullets[n]);
  }
  return h.h;
}

uint64_t HashGrid() {
  Hasher h;
  h.Fields(point, kGridByHand);
  h.Real(aura_radius);
  int cols = 0, rows = 0;
  GridWalkExtent(&cols, &rows);
  if (cols > kGridCols) cols = kGridCols;
  if (rows > kGridRows) rows = kGridRows;
  for (int i = 0; i < cols; i++) {
    for (int j = 0; j < rows; j++) {
      h.Fields(point.cells[i][j], kCellLeftOut);
      h.Int(point.lit[i][j]);
    }
  }
  return h.h;
}

uint64_t HashEffects() {
  Hasher h;
  h.Fields(bom);
  for (const Laser& l : lasers) h.Fields(l);
  for (int k = 0; k < kBursts; k++) {
    const Burst& b = bursts[k];
    if (b.active == 0) continue;
    h.Int(k);
    h.Fields(b);
  }
  for (int k = 0; k < kEffects; k++) {
    const Effect& fx = effects[k];
    if (fx.active == 0) continue;
    h.Int(k);
    h.Glyph(fx.parts[0]);
    h.Fields(fx, kEffectByHand);
  }
  h.Fields(stage_title, kTitleByHand);
  for (int i = 0; i < stage_title.count && i < 256; i++) h.Glyph(stage_title.letters[i]);
  h.Fields(flash);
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
