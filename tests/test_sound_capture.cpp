// MOJIDAN_SOUND_CAPTURE: the real mixer's output of a headless run, in step with the
// passes. A sound is heard from the pass that started it, at the mixer's headroom, and
// the same run always gives the same file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_game.h"
#include "tests/support/wav.h"

namespace {

const int kRate = 44100;
const int kFramesPerPass = kRate / 60;
const int kBufferFrames = 1024;  // the mixer's buffer
const int kCursorSound = 1;      // se_select, in the order of app/resources.cpp
const int kDownKey = 208;

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs the game headless with the capture on; the file is read back into *wav.
GameRun RunCaptured(RunSetup setup, Wav* wav) {
  setenv("MOJIDAN_SOUND_CAPTURE", "capture.wav", 1);  // in the run's scratch folder
  GameRun run = RunGame(setup);
  unsetenv("MOJIDAN_SOUND_CAPTURE");
  std::string error;
  EXPECT_TRUE(ReadWav(run.dir + "/capture.wav", wav, &error)) << error;
  return run;
}

double PeakOf(const Wav& wav) {
  int peak = 0;
  for (int16_t s : wav.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak / 32768.0;
}

TEST(SoundCapture, ACursorMoveIsHeardFromItsPassTwelveDecibelsUnderTheEffect) {
  const int kPress = 60, kPasses = 120;
  Wav wav;
  GameRun run = RunCaptured(RunSetup().Frames(kPasses).Input(KeyPress(kPress, kDownKey)), &wav);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(static_cast<int>(run.dumps.size()), kPasses);
  for (const nlohmann::json& d : run.dumps) {
    const int frame = d["frame"];
    if (frame == kPress) {
      EXPECT_EQ(d["sounds_started"], nlohmann::json::array({kCursorSound}));
    } else {
      EXPECT_TRUE(d["sounds_started"].empty()) << "frame " << frame;
    }
  }

  EXPECT_EQ(wav.format, 1);
  EXPECT_EQ(wav.rate, kRate);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.bits, 16);
  ASSERT_EQ(wav.channels, 2);
  const int frames = static_cast<int>(wav.samples.size()) / 2;
  // The mix reaches the start of the last pass, in whole buffers.
  EXPECT_GE(frames, (kPasses - 1) * kFramesPerPass);
  EXPECT_LT(frames, (kPasses + 1) * kFramesPerPass + kBufferFrames);

  // Silence until the pass that moved the cursor, the sound within a pass and a buffer.
  int first = -1;
  for (size_t i = 0; i < wav.samples.size() && first < 0; ++i) {
    if (wav.samples[i] != 0) first = static_cast<int>(i / 2);
  }
  ASSERT_GE(first, 0) << "the capture is silent";
  EXPECT_GE(first, kPress * kFramesPerPass);
  EXPECT_LT(first, (kPress + 1) * kFramesPerPass + kBufferFrames);

  // A lone effect comes out at the channel volume: 12 dB under its own peak.
  Wav effect;
  std::string error;
  ASSERT_TRUE(ReadWav(MOJIDAN_SOURCE_DIR "/mydat/load/se/se_select.wav", &effect, &error)) << error;
  EXPECT_NEAR(20 * std::log10(PeakOf(wav) / PeakOf(effect)), -12.04, 0.2);
}

TEST(SoundCapture, TheSameRunGivesTheSameSound) {
  RunSetup setup = RunSetup().Frames(900).DumpAt("");
  setup.extra_args = {"--autopilot"};
  Wav first, second;
  GameRun a = RunCaptured(setup, &first);
  GameRun b = RunCaptured(setup, &second);
  ASSERT_EQ(a.exit_code, 0) << a.err;
  ASSERT_EQ(b.exit_code, 0) << b.err;
  EXPECT_GT(PeakOf(first), 0.01) << "the autopilot's opening makes no sound";
  EXPECT_TRUE(first.samples == second.samples);
}

// --volume and MOJIDAN_VOLUME scale the whole mix: 100 is the mix as made, 50 half of it,
// 0 silence. The option wins over the variable; a variable it refuses changes nothing.
TEST(SoundCapture, TheVolumeScalesTheMix) {
  const int kPress = 30, kPasses = 60;
  auto capture = [&](std::vector<std::string> args, Env env, Wav* wav) {
    RunSetup setup = RunSetup().Frames(kPasses).Input(KeyPress(kPress, kDownKey)).DumpAt("");
    setup.extra_args = std::move(args);
    setup.env = std::move(env);
    GameRun run = RunCaptured(setup, wav);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.err;
  };
  Wav made;
  capture({}, {}, &made);
  ASSERT_GT(PeakOf(made), 0.01) << "the cursor's sound is not in the mix";
  constexpr double kSame = -1;
  const struct {
    std::vector<std::string> args;
    Env env;
    double peak;  // against the mix as made; kSame: every sample as made
    const char* says = nullptr;
  } cases[] = {
      {{"--volume", "100"}, {}, kSame},
      {{"--volume", "50"}, {}, 0.5},
      {{"--volume", "0"}, {}, 0},
      {{}, {{"MOJIDAN_VOLUME", "0"}}, 0},
      {{}, {{"MOJIDAN_VOLUME", "50"}}, 0.5},
      {{"--volume", "100"}, {{"MOJIDAN_VOLUME", "0"}}, kSame},
      {{}, {{"MOJIDAN_VOLUME", "loud"}}, kSame, "MOJIDAN_VOLUME ignored"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    for (const auto& [name, value] : c.env) joined += name + "=" + value + " ";
    SCOPED_TRACE(joined);
    Wav wav;
    const std::string err = capture(c.args, c.env, &wav);
    ASSERT_EQ(wav.samples.size(), made.samples.size()) << "the mix runs as long at any volume";
    if (c.peak == kSame) {
      EXPECT_TRUE(wav.samples == made.samples);
    } else if (c.peak == 0) {
      EXPECT_EQ(PeakOf(wav), 0);
    } else {
      EXPECT_NEAR(PeakOf(wav) / PeakOf(made), c.peak, 0.01);
    }
    if (c.says != nullptr) {
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
  }
}

// A capture that cannot be written is a failed run, as a failed dump is: a FIFO with
// no reader kept the start waiting forever, and /dev/full, a missing folder or a
// full disk ended with status 0 (on a full disk with a header that claimed more
// sound than the file held).
TEST(SoundCapture, ACaptureThatCannotBeWrittenFailsTheRun) {
  const struct {
    const char* name;
    const char* file;  // in the run's folder
    long long limit;   // the largest file the game may write; 0: no limit
    const char* says;
  } cases[] = {
      {"a FIFO with no reader", "fifo", 0, "not a regular file"},
      {"/dev/full", "/dev/full", 0, "not a regular file"},
      {"a missing folder", "missing/capture.wav", 0, "No such file or directory"},
      {"a folder", "mydat", 0, "a folder, not a file"},
      {"a full disk", "capture.wav", 64 << 10, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup = RunSetup().Frames(900).DumpAt("");
    setup.extra_args = {"--autopilot"};
    setup.timeout_ms = 60000;
    setup.prepare = [](const std::string& dir) { mkfifo((dir + "/fifo").c_str(), 0600); };
    setup.env = {{"MOJIDAN_SOUND_CAPTURE", c.file}};
    setup.file_size_limit = c.limit;
    const GameRun run = RunGame(setup);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find(std::string("cannot write ") + c.file + ": " + c.says),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(run.dir + "/missing"));
    if (c.limit == 0) continue;
    // What reached the disk is a WAV that holds what its header says, no more.
    Wav wav;
    std::string error;
    const std::string path = run.dir + "/" + c.file;
    ASSERT_TRUE(ReadWav(path, &wav, &error)) << error;
    EXPECT_EQ(44 + 2 * wav.samples.size(), std::filesystem::file_size(path));
    EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(path)), c.limit);
  }
}

}  // namespace
