// The program as a player starts it: --help, --version, wrong options, output
// folders that do not exist yet, and a start away from the game's data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shipped_config.h"

namespace fs = std::filesystem;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CommandLine, HelpVersionAndWrongOptions) {
  ScratchDir dir("cli");
  ASSERT_FALSE(dir.path().empty());
  const struct {
    std::vector<std::string> args;
    int status;
    bool on_stdout;  // the text goes to stdout, and stderr stays empty
    std::vector<std::string> says;
  } cases[] = {
      {{"--help"}, 0, true, {"Controls", "Escape", "--window", "--record", "--headless"}},
      {{"--version"}, 0, true, {"mojidan " MOJIDAN_VERSION "\n"}},
      {{"--headless", "--help"}, 0, true, {"--fullscreen"}},
      {{"--no-such-option"}, 2, false, {"unknown option --no-such-option", "usage:"}},
      {{"--frames"}, 2, false, {"--frames takes a count", "usage:"}},
      {{"--data"}, 2, false, {"--data takes a folder"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {MOJIDAN_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandRun run = RunCommand(args, dir.path());
    EXPECT_EQ(run.exit_code, c.status) << run.err;
    const std::string& text = c.on_stdout ? run.out : run.err;
    for (const std::string& s : c.says) EXPECT_TRUE(Has(text, s)) << s << " in:\n" << text;
    EXPECT_TRUE((c.on_stdout ? run.err : run.out).empty());
  }
  // The play options come before the testing ones.
  const std::string help = RunCommand({MOJIDAN_BINARY, "--help"}, dir.path()).out;
  EXPECT_LT(help.find("--replay"), help.find("--headless"));
  EXPECT_LT(help.find("--fullscreen"), help.find("--dump"));
}

TEST(CommandLine, OutputsIntoMissingFoldersMakeThem) {
  ScratchDir dir("cli");
  ASSERT_FALSE(dir.path().empty());
  CopyGameData(dir.path());
  const std::string out = dir.path() + "/out";
  const CommandRun run = RunCommand(
      {MOJIDAN_BINARY, "--headless", "--frames", "6", "--shot-dir", out + "/shots/a", "--shot-at",
       "4", "--dump", out + "/dumps/b/d.jsonl", "--dump-at", "5", "--record",
       out + "/replays/r.replay", "--autopilot", "--autopilot-log", out + "/logs/keys.txt"},
      dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::is_regular_file(out + "/shots/a/frame-4.png"));
  EXPECT_TRUE(fs::is_regular_file(out + "/dumps/b/d.jsonl"));
  EXPECT_TRUE(fs::is_regular_file(out + "/logs/keys.txt"));
  EXPECT_TRUE(fs::is_directory(out + "/replays")) << "no run started, but its folder is ready";
  EXPECT_FALSE(Has(run.err, "cannot"));

  // A file where a folder should be: a clear message and a failed start.
  WriteFileBytes(dir.path() + "/blocked", "");
  const CommandRun blocked =
      RunCommand({MOJIDAN_BINARY, "--headless", "--frames", "3", "--shot-dir",
                  dir.path() + "/blocked/shots", "--shot-at", "1"},
                 dir.path());
  EXPECT_EQ(blocked.exit_code, 2);
  EXPECT_TRUE(Has(blocked.err, "cannot create the folder " + dir.path() + "/blocked/shots"))
      << blocked.err;
}

TEST(CommandLine, AwayFromItsDataTheGameSaysWhereItLooked) {
  ScratchDir dir("cli");
  ASSERT_FALSE(dir.path().empty());
  const std::vector<std::pair<std::string, std::string>> env = {
      {"XDG_DATA_DIRS", dir.path() + "/nowhere"}, {"XDG_CONFIG_HOME", dir.path() + "/config"}};
  const CommandRun lost =
      RunCommand({MOJIDAN_BINARY, "--headless", "--frames", "3"}, dir.path(), env);
  EXPECT_EQ(lost.exit_code, 0) << "the game still runs, as with each file missing";
  EXPECT_TRUE(Has(lost.err, "data was not found")) << lost.err;
  EXPECT_TRUE(Has(lost.err, dir.path() + "/mydat/load")) << lost.err;
  EXPECT_TRUE(Has(lost.err, dir.path() + "/nowhere/mojidan")) << lost.err;
  EXPECT_TRUE(Has(lost.err, "--data DIR")) << lost.err;
  EXPECT_TRUE(Has(lost.err, "cannot read mydat/load/config.csv")) << lost.err;
  EXPECT_TRUE(Has(lost.err, "cannot read mydat/load/storyH0.csv")) << lost.err;

  // Named with --data, the same folder plays the stage, and the settings go
  // to the player's own folder.
  const std::string data = dir.path() + "/elsewhere";
  CopyGameDataFolder(data);
  const CommandRun found =
      RunCommand({MOJIDAN_BINARY, "--headless", "--frames", "3", "--data", data + "/", "--dump",
                  dir.path() + "/d.jsonl", "--dump-at", "2"},
                 dir.path(), env);
  EXPECT_EQ(found.exit_code, 0) << found.err;
  EXPECT_TRUE(Has(found.err, "data from " + data + "\n")) << found.err;
  EXPECT_TRUE(Has(found.err, "settings in " + dir.path() + "/config/mojidan/config.csv"))
      << found.err;
  EXPECT_FALSE(Has(found.err, "cannot read")) << found.err;
  const auto dump = nlohmann::json::parse(ReadFileBytes(dir.path() + "/d.jsonl"));
  EXPECT_GT(dump["spawn_rows"].get<int>(), 100);

  const CommandRun wrong =
      RunCommand({MOJIDAN_BINARY, "--headless", "--data", dir.path() + "/none"}, dir.path(), env);
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_TRUE(Has(wrong.err, "not a folder")) << wrong.err;
}

}  // namespace
