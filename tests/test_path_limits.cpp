// Paths longer than the game's path buffers hold: refused whole with a
// message, never cut into a shorter path that names another folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A folder path under base exactly length bytes long, in names of at most 200.
std::string PathOfLength(const std::string& base, size_t length) {
  std::string path = base;
  while (path.size() < length) {
    const size_t room = length - path.size();
    size_t n = std::min<size_t>(200, room - 1);
    if (room - 1 - n == 1) n--;  // a last name needs a slash and a byte
    path += '/';
    path.append(n, 'd');
  }
  return path;
}

// The data folder's path fills data_folder (1024 bytes with its end) at
// most; a path one byte longer is refused, not cut into another folder.
TEST(PathLimits, ADataFolderPathIsUsedWholeOrRefused) {
  ScratchDir dir("paths");
  ASSERT_FALSE(dir.path().empty());
  const std::string longest = PathOfLength(dir.path() + "/a", 1023);
  const std::string too_long = PathOfLength(dir.path() + "/b", 1024);
  // Found installed: <entry of XDG_DATA_DIRS>/mojidan.
  const std::string installed_root = PathOfLength(dir.path() + "/c", 1024 - 8);
  for (const std::string& data : {longest, too_long, installed_root + "/mojidan"}) {
    fs::create_directories(fs::path(data).parent_path());
    fs::copy(fs::path(MOJIDAN_SOURCE_DIR) / "mydat/load", data, fs::copy_options::recursive);
  }
  const std::string config = dir.path() + "/config";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string data_dirs;
    int status;
    std::string says;
  } cases[] = {
      {"--data of 1023 bytes", {"--data", longest}, "/nowhere", 0, "data from " + longest + "\n"},
      {"--data of 1023 bytes and a slash",
       {"--data", longest + "/"},
       "/nowhere",
       0,
       "data from " + longest + "\n"},
      {"--data of 1024 bytes",
       {"--data", too_long},
       "/nowhere",
       2,
       "--data " + too_long + ": the path is too long"},
      {"installed data of 1024 bytes",
       {},
       installed_root,
       2,
       "the data in " + installed_root + "/mojidan: the path is too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {MOJIDAN_BINARY, "--headless", "--frames",  "3",
                                     "--dump",       "d.jsonl",    "--dump-at", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    fs::remove(dir.path() + "/d.jsonl");
    const CommandRun run =
        RunCommand(args, dir.path(), {{"XDG_DATA_DIRS", c.data_dirs}, {"XDG_CONFIG_HOME", config}});
    EXPECT_EQ(run.exit_code, c.status) << run.err;
    EXPECT_TRUE(Has(run.err, c.says)) << run.err;
    if (c.status == 0) {
      // The folder's own stage script and sounds were read.
      EXPECT_FALSE(Has(run.err, "cannot read")) << run.err;
      const auto dump = nlohmann::json::parse(ReadFileBytes(dir.path() + "/d.jsonl"));
      EXPECT_GT(dump["spawn_rows"].get<int>(), 100);
    } else {
      // Not one pass played, with other data or none.
      EXPECT_FALSE(Has(run.err, "data from")) << run.err;
      EXPECT_FALSE(fs::exists(dir.path() + "/d.jsonl"));
    }
  }
}

// The settings' path fills config_user_path (1024 bytes with its end) at
// most; beyond, the game plays and says at start that its settings will not
// be saved.
TEST(PathLimits, ASettingsPathTooLongIsSaidAtStart) {
  ScratchDir dir("paths");
  ASSERT_FALSE(dir.path().empty());
  fs::copy(fs::path(MOJIDAN_SOURCE_DIR) / "mydat/load", dir.path() + "/data",
           fs::copy_options::recursive);
  const size_t under_xdg = std::string("/mojidan/config.csv").size();
  const std::string fits = PathOfLength("", 1023 - under_xdg);
  const std::string too_long = PathOfLength("", 1024 - under_xdg);
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string says;
  } cases[] = {
      {"XDG_CONFIG_HOME that fits",
       {{"XDG_CONFIG_HOME", fits}},
       "settings in " + fits + "/mojidan/config.csv\n"},
      {"XDG_CONFIG_HOME one byte too long",
       {{"XDG_CONFIG_HOME", too_long}},
       "settings are not saved: the settings folder's path is too long\n"},
      {"HOME too long",
       {{"XDG_CONFIG_HOME", ""}, {"HOME", too_long}},
       "settings are not saved: the settings folder's path is too long\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandRun run =
        RunCommand({MOJIDAN_BINARY, "--headless", "--frames", "3", "--data", dir.path() + "/data"},
                   dir.path(), c.env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(Has(run.err, c.says)) << run.err;
  }
}

}  // namespace
