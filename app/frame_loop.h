// The program's spine: start-up, the frame loop with its loading passes, scene
// dispatch and drawing order, pacing with the frame-rate meter, the sound service.
#pragma once

#include <cstdint>

struct Pacer {
  int32_t index;  // 0..119 within the measuring cycle
  int32_t cycle_start_ms;
  int32_t last_ms;
  int32_t interval_ms[120];
  double mean_interval_ms;
};
extern Pacer pacer;

// What a caller beside the game (the benchmark) may ask of a pass: to be told
// when the game's update starts and ends and when the drawing ends, and to
// leave the drawing out (the clear, the scene's drawing and the present).
// The kMarkLayer... marks come as each layer of a game frame's drawing ends, back to front.
enum PassMark {
  kMarkUpdateStart,
  kMarkUpdateEnd,
  kMarkDrawEnd,
  kMarkLayerGrid,
  kMarkLayerEffectsBack,
  kMarkLayerBoss,
  kMarkLayerEnemies,
  kMarkLayerPlayerShots,
  kMarkLayerShip,
  kMarkLayerEnemyBullets,
  kMarkLayerEffectsFront,
  kMarkLayerOverlays,
};
struct PassProbe {
  void (*mark)(PassMark m);  // may be null
  bool skip_drawing;
};

// The entry point's work: the start-up question, the kit, the loop. -1 when the
// kit or the draw target cannot be had, else 0.
int RunProgram();
// One pass of the frame loop: input, the loading passes or the scene's frame,
// pacing, sounds, present, frame count. 1 when the loop must end instead
// (window closed, Escape, the title's quit). probe may be null.
int FramePass(const PassProbe* probe);
int FrameStep(bool clear);
void SceneFrame(const PassProbe* probe);
// probe (may be null) is told as each layer of a game frame ends.
void DrawScene(const PassProbe* probe = nullptr);
void PaceFrame();
void DrawFps(int x, int y);
void ServiceSoundRequests();
