// The recorder and the player of replays, driven by the runner's pass hooks:
// recording samples the actions every frame and writes each run when it ends;
// playback starts the run from the title with the recorded bindings, presses
// the recorded actions on the bindings in force and compares the checkpoints.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/config.h"
#include "core/game_state.h"
#include "harness/input_file.h"
#include "harness/replay.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "play/overlays.h"

namespace {

// The title takes input from the third pass on; this many passes without the
// run starting means it never will.
constexpr int kMaxWaitPasses = 600;

enum class Mode { kOff, kRecording, kPlaying };
enum class Phase { kWaiting, kInRun, kMatched, kDesync, kFailed };

struct Session {
  Mode mode = Mode::kOff;
  std::string path;

  // Recording.
  int runs_started = 0;
  bool in_run = false;
  bool seen_game = false;
  bool write_failed = false;
  int32_t last_frame = 0;
  int32_t poll_pads[ACT_COUNT] = {};
  char last_state[kReplaySlots] = {};
  Replay rec;

  // Playback.
  Replay play;
  Phase phase = Phase::kWaiting;
  size_t next_input = 0;
  size_t next_checkpoint = 0;
  char wanted[kReplaySlots] = {};
  int8_t source[ACT_COUNT] = {};
  uint8_t key_down[256] = {};
  int32_t pad_bits = 0;
  bool enter_down = false;
  int wait_passes = 0;
};
Session session;

// True in the pass in which the title menu has just started a run: the run start
// cleared the fade record and the menu then asked for the fade into the game.
bool RunStartedThisPass() {
  return func_state == kFuncRunScenes && scene == kSceneTitle && fade.active == 1 &&
         fade.target_scene == kSceneGame && fade.count == 0;
}

int32_t RunFrame() {
  const int32_t start =
      session.mode == Mode::kPlaying ? session.play.start_frame : session.rec.start_frame;
  return frame_count - start;
}

// The slots as the game reads them in this pass: each action through the pad
// button it was merged into when the input was polled.
void SampleSlots(char out[kReplaySlots]) {
  for (int a = 0; a < ACT_COUNT; a++) {
    const uint32_t p = static_cast<uint32_t>(session.poll_pads[a]);
    out[a] = p < 16 ? SlotState(state_eith[p]) : kSlotUp;
  }
  out[kReplayEnterSlot] = SlotState(state_key[kKeyEnter]);
}

// A run ends at the fade's midpoint, when the scene leaves the game: true from
// then on, once the game scene has been seen.
bool RunLeftTheGame() {
  if (scene == kSceneGame) session.seen_game = true;
  return session.seen_game && scene != kSceneGame;
}

void AddCheckpoint(Replay* replay, int32_t frame) {
  ReplayCheckpoint cp{};
  cp.frame = frame;
  ComputeCheckpoint(cp.hash);
  replay->checkpoints.push_back(cp);
}

// A file's absolute path, for the player to find it from anywhere.
std::string PlayerPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(path, ec);
  return ec ? path : whole.lexically_normal().string();
}

void WriteRecording() {
  session.rec.end_frame = session.last_frame;
  const std::string path = ReplayPathForRun(session.path, session.runs_started);
  if (session.rec.double_speed > kMaxReplaySpeed) {
    fprintf(stderr, "mojidan: run %d was not recorded: a replay holds double_speed up to %d\n",
            session.runs_started, static_cast<int>(kMaxReplaySpeed));
    session.write_failed = true;
    return;
  }
  const std::string text = FormatReplay(session.rec);
  // Whole or not at all, and never over a file that is there already (one made
  // since the start, or a link someone put in the name's place): that one is
  // kept and the replay takes the next free name.
  std::string saved = path;
  int result = SaveNewFile(saved.c_str(), text.data(), text.size());
  for (int n = 2; result == 1 && n < 1000; n++) {
    saved = ReplayPathForRun(path, n);
    result = SaveNewFile(saved.c_str(), text.data(), text.size());
  }
  if (result != 0) {
    fprintf(stderr, "mojidan: the replay of run %d was not saved%s\n", session.runs_started,
            result == 1 ? ": no free name beside it" : "");
    session.write_failed = true;
    return;
  }
  if (saved != path) {
    fprintf(stderr, "mojidan: %s is already there and is kept\n", PlayerPath(path).c_str());
  }
  fprintf(stderr, "mojidan: replay saved: %s (run %d, %d frames%s)\n", PlayerPath(saved).c_str(),
          session.runs_started, session.rec.end_frame + 1,
          session.rec.interrupted ? ", ended with the program" : "");
}

