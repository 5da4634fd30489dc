// Replays: the file format, recording a run and playing it back through the game
// binary, desync reports, damaged files, and the recorded regression runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>

#include "harness/replay.h"
#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shipped_config.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEnter = 28, kLeft = 203, kUp = 200, kRight = 205, kDown = 208;
constexpr int kZ = 44, kX = 45, kLShift = 42, kSpace = 57;

// Enter on the title at pass 10 starts the run: its frame 0 is pass 10. Then shots,
// moves (one slow), a bomb, a pause left by resuming, and a pause left through
// "メニューに戻る", which ends the run at the fade's midpoint (frame 641).
constexpr int kStartPass = 10;
constexpr int kEndFrame = 641;
std::string SessionScript() {
  return KeyPress(kStartPass, kEnter) + KeyPress(70, kZ, 330) + KeyPress(100, kLeft, 60) +
         KeyPress(200, kRight, 60) + KeyPress(220, kLShift, 20) + KeyPress(300, kX) +
         KeyPress(320, kUp, 20) + KeyPress(420, kSpace, 2) + KeyPress(470, kEnter, 2) +
         KeyPress(520, kSpace) + KeyPress(560, kDown) + KeyPress(600, kEnter);
}

// Writes the 17 values of the configuration file's data rows, in file order.
void WriteConfig(const std::string& dir, const std::vector<int>& values) {
  const std::string path = dir + "/mydat/load/config.csv";
  const std::string text = ReadFileBytes(path);
  std::string out;
  size_t pos = 0, line_no = 0, row = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (line_no >= 2 && line.rfind("//", 0) != 0 && !line.empty() && row < values.size()) {
      const size_t a = line.find(','), b = line.find(',', a + 1);
      line = line.substr(0, a + 1) + std::to_string(values[row++]) + line.substr(b);
    }
    out += line + (end < text.size() ? "\r\n" : "");
    pos = end + 2;
    line_no++;
  }
  ASSERT_EQ(row, values.size());
  WriteFileBytes(path, out);
}

// The shipped bindings with double speed on.
void ShippedDoubleSpeed(const std::string& dir) {
  WriteConfig(dir, {203, 200, 205, 208, 44, 45, 42, 57, 1, 3, 2, 0, 5, 4, 11, 13, 1});
}
// Other keys and pad buttons for every action, double speed off.
void OtherBindings(const std::string& dir) {
  WriteConfig(dir, {30, 17, 32, 31, 36, 37, 38, 25, 6, 7, 8, 9, 10, 12, 14, 15, 0});
}
void NoConfig(const std::string& dir) {
  ASSERT_TRUE(fs::remove(dir + "/mydat/load/config.csv"));
}
// Bomb on Z as well as shot, double speed on.
void BombOnZToo(const std::string& dir) {
  WriteConfig(dir, {203, 200, 205, 208, 44, 44, 42, 57, 1, 3, 2, 0, 5, 4, 11, 13, 1});
}
// Left and right, up and down, shot and bomb, slow and pause swapped, keys and pads.
void Swapped(const std::string& dir) {
  WriteConfig(dir, {205, 203, 208, 200, 45, 44, 57, 42, 2, 0, 3, 1, 4, 5, 13, 11, 1});
}
void ShippedAtSpeed(const std::string& dir, int speed) {
  WriteConfig(dir, {203, 200, 205, 208, 44, 45, 42, 57, 1, 3, 2, 0, 5, 4, 11, 13, speed});
}

Replay ParseOrFail(const std::string& text) {
  Replay r;
  std::string error;
  EXPECT_TRUE(ParseReplay(text, &r, &error)) << error;
  return r;
}

// The replay as builds that did not record the bindings wrote it: format 1,
// without the keys and pads lines.
std::string AsFormat1(const std::string& text) {
  std::string body = text.substr(0, text.rfind("sum "));
  body.replace(0, body.find('\n'), "mojidan-replay 1");
  for (const char* name : {"\nkeys ", "\npads "}) {
    const size_t at = body.find(name) + 1;
    EXPECT_NE(at, 0u) << name;
    body.erase(at, body.find('\n', at) + 1 - at);
  }
  return SealReplay(body);
}

// Per-frame states of a replay's inputs, and back.
std::vector<std::string> ExpandInputs(const Replay& r) {
  std::vector<std::string> frames;
  std::string state;
  size_t i = 0;
  for (int f = 0; f <= r.end_frame; f++) {
    if (i < r.inputs.size() && r.inputs[i].frame == f)
      state.assign(r.inputs[i++].state, kReplaySlots);
    frames.push_back(state);
  }
  return frames;
}
void CompressInputs(const std::vector<std::string>& frames, Replay* r) {
  r->inputs.clear();
  for (size_t f = 0; f < frames.size(); f++) {
    if (f > 0 && frames[f] == frames[f - 1]) continue;
    ReplayInput in{};
    in.frame = static_cast<int32_t>(f);
    memcpy(in.state, frames[f].data(), kReplaySlots);
    r->inputs.push_back(in);
  }
}

