// A replay that reads is played: the game, headless, starts the run from its
// title as --replay does and plays it for a few hundred passes. Values the
// reader lets through must not overflow anything in the game or stall it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/config.h"
#include "app/frame_loop.h"
#include "app/scenes.h"
#include "core/game_state.h"
#include "enemies/stage_script.h"
#include "fuzz/scratch_dir.h"
#include "harness/replay.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"

namespace {

// Passes a playback may take: enough to start the run and play into its first
// waves. A pass runs at most kMaxUpdateSteps update steps whatever the replay's
// speed, so the fastest replay runs no more than 3600 of them.
constexpr int kMaxPasses = 240;

void CopyShipped(const char* name) {
  const std::string from = std::string(MOJIDAN_SOURCE_DIR "/mydat/load/") + name;
  long long length = 0;
  char* bytes = ReadInputFile(from.c_str(), 16ll << 20, &length);
  if (bytes == nullptr) FuzzFail("fuzz_replay_playback: cannot read %s", from.c_str());
  WriteInput((std::string("mydat/load/") + name).c_str(), reinterpret_cast<const uint8_t*>(bytes),
             static_cast<size_t>(length));
  free(bytes);
}

// The title as a session finds it after a run: nothing pressed, no fade.
void BackToTitle() {
  CancelClose();
  scene = kSceneTitle;
  fade = Fade{};
  SelectNum = 0;
  quit_request = 0;
  paused = 0;
  draw_level = 255;
  func_state = kFuncRunScenes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  EnterScratchDir();
  CopyShipped("config.csv");
  CopyShipped("storyH0.csv");
  StartHeadlessGame();
  ReadConfig();
  LoadStageScript();
  SetScriptedInput(1);
  SetPassHooks(ReplayPassStart, ReplayAfterPresent);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = SealReplay(std::string(reinterpret_cast<const char*>(data), size));
  Replay replay;
  std::string error;
  if (!ParseReplay(text, &replay, &error)) return 0;
  WriteInput("run.replay", reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (!StartPlayback("run.replay"))
    FuzzFail("fuzz_replay_playback: a replay that reads did not start");
  BackToTitle();
  // A drawn pass costs tens of milliseconds under the sanitizers; every fourth
  // is drawn, which keeps an input well within libFuzzer's timeout and still
  // draws what the run's values reach (the flash's alpha, the grid).
  const PassProbe skip_drawing{nullptr, true};
  for (int pass = 0; pass < kMaxPasses; pass++) {
    const bool drawn = pass % 4 == 0;
    if (FramePass(drawn ? nullptr : &skip_drawing) != 0) break;
    if (!drawn) {
      // The replay takes its turn in the present, which was left out: as there,
      // before the pass is counted.
      frame_count -= 1;
      ReplayAfterPresent();
      frame_count += 1;
    }
  }
  const int status = FinishReplay();
  if (status != 0 && status != 3 && status != 4) {
    FuzzFail("fuzz_replay_playback: playback ended with status %d", status);
  }
  return 0;
}
