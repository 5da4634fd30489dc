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

// The entry point's work: the start-up question, the kit, the loop. -1 when the
// kit or the draw target cannot be had, else 0.
int RunProgram();
int FrameStep();
void SceneFrame();
void DrawScene();
void PaceFrame();
void DrawFps(int x, int y);
void ServiceSoundRequests();