GameRun PlayBack(const std::string& replay_text, int dump_every = 0,
                 std::function<void(const std::string&)> prepare = nullptr) {
  RunSetup setup;
  setup.frames = 5000;
  setup.seed = 99;  // the run's numbers come from the file
  setup.dump_at = dump_every > 0 ? "every:" + std::to_string(dump_every) : "";
  setup.prepare = [replay_text, prepare](const std::string& dir) {
    WriteFileBytes(dir + "/run.replay", replay_text);
    if (prepare) prepare(dir);
  };
  setup.extra_args = {"--replay", "run.replay"};
  return RunGame(setup);
}

// Everything the dumps (every 10th pass) show of the run is the same, pass by
// pass: the replay numbers its passes as the recording did from the run's
// start on.
void ExpectTheSameRun(const GameRun& recording, const GameRun& replay) {
  const std::set<std::string> not_of_the_run = {
      "key_bind", "pad_bind",       "key_config_items", "mean_interval_ms",
      "console",  "sounds_started", "sounds_halted",    "sounds_resumed"};
  int compared = 0;
  for (int pass = kStartPass + 10; pass <= kStartPass + kEndFrame; pass += 10) {
    const nlohmann::json& want = recording.At(pass);
    const nlohmann::json& got = replay.At(pass);
    ASSERT_FALSE(want.is_null());
    ASSERT_FALSE(got.is_null()) << "no dump of pass " << pass;
    for (const auto& [key, value] : want.items()) {
      if (not_of_the_run.count(key) != 0) continue;
      ASSERT_EQ(got[key], value) << key << " at pass " << pass;
    }
    compared++;
  }
  EXPECT_EQ(compared, 64);
}

// One recorded session shared by the tests below: the script above, played with
// the shipped bindings in double-speed mode.
class RecordedRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RunSetup setup;
    setup.frames = 700;
    setup.seed = 7;
    setup.input = SessionScript();
    setup.dump_at = "every:10";
    setup.prepare = ShippedDoubleSpeed;
    setup.extra_args = {"--record", "rec.replay"};
    recording = new GameRun(RunGame(setup));
    text = new std::string(ReadFileBytes(recording->dir + "/rec.replay"));
  }
  static void TearDownTestSuite() {
    delete recording;
    delete text;
  }
  static GameRun* recording;
  static std::string* text;
};
GameRun* RecordedRun::recording = nullptr;
std::string* RecordedRun::text = nullptr;

TEST_F(RecordedRun, TheFileHoldsTheRunFromItsStartToItsEnd) {
  ASSERT_EQ(recording->exit_code, 0) << recording->err;
  const Replay r = ParseOrFail(*text);
  EXPECT_EQ(r.start_frame, kStartPass);
  EXPECT_EQ(r.double_speed, 1);
  EXPECT_EQ(r.end_frame, kEndFrame);
  EXPECT_FALSE(r.interrupted);
  // The run ended when the fade reached the title.
  EXPECT_EQ(recording->At(kStartPass + kEndFrame - 1)["scene"], 1);
  EXPECT_EQ(recording->At(kStartPass + kEndFrame + 9)["scene"], 0);
  // A checkpoint every 60 frames and one at the end.
  ASSERT_EQ(r.checkpoints.size(), 11u);
  EXPECT_EQ(r.checkpoints[0].frame, 60);
  EXPECT_EQ(r.checkpoints[9].frame, 600);
  EXPECT_EQ(r.checkpoints[10].frame, kEndFrame);
  // The confirm of "ゲームスタート" is in frame 0; the pause key went down at pass 420
  // and the menu took Enter at 470.
  const std::vector<std::string> frames = ExpandInputs(r);
  EXPECT_EQ(frames[0], "........p");
  EXPECT_EQ(frames[420 - kStartPass][ACT_PAUSE], kSlotPressed);
  // Space is still down in the next pass, but the menu's binding set has no pause key.
  EXPECT_EQ(frames[421 - kStartPass][ACT_PAUSE], kSlotUp);
  EXPECT_EQ(frames[470 - kStartPass][kReplayEnterSlot], kSlotPressed);
  EXPECT_EQ(frames[300 - kStartPass][ACT_BOMB], kSlotPressed);
}

