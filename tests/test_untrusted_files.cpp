// Files that are not what they seem, and outputs that cannot be written: the
// game never waits on them, says what it refused, and a lost output never
// passes for a good run. Every run here has a time limit of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/run_game.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEnter = 28, kDown = 208;
constexpr int kTimeLimitMs = 30000;

void MakeFifo(const std::string& path) {
  fs::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

void LinkTo(const std::string& target, const std::string& path) {
  fs::remove(path);
  fs::create_symlink(target, path);
}

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// A headless run of so many passes, without a dump, killed if it outlives the limit.
RunSetup TimedRun(int frames) {
  RunSetup setup;
  setup.frames = frames;
  setup.dump_at = "";
  setup.timeout_ms = kTimeLimitMs;
  return setup;
}

struct FileCase {
  const char* name;
  std::function<void(const std::string& dir)> prepare;
  std::vector<std::string> args;
  std::string input;  // the --input script, when the case does not name its own
  int exit_code;
  const char* said;  // on stderr
};

void RunCases(const std::vector<FileCase>& cases, int frames) {
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup = TimedRun(frames);
    setup.input = c.input;
    setup.prepare = c.prepare;
    setup.extra_args = c.args;
    const GameRun run = RunGame(setup);
    ASSERT_FALSE(run.timed_out) << "still running after " << kTimeLimitMs << " ms";
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
}

// Data files: the game goes on without the one it refused.
TEST(UntrustedFiles, DataFilesThatAreNoRegularFilesAreRefusedWithoutWaiting) {
  const std::string key_config = KeyPress(5, kDown) + KeyPress(7, kEnter);
  const std::string game = KeyPress(10, kEnter);
  RunCases(
      {
          {"config.csv a FIFO",
           [](const std::string& d) { MakeFifo(d + "/mydat/load/config.csv"); },
           {},
           key_config,
           0,
           "cannot read mydat/load/config.csv: not a regular file"},
          {"config.csv linked to /dev/zero, the key configuration opened",
           [](const std::string& d) { LinkTo("/dev/zero", d + "/mydat/load/config.csv"); },
           {},
           key_config,
           0,
           "cannot read mydat/load/config.csv: not a regular file"},
          {"the stage script a FIFO",
           [](const std::string& d) { MakeFifo(d + "/mydat/load/storyH0.csv"); },
           {},
           game,
           0,
           "cannot read mydat/load/storyH0.csv: not a regular file"},
          {"a sound a FIFO",
           [](const std::string& d) { MakeFifo(d + "/mydat/load/se/se_decision.wav"); },
           {},
           game,
           0,
           "cannot read mydat/load/se/se_decision.wav: not a regular file"},
          {"a sound linked to /dev/urandom",
           [](const std::string& d) {
             LinkTo("/dev/urandom", d + "/mydat/load/se/se_decision.wav");
           },
           {},
           game,
           0,
           "se_decision.wav: not a regular file"},
      },
      150);
}

// The runner's own inputs: refused before the game starts, with status 2.
TEST(UntrustedFiles, InputsThatAreNoRegularFilesOrTooLargeAreRefusedAtOnce) {
  const auto fifo = [](const std::string& d) { MakeFifo(d + "/fifo"); };
  const auto huge = [](const std::string& d) {
    WriteFileBytes(d + "/huge", "");
    fs::resize_file(d + "/huge", (64ull << 20) + 1);  // sparse: costs no disk
  };
  RunCases(
      {
          {"--input a FIFO", fifo, {"--input", "fifo"}, "", 2, "cannot read fifo: not a regular"},
          {"--input a folder", nullptr, {"--input", "mydat"}, "", 2, "cannot read mydat: a folder"},
          {"--input /dev/zero", nullptr, {"--input", "/dev/zero"}, "", 2, "not a regular file"},
          {"--input too large", huge, {"--input", "huge"}, "", 2, "larger than"},
          {"--replay a FIFO", fifo, {"--replay", "fifo"}, "", 2, "cannot read fifo: not a regular"},
          {"--replay /dev/zero", nullptr, {"--replay", "/dev/zero"}, "", 2, "not a regular file"},
          {"--replay too large", huge, {"--replay", "huge"}, "", 2, "larger than"},
      },
      10);
}

// Writes a file of `size` bytes: head, then fill bytes, then tail.
void WriteLargeFile(const std::string& path, const std::string& head, char fill, size_t size,
                    const std::string& tail = "") {
  std::ofstream out(path, std::ios::binary);
  out << head;
  const std::string chunk(1 << 16, fill);
  for (size_t left = size - head.size() - tail.size(); left > 0;) {
    const size_t n = std::min(left, chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  out << tail;
}

// The runner's inputs are read a line at a time: the largest file it accepts,
// of whatever shape, is refused without being held. Each refusal's peak memory
// is held against that of refusing a replay of a few bytes.
TEST(UntrustedFiles, LargeInputsAreRefusedWithoutBeingHeldInMemory) {
  constexpr size_t kReplayBytes = 64ull << 20, kScriptBytes = 16ull << 20;
  const struct {
    const char* name;
    const char* option;
    std::string head;
    char fill;
    size_t size;
    std::string tail;
    const char* said;
  } cases[] = {
      {"a replay of blank lines", "--replay", "", '\n', kReplayBytes, "", "not a mojidan replay"},
      {"a replay's first line and blank lines", "--replay", "mojidan-replay 1\n", '\n',
       kReplayBytes, "", "truncated"},
      {"a replay of one line", "--replay", "mojidan-replay 1", '1', kReplayBytes, "",
       "line 1: bad format version"},
      {"a replay of one line without a name", "--replay", "", 'x', kReplayBytes, "",
       "not a mojidan replay"},
      {"a script of blank lines and a bad last one", "--input", "", '\n', kScriptBytes, "bad\n",
       "line 16777213: expected"},
      {"a script of one line", "--input", "", ' ', kScriptBytes, "", "line 1: longer than"},
  };
  auto refuse = [](const char* option, std::function<void(const std::string&)> write) {
    RunSetup setup = TimedRun(5);
    setup.prepare = [&](const std::string& d) { write(d + "/file"); };
    setup.extra_args = {option, "file"};
    return RunGame(setup);
  };
  const GameRun small =
      refuse("--replay", [](const std::string& path) { WriteFileBytes(path, "bad\n"); });
  EXPECT_EQ(small.exit_code, 2) << small.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GameRun large = refuse(c.option, [&](const std::string& path) {
      WriteLargeFile(path, c.head, c.fill, c.size, c.tail);
      ASSERT_EQ(fs::file_size(path), c.size);
    });
    ASSERT_FALSE(large.timed_out);
    EXPECT_EQ(large.exit_code, 2) << large.err;
    EXPECT_NE(large.err.find(c.said), std::string::npos) << large.err;
    EXPECT_LT(large.peak_rss_kb, small.peak_rss_kb + static_cast<long>(c.size / 4 / 1024))
        << "a file of " << c.size << " bytes";
  }
}

// A script line is plain text: a NUL or another control byte is refused with
// its line, not read as a shorter line.
TEST(UntrustedFiles, ScriptLinesWithControlBytesAreRefused) {
  const struct {
    const char* name;
    std::string line;
    const char* said;
  } cases[] = {
      {"NUL inside a number",
       std::string("1 down key 4\0"
                   "4\n",
                   16),
       "line 2: a control byte (0x00)"},
      {"NUL at the end", std::string("1 down key 44\0\n", 15), "line 2: a control byte (0x00)"},
      {"an escape", "1 down key 44\x1b[0m\n", "line 2: a control byte (0x1B)"},
      {"a lone CR inside", "1 down\rkey 44\n", "line 2: a control byte (0x0D)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup = TimedRun(5);
    setup.input = "0 down key 44\n" + c.line;
    const GameRun run = RunGame(setup);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  // Tabs and CR LF line ends are blanks.
  RunSetup setup;
  setup.frames = 5;
  setup.dump_at = "4";
  setup.input = "0\tdown key 44\r\n2 up\tkey 44\r\n";
  const GameRun run = RunGame(setup);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(run.At(4).is_null());
}

// Each output of the runner: the first failed write ends the run, says which
// file, and the program exits with status 2.
TEST(UntrustedFiles, AnOutputThatCannotBeWrittenEndsTheRunWithStatus2) {
  const struct {
    const char* name;
    std::function<void(const std::string& dir)> prepare;
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {"--dump on a full device",
       nullptr,
       {"--dump", "/dev/full", "--dump-at", "every:1"},
       "cannot write /dev/full"},
      {"--draw-log on a full device",
       nullptr,
       {"--draw-log", "/dev/full", "--draw-at", "every:1"},
       "cannot write /dev/full"},
      {"--autopilot-log on a full device",
       nullptr,
       {"--autopilot", "--autopilot-log", "/dev/full"},
       "cannot write /dev/full"},
      {"--shot-dir where a picture cannot be saved",
       [](const std::string& d) { fs::create_directories(d + "/shots/frame-3.png"); },
       {"--shot-dir", "shots", "--shot-at", "1-400"},
       "cannot write shots/frame-3.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup = TimedRun(400);
    setup.prepare = c.prepare;
    setup.extra_args = c.args;
    const GameRun run = RunGame(setup);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    // Said once, and the run stopped there.
    EXPECT_EQ(Occurrences(run.err, c.said), 1) << run.err;
    EXPECT_EQ(Occurrences(run.err, "cannot write"), 1) << run.err;
  }
}

}  // namespace
