/*
 * Decides where the game's data and settings live by filling the globals data_folder,
 * config_user_path and config_per_user, from which config.cpp builds its paths. FindDataFolder
 * takes a folder named by the caller, else the data beside the executable, else the working
 * directory's, else the first XDG data directory that exists. Choices other than the working
 * directory go through Use, which also moves the settings to the player's own folder. It has to
 * run before ReadConfig, LoadConfigText or SaveConfig, as these take their paths from the same
 * globals.
 */
#include "app/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/config.h"
#include "core/game_state.h"
#include "platform/platform.h"

namespace {

constexpr const char* kWorkingDirData = "mydat/load";

// Strictly less, to leave room for the terminating NUL: 1023 bytes fit a 1024-byte buffer, 1024 do
// not.
bool Fits(const std::string& s, size_t size) {
  return s.size() < size;
}

// The installed data beside the program: <prefix>/bin/mojidan reads
// <prefix>/share/mojidan, wherever the prefix was moved to.
std::string DataBesideProgram() {
  std::error_code ec;
  // The link names the running binary whatever the working directory is. For /opt/g/bin/mojidan
  // the two parent_path steps below give /opt/g, hence /opt/g/share/mojidan.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  return (exe.parent_path().parent_path() / "share" / "mojidan").string();
}

std::vector<std::string> XdgDataDirs() {
  const char* env = getenv("XDG_DATA_DIRS");
  std::string dirs = env != nullptr && env[0] != '\0' ? env : "/usr/local/share:/usr/share";
  std::vector<std::string> out;
  size_t start = 0;
  // For "/a::/b" start goes 0, 3, 4, 7: the empty entry at 3 is skipped, and 7 is past the size of
  // 6, which ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // Relative entries are not valid there, and would depend on where the game was started.
    if (end > start && dirs[start] == '/')
      out.push_back(dirs.substr(start, end - start) + "/mojidan");
    start = end + 1;
  }
  return out;
}

// $XDG_CONFIG_HOME/mojidan/config.csv, with ~/.config as its default; empty
// when no home folder is known.
std::string UserConfigPath() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/mojidan/config.csv";
  const std::string home = HomeFolder();
  if (home.empty()) return "";
  return home + "/.config/mojidan/config.csv";
}

bool Use(const std::string& folder) {
  // Checked before anything is written, so a refusal leaves all three globals as they were.
  if (!Fits(folder, sizeof data_folder)) return false;
  snprintf(data_folder, sizeof data_folder, "%s", folder.c_str());
  const std::string user = UserConfigPath();
  // Stays empty when the new path is unknown or too long; ConfigReadPath then falls back to
  // data_folder, and ConfigSavePath returns nullptr because config_per_user is set.
  config_user_path[0] = '\0';
  config_per_user = true;
  if (Fits(user, sizeof config_user_path)) {
    snprintf(config_user_path, sizeof config_user_path, "%s", user.c_str());
  }
  fprintf(stderr, "mojidan: data from %s\n", data_folder);
  if (config_user_path[0] != '\0') {
    fprintf(stderr, "mojidan: settings in %s\n", config_user_path);
  } else {
    fprintf(stderr, "mojidan: settings are not saved: %s\n",
            user.empty() ? "no home folder is known" : "the settings folder's path is too long");
  }
  return true;
}

}  // namespace

std::string HomeFolder() {
  const char* home = getenv("HOME");
  // A relative HOME counts as none. The password entry may be missing too, so the result is tested
  // again before it is returned.
  if (home == nullptr || home[0] != '/') {
    const passwd* pw = getpwuid(getuid());
    home = pw != nullptr ? pw->pw_dir : nullptr;
  }
  return home != nullptr && home[0] == '/' ? home : "";
}

bool FindDataFolder(const char* named) {
  if (named != nullptr) {
    if (IsDataFolder(named) != 1) {
      fprintf(stderr, "mojidan: --data %s: not a folder\n", named);
      return false;
    }
    std::string folder = named;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!Use(folder)) {
      fprintf(stderr, "mojidan: --data %s: the path is too long\n", named);
      return false;
    }
    return true;
  }
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  // Only for the messages; the test below uses the relative path.
  const std::string here_data = (ec ? std::string(".") : here) + "/" + kWorkingDirData;
  const bool data_here = IsDataFolder(kWorkingDirData) == 1;

  // Installed, the game plays its own data: a mydat/ in the folder it was
  // started from is someone else's, and its config.csv is no place for a save.
  const std::string beside = DataBesideProgram();
  if (!beside.empty() && IsDataFolder(beside.c_str()) == 1) {
    if (data_here) {
      fprintf(stderr, "mojidan: %s is not played (--data %s plays it)\n", here_data.c_str(),
              kWorkingDirData);
    }
    if (Use(beside)) return true;
    fprintf(stderr, "mojidan: the data in %s: the path is too long\n", beside.c_str());
    return false;
  }
  // Run from its build tree: the working directory's data, settings and all.
  if (data_here) {
    fprintf(stderr, "mojidan: data and settings from %s\n", here_data.c_str());
    // Use is not called here: config_per_user keeps its initial false, so saves go to data_folder.
    return true;
  }

  std::vector<std::string> tried = {here_data};
  if (!beside.empty()) tried.push_back(beside);
  for (const std::string& d : XdgDataDirs()) {
    tried.push_back(d);
    if (IsDataFolder(d.c_str()) != 1) continue;
    // The first directory that exists decides; a path too long for Use ends the search instead of
    // trying the next.
    if (Use(d)) return true;
    fprintf(stderr, "mojidan: the data in %s: the path is too long\n", d.c_str());
    return false;
  }
  fprintf(stderr, "mojidan: the game's data was not found; looked in:\n");
  for (const std::string& t : tried) fprintf(stderr, "  %s\n", t.c_str());
  fprintf(stderr,
          "mojidan: start the game from a folder that holds mydat/load/ (make run does this), "
          "install it (make install), or name the data with --data DIR\n");
  return true;
}