TEST_F(RecordedRun, PlaybackWithOtherBindingsAndSpeedRepeatsTheRunExactly) {
  ASSERT_EQ(recording->exit_code, 0) << recording->err;
  // Watched with a configuration that binds other keys and buttons and has
  // double speed off: the replay still presses what the run pressed.
  GameRun replay = PlayBack(*text, 10, OtherBindings);
  ASSERT_EQ(replay.exit_code, 0) << replay.err;
  EXPECT_NE(replay.err.find("matched, 11 checkpoints"), std::string::npos) << replay.err;

  ExpectTheSameRun(*recording, replay);
  // The run did things worth comparing.
  EXPECT_EQ(replay.At(310)["bom"]["active"], 1);
  EXPECT_EQ(replay.At(200)["double_speed"], 1);
  EXPECT_GT(replay.At(200)["player_shots"].size(), 0u);
  EXPECT_GT(replay.At(200)["enemies"].size(), 0u);
}

// The recording (shipped bindings, double speed on) watched where config.csv
// says otherwise, as written and as a build before the bindings were recorded
// would have written it.
TEST_F(RecordedRun, PlaybackIsTheSameWhateverConfigCsvSays) {
  ASSERT_EQ(recording->exit_code, 0) << recording->err;
  const struct {
    const char* what;
    std::function<void(const std::string&)> prepare;
  } cases[] = {
      {"no config.csv", NoConfig},
      {"bomb on Z as well", BombOnZToo},
      {"bindings swapped", Swapped},
      {"double speed off", [](const std::string& d) { ShippedAtSpeed(d, 0); }},
      {"double speed 5", [](const std::string& d) { ShippedAtSpeed(d, 5); }},
  };
  for (const auto& c : cases) {
    for (const std::string& format : {std::string("2"), std::string("1")}) {
      SCOPED_TRACE(std::string(c.what) + ", format " + format);
      GameRun replay = PlayBack(format == "1" ? AsFormat1(*text) : *text, 0, c.prepare);
      EXPECT_EQ(replay.exit_code, 0) << replay.err;
      EXPECT_NE(replay.err.find("matched, 11 checkpoints"), std::string::npos) << replay.err;
    }
  }
}

TEST_F(RecordedRun, AnAlteredReplayStopsAtTheFirstCheckpointThatDiffers) {
  ASSERT_EQ(recording->exit_code, 0) << recording->err;
  struct Case {
    const char* what;
    std::function<void(Replay*)> alter;
    int frame;
    const char* part;
  };
  const Case cases[] = {
      {"ship moved down in frames 125-134",
       [](Replay* r) {
         std::vector<std::string> frames = ExpandInputs(*r);
         for (int f = 124; f <= 135; f++) ASSERT_EQ(frames[f][ACT_DOWN], kSlotUp) << f;
         for (int f = 125; f <= 134; f++) frames[f][ACT_DOWN] = f == 125 ? kSlotPressed : kSlotHeld;
         CompressInputs(frames, r);
       },
       180, "ship"},
      {"enemies hash of checkpoint 240 changed",
       [](Replay* r) {
         for (ReplayCheckpoint& c : r->checkpoints) {
           if (c.frame == 240) c.hash[2] ^= 1;
         }
       },
       240, "enemies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Replay altered = ParseOrFail(*text);
    c.alter(&altered);
    GameRun replay = PlayBack(FormatReplay(altered), 30);
    EXPECT_EQ(replay.exit_code, 3) << replay.err;
    const std::string where = "desync at frame " + std::to_string(c.frame) + " of the run";
    EXPECT_NE(replay.err.find(where), std::string::npos) << replay.err;
    EXPECT_NE(replay.err.find(std::string("first differing record: ") + c.part), std::string::npos)
        << replay.err;
    // It stopped there.
    ASSERT_FALSE(replay.dumps.empty());
    EXPECT_LE(replay.dumps.back()["frame"].get<int>(), kStartPass + c.frame);
  }
}

TEST_F(RecordedRun, ADamagedFileIsRefusedWithAReasonBeforeTheGameStarts) {
  ASSERT_EQ(recording->exit_code, 0) << recording->err;
  std::string flipped = *text;
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == '0' ? '1' : '0';
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"cut in half", text->substr(0, text->size() / 2), "truncated"},
      {"one character changed", flipped, "checksum mismatch"},
      {"not a replay", "\x89PNG\r\n\x1a\n\x00\x00", "not a mojidan replay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameRun replay = PlayBack(c.bytes, 1);
    EXPECT_EQ(replay.exit_code, 2) << replay.err;
    EXPECT_NE(replay.err.find(c.reason), std::string::npos) << replay.err;
    EXPECT_TRUE(replay.dumps.empty());
  }
  RunSetup missing;
  missing.dump_at = "";
  missing.extra_args = {"--replay", "no-such.replay"};
  GameRun replay = RunGame(missing);
  EXPECT_EQ(replay.exit_code, 2);
  EXPECT_NE(replay.err.find("cannot read no-such.replay"), std::string::npos);
}