void BeginRecordedRun() {
  Replay& r = session.rec;
  r = Replay{};
  r.inputs.reserve(4096);
  r.checkpoints.reserve(512);
  // A seed of the run's own, drawn from the session's numbers: with --seed the
  // whole session, run seeds included, is repeatable.
  r.seed = static_cast<uint32_t>(RandomInt(0x7FFFFFFF));
  SeedRandom(r.seed);
  r.double_speed = double_speed;
  // The set the title put in force for the run.
  for (int a = 0; a < ACT_COUNT; a++) {
    r.keys[a] = key_config_items[a].key;
    r.pads[a] = key_config_items[a].pad;
  }
  r.start_frame = frame_count;
  r.carry = {flash.active, flash.age, flash.mode, flash.duration, flash.alpha};
  session.runs_started += 1;
  session.in_run = true;
  session.seen_game = false;
  session.last_frame = 0;
  ReplayInput first{};
  SampleSlots(first.state);
  r.inputs.push_back(first);
  memcpy(session.last_state, first.state, kReplaySlots);
}

void RecordAfterPresent() {
  if (!session.in_run) {
    if (RunStartedThisPass()) BeginRecordedRun();
    return;
  }
  const int32_t frame = RunFrame();
  ReplayInput in{};
  in.frame = frame;
  SampleSlots(in.state);
  if (memcmp(in.state, session.last_state, kReplaySlots) != 0) {
    session.rec.inputs.push_back(in);
    memcpy(session.last_state, in.state, kReplaySlots);
  }
  const bool ended = RunLeftTheGame();
  session.last_frame = frame;
  if (frame % kCheckpointEvery == 0 || ended) AddCheckpoint(&session.rec, frame);
  if (ended) {
    session.in_run = false;
    WriteRecording();
  }
}

void ApplyScripted() {
  for (int code = 0; code < 256; code++) SetScriptedKey(code, session.key_down[code]);
  for (int bit = 0; bit < 16; bit++) SetScriptedPadBit(bit, (session.pad_bits >> bit) & 1);
}

void ReleaseAll() {
  memset(session.key_down, 0, sizeof session.key_down);
  session.pad_bits = 0;
  ApplyScripted();
}

void PlaybackPassStart() {
  Session& s = session;
  if (s.phase == Phase::kWaiting) {
    // The recorded bindings in place of config.csv's, read in the first pass:
    // the title puts them in force as it starts the run.
    for (int a = 0; a < ACT_COUNT; a++) {
      key_config_items[a].key = s.play.keys[a];
      key_config_items[a].pad = s.play.pads[a];
    }
    // Enter on "ゲームスタート" at the first title frame that takes it.
    ReleaseAll();
    if (func_state != kFuncRunScenes) return;
    if (++s.wait_passes > kMaxWaitPasses) {
      fprintf(stderr, "mojidan: replay %s: the title menu did not start the run\n", s.path.c_str());
      s.phase = Phase::kFailed;
      RequestClose();
      return;
    }
    const bool ready = scene == kSceneTitle && fade.active == 0 && SelectNum == 0;
    s.enter_down = ready && !s.enter_down;
    s.key_down[kKeyEnter] = s.enter_down ? 1 : 0;
    ApplyScripted();
    return;
  }
  if (s.phase != Phase::kInRun) {
    ReleaseAll();
    return;
  }
  const int32_t frame = RunFrame();
  while (s.next_input < s.play.inputs.size() && s.play.inputs[s.next_input].frame <= frame) {
    memcpy(s.wanted, s.play.inputs[s.next_input].state, kReplaySlots);
    s.next_input++;
  }
  // The bindings in force now are the ones this pass's polling merges with.
  PlanPlaybackInput(s.wanted, key_bind, pad_bind, state_key, state_pad, s.source, s.key_down,
                    &s.pad_bits);
  ApplyScripted();
}

