// The game run: what starting a run resets, the run-wide counters, and the
// order of the update step.
#include "play/game_run.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/game_state.h"
#include "enemies/boss.h"
#include "enemies/boss_attacks.h"
#include "enemies/enemies.h"
#include "enemies/stage_script.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "play/bomb.h"
#include "play/grid.h"
#include "play/hits.h"
#include "play/overlays.h"
#include "play/player_ship.h"
#include "play/player_shots.h"

int32_t stage_frame;
int32_t stage;
int32_t stage_title_frames[1];
int32_t stage_clear;
int32_t clear_age;

namespace {

const char* const kTitleLetters[4] = {"ゼ", "ミ", "ラ", "ク"};

// The glyphs bullets take by index, copied into glyph_text at every run start.
const char* const kBulletGlyphs[] = {
    "Θ",  "θ", "ο",  "Φ",  "￥", "＄", "▼",  "●",  "▲",  "★",
    "飛", "?", "弾", "鎖", "追", "散", "騙", "動", "止",
};
static_assert(std::size(kBulletGlyphs) == kGlyphTextCount, "one glyph for every bullet kind");

template <typename T>
void Clear(T& table) {
  std::memset(static_cast<void*>(&table), 0, sizeof table);
}

// One update step, in its fixed order.
void UpdateStep() {
  UpdatePlayer();
  UpdateEnemies();
  UpdatePlayerShots();
  UpdateGrid();
  if (stage_clear == 0) {
    UpdateEnemyFire();
    UpdateBoss();
    UpdateHits();
    UpdateBombAndEffects();
    UpdateOverlays();
  }
  if (boss.active == 0) stage_frame += 1;
}

}  // namespace

void StartGameRun() {
  stage_frame = 1;
  stage = 0;

  Clear(point);
  Clear(player_shots);
  Clear(enemies);
  Clear(spawn_table);
  Clear(shot_groups);
  Clear(effects);
  Clear(bursts);
  Clear(bom);
  draw_level = 0;
  Clear(boss);
  Clear(boss_shots);
  Clear(lasers);
  Clear(stage_title);
  Clear(fade);
  stage_clear = 0;
  clear_age = 0;
  // Left over from the last run's boss: nothing reads them before they are set
  // again, but a replay's checkpoints see them.
  aura_radius = 0;
  volley_cycle = 0;

  int stage_width = 0;
  QueryFontState(font_glyph[6], &stage_width);
  for (int i = 0; i < 4; i++) {
    GlyphPart& l = stage_title.letters[i];
    CopyText(l.text, kTitleLetters[i], 10);
    l.x = screen_w / 2;
    l.y = 50 + stage_width * i;
    l.red = 0;
    l.green = 0;
    l.blue = 255;
  }
  stage_title.count = 4;
  stage_title.font = 6;

  stage_title_frames[0] = 100;
  stage_title.show_at = stage_title_frames[stage];
  paused = 0;

  for (GlyphPart& part : player.parts) {
    part.red = 255;
    part.green = 255;
    part.blue = 255;
  }
  player.state = 1;
  player.power = 600;
  player.lives = 3;
  player.parts[5].x = screen_w / 2;
  player.parts[5].y = screen_h / 2;
  // A run ended by the pause menu can leave these counting; a new run starts
  // with a ship that is neither blinking nor frozen.
  player.invincible = 0;
  player.state_age = 0;
  player.shot_timer = 0;
  player.hit_stop = 0;
  player.hit_stop_age = 0;

  bom.num = 2;
  bom.restock = bom.num;
  draw_level = 255;

  for (int i = 0; i < kGlyphTextCount; i++) CopyText(glyph_text[i], kBulletGlyphs[i], 4);

  SetUpGrid();
  SetUpBoss();

  draw_level = 255;
}

void UpdateClearTimer() {
  if (stage_clear != 1) return;
  if (clear_age == 1) draw_level = 255;
  if (clear_age == 300) {
    fade.active = 1;
    fade.target_scene = kSceneTitle;
    fade.target_select = 0;
  }
  clear_age += 1;
}

int64_t UpdateStepsThisFrame() {
  if (paused != 0 || player.hit_stop != 0) return 0;
  // Counted wide: a hand-edited speed of 2147483647 must not overflow. Held to what
  // a frame can hold, so that no frame runs for minutes and the loop stays live.
  const int64_t steps = int64_t{double_speed} + 1;
  return steps < kMaxUpdateSteps ? steps : kMaxUpdateSteps;
}

void UpdateGame() {
  if (paused != 0) return;
  if (player.hit_stop == 0) {
    const int64_t steps = UpdateStepsThisFrame();
    UpdateClearTimer();
    for (int64_t step = 0; step < steps; step++) UpdateStep();
  } else if (boss.active == 0 && stage_frame != boss.appear_frame[0] &&
             stage_frame != boss.appear_frame[1]) {
    // The clock runs on through a hit-stop, but waits on a boss's appearance
    // frame: a boss whose frame passed unseen would never come, and the stage
    // could then never be cleared.
    stage_frame += 1;
  }
}

template <typename T>
void Prefault(T& table) {
  PrefaultMemory(static_cast<void*>(&table), sizeof table);
}

void PrefaultRunTables() {
  // The tables StartGameRun clears, and those the fire and the grid keep beside them.
  Prefault(point);
  Prefault(player_shots);
  Prefault(enemies);
  Prefault(spawn_table);
  Prefault(shot_groups);
  Prefault(effects);
  Prefault(bursts);
  Prefault(bom);
  Prefault(boss);
  Prefault(boss_shots);
  Prefault(lasers);
  Prefault(stage_title);
  Prefault(player);
  PrefaultFireTables();
  PrefaultGridTables();
}

void PrepareRunGlyphs() {
  // The grid, in each of its pitches.
  for (int32_t f : font_grid) PrepareText(f, "■");
  // Every enemy's glyphs in its own font.
  const int glyph_fonts = static_cast<int>(std::size(font_glyph));
  for (int r = 0; r < spawn_rows; r++) {
    const SpawnRecord& row = spawn_table[r];
    if (row.font >= 0 && row.font < glyph_fonts) PrepareText(font_glyph[row.font], row.text);
  }
  // The bosses, the bomb's ring and the stage title.
  PrepareText(font_glyph[5], "∞○");
  for (const char* letter : kTitleLetters) PrepareText(font_glyph[6], letter);
  // Every bullet glyph in every bullet font, and the ship's shots.
  for (int32_t f : font_bullet) {
    for (const char* glyph : kBulletGlyphs) PrepareText(f, glyph);
    PrepareText(f, "θΔ");
  }
  // The bomb's streak.
  PrepareText(font_large[1], "━");
  // The stage clock and the frame-rate meter in the default font.
  PrepareText(0, "0123456789-.[]");
}
