// Replays: a game run's seed, its double-speed switch, the bindings in force
// for it and the per-frame state of its eight actions and Enter, with a
// checkpoint of the run's state every 60 frames. The runner records them and
// plays them back through the scripted input.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/input.h"

class ByteSource;

// The format written; version 1, without the bindings, still reads.
constexpr int kReplayVersion = 2;
// The bindings of the config.csv the game ships, under which every replay of
// version 1 was recorded.
constexpr std::array<int32_t, ACT_COUNT> kShippedKeys = {
    kKeyLeft, kKeyUp, kKeyRight, kKeyDown, kKeyZ, kKeyX, kKeyLeftShift, kKeySpace};
constexpr std::array<int32_t, ACT_COUNT> kShippedPads = {1, 3, 2, 0, 5, 4, 11, 13};
// The eight actions in binding order, then Enter (the pause menu reads it as a key).
constexpr int kReplaySlots = ACT_COUNT + 1;
constexpr int kReplayEnterSlot = ACT_COUNT;
constexpr int kCheckpointEvery = 60;
constexpr int kCheckpointParts = 7;
// A run's passes, counted from the session's first, stay this far below the
// 32-bit limit, so that the passes after its end still count up safely.
constexpr int64_t kMaxReplayFrame = INT32_MAX - (1 << 24);
// The largest double_speed a replay holds. A pass runs double_speed + 1 update
// steps but never more than kMaxUpdateSteps (15), so every speed from 14 on
// plays alike; 63 is the bound replays have always been written under.
constexpr int64_t kMaxReplaySpeed = 63;
// Larger files are not ours: a whole-stage run is a few hundred kilobytes.
constexpr long long kMaxReplayBytes = 64ll << 20;
// The longest line the writer writes is a checkpoint's, some 130 characters.
constexpr size_t kMaxReplayLine = 1024;

// A slot's state in one frame: up, went down in this frame, or held since an earlier one.
// The game only ever tells these three apart.
constexpr char kSlotUp = '.';
constexpr char kSlotPressed = 'p';
constexpr char kSlotHeld = 'h';

// Frames count passes of the frame loop from the run's start (frame 0 is the pass in
// which the title menu started the run).
struct ReplayInput {
  int32_t frame;
  char state[kReplaySlots];
};

struct ReplayCheckpoint {
  int32_t frame;
  uint64_t hash[kCheckpointParts];
};

// What a run takes over from before its start and is not reset by it.
struct ReplayCarry {
  int32_t flash_active, flash_age, flash_mode, flash_duration;
  double flash_alpha;
};

struct Replay {
  uint32_t seed = 0;
  int32_t double_speed = 0;
  // The keys and pad buttons config.csv bound the actions to for the run:
  // playback puts them in force, whatever config.csv says where it plays.
  std::array<int32_t, ACT_COUNT> keys = kShippedKeys;
  std::array<int32_t, ACT_COUNT> pads = kShippedPads;
  int32_t start_frame = 0;  // frame_count of the run's first pass
  ReplayCarry carry{};
  // Frame 0 first, then only the frames whose state differs from the frame before.
  std::vector<ReplayInput> inputs;
  std::vector<ReplayCheckpoint> checkpoints;  // ascending; the last one is at end_frame
  int32_t end_frame = 0;
  bool interrupted = false;  // the program ended before the run did
};

// The file's text, its checksum line included.
std::string FormatReplay(const Replay& replay);
// false with a one-line reason in *error when the text is not a whole, unchanged replay.
// The source is read twice, a piece at a time: the whole file is checked before its
// lines are read.
bool ParseReplay(ByteSource* source, Replay* out, std::string* error);
bool ParseReplay(const std::string& text, Replay* out, std::string* error);
// The text with its checksum line added, as the writer ends a replay.
std::string SealReplay(std::string body);

// The names checkpoint parts are reported by: run, ship, enemies, fire, boss, grid, effects.
extern const char* const kCheckpointPartNames[kCheckpointParts];
// Hashes of the current run state, one per part.
void ComputeCheckpoint(uint64_t hash[kCheckpointParts]);
// The first part whose hashes differ, or -1.
int FirstDifferingPart(const uint64_t a[kCheckpointParts], const uint64_t b[kCheckpointParts]);

// A slot's state from the game's hold count.
char SlotState(int32_t hold_count);
// The file of the run-th run of a session: run 1 is path itself, run 2 puts "-2"
// before the extension ("a/run.replay" -> "a/run-2.replay").
std::string ReplayPathForRun(const std::string& path, int run);

// Works out the scripted keys and pad bits that make each slot read as wanted in this
// pass, with the binding set in force (keys, pads) and the hold counts of the poll
// before. An action is pressed on its key, or on its pad button when it has no usable
// key; a fresh press while it is still down moves it to its other input. Where actions
// share a key or a button and that does not read as wanted, the inputs are set as a
// whole instead. source[a] (0 none, 1 key, 2 pad) carries over between passes.
void PlanPlaybackInput(const char wanted[kReplaySlots], const int32_t keys[ACT_COUNT],
                       const int32_t pads[ACT_COUNT], const int32_t key_counts[256],
                       const int32_t pad_counts[16], int8_t source[ACT_COUNT],
                       uint8_t key_down[256], int32_t* pad_bits);

// The runner's side. StartRecording: every run of the session is written when it ends
// (or when the program ends during it), to the file of its run (ReplayPathForRun), or
// the next free name after it when that one is taken: a replay never replaces a file.
// The end of a recorded run and of a playback say on stderr where the replay is.
// StartPlayback: reads the file and drives the
// game into its run; false, with the reason on stderr, when the file cannot be used.
bool StartRecording(const std::string& path);
bool StartPlayback(const std::string& path);
// From the runner's pass hooks.
void ReplayPassStart();
void ReplayAfterPresent();
// At the program's end: writes an unfinished recording and reports the playback.
// Returns the exit status: 0, 2 when a recording could not be written, 3 on a
// desync, 4 when a headless playback stopped before the run's end.
int FinishReplay();
