// The program's spine: start-up, the frame loop with its two loading passes,
// scene dispatch and drawing order, frame pacing and the sound service.
#include "app/frame_loop.h"

#include "app/config.h"
#include "app/input.h"
#include "app/key_config.h"
#include "app/pause_menu.h"
#include "app/resources.h"
#include "app/scenes.h"
#include "core/game_state.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "enemies/stage_script.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "play/bomb.h"
#include "play/game_run.h"
#include "play/grid.h"
#include "play/overlays.h"
#include "play/player_ship.h"
#include "play/player_shots.h"

Pacer pacer;

namespace {

// About 8.33 ms, kept as a double because whole milliseconds would drift: pass 60 of a cycle is
// due at 500 ms, where steps of 8 would give 480.
constexpr double kPassPeriodMs = 1000.0 / 120.0;

void ReportBadScene() {
  DebugPrint("シーンの値が不正です\n");
}

}  // namespace

int RunProgram() {
  int full_screen = AskYesNo("フルスクリーンで起動しますか？", "起動オプション");
  if (full_screen == 1) {
    SetFullScreenFitMode(2);
  } else {
    ChangeWindowMode(1);
  }
  SetScreenMode(1024, 768, 32, 60);
  SetWindowResizable(1, 0);
  if (KitInit() == -1) return -1;
  if (SelectDrawTarget(-2) != 0) return -1;
  DisableSystemKeys(1, nullptr);
  SetImageRestoreHandler(BuildGlyphImages);

  while (FramePass(nullptr) == 0) {
  }
  KitEnd();
  return 0;
}

int FramePass(const PassProbe* probe) {
  const bool draw = probe == nullptr || !probe->skip_drawing;
  // Cleared at the start of each pass, so the counts cover one pass only.
  for (int32_t& n : se_request_count) n = 0;
  if (FrameStep(draw) != 0) return 1;
  if (CheckStateKey(kKeyEscape) == 1) return 1;
  if (quit_request == 1) return 1;
  // Each loading step takes a pass of its own, so window messages are still handled and a frame
  // presented between them; the first scene frame comes in the third pass.
  switch (func_state) {
    case kFuncLoadResources:
      LoadSounds();
      ReadConfig();
      BuildResources();
      func_state = kFuncLoadStage;
      break;
    case kFuncLoadStage:
      LoadStageScript();
      // What play draws the first time is made here, not in the frame that shows it.
      PrepareRunGlyphs();
      PrepareMenuGlyphs();
      PrefaultRunTables();
      func_state = kFuncRunScenes;
      break;
    case kFuncRunScenes:
      SceneFrame(probe);
      break;
    default:
      DebugPrint("不明なfunc_state\n");
      break;
  }
  // The wait comes before the sounds and the present, so that the finished picture appears when
  // the pass is due and the sounds requested during it start just ahead of it.
  PaceFrame();
  ServiceSoundRequests();
  if (draw) PresentFrame();
  frame_count += 1;
  return 0;
}

// A -1 from here makes FramePass return 1, which ends the loop in RunProgram. Input is polled
// before any scene code runs, so the scene's update works with this pass's keys and pad.
int FrameStep(bool clear) {
  if (PumpWindowMessages() == -1) return -1;
  if (clear && ClearDrawTarget(nullptr) == -1) return -1;
  PollKeys();
  PollPad();
  return 0;
}

void SceneFrame(const PassProbe* probe) {
  const bool draw = probe == nullptr || !probe->skip_drawing;
  auto mark = [probe](PassMark m) {
    if (probe != nullptr && probe->mark != nullptr) probe->mark(m);
  };
  StepFade();
  switch (scene) {
    case kSceneTitle:
      UpdateTitleMenu();
      // DrawScene looks at scene again, so if the update has just changed it, the new scene is
      // what gets drawn in this pass.
      if (draw) DrawScene();
      break;
    case kSceneGame:
      // Runs ahead of the first mark, so its time is not counted in the measured update.
      UpdatePause();
      mark(kMarkUpdateStart);
      UpdateGame();
      mark(kMarkUpdateEnd);
      if (draw) {
        DrawScene(probe);
        DrawFps(0, 20);
        mark(kMarkDrawEnd);
      }
      break;
    case kSceneKeyConfig:
      UpdateKeyConfig();
      if (draw) DrawScene();
      break;
    default:
      ReportBadScene();
      break;
  }
}

