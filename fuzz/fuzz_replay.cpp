// The replay reader on arbitrary text. A replay ends with a checksum line, so
// the target seals each input with the writer's own and the parser's body
// checks are reached. A replay
// that reads must write back as text that reads to the same replay.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/game_state.h"
#include "fuzz/scratch_dir.h"
#include "harness/replay.h"

namespace {

// The input sealed with the writer's checksum line.
std::string Seal(std::string body) {
  if (!body.empty() && body.back() != '\n') body += '\n';
  return SealReplay(std::move(body));
}

bool SameReplay(const Replay& a, const Replay& b) {
  if (a.seed != b.seed || a.double_speed != b.double_speed || a.keys != b.keys ||
      a.pads != b.pads || a.start_frame != b.start_frame ||
      memcmp(&a.carry, &b.carry, sizeof a.carry) != 0 || a.end_frame != b.end_frame ||
      a.interrupted != b.interrupted || a.inputs.size() != b.inputs.size() ||
      a.checkpoints.size() != b.checkpoints.size()) {
    return false;
  }
  for (size_t i = 0; i < a.inputs.size(); i++) {
    if (memcmp(&a.inputs[i], &b.inputs[i], sizeof a.inputs[i]) != 0) return false;
  }
  for (size_t i = 0; i < a.checkpoints.size(); i++) {
    if (memcmp(&a.checkpoints[i], &b.checkpoints[i], sizeof a.checkpoints[i]) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  KeepReportStream();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = Seal(std::string(reinterpret_cast<const char*>(data), size));
  Replay replay;
  std::string error;
  if (!ParseReplay(text, &replay, &error)) {
    if (error.empty()) FuzzFail("fuzz_replay: refused without a reason");
    return 0;
  }
  const std::string written = FormatReplay(replay);
  Replay again;
  if (!ParseReplay(written, &again, &error)) {
    FuzzFail("fuzz_replay: the written replay does not read: %s", error.c_str());
  }
  if (!SameReplay(replay, again)) FuzzFail("fuzz_replay: the written replay reads differently");
  if (FormatReplay(again) != written) FuzzFail("fuzz_replay: writing is not stable");
  return 0;
}
