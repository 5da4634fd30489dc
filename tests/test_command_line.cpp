// The program as a player starts it: --help, --version, wrong options, output
// folders that do not exist yet, and a start away from the game's data.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "harness/runner.h"
#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shipped_config.h"

namespace fs = std::filesystem;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using Env = std::vector<std::pair<std::string, std::string>>;

// ParseRunnerOptions on "mojidan ARGS..." with the options' variables as env says (and
// none of the test's own); what it printed goes to *err.
bool Parse(std::vector<std::string> args, RunnerOptions* out, std::string* err,
           const Env& env = {}) {
  auto unset = [] {
    for (const RunnerOption& row : RunnerOptionTable()) {
      if (row.env != nullptr) unsetenv(row.env);
    }
  };
  unset();
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  args.insert(args.begin(), "mojidan");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStderr();
  const bool ok = ParseRunnerOptions(static_cast<int>(argv.size()), argv.data(), out);
  *err = testing::internal::GetCapturedStderr();
  unset();
  return ok;
}

// The rows the parser and --help are made from: one name each, and every value's
// refusal names its option.
TEST(CommandLine, TheOptionTableHoldsTogether) {
  const auto rows = RunnerOptionTable();
  std::set<std::string> names;
  for (size_t i = 0; i < rows.size(); i++) {
    const RunnerOption& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second) << "a second row of that name is never reached";
    EXPECT_EQ(std::string(row.name).rfind("--", 0), 0u);
    if (row.short_name != nullptr) {
      EXPECT_TRUE(names.insert(row.short_name).second) << row.short_name << " twice";
      EXPECT_TRUE(std::regex_match(row.short_name, std::regex("-[a-zA-Z]"))) << row.short_name;
    }
    ASSERT_NE(row.set, nullptr);
    if (row.value != nullptr) {
      ASSERT_NE(row.refused, nullptr);
      EXPECT_TRUE(Has(row.refused, row.name)) << row.refused;
    }
    if (row.help == nullptr) {
      // Shown on the line of the row before: that one must be there, in the same section.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(rows[i - 1].section, row.section);
      EXPECT_NE(row.value, nullptr);
    }
  }
  const std::string help = HelpText();
  for (const RunnerOption& row : rows) {
    EXPECT_TRUE(Has(help, std::string(row.name) + (row.value ? std::string(" ") + row.value : "")))
        << row.name << " is not in --help";
    if (row.env != nullptr) {
      EXPECT_TRUE(Has(help, row.env)) << row.env << " is not in --help";
    }
  }
}

// Each option that must have a value, given none at the end of the line or a refused one:
// the reason, and a failed parse.
TEST(CommandLine, AValueMissingAtTheEndIsRefused) {
  for (const RunnerOption& row : RunnerOptionTable()) {
    SCOPED_TRACE(row.name);
    RunnerOptions options;
    std::string err;
    if (row.value == nullptr || row.value[0] == '[') {
      // Alone, a flag (or an option whose value may be left out) is a whole command line.
      EXPECT_TRUE(Parse({row.name}, &options, &err)) << err;
      continue;
    }
    EXPECT_FALSE(Parse({"--headless", row.name}, &options, &err));
    EXPECT_TRUE(Has(err, std::string("mojidan: ") + row.refused + "\n")) << err;
  }
}