void DrawScene(const PassProbe* probe) {
  auto mark = [probe](PassMark m) {
    if (probe != nullptr && probe->mark != nullptr) probe->mark(m);
  };
  SetDrawBrightness(draw_level, draw_level, draw_level);
  switch (scene) {
    case kSceneTitle:
      DrawTitle();
      break;
    case kSceneGame:
      // Back to front.
      DrawGrid();
      mark(kMarkLayerGrid);
      DrawEffects(0);
      mark(kMarkLayerEffectsBack);
      DrawBoss();
      mark(kMarkLayerBoss);
      DrawEnemies();
      mark(kMarkLayerEnemies);
      DrawPlayerShots();
      mark(kMarkLayerPlayerShots);
      DrawShip();
      mark(kMarkLayerShip);
      DrawEnemyBullets();
      mark(kMarkLayerEnemyBullets);
      DrawEffects(1);
      mark(kMarkLayerEffectsFront);
      DrawStageTitle();
      DrawFlash();
      DrawStageFrame();
      DrawPauseMenu();
      mark(kMarkLayerOverlays);
      break;
    case kSceneKeyConfig:
      DrawKeyConfig();
      break;
    default:
      ReportBadScene();
      break;
  }
}

// Paces passes in cycles of 120 to a second. Within a cycle each due time is counted from the
// cycle's start, not from the previous pass, so a late pass is made up for by shorter waits after
// it. With a start of 5000, pass 1 is due at 5008 and pass 3 at 5025.
void PaceFrame() {
  int wait;
  if (pacer.index != 0) {
    wait = static_cast<int>(pacer.cycle_start_ms + pacer.index * kPassPeriodMs) - ElapsedMillis();
  } else if (pacer.last_ms == 0) {
    // The very first pass has no cycle start to count from yet.
    wait = 0;
  } else {
    // Index 0 of a later cycle is due one second after the previous cycle began; the time actually
    // reached then becomes the new start, so lateness is not carried over.
    wait = pacer.cycle_start_ms + 1000 - ElapsedMillis();
  }
  if (wait > 0) SleepMillis(wait);
  int32_t t = ElapsedMillis();
  if (pacer.index == 0) pacer.cycle_start_ms = t;
  pacer.interval_ms[pacer.index] = pacer.last_ms == 0 ? 0 : t - pacer.last_ms;
  pacer.last_ms = t;
  // The mean is renewed once per cycle, so the meter changes about once a second.
  if (pacer.index == 119) {
    double sum = 0;
    for (int32_t v : pacer.interval_ms) sum += v;
    pacer.mean_interval_ms = sum / 120;
  }
  pacer.index = (pacer.index + 1) % 120;
}

void DrawFps(int x, int y) {
  // Nothing is shown until the first cycle is complete, which also keeps the division below from
  // dividing by zero. A mean of 8.333 ms shows as [120.0].
  if (pacer.mean_interval_ms == 0) return;
  DrawTextF(x, y, PackColor(255, 255, 255), "[%.1f]", 1000 / pacer.mean_interval_ms);
}

void ServiceSoundRequests() {
  for (int id = 0; id < 100; id++) {
    // The request is a flag, not a count: however often it was set during the pass, the sound
    // starts once.
    if (se_request[id] == 1) {
      StartSound(se_handle[id], 1, 1);
      se_request[id] = 0;
    }
  }
}