TEST_F(RecordedRun, ARunThatLeavesTheGameBeforeItsRecordedEndIsADesync) {
  ASSERT_EQ(recording->exit_code, 0) << recording->err;
  // The same run with its end moved far out, sealed as the writer would: nothing
  // differs at any checkpoint the run reaches, but the run is back at the title
  // long before its end.
  Replay later = ParseOrFail(*text);
  later.end_frame = 3000000;
  later.checkpoints.back().frame = later.end_frame;
  RunSetup setup;
  setup.frames = 100000;
  setup.dump_at = "every:50";
  setup.timeout_ms = 60000;
  setup.prepare = [&](const std::string& dir) {
    WriteFileBytes(dir + "/run.replay", FormatReplay(later));
  };
  setup.extra_args = {"--replay", "run.replay"};
  GameRun replay = RunGame(setup);
  ASSERT_FALSE(replay.timed_out);
  EXPECT_EQ(replay.exit_code, 3) << replay.err;
  EXPECT_NE(replay.err.find("desync at frame " + std::to_string(kEndFrame) + " "),
            std::string::npos)
      << replay.err;
  EXPECT_NE(replay.err.find("left the game"), std::string::npos) << replay.err;
  ASSERT_FALSE(replay.dumps.empty());
  EXPECT_LE(replay.dumps.back()["frame"].get<int>(), kStartPass + kEndFrame + 50);
}

// A recording is written whole or not at all: through a fresh file that takes the
// name once it is synced, and a program ended by any of the signals that end it
// politely still writes the run it was in. (A file already at the name is never
// replaced: test_output_files shows that.)
TEST(ReplaySession, EndingSignalsWriteTheReplayWhole) {
  const struct {
    const char* name;
    int signal;
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeScratchDir("signal");
    ASSERT_FALSE(dir.empty());
    RemoveScratchDirAtEnd(dir);
    CopyGameData(dir);
    WriteFileBytes(dir + "/input.txt", SessionScript());
    const std::string dump = dir + "/dump.jsonl";
    bool sent = false;
    const CommandRun run =
        RunCommand({MOJIDAN_BINARY, "--headless", "--seed", "5", "--frames", "100000", "--input",
                    "input.txt", "--record", "rec.replay", "--dump", dump, "--dump-at", "every:1"},
                   dir, {}, 60000, [&](int pid) {
                     // Well into the run: its pass 200 has been dumped.
                     if (ReadFileBytes(dump).find("\"frame\":200,") == std::string::npos)
                       return true;
                     kill(pid, c.signal);
                     sent = true;
                     return false;
                   });
    ASSERT_TRUE(sent);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const Replay r = ParseOrFail(ReadFileBytes(dir + "/rec.replay"));
    EXPECT_TRUE(r.interrupted);
    EXPECT_GE(r.end_frame, 200 - kStartPass);
    // Nothing but the files the test and the game made.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"mydat", "input.txt", "rec.replay", "dump.jsonl"}));
  }
}

// A run recorded with bindings of the player's own: WASD to move, shot and bomb
// both on Z and pad button 7, slow on X, pause on P. It is paused, resumed with
// Z (the menu's shot: in that pass the run reads shot and bomb where its own
// bindings put them) and left through the menu.
TEST(ReplaySession, ARunRecordedWithOtherBindingsPlaysTheSameAnywhere) {
  constexpr int kA = 30, kW = 17, kD = 32, kP = 25;
  RunSetup setup;
  setup.frames = 700;
  setup.seed = 3;
  setup.input = KeyPress(kStartPass, kEnter) + KeyPress(70, kZ, 330) + KeyPress(100, kA, 60) +
                KeyPress(200, kD, 60) + KeyPress(220, kX, 20) + KeyPress(320, kW, 20) +
                KeyPress(420, kP, 2) + KeyPress(470, kZ, 2) + KeyPress(520, kP) +
                KeyPress(560, kDown) + KeyPress(600, kEnter);
  setup.dump_at = "every:10";
  setup.prepare = [](const std::string& d) {
    WriteConfig(d, {kA, kW, kD, 31, kZ, kZ, kX, kP, 3, 1, 0, 2, 7, 7, 9, 8, 0});
  };
  setup.extra_args = {"--record", "rec.replay"};
  const GameRun recording = RunGame(setup);
  ASSERT_EQ(recording.exit_code, 0) << recording.err;
  const std::string text = ReadFileBytes(recording.dir + "/rec.replay");
  const Replay r = ParseOrFail(text);
  EXPECT_EQ(r.keys, (std::array<int32_t, ACT_COUNT>{kA, kW, kD, 31, kZ, kZ, kX, kP}));
  EXPECT_EQ(r.pads, (std::array<int32_t, ACT_COUNT>{3, 1, 0, 2, 7, 7, 9, 8}));
  EXPECT_EQ(r.end_frame, kEndFrame);
  // Z fired the bomb with the first shot.
  EXPECT_EQ(recording.At(80)["bom"]["active"], 1);

  const struct {
    const char* what;
    std::function<void(const std::string&)> prepare;
  } cases[] = {{"the shipped config.csv", nullptr}, {"no config.csv", NoConfig}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameRun replay = PlayBack(text, 10, c.prepare);
    ASSERT_EQ(replay.exit_code, 0) << replay.err;
    ExpectTheSameRun(recording, replay);
  }
}