// The parse of command lines whose reading a generic parser could get wrong.
TEST(CommandLine, OptionsParseAsTheyAlwaysHave) {
  const struct {
    std::vector<std::string> args;
    bool ok;
    std::function<bool(const RunnerOptions&)> holds;
    const char* says = nullptr;  // on stderr when refused
  } cases[] = {
      // A value that looks like an option is the value.
      {{"--input", "--headless"},
       true,
       [](const RunnerOptions& o) { return o.input_path == "--headless" && !o.headless; }},
      {{"--frames", "--headless"}, false, nullptr, "--frames takes a count, not '--headless'"},
      // The last of a repeated option wins; lists are replaced, not added to.
      {{"--window", "--fullscreen"},
       true,
       [](const RunnerOptions& o) { return o.preset_answer == 1; }},
      {{"--fullscreen", "--window"},
       true,
       [](const RunnerOptions& o) { return o.preset_answer == 0; }},
      {{"--frames", "3", "--frames", "5"},
       true,
       [](const RunnerOptions& o) { return o.frames == 5; }},
      {{"--dump", "d", "--dump-at", "1-4", "--dump-at", "7"},
       true,
       [](const RunnerOptions& o) { return o.dump_at.Contains(7) && !o.dump_at.Contains(2); }},
      {{"--seed", "4294967295"},
       true,
       [](const RunnerOptions& o) { return o.has_seed && o.seed == 4294967295u; }},
      {{"--seed", "4294967296"}, false, nullptr, "--seed takes a number from 0 to 4294967295"},
      {{"--autopilot", "--autopilot-runs", "0"}, false, nullptr, "--autopilot-runs takes a count"},
      {{"--autopilot", "--autopilot-skill", "human"},
       true,
       [](const RunnerOptions& o) {
         return o.autopilot_skill == AutopilotSkill::kHuman && o.autopilot_skill_given;
       }},
      // A value that may be left out is the next word only when that is no option, or
      // comes attached; an empty one is refused.
      {{"--record"},
       true,
       [](const RunnerOptions& o) { return o.record && o.record_path.empty(); }},
      {{"--record", "--seed", "3"},
       true,
       [](const RunnerOptions& o) {
         return o.record && o.record_path.empty() && o.has_seed && o.seed == 3;
       }},
      {{"--record", "runs/", "--headless"},
       true,
       [](const RunnerOptions& o) { return o.record_path == "runs/" && o.headless; }},
      {{"--record=a=b.replay", "--seed", "3"},
       true,
       [](const RunnerOptions& o) { return o.record && o.record_path == "a=b.replay"; }},
      {{"--record", ""}, false, nullptr, "--record takes a file or a folder, not ''"},
      {{"--record="}, false, nullptr, "--record takes a file or a folder, not ''"},
      {{"--replay=r"}, false, nullptr, "unknown option --replay=r"},
      {{"--replay", "r", "--record"}, false, nullptr, "--replay goes with none of"},
      // Only whole words name an option.
      {{"--frames=3"}, false, nullptr, "unknown option --frames=3"},
      {{"--help", "extra"}, false, nullptr, "unknown option extra"},
      {{"--HELP"}, false, nullptr, "unknown option --HELP"},
      // The checks across options come after every option is read.
      {{"--dump-at", "3", "--dump", "d"},
       true,
       [](const RunnerOptions& o) { return o.dump_path == "d"; }},
      {{"--dump", "d"}, false, nullptr, "--dump and --dump-at go together"},
      {{"--replay", "r", "--autopilot"}, false, nullptr, "--replay goes with none of"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    RunnerOptions options;
    std::string err;
    ASSERT_EQ(Parse(c.args, &options, &err), c.ok) << err;
    if (c.ok) {
      EXPECT_TRUE(c.holds(options));
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(Has(err, c.says)) << err;
    }
  }
}

// A variable named by an option's row sets the option when the line does not; one it
// refuses is named and changes nothing.
TEST(CommandLine, AnOptionsVariableStandsInForIt) {
  const struct {
    std::vector<std::string> args;
    Env env;
    int volume;
    const char* says;  // on stderr; nullptr: nothing
  } cases[] = {
      {{}, {}, 100, nullptr},
      {{"--volume", "0"}, {}, 0, nullptr},
      {{}, {{"MOJIDAN_VOLUME", "35"}}, 35, nullptr},
      {{"--volume", "80"}, {{"MOJIDAN_VOLUME", "35"}}, 80, nullptr},
      {{"--volume", "100"}, {{"MOJIDAN_VOLUME", "0"}}, 100, nullptr},
      {{}, {{"MOJIDAN_VOLUME", ""}}, 100, nullptr},
      {{},
       {{"MOJIDAN_VOLUME", "loud"}},
       100,
       "mojidan: MOJIDAN_VOLUME ignored: --volume takes a number from 0 to 100, not 'loud'\n"},
      {{}, {{"MOJIDAN_VOLUME", "101"}}, 100, "not '101'"},
      // The line's value is used, so the variable's is not even read.
      {{"--volume", "7"}, {{"MOJIDAN_VOLUME", "loud"}}, 7, nullptr},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    for (const auto& [name, value] : c.env) joined += name + "=" + value + " ";
    SCOPED_TRACE(joined);
    RunnerOptions options;
    std::string err;
    ASSERT_TRUE(Parse(c.args, &options, &err, c.env)) << err;
    EXPECT_EQ(options.volume, c.volume);
    if (c.says == nullptr) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(Has(err, c.says)) << err;
    }
  }
}

TEST(CommandLine, HelpVersionAndWrongOptions) {
  ScratchDir dir("cli");
  ASSERT_FALSE(dir.path().empty());
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> says;  // on stdout, and stderr stays empty
  } helps[] = {
      {{"--help"}, {"Controls", "Escape", "--window", "--record", "--headless"}},
      {{"--version"}, {"mojidan " MOJIDAN_VERSION "\n"}},
      {{"--headless", "--help"}, {"--fullscreen"}},
      {{"-h"}, {"  -h, --help  ", "  -v, --version  "}},
      {{"-v"}, {"mojidan " MOJIDAN_VERSION "\n"}},
  };
  for (const auto& c : helps) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {MOJIDAN_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandRun run = RunCommand(args, dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const std::string& s : c.says) EXPECT_TRUE(Has(run.out, s)) << s << " in:\n" << run.out;
    EXPECT_EQ(run.err, "");
  }
  // A wrong command line: the reason, a one-line hint, nothing on stdout, status 2.
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } wrongs[] = {
      {{"--no-such-option"}, "unknown option --no-such-option"},
      {{"--frames"}, "--frames takes a count"},
      {{"--frames", "ten"}, "--frames takes a count, not 'ten'"},
      {{"--data"}, "--data takes a folder"},
      {{"--shot-dir", "s", "--shot-at", "9-2"}, "--shot-at takes a list of passes, not '9-2'"},
      {{"--autopilot-log", "keys.txt"}, "--autopilot-log needs --autopilot"},
      {{"--volume", "101"}, "--volume takes a number from 0 to 100, not '101'"},
      {{"--volume", "-1"}, "--volume takes a number from 0 to 100, not '-1'"},
      {{"--volume", "50%"}, "--volume takes a number from 0 to 100, not '50%'"},
  };
  for (const auto& c : wrongs) {
    SCOPED_TRACE(c.reason);
    std::vector<std::string> args = {MOJIDAN_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandRun run = RunCommand(args, dir.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "mojidan: " + c.reason + "\nTry 'mojidan --help' for more information.\n");
    EXPECT_EQ(run.out, "");
  }
  // The play options come before the testing ones; the short names say the same.
  const std::string help = RunCommand({MOJIDAN_BINARY, "--help"}, dir.path()).out;
  EXPECT_EQ(RunCommand({MOJIDAN_BINARY, "-h"}, dir.path()).out, help);
  EXPECT_EQ(RunCommand({MOJIDAN_BINARY, "-v"}, dir.path()).out,
            RunCommand({MOJIDAN_BINARY, "--version"}, dir.path()).out);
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
