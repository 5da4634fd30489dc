// Our drawing beside two yardsticks, over the same frames: the autopilot plays
// the whole stage (seed 1) and every 20th game frame's drawing calls are kept
// (the draw log) and done three ways, each timed in thread CPU time:
//   ours      the calls through the kit (the software compositor), then the
//             upload a window's present does;
//   SDL       the same calls the way SDL is used by default (SDL_ttf glyphs made
//             into textures once, one SDL_RenderCopy per glyph with colour
//             modulation, images by SDL_RenderCopyEx), on the software renderer;
//   floor     one full-screen 1024 x 768 write of the back buffer and its upload.
// Run from the folder that holds mydat/.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/resources.h"
#include "core/game_state.h"
#include "harness/autopilot.h"
#include "harness/headless_kit.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"

namespace {

int64_t CpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000000000ll + ts.tv_nsec;
}

// The calls again through the kit's public verbs, as the game made them.
void Replay(const DrawLogView& log) {
  for (int i = 0; i < log.count; ++i) {
    const DrawCall& c = log.calls[i];
    std::string text(log.text + c.text, c.text_size);
    switch (c.op) {
      case kDrawClearDrawTarget:
        ClearDrawTarget(nullptr);
        break;
      case kDrawSetDrawBrightness:
        SetDrawBrightness(c.arg[0], c.arg[1], c.arg[2]);
        break;
      case kDrawSetBlend:
        SetBlend(c.arg[0], c.arg[1]);
        break;
      case kDrawSetFilterMode:
        SetFilterMode(c.arg[0]);
        break;
      case kDrawTextF:
        DrawTextF(c.arg[0], c.arg[1], static_cast<unsigned>(c.arg[2]), "%s", text.c_str());
        break;
      case kDrawTextWithFontF:
        DrawTextWithFontF(c.arg[0], c.arg[1], static_cast<unsigned>(c.arg[2]), c.arg[3], "%s",
                          text.c_str());
        break;
      case kDrawRect:
        DrawRect(c.arg[0], c.arg[1], c.arg[2], c.arg[3], static_cast<unsigned>(c.arg[4]), c.arg[5]);
        break;
      case kDrawImageRotated:
        DrawImageRotated(static_cast<int>(c.x), static_cast<int>(c.y), c.scale, c.angle, c.arg[0],
                         c.arg[1], c.arg[2]);
        break;
      case kDrawImageRotatedF:
        DrawImageRotatedF(static_cast<float>(c.x), static_cast<float>(c.y), c.scale, c.angle,
                          c.arg[0], c.arg[1], c.arg[2]);
        break;
      case kDrawCaptureScreenRect:
        break;
    }
  }
}

struct Stats {
  double p50, p99, max;
};
Stats Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double p) { return v[static_cast<size_t>(p * (v.size() - 1) + 0.5)]; };
  return {at(0.5), at(0.99), v.back()};
}

}  // namespace

int main() {
  ChangeWindowMode(1);
  if (!StartHeadlessKit()) {
    fprintf(stderr, "bench_compare: KitInit failed\n");
    return 1;
  }
  SetImageRestoreHandler(BuildGlyphImages);
  SeedRandom(1);
  StartAutopilot(nullptr);
  std::vector<double> ours, sdl, floor, calls;
  // The copies of a pass's log, kept while the three ways are timed.
  std::vector<DrawCall> kept;
  std::string kept_text;
  int64_t game_frames = 0;
  int worst_index = -1;
  for (;;) {
    AutopilotPass();
    if (AutopilotFinished()) break;
    const bool sample =
        func_state == kFuncRunScenes && scene == kSceneGame && frame_count % 20 == 0;
    SetDrawLogging(sample ? 1 : 0);
    if (FramePass(nullptr) != 0) break;
    if (!sample) continue;
    game_frames += 1;
    const DrawLogView log = GetDrawLog();
    kept.assign(log.calls, log.calls + log.count);
    size_t text_bytes = 0;
    for (const DrawCall& c : kept) text_bytes = std::max<size_t>(text_bytes, c.text + c.text_size);
    kept_text.assign(log.text != nullptr ? log.text : "", log.text != nullptr ? text_bytes : 0);
    SetDrawLogging(0);
    const DrawLogView view = {kept.data(), static_cast<int>(kept.size()), kept_text.data()};
    const int64_t t0 = CpuNs();
    Replay(view);
    UploadBackBuffer();
    const int64_t t1 = CpuNs();
    ReferenceDrawCalls(view);
    const int64_t t2 = CpuNs();
    FloorFrame();
    const int64_t t3 = CpuNs();
    ours.push_back((t1 - t0) / 1e3);
    sdl.push_back((t2 - t1) / 1e3);
    floor.push_back((t3 - t2) / 1e3);
    calls.push_back(view.count);
    if (worst_index < 0 || ours.back() > ours[worst_index])
      worst_index = static_cast<int>(ours.size()) - 1;
  }
  ReferenceDrawEnd();
  KitEnd();
  if (ours.empty()) {
    fprintf(stderr, "bench_compare: no game frame was sampled\n");
    return 1;
  }
  const Stats o = Summary(ours), s = Summary(sdl), f = Summary(floor), n = Summary(calls);
  printf(
      "bench_compare: %zu game frames of the whole stage (every 20th), %.0f drawing calls at the "
      "median; thread CPU time, microseconds\n",
      ours.size(), n.p50);
  printf("  %-44s %9s %9s %9s\n", "", "p50", "p99", "max");
  printf("  %-44s %9.0f %9.0f %9.0f\n", "ours: the kit's compositor + upload", o.p50, o.p99, o.max);
  printf("  %-44s %9.0f %9.0f %9.0f\n", "SDL by default: glyph textures, RenderCopy", s.p50, s.p99,
         s.max);
  printf("  %-44s %9.0f %9.0f %9.0f\n", "floor: one full-screen write + upload", f.p50, f.p99,
         f.max);
  printf("  ours / SDL by default: %.2f at the median, %.2f at p99 (%.2f on our worst frame)\n",
         o.p50 / s.p50, o.p99 / s.p99, ours[worst_index] / sdl[worst_index]);
  printf("  ours / floor:          %.2f at the median, %.2f at p99\n", o.p50 / f.p50,
         o.p99 / f.p99);
  return 0;
}