TEST(ReplaySession, EachRunHasItsOwnFileAndALaterRunReplaysOnItsOwn) {
  // The first run as above; the second starts from the title once the fade is
  // over, moves and fires, and is cut off by the end of the program.
  RunSetup setup;
  setup.frames = 1000;
  setup.seed = 11;
  setup.input = SessionScript() + KeyPress(760, kEnter) + KeyPress(830, kZ, 150) +
                KeyPress(850, kRight, 40) + KeyPress(900, kX);
  setup.dump_at = "999";
  setup.extra_args = {"--record", "session.replay"};
  GameRun session = RunGame(setup);
  ASSERT_EQ(session.exit_code, 0) << session.err;
  const Replay first = ParseOrFail(ReadFileBytes(session.dir + "/session.replay"));
  const std::string second_text = ReadFileBytes(session.dir + "/session-2.replay");
  const Replay second = ParseOrFail(second_text);
  EXPECT_FALSE(first.interrupted);
  EXPECT_TRUE(second.interrupted);
  EXPECT_EQ(second.start_frame, 760);
  EXPECT_EQ(second.end_frame, 999 - 760);
  EXPECT_NE(first.seed, second.seed);
  EXPECT_FALSE(fs::exists(session.dir + "/session-3.replay"));

  GameRun replay = PlayBack(second_text, 0);
  EXPECT_EQ(replay.exit_code, 0) << replay.err;
  EXPECT_NE(replay.err.find("matched"), std::string::npos) << replay.err;
}

TEST(ReplayFile, WhatIsWrittenReadsBackTheSame) {
  Replay r;
  r.seed = 4294967295u;
  r.double_speed = 1;
  r.keys = {INT32_MIN, 0, 1, 255, 256, 44, 44, INT32_MAX};
  r.pads = {-1, 0, 15, 16, 4, 4, 99, INT32_MIN};
  r.start_frame = 123456;
  r.carry = {1, 17, 0, 40, 0.1 + 0.2};
  r.inputs = {{0, {'.', '.', '.', '.', 'p', '.', '.', '.', 'p'}},
              {1, {'h', '.', '.', '.', 'h', '.', '.', '.', '.'}},
              {75, {'.', '.', 'p', '.', 'h', 'p', 'h', '.', '.'}}};
  r.checkpoints = {{60, {1, 2, 3, 0xFFFFFFFFFFFFFFFFull, 5, 6, 0x8000000000000000ull}},
                   {75, {7, 6, 5, 4, 3, 2, 1}}};
  r.end_frame = 75;
  r.interrupted = true;
  const std::string text = FormatReplay(r);
  // Line ends changed to CR LF on the way (a copy through Windows) read the same.
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& t : {text, crlf}) {
    const Replay back = ParseOrFail(t);
    EXPECT_EQ(back.seed, r.seed);
    EXPECT_EQ(back.double_speed, r.double_speed);
    EXPECT_EQ(back.keys, r.keys);
    EXPECT_EQ(back.pads, r.pads);
    EXPECT_EQ(back.start_frame, r.start_frame);
    EXPECT_EQ(memcmp(&back.carry, &r.carry, sizeof r.carry), 0);
    ASSERT_EQ(back.inputs.size(), r.inputs.size());
    for (size_t i = 0; i < r.inputs.size(); i++) {
      EXPECT_EQ(back.inputs[i].frame, r.inputs[i].frame);
      EXPECT_EQ(std::string(back.inputs[i].state, kReplaySlots),
                std::string(r.inputs[i].state, kReplaySlots));
    }
    ASSERT_EQ(back.checkpoints.size(), r.checkpoints.size());
    for (size_t i = 0; i < r.checkpoints.size(); i++) {
      EXPECT_EQ(back.checkpoints[i].frame, r.checkpoints[i].frame);
      EXPECT_EQ(FirstDifferingPart(back.checkpoints[i].hash, r.checkpoints[i].hash), -1);
    }
    EXPECT_EQ(back.end_frame, 75);
    EXPECT_TRUE(back.interrupted);
  }
}

