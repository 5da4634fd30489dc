// The stage script reader on arbitrary bytes, then the rows it accepted put
// into play: spawned, moved, firing, hit-tested and drawn for a few steps.
// Aborts when a loaded row breaks what the rest of the game relies on.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/config.h"
#include "core/game_state.h"
#include "enemies/enemies.h"
#include "enemies/stage_script.h"
#include "fire/shot_groups.h"
#include "fuzz/scratch_dir.h"
#include "platform/platform.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/hits.h"
#include "play/player_ship.h"

namespace {

constexpr int kSteps = 40;  // enough for a row with a small fire_at to start firing

void Require(bool ok, const char* what, int row) {
  if (!ok) FuzzFail("fuzz_stage_script: row %d: %s", row, what);
}

void CheckTable() {
  Require(spawn_rows >= 0 && spawn_rows <= kSpawnRows, "row count", -1);
  static const SpawnRecord zero{};
  for (int i = 0; i < kSpawnRows; i++) {
    const SpawnRecord& r = spawn_table[i];
    if (i >= spawn_rows) {
      Require(memcmp(&r, &zero, sizeof r) == 0, "row past the count was written", i);
      continue;
    }
    Require(memchr(r.text, '\0', sizeof r.text) != nullptr, "text not terminated", i);
    Require(r.break_count >= 0 && r.break_count <= kSpawnBreaks, "break_count", i);
    Require(std::isfinite(r.x) && std::isfinite(r.y), "position not finite", i);
    Require(std::isfinite(r.speed), "speed not finite", i);
  }
}

}  // namespace

// The state a run starts from, taken once: a whole run start per input would
// spend most of the time clearing tables that the rows never reach.
Player start_player;

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  EnterScratchDir();
  StartHeadlessGame();
  StartGameRun();
  start_player = player;
  csv_separator = ",";
  csv_list_separator = ":";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInput(kStageScriptPath, data, size);
  // What the last input's rows touched goes back to a run's start.
  memset(static_cast<void*>(spawn_table), 0, sizeof spawn_table[0] * spawn_rows);
  memset(static_cast<void*>(enemies), 0, sizeof enemies);
  for (ShotGroup& g : shot_groups) {
    if (g.state != 0) memset(static_cast<void*>(&g), 0, sizeof g);
  }
  memset(static_cast<void*>(bursts), 0, sizeof bursts);
  memset(static_cast<void*>(effects), 0, sizeof effects);
  player = start_player;
  stage_frame = 1;
  SeedRandom(1);

  LoadStageScript();
  CheckTable();

  // Every accepted row spawns at once (30 slots take the first 30).
  for (int i = 0; i < spawn_rows; i++) spawn_table[i].frame = stage_frame;
  SpawnEnemies();
  for (int step = 0; step < kSteps; step++) {
    MoveEnemies();
    UpdateEnemyFire();
    UpdateHits();
  }
  DrawEnemies();
  DrawEnemyBullets();
  return 0;
}
