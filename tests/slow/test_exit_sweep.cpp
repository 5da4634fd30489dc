// Slow, run by make check: a quit signal at every moment of a short recorded
// session, from its start to its exit (the loading passes, the title, the run,
// the exit-time write), and more of it until the program has ended. Each time
// the session ends as when its window is closed: status 0, the replay whole or
// absent, no temporary file left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "harness/replay.h"
#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMoments = 24;

bool IsZombie(int pid) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || (paren + 2 < stat.size() && stat[paren + 2] == 'Z');
}

struct Session {
  std::string dir;
  CommandRun run;
};

// The session, with signal sent delay after the runner has opened its dump (the
// program has caught the quit signals by then), and again every millisecond until
// the program has ended; no signal with delay below 0. Returns how long the
// session ran from the dump's opening.
Session RunSession(int signal, Clock::duration delay, Clock::duration* ran) {
  Session s;
  s.dir = MakeScratchDir("exit-sweep");
  if (s.dir.empty()) return s;
  RemoveScratchDirAtEnd(s.dir);
  fs::copy(fs::path(MOJIDAN_SOURCE_DIR) / "mydat", fs::path(s.dir) / "mydat",
           fs::copy_options::recursive);
  const std::string dump = s.dir + "/dump.jsonl";
  Clock::time_point opened{};
  s.run = RunCommand({MOJIDAN_BINARY, "--headless", "--seed", "3", "--autopilot", "--frames", "400",
                      "--record", "rec.replay", "--dump", dump, "--dump-at", "399"},
                     s.dir, {}, 300000, [&](int pid) {
                       if (opened == Clock::time_point{}) {
                         if (!fs::exists(dump)) return true;
                         opened = Clock::now();
                       }
                       if (delay < Clock::duration::zero()) return true;
                       while (Clock::now() - opened < delay) usleep(200);
                       for (int i = 0; i < 100000 && !IsZombie(pid); i++) {
                         kill(pid, signal);
                         usleep(1000);
                       }
                       return false;
                     });
  *ran = Clock::now() - opened;
  return s;
}

TEST(ExitSweep, AQuitSignalAtAnyMomentEndsTheSessionCleanly) {
  // How long the session runs here, unsignalled: the moments are spread over it.
  Clock::duration whole{};
  const Session plain = RunSession(0, Clock::duration(-1), &whole);
  ASSERT_FALSE(plain.dir.empty());
  ASSERT_EQ(plain.run.exit_code, 0) << plain.run.err;
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
  int with_replay = 0;
  for (int k = 0; k <= kMoments; k++) {
    const Clock::duration delay = whole * k / kMoments;
    const int signal = signals[k % 4];
    SCOPED_TRACE(
        "signal " + std::to_string(signal) + " at " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) +
        " ms");
    Clock::duration ran{};
    const Session s = RunSession(signal, delay, &ran);
    ASSERT_FALSE(s.dir.empty());
    ASSERT_FALSE(s.run.timed_out);
    EXPECT_EQ(s.run.exit_code, 0) << s.run.err;
    // A pass sees the signal within a second (the longest, the second loading pass,
    // takes under half of one in a release build); the exit's own work, the leak
    // check under the sanitizers included, takes some hundreds of milliseconds more.
    EXPECT_LT(ran - delay, std::chrono::seconds(2));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(s.dir)) {
      const std::string name = e.path().filename().string();
      if (name != "mydat" && name.rfind(".command-", 0) != 0) names.insert(name);
    }
    if (names.count("rec.replay") != 0) {
      with_replay++;
      Replay r;
      std::string error;
      EXPECT_TRUE(ParseReplay(ReadFileBytes(s.dir + "/rec.replay"), &r, &error)) << error;
      EXPECT_EQ(names, (std::set<std::string>{"dump.jsonl", "rec.replay"}));
    } else {
      EXPECT_EQ(names, std::set<std::string>{"dump.jsonl"});
    }
  }
  // The sweep reached into the run, where there is a replay to write (how many of
  // the moments fall before it depends on how fast the loading passes ran).
  EXPECT_GT(with_replay, 0);
}

}  // namespace