// Replays written before the bindings were recorded were all recorded with
// the shipped ones, and play with them.
TEST(ReplayFile, AFileOfFormat1ReadsWithTheShippedBindings) {
  Replay r;
  r.seed = 77;
  r.keys = {1, 2, 3, 4, 5, 6, 7, 8};
  r.pads = {8, 7, 6, 5, 4, 3, 2, 1};
  r.inputs = {{0, {'.', '.', '.', '.', 'p', '.', '.', '.', 'p'}}};
  r.checkpoints = {{60, {1, 2, 3, 4, 5, 6, 7}}};
  r.end_frame = 60;
  const std::string old = AsFormat1(FormatReplay(r));
  ASSERT_EQ(old.rfind("mojidan-replay 1\nseed 77\ndouble_speed 0\nstart_frame 0\n", 0), 0u) << old;
  const Replay back = ParseOrFail(old);
  EXPECT_EQ(back.seed, 77u);
  EXPECT_EQ(back.inputs.size(), 1u);
  EXPECT_EQ(back.end_frame, 60);
  for (int a = 0; a < ACT_COUNT; a++) {
    EXPECT_EQ(back.keys[a], kShippedConfigValues[a]) << a;
    EXPECT_EQ(back.pads[a], kShippedConfigValues[8 + a]) << a;
  }
}

