// Where the outputs go: never onto each other or onto the game's own files, and
// replays under a dated name in the player's data folder, never over a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "app/resources.h"
#include "harness/output_files.h"
#include "harness/replay.h"
#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shipped_config.h"

namespace fs = std::filesystem;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every file under dir with its bytes, or for a long one their size and hash (a link as
// "-> target"), besides the runner's own capture of the program's streams.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), dir).string();
    if (name.rfind(".command-", 0) == 0) continue;
    if (it->is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      const std::string bytes = ReadFileBytes(it->path().string());
      tree[name] = bytes.size() <= 64 ? bytes
                                      : std::to_string(bytes.size()) + " bytes, hash " +
                                            std::to_string(std::hash<std::string>()(bytes));
    } else {
      tree[name] = "(folder)";
    }
  }
  return tree;
}

CommandRun Game(const std::string& dir, std::vector<std::string> args, const Env& env = {},
                const std::function<bool(int)>& while_running = {}) {
  args.insert(args.begin(), {MOJIDAN_BINARY, "--headless"});
  return RunCommand(args, dir, env, 60000, while_running);
}

// Outputs that are one file, or one of the files the game reads, and a --record
// that can never be written, are refused before anything is made or written.
TEST(OutputFiles, OutputsOnOneFileOrOnTheGamesFilesAreRefusedAtTheStart) {
  const std::string sound = std::string("mydat/load/se/") + se_names[0] + ".wav";
  const struct {
    const char* name;
    std::function<void()> prepare;  // in the scratch folder, with the game's data
    std::vector<std::string> args;
    Env env;
    const char* says;  // on stderr; nullptr: the run is not refused
  } cases[] = {
      {"--record and --dump on one path",
       [] {},
       {"--record", "x.out", "--dump", "x.out", "--dump-at", "1"},
       {},
       "--dump x.out and --record x.out are the same file"},
      {"--autopilot-log and --dump by two spellings",
       [] { fs::create_directory("sub"); },
       {"--autopilot", "--autopilot-log", "log.txt", "--dump", "sub/../log.txt", "--dump-at", "1"},
       {},
       "are the same file"},
      {"--dump and --draw-log through a hard link",
       [] {
         WriteFileBytes("a.jsonl", "kept\n");
         fs::create_hard_link("a.jsonl", "b.jsonl");
       },
       {"--dump", "a.jsonl", "--dump-at", "1", "--draw-log", "b.jsonl", "--draw-at", "1"},
       {},
       "--dump a.jsonl and --draw-log b.jsonl are the same file"},
      {"--draw-log through a link to the --record file not made yet",
       [] { fs::create_symlink("later.replay", "link.jsonl"); },
       {"--record", "later.replay", "--draw-log", "link.jsonl", "--draw-at", "1"},
       {},
       "are the same file"},
      {"--dump and --draw-log both on /dev/stdout",
       [] {},
       {"--dump", "/dev/stdout", "--dump-at", "1", "--draw-log", "/dev/stdout", "--draw-at", "1"},
       {},
       "are the same file"},
      {"--shot-dir's picture over --dump",
       [] {},
       {"--shot-dir", "shots", "--shot-at", "1", "--dump", "shots/frame-1.png", "--dump-at", "1"},
       {},
       "--shot-dir shots would write its pictures over --dump shots/frame-1.png"},
      {"--record on the settings file",
       [] {},
       {"--record", "mydat/load/config.csv"},
       {},
       "--record mydat/load/config.csv is the game's settings file"},
      {"--autopilot-log on the settings file",
       [] {},
       {"--autopilot", "--autopilot-log", "mydat/load/config.csv"},
       {},
       "is the game's settings file"},
      {"the sound capture on the settings file",
       [] {},
       {},
       {{"MOJIDAN_SOUND_CAPTURE", "mydat/load/config.csv"}},
       "MOJIDAN_SOUND_CAPTURE=mydat/load/config.csv is the game's settings file"},
      {"--dump on the stage script through a link",
       [] { fs::create_symlink("mydat/load/storyH0.csv", "story.jsonl"); },
       {"--dump", "story.jsonl", "--dump-at", "1"},
       {},
       "--dump story.jsonl is the stage script (mydat/load/storyH0.csv)"},
      {"--draw-log on a sound",
       [] {},
       {"--draw-log", sound, "--draw-at", "1"},
       {},
       "is a sound of the game"},
      {"--dump on the --input script",
       [] { WriteFileBytes("input.txt", "5 down key 44\n"); },
       {"--input", "input.txt", "--dump", "input.txt", "--dump-at", "1"},
       {},
       "is the --input script"},
      {"--draw-log on the replay being played",
       [] { WriteFileBytes("run.replay", "mojidan-replay 1\n"); },
       {"--replay", "run.replay", "--draw-log", "run.replay", "--draw-at", "1"},
       {},
       "--draw-log run.replay is the replay being played"},
      {"--record on a file that is there",
       [] { WriteFileBytes("old.replay", "kept\n"); },
       {"--record", "old.replay"},
       {},
       "--record old.replay: the file is already there, and a replay never replaces one; to "
       "keep it, name another file (or a folder), or move it away first"},
      {"--record on a link that leads nowhere yet",
       [] { fs::create_symlink("target.replay", "planted.replay"); },
       {"--record", "planted.replay"},
       {},
       "--record planted.replay: the file is already there"},
      {"--record on a device",
       [] {},
       {"--record", "/dev/full"},
       {},
       "--record /dev/full: not a regular file"},
      {"--record on a link to a device",
       [] { fs::create_symlink("/dev/null", "null.replay"); },
       {"--record", "null.replay"},
       {},
       "--record null.replay: not a regular file"},
      // What may share a file.
      {"--dump and --draw-log both on /dev/null",
       [] {},
       {"--dump", "/dev/null", "--dump-at", "1", "--draw-log", "/dev/null", "--draw-at", "1"},
       {},
       nullptr},
      {"--dump alone on /dev/stdout",
       [] {},
       {"--dump", "/dev/stdout", "--dump-at", "1"},
       {},
       nullptr},
      {"--dump appended to a file that is there",
       [] { WriteFileBytes("d.jsonl", "kept\n"); },
       {"--dump", "d.jsonl", "--dump-at", "1"},
       {},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("outputs");
    ASSERT_TRUE(dir.Enter());
    CopyGameData(".");
    c.prepare();
    const std::map<std::string, std::string> before = Tree(".");
    std::vector<std::string> args = {"--frames", "5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandRun run = Game(".", args, c.env);
    if (c.says == nullptr) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_TRUE(Has(run.err, c.says)) << run.err;
    EXPECT_EQ(Tree("."), before) << "a file was made or changed";
  }
}

// The file name of a replay made without a file name.
const std::regex kDatedName(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(-\d+)?\.replay)");

// The names in dir that end in ".replay".
std::vector<std::string> ReplaysIn(const std::string& dir) {
  std::vector<std::string> names;
  if (!fs::is_directory(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 7 && name.ends_with(".replay")) names.push_back(name);
  }
  return names;
}

// --record with no file, or a folder, keeps the replay under the date and time in the
// player's data folder or that folder, and stderr says where; the replay plays back,
// and its playback says which one it played.
TEST(OutputFiles, ReplaysGoUnderADatedNameInTheDataFolderOrTheOneNamed) {
  const struct {
    const char* name;
    std::vector<std::string> record;  // --record and what follows it
    Env env;                          // with the scratch folder's path for "@"
    const char* folder;               // where the replay is, in the scratch folder
    bool dated;                       // under a dated name, else "named.replay"
    bool private_folder;              // the folder, and those made for it, are 0700
    bool play_back;
  } cases[] = {
      {"no value, XDG_DATA_HOME set",
       {"--record"},
       {{"XDG_DATA_HOME", "@/data"}},
       "data/mojidan/replays",
       true,
       true,
       true},
      {"no value before another option",
       {"--record", "--seed", "3"},
       {{"XDG_DATA_HOME", "@/data/"}},
       "data/mojidan/replays",
       true,
       true,
       false},
      {"XDG_DATA_HOME unset",
       {"--record"},
       {{"XDG_DATA_HOME", ""}, {"HOME", "@/home"}},
       "home/.local/share/mojidan/replays",
       true,
       true,
       false},
      {"XDG_DATA_HOME relative",
       {"--record"},
       {{"XDG_DATA_HOME", "data"}, {"HOME", "@/home"}},
       "home/.local/share/mojidan/replays",
       true,
       true,
       false},
      {"a folder that is there", {"--record", "mine"}, {}, "mine", true, false, false},
      {"a new folder, named with a slash", {"--record", "new/"}, {}, "new", true, false, false},
      {"a file, attached", {"--record=named.replay"}, {}, ".", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("replay-names");
    ASSERT_TRUE(dir.Enter());
    const std::string here = dir.path();
    CopyGameData(".");
    fs::create_directory("mine");
    Env env;
    for (const auto& [name, value] : c.env) {
      env.push_back({name, value[0] == '@' ? here + value.substr(1) : value});
    }
    std::vector<std::string> args = {"--frames", "150", "--autopilot"};
    args.insert(args.end(), c.record.begin(), c.record.end());
    const CommandRun run = Game(".", args, env);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> names = ReplaysIn(c.folder);
    ASSERT_EQ(names.size(), 1u) << "in " << c.folder;
    const std::string& name = names[0];
    if (c.dated) {
      EXPECT_TRUE(std::regex_match(name, kDatedName)) << name;
    } else {
      EXPECT_EQ(name, "named.replay");
    }
    const std::string file = fs::weakly_canonical(fs::path(here) / c.folder / name).string();
    EXPECT_TRUE(Has(run.err, "mojidan: replay saved: " + file + " (run 1, ")) << run.err;
    EXPECT_FALSE(fs::exists("data") && std::string(c.folder).rfind("data", 0) != 0)
        << "a relative XDG_DATA_HOME is no place";
    if (c.private_folder) {
      // Made for the player alone, each folder made on the way too.
      for (fs::path f = c.folder; !f.empty(); f = f.parent_path()) {
        EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_all) << f;
      }
    }
    if (!c.play_back) continue;
    const CommandRun played = Game(".", {"--frames", "400", "--replay", file});
    EXPECT_EQ(played.exit_code, 0) << played.err;
    EXPECT_TRUE(Has(played.err, "mojidan: played the replay " + file + ": matched, "))
        << played.err;
  }
}

// Without --record's file the name is the local date and time, then -2, -3 ... when
// something (a file, a link leading nowhere) already has it.
TEST(OutputFiles, ADatedNameIsTheFirstFreeOne) {
  ScratchDir dir("dated-names");
  ASSERT_TRUE(dir.Enter());
  const char* tz = getenv("TZ");
  const std::string old_tz = tz != nullptr ? tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const time_t when = 1797562381;  // 2026-12-18 02:53:01 UTC
  const struct {
    const char* name;
    std::vector<std::string> taken;
    std::string free;
  } cases[] = {
      {"none taken", {}, "2026-12-18_02-53-01.replay"},
      {"the first taken", {"2026-12-18_02-53-01.replay"}, "2026-12-18_02-53-01-2.replay"},
      {"two taken",
       {"2026-12-18_02-53-01.replay", "2026-12-18_02-53-01-2.replay"},
       "2026-12-18_02-53-01-3.replay"},
      {"a link that leads nowhere",
       {"@2026-12-18_02-53-01.replay"},
       "2026-12-18_02-53-01-2.replay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("r");
    fs::create_directory("r");
    for (const std::string& t : c.taken) {
      if (t[0] == '@') {
        fs::create_symlink("nowhere", "r/" + t.substr(1));
      } else {
        WriteFileBytes("r/" + t, "kept");
      }
    }
    EXPECT_EQ(FreeReplayName("r/", when), "r/" + c.free);
  }
  if (tz != nullptr) {
    setenv("TZ", old_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// A name taken while the game runs (a file another program made, someone else's link in
// a shared sticky folder) is left as it is; the replay takes the next free name and
// says so. Made before the start, either one is refused then.
TEST(OutputFiles, ARecordingNeverWritesOverOrThroughANameTakenMeanwhile) {
  const bool root = geteuid() == 0;
  constexpr uid_t kOther = 4321;
  const struct {
    const char* name;
    bool needs_root;
    bool before_start;
    std::function<void()> take;  // in the scratch folder: takes shared/run.replay
  } cases[] = {
      {"a file made during the run", false, false,
       [] { WriteFileBytes("shared/run.replay", "someone's\n"); }},
      {"someone else's link, planted during the run", true, false,
       [] {
         fs::create_symlink("../victim.txt", "shared/run.replay");
         ASSERT_EQ(lchown("shared/run.replay", kOther, kOther), 0);
       }},
      {"someone else's link, planted before the start", true, true,
       [] {
         fs::create_symlink("../victim.txt", "shared/run.replay");
         ASSERT_EQ(lchown("shared/run.replay", kOther, kOther), 0);
       }},
      {"someone else's link to a file not made yet, planted during the run", true, false,
       [] {
         fs::create_symlink("../new.txt", "shared/run.replay");
         ASSERT_EQ(lchown("shared/run.replay", kOther, kOther), 0);
       }},
  };
  bool skipped = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) {
      skipped = true;
      continue;
    }
    ScratchDir dir("replay-taken");
    ASSERT_TRUE(dir.Enter());
    CopyGameData(".");
    fs::create_directory("shared");
    fs::permissions("shared", fs::perms::all | fs::perms::sticky_bit);
    WriteFileBytes("victim.txt", "the player's own\n");
    if (c.before_start) c.take();
    const std::map<std::string, std::string> before = Tree("shared");
    // Taken once the run is under way: its dump has begun.
    bool taken = c.before_start;
    const CommandRun run = Game(".",
                                {"--frames", "300", "--autopilot", "--record", "shared/run.replay",
                                 "--dump", "d.jsonl", "--dump-at", "every:1"},
                                {}, [&](int) {
                                  std::error_code ec;
                                  if (!taken && fs::file_size("d.jsonl", ec) > 0 && !ec) {
                                    c.take();
                                    taken = true;
                                  }
                                  return !taken;
                                });
    EXPECT_EQ(ReadFileBytes("victim.txt"), "the player's own\n");
    EXPECT_FALSE(fs::exists("new.txt"));
    if (c.before_start) {
      EXPECT_EQ(run.exit_code, 2) << run.err;
      EXPECT_TRUE(Has(run.err, "--record shared/run.replay: the file is already there")) << run.err;
      EXPECT_EQ(Tree("shared"), before);
      continue;
    }
    ASSERT_TRUE(taken) << "the run ended before its dump began";
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string shared = fs::current_path().string() + "/shared/";
    EXPECT_TRUE(Has(run.err, "mojidan: " + shared + "run.replay is already there and is kept\n"))
        << run.err;
    EXPECT_TRUE(Has(run.err, "mojidan: replay saved: " + shared + "run-2.replay (run 1, "))
        << run.err;
    Replay replay;
    std::string error;
    EXPECT_TRUE(ParseReplay(ReadFileBytes("shared/run-2.replay"), &replay, &error)) << error;
    EXPECT_EQ(ReplaysIn("shared").size(), 2u);
  }
  if (skipped) GTEST_SKIP() << "someone else's links need root to be made";
}

}  // namespace