void ReportDesync(int32_t frame, const ReplayCheckpoint& recorded, const uint64_t now[]) {
  const int first = FirstDifferingPart(recorded.hash, now);
  std::string others;
  for (int p = first + 1; p < kCheckpointParts; p++) {
    if (recorded.hash[p] != now[p]) {
      others += others.empty() ? "" : ", ";
      others += kCheckpointPartNames[p];
    }
  }
  fprintf(stderr,
          "mojidan: replay %s: desync at frame %d of the run (pass %d): first differing "
          "record: %s (recorded %016" PRIx64 ", replayed %016" PRIx64 ")%s%s\n",
          session.path.c_str(), frame, frame_count, kCheckpointPartNames[first],
          recorded.hash[first], now[first],
          others.empty() ? "" : "; also differing: ", others.c_str());
}

void PlaybackAfterPresent() {
  Session& s = session;
  if (s.phase == Phase::kWaiting) {
    if (!RunStartedThisPass()) return;
    // The run's start as it was recorded: the frame count (the grid's aura and
    // the boss's bob follow it), the seed, the speed, and the flash it inherited.
    frame_count = s.play.start_frame;
    SeedRandom(s.play.seed);
    double_speed = s.play.double_speed;
    const ReplayCarry& c = s.play.carry;
    flash.active = c.flash_active;
    flash.age = c.flash_age;
    flash.mode = c.flash_mode;
    flash.duration = c.flash_duration;
    flash.alpha = c.flash_alpha;
    s.phase = Phase::kInRun;
  }
  if (s.phase != Phase::kInRun) return;
  const int32_t frame = RunFrame();
  // The recording ended where the run left the game; leaving earlier is a desync,
  // and so is a run that never gets into the game.
  const bool left = RunLeftTheGame();
  if ((left || (!s.seen_game && frame > kMaxWaitPasses)) && frame < s.play.end_frame) {
    fprintf(stderr,
            "mojidan: replay %s: desync at frame %d of the run (pass %d): the run %s, "
            "before its recorded end at frame %d\n",
            s.path.c_str(), frame, frame_count,
            left ? "left the game" : "did not get into the game", s.play.end_frame);
    s.phase = Phase::kDesync;
    RequestClose();
    return;
  }
  if (s.next_checkpoint < s.play.checkpoints.size() &&
      s.play.checkpoints[s.next_checkpoint].frame == frame) {
    const ReplayCheckpoint& recorded = s.play.checkpoints[s.next_checkpoint++];
    uint64_t now[kCheckpointParts];
    ComputeCheckpoint(now);
    if (FirstDifferingPart(recorded.hash, now) >= 0) {
      ReportDesync(frame, recorded, now);
      s.phase = Phase::kDesync;
      RequestClose();
      return;
    }
  }
  if (frame >= s.play.end_frame) {
    fprintf(stderr,
            "mojidan: played the replay %s: matched, %zu checkpoints over frames 0 to %d%s\n",
            PlayerPath(s.path).c_str(), s.play.checkpoints.size(), s.play.end_frame,
            s.play.interrupted ? " (the recording ended with the program)" : "");
    s.phase = Phase::kMatched;
    RequestClose();
  }
}

}  // namespace

char SlotState(int32_t hold_count) {
  if (hold_count == 1) return kSlotPressed;
  return hold_count > 1 ? kSlotHeld : kSlotUp;
}

