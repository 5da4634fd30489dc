// How a run ends: by signals, also while the program saves on its way out; by a
// pipe that nobody reads any more; by a full disk; with standard descriptors
// closed. Whatever ends it, a replay is whole or absent, no temporary file stays
// behind, and a lost output never ends with status 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness/replay.h"
#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A scratch folder with the game's data; removed when every test passed.
std::string DataDir(const char* name) {
  const std::string dir = MakeScratchDir(name);
  if (dir.empty()) return dir;
  RemoveScratchDirAtEnd(dir);
  fs::copy(fs::path(MOJIDAN_SOURCE_DIR) / "mydat", fs::path(dir) / "mydat",
           fs::copy_options::recursive);
  return dir;
}

// The names in dir, besides the data and the runner's own capture of the streams.
std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name != "mydat" && name.rfind(".command-", 0) != 0) names.insert(name);
  }
  return names;
}

// Runs the game through bash, so that the script can set up its streams and
// limits: "$@" in the script is the game with args.
CommandRun RunThroughShell(const std::string& script, const std::vector<std::string>& args,
                           const std::string& dir) {
  std::vector<std::string> all = {"/bin/bash", "-c", script, "bash", MOJIDAN_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  return RunCommand(all, dir, {}, 60000);
}

bool IsZombie(int pid) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || (paren + 2 < stat.size() && stat[paren + 2] == 'Z');
}

// A run ended by a quit signal saves its replay, and more signals sent while it
// does so (SDL had put SIGINT and SIGTERM back to their default by then, and one
// of them killed the program before or during the write) change nothing.
TEST(Exit, SignalsDuringTheExitTimeWriteAreRemembered) {
  const struct {
    const char* name;
    int first, then;
  } cases[] = {
      {"SIGTERM, then SIGTERMs", SIGTERM, SIGTERM},
      {"SIGINT, then SIGINTs (Ctrl-C pressed again)", SIGINT, SIGINT},
      {"SIGINT, then SIGTERMs", SIGINT, SIGTERM},
      {"SIGHUP, then SIGQUITs", SIGHUP, SIGQUIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = DataDir("exit-signals");
    ASSERT_FALSE(dir.empty());
    const std::string dump = dir + "/dump.jsonl";
    int sent = 0;
    const CommandRun run =
        RunCommand({MOJIDAN_BINARY, "--headless", "--seed", "3", "--autopilot", "--frames",
                    "100000", "--record", "rec.replay", "--dump", dump, "--dump-at", "every:50"},
                   dir, {}, 60000, [&](int pid) {
                     // Into the run: its pass 300 has been dumped.
                     if (!Has(ReadFileBytes(dump), "\"frame\":300,")) return true;
                     kill(pid, c.first);
                     sent = 1;
                     // Then one every half millisecond until the program has ended, for as long
                     // as it takes to save.
                     for (int i = 0; i < 20000 && !IsZombie(pid); i++, sent++) {
                       usleep(500);
                       kill(pid, c.then);
                     }
                     return false;
                   });
    ASSERT_GT(sent, 1);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    Replay r;
    std::string error;
    EXPECT_TRUE(ParseReplay(ReadFileBytes(dir + "/rec.replay"), &r, &error)) << error;
    EXPECT_TRUE(r.interrupted);
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"dump.jsonl", "rec.replay"}));
  }
}

// An output into a pipe whose reader has gone (| head): SIGPIPE killed the program
// (status 141) before it could save the run's replay.
TEST(Exit, AClosedPipeIsAFailedWriteAndTheReplayIsSaved) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"the dump",
       {"--dump", "/dev/stdout", "--dump-at", "300-1000000"},
       "cannot write /dev/stdout: Broken pipe"},
      {"the draw log",
       {"--draw-log", "/dev/stdout", "--draw-at", "300-1000000"},
       "cannot write /dev/stdout: Broken pipe"},
      // Written through stdio by the autopilot: the error is seen, not its cause.
      {"the autopilot's log", {"--autopilot-log", "/dev/stdout"}, "cannot write /dev/stdout: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = DataDir("exit-pipe");
    ASSERT_FALSE(dir.empty());
    std::vector<std::string> args = {"--headless", "--seed", "3",        "--autopilot",
                                     "--frames",   "100000", "--record", "rec.replay"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandRun run =
        RunThroughShell("\"$@\" | head -c 100 >/dev/null; exit ${PIPESTATUS[0]}", args, dir);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_TRUE(Has(run.err, c.says)) << run.err;
    Replay r;
    std::string error;
    EXPECT_TRUE(ParseReplay(ReadFileBytes(dir + "/rec.replay"), &r, &error)) << error;
    EXPECT_TRUE(r.interrupted);
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"rec.replay"});
  }
}