TEST(ReplayFile, ABrokenFileIsRefusedWithTheReason) {
  Replay good;
  good.inputs = {{0, {'.', '.', '.', '.', '.', '.', '.', '.', 'p'}}};
  good.checkpoints = {{60, {}}, {90, {}}};
  good.end_frame = 90;
  const std::string text = FormatReplay(good);
  ASSERT_TRUE(ParseOrFail(text).end_frame == 90);

  auto with = [&](std::function<void(Replay*)> change) {
    Replay r = good;
    change(&r);
    return FormatReplay(r);
  };
  std::string version3 = text;
  version3.replace(0, version3.find('\n'), "mojidan-replay 3");
  auto without_line = [&](const char* name) {
    const size_t at = text.find(std::string("\n") + name + " ") + 1;
    std::string body = text.substr(0, text.rfind("sum "));
    return SealReplay(body.erase(at, body.find('\n', at) + 1 - at));
  };
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"empty", "", "not a mojidan replay"},
      {"other text", "hello\n", "not a mojidan replay"},
      {"newer format", version3, "format version 3; this build reads versions up to 2"},
      {"no keys line", without_line("keys"), "line 4: expected the \"keys\" line"},
      {"no pads line", without_line("pads"), "line 5: expected the \"pads\" line"},
      {"without its last line", text.substr(0, text.rfind("sum ")), "truncated"},
      {"without its end lines", text.substr(0, text.rfind("end ")), "truncated"},
      {"a hash digit changed",
       text.substr(0, 200) + (text[200] == 'a' ? "b" : "a") + text.substr(201),
       "checksum mismatch"},
      {"a state letter that is not one", with([](Replay* r) { r->inputs[0].state[3] = 'x'; }),
       "line 9: an input line"},
      {"inputs not from frame 0", with([](Replay* r) { r->inputs[0].frame = 5; }),
       "input frames must start at 0"},
      {"input frames out of order", with([](Replay* r) { r->inputs.push_back(r->inputs[0]); }),
       "ascend"},
      {"no checkpoint at the end", with([](Replay* r) { r->end_frame = 95; }),
       "no checkpoint at the end frame"},
      {"a line longer than the writer writes, sealed",
       SealReplay(text.substr(0, text.find("seed ")) + "seed" + std::string(2000, ' ') +
                  text.substr(text.find("seed ") + 4, text.rfind("sum ") - text.find("seed ") - 4)),
       "line 2: longer than any line of a replay"},
  };
  for (const auto& c : cases) {
    Replay r;
    std::string error;
    EXPECT_FALSE(ParseReplay(c.text, &r, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

TEST(ReplayFile, OnlyValuesTheGameCanWriteAreRead) {
  Replay good;
  good.inputs = {{0, {'.', '.', '.', '.', '.', '.', '.', '.', 'p'}}};
  good.checkpoints = {{60, {}}, {90, {}}};
  good.end_frame = 90;
  auto with = [&](std::function<void(Replay*)> change) {
    Replay r = good;
    change(&r);
    return FormatReplay(r);
  };
  // The text with the line of the same name replaced, sealed.
  auto with_line = [&](const std::string& line) {
    std::string body = FormatReplay(good);
    body.resize(body.rfind("sum "));
    const size_t at = body.find("\n" + line.substr(0, line.find(' ') + 1)) + 1;
    return SealReplay(body.replace(at, body.find('\n', at) - at, line));
  };
  // A NUL inside a number, sealed with a valid checksum: the line is not read short.
  std::string nul_body = FormatReplay(good);
  nul_body.resize(nul_body.rfind("sum "));
  nul_body.insert(nul_body.find("end 90") + 5, std::string("\0", 1));
  const struct {
    const char* what;
    std::string text;
    const char* reason;  // nullptr: read
  } cases[] = {
      // The edges of what the game writes.
      {"the fastest speed", with([](Replay* r) { r->double_speed = kMaxReplaySpeed; }), nullptr},
      {"a negative speed", with([](Replay* r) { r->double_speed = INT32_MIN; }), nullptr},
      {"a flash fading in and out, at its end", with([](Replay* r) {
         r->carry = {0, 61, 0, 30, -8.5};
       }),
       nullptr},
      {"a flash fading out, at its end", with([](Replay* r) {
         r->carry = {0, 91, 1, 90, 255.0 - 91 * (255.0 / 90)};
       }),
       nullptr},
      {"a run ending at the last pass allowed",
       with([](Replay* r) { r->start_frame = static_cast<int32_t>(kMaxReplayFrame - 90); }),
       nullptr},
      // Past them.
      {"a speed that would stall", with([](Replay* r) { r->double_speed = INT32_MAX; }),
       "bad double_speed"},
      {"a start near the 32-bit limit", with([](Replay* r) { r->start_frame = INT32_MAX; }),
       "bad start_frame"},
      {"a run ending past the last pass",
       with([](Replay* r) { r->start_frame = static_cast<int32_t>(kMaxReplayFrame - 89); }),
       "past pass"},
      {"a flash neither on nor off", with([](Replay* r) { r->carry.flash_active = 2; }),
       "flash the game never makes"},
      {"a flash of no kind", with([](Replay* r) { r->carry.flash_mode = 7; }), "flash"},
      {"a flash that lasts nothing", with([](Replay* r) {
         r->carry = {1, 0, 0, 0, 0};
       }),
       "flash"},
      {"a flash past its course", with([](Replay* r) {
         r->carry = {1, 62, 0, 30, 0};
       }),
       "flash"},
      {"a flash of negative age", with([](Replay* r) {
         r->carry = {0, -1, 0, 0, 0};
       }),
       "flash"},
      {"a flash of INT32_MAX passes", with([](Replay* r) {
         r->carry = {1, 0, 0, INT32_MAX, 0};
       }),
       "flash"},
      {"an alpha beyond any int", with([](Replay* r) {
         r->carry = {1, 0, 0, 30, 1e300};
       }),
       "flash"},
      {"an alpha that is no number", with([](Replay* r) {
         r->carry = {1, 0, 0, 30, std::nan("")};
       }),
       "flash"},
      {"a NUL inside the end frame", SealReplay(nul_body), "not text (0x00)"},
      {"a key beyond 32 bits", with_line("keys 203 200 205 208 44 45 42 2147483648"),
       "line 4: bad binding"},
      {"a pad button that is no number", with_line("pads 1 3 2 0 5 4 11 x"), "line 5: bad binding"},
  };
  for (const auto& c : cases) {
    Replay r;
    std::string error;
    EXPECT_EQ(ParseReplay(c.text, &r, &error), c.reason == nullptr) << c.what << ": " << error;
    if (c.reason != nullptr) {
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
  }
}

TEST(ReplayFile, LaterRunsOfASessionGoToNumberedFiles) {
  const struct {
    const char* path;
    int run;
    const char* file;
  } cases[] = {
      {"run.replay", 1, "run.replay"},
      {"run.replay", 2, "run-2.replay"},
      {"a/b/run.replay", 12, "a/b/run-12.replay"},
      {"run", 3, "run-3"},
      {"v1.0/run", 2, "v1.0/run-2"},
      {"dir/.replay", 2, "dir/.replay-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplayPathForRun(c.path, c.run), c.file) << c.path;
}

TEST(ReplayPlayback, EachActionIsPressedWhereTheBindingsInForceReadIt) {
  struct Step {
    const char* wanted;
    std::vector<int> keys_down;
    int32_t pad_bits;
  };
  const struct {
    const char* what;
    std::array<int32_t, ACT_COUNT> keys, pads;
    std::vector<Step> steps;
  } cases[] = {
      {"the menu set: arrows, Z, X, LShift, and no pause key (pad button 10, bit 13)",
       {203, 200, 205, 208, 44, 45, 42, 0},
       {1, 3, 2, 0, 5, 4, 11, 13},
       {
           {"p...p...p", {kLeft, kZ, kEnter}, 0},
           {"h...h....", {kLeft, kZ}, 0},
           // A fresh press while still down moves to the other input, and back.
           {"h...p....", {kLeft}, 1 << 5},
           {"h...p....", {kLeft, kZ}, 0},
           {"....h..p.", {kZ}, 1 << 13},  // the pause action has no key here
           {".........", {}, 0},
       }},
      {"shot and bomb both on Z: each alone on its button, both at once on Z",
       {203, 200, 205, 208, 44, 44, 42, 57},
       {1, 3, 2, 0, 5, 4, 11, 13},
       {
           {"....p....", {}, 1 << 5},
           {"....hp...", {}, 1 << 5 | 1 << 4},
           {".....h...", {}, 1 << 4},
           {"....pp...", {kZ}, 1 << 5},
           {"....hh...", {kZ}, 1 << 5},
       }},
      {"pause on Enter: pressed without Enter on its button",
       {203, 200, 205, 208, 44, 45, 42, kEnter},
       {1, 3, 2, 0, 5, 4, 11, 13},
       {
           {".......p.", {}, 1 << 13},
           {".......hp", {kEnter}, 1 << 13},
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int8_t source[ACT_COUNT] = {};
    // The hold counts as the poll keeps them from what was pressed.
    int32_t key_counts[256] = {}, pad_counts[16] = {};
    for (const Step& s : c.steps) {
      uint8_t down[256];
      int32_t bits = -1;
      PlanPlaybackInput(s.wanted, c.keys.data(), c.pads.data(), key_counts, pad_counts, source,
                        down, &bits);
      std::vector<int> got;
      for (int code = 0; code < 256; code++) {
        if (down[code]) got.push_back(code);
        key_counts[code] = down[code] ? key_counts[code] + 1 : 0;
      }
      for (int b = 0; b < 16; b++) pad_counts[b] = (bits >> b) & 1 ? pad_counts[b] + 1 : 0;
      std::vector<int> want = s.keys_down;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << s.wanted;
      EXPECT_EQ(bits, s.pad_bits) << s.wanted;
    }
  }
  // Escape would end the program and a pad binding outside 0..15 reaches nothing:
  // such an action goes to its other input, or is not pressed at all.
  const int32_t odd_keys[ACT_COUNT] = {1, 1, 203, 200, 205, 208, 44, 45};
  const int32_t odd_pads[ACT_COUNT] = {6, 99, 1, 3, 2, 0, 5, 4};
  const int32_t none[256] = {};
  int8_t fresh[ACT_COUNT] = {};
  uint8_t down[256];
  int32_t bits = 0;
  PlanPlaybackInput("pp.......", odd_keys, odd_pads, none, none, fresh, down, &bits);
  EXPECT_EQ(down[1], 0);
  EXPECT_EQ(bits, 1 << 6);
}

// The regression runs: every recording in tests/replays/ must play back without a
// desync. They are recorded with tools/record_replays.sh.
TEST(RecordedReplays, EveryRecordingPlaysBackWithoutADesync) {
  const fs::path dir = fs::path(MOJIDAN_SOURCE_DIR) / "tests" / "replays";
  std::vector<fs::path> files;
  if (fs::is_directory(dir)) {
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      if (e.path().extension() == ".replay") files.push_back(e.path());
    }
  }
  // The three runs tools/record_replays.sh makes; a missing one would
  // otherwise pass unnoticed.
  for (const char* name : {"stage-a.replay", "stage-b.replay", "stage-double.replay"}) {
    EXPECT_TRUE(fs::is_regular_file(dir / name)) << name << " is missing from " << dir.string()
                                                 << ": record it with tools/record_replays.sh";
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string text = ReadFileBytes(file.string());
    const Replay r = ParseOrFail(text);
    RunSetup setup;
    setup.frames = r.end_frame + 500;
    setup.dump_at = "";
    setup.extra_args = {"--replay", file.string()};
    GameRun replay = RunGame(setup);
    EXPECT_EQ(replay.exit_code, 0) << replay.err;
    EXPECT_NE(replay.err.find(": matched, "), std::string::npos) << replay.err;
  }
}

}  // namespace