std::string ReplayPathForRun(const std::string& path, int run) {
  if (run <= 1) return path;
  const size_t slash = path.find_last_of('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of('.');
  // A dot that starts the name (".replay") or sits in a folder name is no extension.
  if (dot == std::string::npos || dot <= name) dot = path.size();
  return path.substr(0, dot) + "-" + std::to_string(run) + path.substr(dot);
}

namespace {

// Only the low 8 bits of a key binding count; 0 is no key and Escape (1) would
// end the program. Pad bindings outside 0..15 reach nothing.
int UsableKey(int32_t binding) {
  const int key = binding & 0xFF;
  return key >= 2 && key < kKeyCodeLimit ? key : -1;
}
int UsablePad(int32_t binding) {
  return binding >= 0 && binding < 16 ? binding : -1;
}

// Each action on its own: its key, or its pad button when it has no usable key
// or shares its key with another action.
void PlanEachOnItsOwn(const char wanted[kReplaySlots], const int32_t keys[ACT_COUNT],
                      const int32_t pads[ACT_COUNT], int8_t source[ACT_COUNT],
                      uint8_t key_down[256], int32_t* pad_bits) {
  memset(key_down, 0, 256);
  *pad_bits = 0;
  for (int a = 0; a < ACT_COUNT; a++) {
    const int key = UsableKey(keys[a]);
    const bool has_key = key >= 0;
    const bool has_pad = UsablePad(pads[a]) >= 0;
    bool shared_key = false;
    for (int b = 0; b < ACT_COUNT; b++)
      shared_key |= b != a && has_key && UsableKey(keys[b]) == key;
    const int8_t primary = has_key && !(shared_key && has_pad) ? 1 : (has_pad ? 2 : 0);
    int8_t s = source[a];
    if ((s == 1 && !has_key) || (s == 2 && !has_pad)) s = 0;
    if (wanted[a] == kSlotPressed) {
      if (s == 0) {
        s = primary;
      } else {
        // Still down: only the other input can make a fresh press.
        const int8_t other = s == 1 ? (has_pad ? 2 : 0) : (has_key ? 1 : 0);
        if (other != 0) s = other;
      }
    } else if (wanted[a] == kSlotHeld) {
      if (s == 0) s = primary;
    } else {
      s = 0;
    }
    source[a] = s;
    if (s == 1) key_down[key] = 1;
    if (s == 2) *pad_bits |= 1 << pads[a];
  }
  if (wanted[kReplayEnterSlot] != kSlotUp) key_down[kKeyEnter] = 1;
}

// True when the poll, from the hold counts before it, reads these keys and
// buttons down as the wanted slots, as PollKeys and PollPad merge them.
bool PollGives(const char wanted[kReplaySlots], const int32_t keys[ACT_COUNT],
               const int32_t pads[ACT_COUNT], const uint8_t key_down[256], int32_t pad_bits,
               const int32_t key_counts[256], const int32_t pad_counts[16]) {
  auto key_count = [&](int code) { return key_down[code] ? key_counts[code] + 1 : 0; };
  int32_t eith[16] = {};
  for (int a = 0; a < ACT_COUNT; a++) {
    const int p = UsablePad(pads[a]);
    if (p < 0) continue;
    const int code = keys[a] & 0xFF;
    const int32_t key = code < kKeyCodeLimit ? key_count(code) : -1;
    const int32_t pad = (pad_bits >> p) & 1 ? pad_counts[p] + 1 : 0;
    eith[p] = pad > key ? pad : key;
  }
  for (int a = 0; a < ACT_COUNT; a++) {
    const int p = UsablePad(pads[a]);
    if ((p < 0 ? kSlotUp : SlotState(eith[p])) != wanted[a]) return false;
  }
  return SlotState(key_count(kKeyEnter)) == wanted[kReplayEnterSlot];
}

}  // namespace

void PlanPlaybackInput(const char wanted[kReplaySlots], const int32_t keys[ACT_COUNT],
                       const int32_t pads[ACT_COUNT], const int32_t key_counts[256],
                       const int32_t pad_counts[16], int8_t source[ACT_COUNT],
                       uint8_t key_down[256], int32_t* pad_bits) {
  PlanEachOnItsOwn(wanted, keys, pads, source, key_down, pad_bits);
  if (PollGives(wanted, keys, pads, key_down, *pad_bits, key_counts, pad_counts)) return;
  // Actions that share a key or a button cannot each be pressed on its own:
  // of every way to set the inputs they are bound to, the one closest to the
  // plan above that reads as wanted.
  int inputs[2 * ACT_COUNT + 1];
  bool is_pad[2 * ACT_COUNT + 1];
  int n = 0;
  auto add = [&](int input, bool pad) {
    for (int i = 0; i < n; i++) {
      if (inputs[i] == input && is_pad[i] == pad) return;
    }
    inputs[n] = input;
    is_pad[n++] = pad;
  };
  add(kKeyEnter, false);
  for (int a = 0; a < ACT_COUNT; a++) {
    if (UsableKey(keys[a]) >= 0) add(UsableKey(keys[a]), false);
    if (UsablePad(pads[a]) >= 0) add(UsablePad(pads[a]), true);
  }
  auto down_in_plan = [&](int i) {
    return is_pad[i] ? ((*pad_bits >> inputs[i]) & 1) != 0 : key_down[inputs[i]] != 0;
  };
  uint32_t planned = 0;
  for (int i = 0; i < n; i++) planned |= down_in_plan(i) ? 1u << i : 0;
  int best_changes = n + 1;
  uint32_t best = 0;
  uint8_t try_keys[256] = {};
  for (uint32_t set = 0; set < (1u << n); set++) {
    const int changes = __builtin_popcount(set ^ planned);
    if (changes >= best_changes) continue;
    int32_t try_pads = 0;
    for (int i = 0; i < n; i++) {
      const bool down = (set >> i) & 1;
      if (is_pad[i]) {
        try_pads |= down ? 1 << inputs[i] : 0;
      } else {
        try_keys[inputs[i]] = down ? 1 : 0;
      }
    }
    if (PollGives(wanted, keys, pads, try_keys, try_pads, key_counts, pad_counts)) {
      best_changes = changes;
      best = set;
    }
  }
  if (best_changes > n) return;  // none reads as wanted: the checkpoints will tell
  memset(key_down, 0, 256);
  *pad_bits = 0;
  for (int i = 0; i < n; i++) {
    if (((best >> i) & 1) == 0) continue;
    if (is_pad[i]) {
      *pad_bits |= 1 << inputs[i];
    } else {
      key_down[inputs[i]] = 1;
    }
  }
  for (int a = 0; a < ACT_COUNT; a++) {
    const int key = UsableKey(keys[a]), pad = UsablePad(pads[a]);
    source[a] = key >= 0 && key_down[key] ? 1 : (pad >= 0 && ((*pad_bits >> pad) & 1) ? 2 : 0);
  }
}

bool StartRecording(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (path.empty() || path.back() == '/' || access(dir.c_str(), W_OK) != 0) {
    fprintf(stderr, "mojidan: cannot write a replay into %s\n", dir.c_str());
    return false;
  }
  session = Session{};
  session.mode = Mode::kRecording;
  session.path = path;
  return true;
}

bool StartPlayback(const std::string& path) {
  FileSource file;
  if (!file.Open(path, kMaxReplayBytes)) return false;
  session = Session{};
  std::string error;
  const bool read = ParseReplay(&file, &session.play, &error);
  if (!file.CheckRead()) return false;
  if (!read) {
    fprintf(stderr, "mojidan: replay %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  session.mode = Mode::kPlaying;
  session.path = path;
  memset(session.wanted, kSlotUp, sizeof session.wanted);
  SetScriptedInput(1);
  return true;
}

void ReplayPassStart() {
  if (session.mode == Mode::kRecording) {
    // The set that this pass's polling merges each action with.
    memcpy(session.poll_pads, pad_bind, sizeof session.poll_pads);
  } else if (session.mode == Mode::kPlaying) {
    PlaybackPassStart();
  }
}

void ReplayAfterPresent() {
  if (session.mode == Mode::kRecording) {
    RecordAfterPresent();
  } else if (session.mode == Mode::kPlaying) {
    PlaybackAfterPresent();
  }
}

int FinishReplay() {
  Session& s = session;
  if (s.mode == Mode::kRecording) {
    if (s.in_run) {
      // Nothing of the run has changed since its last pass: the loop left before
      // updating anything.
      s.rec.interrupted = true;
      if (s.rec.checkpoints.empty() || s.rec.checkpoints.back().frame != s.last_frame) {
        AddCheckpoint(&s.rec, s.last_frame);
      }
      s.in_run = false;
      WriteRecording();
    }
    if (s.runs_started == 0) {
      fprintf(stderr, "mojidan: no game run was played, so no replay was saved\n");
    }
    return s.write_failed ? 2 : 0;
  }
  if (s.mode != Mode::kPlaying) return 0;
  switch (s.phase) {
    case Phase::kMatched:
      return 0;
    case Phase::kDesync:
      return 3;
    case Phase::kFailed:
      return 4;
    default:
      break;
  }
  fprintf(stderr, "mojidan: replay %s: stopped before the run's end (frame %d of %d)\n",
          s.path.c_str(), s.phase == Phase::kInRun ? RunFrame() : 0, s.play.end_frame);
  return PlatformIsHeadless() ? 4 : 0;
}