// Pictures on a full disk: SDL_image's writer ignored the failed writes and close,
// which left empty or cut pictures and status 0. The file size limit fails a write
// as a full disk does, on any file system, and so does /dev/full.
TEST(Exit, APictureThatCannotBeWrittenWholeFailsTheRun) {
  const struct {
    const char* name;
    long long file_size_limit;
    bool link_to_full;  // frame-5.png is a link to /dev/full
    const char* says;
  } cases[] = {
      {"a full disk", 1024, false, "cannot write shots/frame-5.png: File too large"},
      {"a picture linked to /dev/full", 0, true, "cannot write /dev/full: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = DataDir("exit-png");
    ASSERT_FALSE(dir.empty());
    fs::create_directory(dir + "/shots");
    if (c.link_to_full) fs::create_symlink("/dev/full", dir + "/shots/frame-5.png");
    const CommandRun run = RunCommand(
        {MOJIDAN_BINARY, "--headless", "--frames", "10", "--shot-dir", "shots", "--shot-at", "5,8"},
        dir, {}, 60000, {}, c.file_size_limit);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_TRUE(Has(run.err, c.says)) << run.err;
    EXPECT_TRUE(Has(run.err, "shots/frame-5.png: the picture was not saved")) << run.err;
    // Nothing half written, and the run stopped at the first failed picture.
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir + "/shots")) {
      left.insert(e.path().filename().string());
    }
    EXPECT_EQ(left,
              c.link_to_full ? std::set<std::string>{"frame-5.png"} : std::set<std::string>{});
  }
}

// With a standard descriptor closed (2>&-), the first file the game opened took its
// number, and the game's messages (here: no data found) went into the dump and the
// autopilot's log.
TEST(Exit, ClosedStandardDescriptorsKeepMessagesOutOfTheOutputs) {
  const char* const closings[] = {"2>&-", ">&-", "<&- >&- 2>&-"};
  for (const char* closing : closings) {
    SCOPED_TRACE(closing);
    ScratchDir dir("exit-fds");
    ASSERT_FALSE(dir.path().empty());
    const CommandRun run =
        RunThroughShell(std::string("XDG_DATA_DIRS=/nowhere exec \"$@\" ") + closing,
                        {"--headless", "--frames", "40", "--autopilot", "--autopilot-log",
                         "keys.txt", "--dump", "dump.jsonl", "--dump-at", "every:1"},
                        dir.path());
    EXPECT_EQ(run.exit_code, 0);
    std::istringstream dump(ReadFileBytes(dir.path() + "/dump.jsonl"));
    int lines = 0;
    for (std::string line; std::getline(dump, line); lines++) {
      EXPECT_EQ(line.rfind("{\"frame\":", 0), 0u) << line;
    }
    EXPECT_EQ(lines, 40);
    std::istringstream keys(ReadFileBytes(dir.path() + "/keys.txt"));
    int key_lines = 0;
    for (std::string line; std::getline(keys, line); key_lines++) {
      int frame = 0, code = 0;
      char dir_word[8] = {};
      EXPECT_EQ(sscanf(line.c_str(), "%d %7s key %d", &frame, dir_word, &code), 3) << line;
    }
    EXPECT_GT(key_lines, 0);
  }
}

// --help and --version into a full output say so and fail.
TEST(Exit, HelpThatCannotBeWrittenFails) {
  ScratchDir dir("exit-help");
  ASSERT_FALSE(dir.path().empty());
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const CommandRun run = RunThroughShell("exec \"$@\" >/dev/full", {option}, dir.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(Has(run.err, "No space left on device")) << run.err;
  }
}

}  // namespace
