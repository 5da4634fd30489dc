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
