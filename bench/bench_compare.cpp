// Our drawing beside two yardsticks, over the same frames: the autopilot plays
// the whole stage (seed 1) and every 20th game frame's drawing calls are kept
// (the draw log) and done three ways, each timed in thread CPU time:
//   ours      the calls through the kit (the software compositor), then the
//             upload a window's present does;
//   SDL       the same calls the way SDL is used by default (SDL_ttf glyphs made
//             into textures once, one SDL_RenderCopy per glyph with colour
//             modulation, images by SDL_RenderCopyEx), on the software renderer;
//   floor     one full-screen write of the back buffer and its upload.
// At each output size asked for (--output WxH[,WxH...], default 1024x768) the picture
// is drawn at that output's resolution, the stage played in a process of its own, and
// the sizes are printed side by side. Run from the folder that holds mydat/.
#include <sys/wait.h>
#include <unistd.h>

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

int64_t WallNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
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

// One output size's figures, as a child process hands them back.
struct Result {
  int ok;
  int picture_w, picture_h;
  int frames;
  double calls_p50;
  Stats ours, ours_wall, sdl, floor;
  double worst_ratio;  // ours / SDL on our worst frame
};

// Plays the stage once at this output size and times the three ways.
Result Measure(int out_w, int out_h) {
  Result r{};
  ChangeWindowMode(1);
  SetOutputSize(out_w, out_h);
  if (!StartHeadlessKit()) {
    fprintf(stderr, "bench_compare: KitInit failed\n");
    return r;
  }
  QueryOutputSize(&r.picture_w, &r.picture_h, nullptr);
  SetImageRestoreHandler(BuildGlyphImages);
  SeedRandom(1);
  StartAutopilot(nullptr);
  std::vector<double> ours, ours_wall, sdl, floor, calls;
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
    const int64_t w0 = WallNs();
    const int64_t t0 = CpuNs();
    Replay(view);
    UploadBackBuffer();
    const int64_t t1 = CpuNs();
    const int64_t w1 = WallNs();
    ReferenceDrawCalls(view);
    const int64_t t2 = CpuNs();
    FloorFrame();
    const int64_t t3 = CpuNs();
    ours.push_back((t1 - t0) / 1e3);
    ours_wall.push_back((w1 - w0) / 1e3);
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
    return r;
  }
  r.ok = 1;
  r.frames = static_cast<int>(ours.size());
  r.calls_p50 = Summary(calls).p50;
  r.ours = Summary(ours);
  r.ours_wall = Summary(ours_wall);
  r.sdl = Summary(sdl);
  r.floor = Summary(floor);
  r.worst_ratio = ours[worst_index] / sdl[worst_index];
  return r;
}

// Each size in a process of its own: the kit starts once per process.
Result MeasureApart(int out_w, int out_h) {
  Result r{};
  int fds[2];
  if (pipe(fds) != 0) return r;
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Result mine = Measure(out_w, out_h);
    const ssize_t n = write(fds[1], &mine, sizeof mine);
    _exit(n == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
  }
  close(fds[1]);
  if (pid > 0) {
    if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r = Result{};
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<int, int>> outputs;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--output") == 0 && i + 1 < argc) {
      for (const char* p = argv[++i]; *p != '\0';) {
        int w = 0, h = 0, used = 0;
        if (sscanf(p, "%dx%d%n", &w, &h, &used) != 2 || w <= 0 || h <= 0) {
          fprintf(stderr, "bench_compare: --output takes WxH[,WxH...]\n");
          return 2;
        }
        outputs.push_back({w, h});
        p += used;
        if (*p == ',') ++p;
      }
    } else {
      fprintf(stderr, "usage: bench_compare [--output WxH[,WxH...]]\n");
      return 2;
    }
  }
  if (outputs.empty()) outputs.push_back({1024, 768});
  std::vector<Result> results;
  for (const auto& [w, h] : outputs) {
    results.push_back(MeasureApart(w, h));
    if (!results.back().ok) return 1;
  }
  printf(
      "bench_compare: %d game frames of the whole stage (every 20th), %.0f drawing calls at the "
      "median; thread CPU time (and ours in wall time), microseconds, p50 / p99 / max\n",
      results[0].frames, results[0].calls_p50);
  printf("  %-44s", "picture drawn at");
  for (const Result& r : results)
    printf(" %21s", (std::to_string(r.picture_w) + " x " + std::to_string(r.picture_h)).c_str());
  printf("\n");
  auto row = [&](const char* name, Stats Result::*field) {
    printf("  %-44s", name);
    for (const Result& r : results) {
      const Stats& st = r.*field;
      char cell[64];
      snprintf(cell, sizeof cell, "%.0f / %.0f / %.0f", st.p50, st.p99, st.max);
      printf(" %21s", cell);
    }
    printf("\n");
  };
  row("ours: the kit's compositor + upload", &Result::ours);
  row("ours, wall time", &Result::ours_wall);
  row("SDL by default: glyph textures, RenderCopy", &Result::sdl);
  row("floor: one full-screen write + upload", &Result::floor);
  auto ratio = [&](const char* name, Stats Result::*over) {
    printf("  %-44s", name);
    for (const Result& r : results) {
      char cell[64];
      snprintf(cell, sizeof cell, "%.2f / %.2f", r.ours.p50 / (r.*over).p50,
               r.ours.p99 / (r.*over).p99);
      printf(" %21s", cell);
    }
    printf("\n");
  };
  ratio("ours / SDL by default (p50 / p99)", &Result::sdl);
  ratio("ours / floor (p50 / p99)", &Result::floor);
  printf("  %-44s", "ours / SDL by default on our worst frame");
  for (const Result& r : results) printf(" %21.2f", r.worst_ratio);
  printf("\n");
  return 0;
}
