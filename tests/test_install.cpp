// The game as installed: make install's rules into a scratch prefix, and the
// Debian package unpacked; each run from an unrelated folder with a scratch
// settings folder, the way a player who installed it starts it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shipped_config.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEnter = 28, kLeft = 203, kRight = 205, kDown = 208, kC = 46, kZ = 44, kW = 17,
              kA = 30;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using Env = std::vector<std::pair<std::string, std::string>>;

// Sizes the hicolor theme gets the icon at.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// A PNG's width and height from its header; {0, 0} when it is none.
std::pair<int, int> PngSize(const std::string& path) {
  const std::string png = ReadFileBytes(path);
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  auto word = [&](size_t at) {
    int value = 0;
    for (size_t i = at; i < at + 4; i++) value = value * 256 + static_cast<unsigned char>(png[i]);
    return value;
  };
  return {word(16), word(20)};
}

// The value of key in the desktop entry's group, "" when it has none.
std::string DesktopKey(const std::string& entry, const std::string& group, const std::string& key) {
  std::istringstream lines(entry);
  std::string line, in;
  while (std::getline(lines, line)) {
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      in = line.substr(1, line.size() - 2);
    } else if (in == group && line.rfind(key + "=", 0) == 0) {
      return line.substr(key.size() + 1);
    }
  }
  return "";
}

std::vector<std::string> Words(const std::string& text, char separator) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (std::getline(in, word, separator)) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// The date of the changelog's newest entry as YYYY-MM-DD, from its trailer line.
std::string ChangelogDate() {
  const std::string changelog =
      ReadFileBytes(std::string(MOJIDAN_SOURCE_DIR) + "/dist/changelog.in");
  std::smatch m;
  if (!std::regex_search(changelog, m, std::regex(R"( -- .*>  \w+, (\d+) (\w+) (\d{4}) )"))) {
    return "";
  }
  const std::map<std::string, std::string> months = {
      {"Jan", "01"}, {"Feb", "02"}, {"Mar", "03"}, {"Apr", "04"}, {"May", "05"}, {"Jun", "06"},
      {"Jul", "07"}, {"Aug", "08"}, {"Sep", "09"}, {"Oct", "10"}, {"Nov", "11"}, {"Dec", "12"}};
  const auto month = months.find(m[2].str());
  if (month == months.end()) return "";
  return m[3].str() + "-" + month->second + "-" + (m[1].length() == 1 ? "0" : "") + m[1].str();
}

// From the title into the key configuration screen, the shot key set to C,
// back to the title, which saves.
std::string BindShotToC() {
  std::string text = KeyPress(5, kDown) + KeyPress(7, kEnter);
  int pass = 110;
  for (int code : {kDown, kDown, kDown, kDown, kLeft, kC, kEnter, kRight, kEnter}) {
    text += KeyPress(pass, code);
    pass += 2;
  }
  return text;
}

// Plays the installed program under root (a prefix of /usr) from a folder of its own.
struct Installed {
  std::string root, program, data;

  CommandRun Run(const std::string& work, const Env& env, std::vector<std::string> args) const {
    args.insert(args.begin(), {program, "--headless"});
    return RunCommand(args, work, env);
  }
};

// What every installed copy must do: find its data, play the stage with its
// sounds, keep the player's key binding in the player's folder, and leave the
// installed data as it was.
void ExpectPlaysAsInstalled(const Installed& game, const std::string& scratch) {
  const std::string work = scratch + "/work", config = scratch + "/config";
  fs::create_directories(work);
  const Env env = {{"XDG_CONFIG_HOME", config}, {"XDG_DATA_DIRS", scratch + "/nowhere"}};

  WriteFileBytes(work + "/bind.txt", BindShotToC());
  const CommandRun bind = game.Run(work, env,
                                   {"--frames", "190", "--input", work + "/bind.txt", "--dump",
                                    work + "/bind.jsonl", "--dump-at", "189"});
  ASSERT_EQ(bind.exit_code, 0) << bind.err;
  EXPECT_TRUE(Has(bind.err, "data from " + game.data + "\n")) << bind.err;
  EXPECT_FALSE(Has(bind.err, "cannot read")) << bind.err;
  EXPECT_FALSE(Has(bind.err, "sound ")) << "every sound loads:\n" << bind.err;
  const auto at_end = nlohmann::json::parse(ReadFileBytes(work + "/bind.jsonl"));
  EXPECT_GT(at_end["spawn_rows"].get<int>(), 100) << "the stage script was read";
  EXPECT_EQ(at_end["scene"], 0) << "back on the title after the save";

  const std::string saved = ReadFileBytes(config + "/mojidan/config.csv");
  ASSERT_FALSE(saved.empty()) << "saved in the player's folder";
  EXPECT_TRUE(Has(saved, ",46,")) << saved;
  for (const char* file : {"config.csv", "storyH0.csv", "se/se_laser.wav"}) {
    EXPECT_EQ(ReadFileBytes(game.data + "/" + file),
              ReadFileBytes(std::string(MOJIDAN_SOURCE_DIR) + "/mydat/load/" + file))
        << file << " of the installed data is unchanged";
  }

  // The next start reads the player's binding back.
  const CommandRun again =
      game.Run(work, env, {"--frames", "3", "--dump", work + "/again.jsonl", "--dump-at", "2"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  const auto next = nlohmann::json::parse(ReadFileBytes(work + "/again.jsonl"));
  EXPECT_EQ(next["key_config_items"][4]["key"], kC);
}

TEST(Install, InstalledIntoAPrefixItPlaysFromAnyFolder) {
  ScratchDir scratch("install");
  ASSERT_FALSE(scratch.path().empty());
  const std::string root = scratch.path() + "/root";
  const CommandRun install =
      RunCommand({"cmake", "--install", MOJIDAN_BUILD_DIR, "--prefix", "/usr"}, scratch.path(),
                 {{"DESTDIR", root}});
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  const std::string usr = root + "/usr";
  for (const char* file :
       {"games/mojidan", "share/mojidan/storyH0.csv", "share/applications/mojidan.desktop",
        "share/metainfo/io.github.mojidan.metainfo.xml", "share/man/man6/mojidan.6.gz",
        "share/doc/mojidan/README.md", "share/doc/mojidan/LICENSE"}) {
    EXPECT_TRUE(fs::is_regular_file(usr + "/" + file)) << file;
  }
  ASSERT_NO_FATAL_FAILURE(ExpectPlaysAsInstalled(
      {root, usr + "/games/mojidan", usr + "/share/mojidan"}, scratch.path()));

  const std::string desktop_file = usr + "/share/applications/mojidan.desktop";
  const CommandRun desktop = RunCommand({"desktop-file-validate", desktop_file}, scratch.path());
  EXPECT_EQ(desktop.exit_code, 0) << desktop.out << desktop.err;
  const std::string entry = ReadFileBytes(desktop_file);
  const std::string icon = DesktopKey(entry, "Desktop Entry", "Icon");
  for (int size : kIconSizes) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_EQ(PngSize(usr + "/share/icons/hicolor/" + dir + "/apps/" + icon + ".png"),
              std::make_pair(size, size))
        << "the " << dir << " icon";
  }
  // The menu's actions start the installed game with options it knows.
  const std::vector<std::string> actions =
      Words(DesktopKey(entry, "Desktop Entry", "Actions"), ';');
  EXPECT_EQ(actions, (std::vector<std::string>{"window", "fullscreen"}));
  for (const std::string& action : actions) {
    std::vector<std::string> exec =
        Words(DesktopKey(entry, "Desktop Action " + action, "Exec"), ' ');
    ASSERT_FALSE(exec.empty()) << action;
    EXPECT_EQ(exec[0], "mojidan") << action;
    exec.erase(exec.begin());
    exec.insert(exec.end(), {"--frames", "2"});
    const CommandRun run = Installed{root, usr + "/games/mojidan", usr + "/share/mojidan"}.Run(
        scratch.path(), {{"XDG_CONFIG_HOME", scratch.path() + "/config"}}, exec);
    EXPECT_EQ(run.exit_code, 0) << action << ": " << run.err;
  }

  // What software centres read: valid, naming the installed entry and icon,
  // its release the project's version on the changelog's date.
  const std::string metainfo_file = usr + "/share/metainfo/io.github.mojidan.metainfo.xml";
  const CommandRun appstream =
      RunCommand({"appstreamcli", "validate", "--no-net", metainfo_file}, scratch.path());
  EXPECT_EQ(appstream.exit_code, 0) << appstream.out << appstream.err;
  const std::string metainfo = ReadFileBytes(metainfo_file);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(metainfo, m, std::regex(R"(<launchable type="desktop-id">([^<]*)<)")));
  EXPECT_TRUE(fs::is_regular_file(usr + "/share/applications/" + m[1].str())) << m[1];
  ASSERT_TRUE(std::regex_search(metainfo, m, std::regex(R"(<icon type="stock">([^<]*)<)")));
  EXPECT_EQ(m[1], icon);
  const std::regex release(R"re(<release version="([^"]*)" date="([^"]*)")re");
  ASSERT_TRUE(std::regex_search(metainfo, m, release));
  EXPECT_EQ(m[1], MOJIDAN_VERSION);
  EXPECT_EQ(m[2], ChangelogDate());

  const CommandRun manual =
      RunCommand({"man", "--warnings", "-l", usr + "/share/man/man6/mojidan.6.gz"}, scratch.path(),
                 {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
  EXPECT_EQ(manual.exit_code, 0) << manual.err;
  EXPECT_EQ(manual.err, "") << "the manual page renders without warnings";
  EXPECT_TRUE(Has(manual.out, "XDG_CONFIG_HOME")) << manual.out;
}

TEST(Install, ThePackageUnpackedPlaysFromAnyFolder) {
  ScratchDir scratch("package");
  ASSERT_FALSE(scratch.path().empty());
  const std::string out = scratch.path() + "/out";
  const CommandRun pack = RunCommand(
      {"cpack", "-G", "DEB", "-B", out, "--config", MOJIDAN_BUILD_DIR "/CPackConfig.cmake"},
      scratch.path());
  ASSERT_EQ(pack.exit_code, 0) << pack.out << pack.err;
  const std::string deb = out + "/mojidan_" MOJIDAN_VERSION "_amd64.deb";
  ASSERT_TRUE(fs::is_regular_file(deb)) << pack.out;

  const CommandRun depends = RunCommand({"dpkg-deb", "-f", deb, "Depends"}, scratch.path());
  for (const char* need :
       {"libsdl2-2.0-0", "libsdl2-ttf-2.0-0", "libsdl2-mixer-2.0-0", "libsdl2-image-2.0-0",
        "libfontconfig1", "fonts-ipafont-gothic", "fonts-ipafont-mincho"}) {
    EXPECT_TRUE(Has(depends.out, need)) << need << " in " << depends.out;
  }
  // Debian's checks: no error, and the program built with every hardening flag
  // (lintian names a missing one in an I: tag); the sanitizer build has none.
  const CommandRun lintian = RunCommand({"lintian", "--display-info", deb}, scratch.path());
  if (MOJIDAN_HARDENED) {
    EXPECT_FALSE(Has(lintian.out, ": hardening-")) << lintian.out;
  }
  EXPECT_FALSE(Has(lintian.out, "E: ")) << lintian.out;

  const std::string root = scratch.path() + "/root";
  const CommandRun unpack = RunCommand({"dpkg-deb", "-x", deb, root}, scratch.path());
  ASSERT_EQ(unpack.exit_code, 0) << unpack.err;
  ASSERT_NO_FATAL_FAILURE(ExpectPlaysAsInstalled(
      {root, root + "/usr/games/mojidan", root + "/usr/share/mojidan"}, scratch.path()));
}

// The shipped settings with another shot key (the shipped one is Z, 44).
std::string ConfigWithShot(int key) {
  const std::string shipped = ShippedConfigBytes();
  const size_t at = shipped.find(",44,");
  if (at == std::string::npos) return shipped;
  return shipped.substr(0, at + 1) + std::to_string(key) + shipped.substr(at + 3);
}

// The shot key a settings file holds (its fifth row), 0 when there is no file.
int ShotKeyIn(const std::string& path) {
  std::istringstream lines(ReadFileBytes(path));
  std::string line;
  for (int i = 0; i < 7 && std::getline(lines, line); i++) {
  }
  const size_t comma = line.find(',');
  return comma == std::string::npos ? 0 : std::atoi(line.c_str() + comma + 1);
}

// Where the data and the settings come from, by how the game is started. An
// installed copy (its data beside it) plays that data from any folder, even
// one holding someone else's mydat/load/ whose config.csv links to a file of
// the player's; a program with no data beside it, as in the build tree, plays
// the working directory's; --data names the folder for either.
TEST(Install, WhereTheDataComesFrom) {
  ScratchDir scratch("datafrom");
  ASSERT_FALSE(scratch.path().empty());
  // An installed layout: the program, and the data where it looks beside itself.
  const std::string usr = scratch.path() + "/usr", program = usr + "/games/mojidan",
                    installed = usr + "/share/mojidan";
  fs::create_directories(usr + "/games");
  fs::create_directories(usr + "/share");
  ASSERT_TRUE(fs::copy_file(MOJIDAN_BINARY, program));
  CopyGameDataFolder(installed);

  enum From { kInstalled, kHere, kNamed };
  const struct {
    const char* name;
    bool installed;  // the installed copy runs, else the build tree's program
    bool data_here;  // the folder it starts in holds mydat/load/
    bool named;      // --data names a third folder
    From from;
    bool saved_here;  // the binding goes to the working directory's config.csv
  } cases[] = {
      {"installed, from a plain folder", true, false, false, kInstalled, false},
      {"installed, from a folder with mydat", true, true, false, kInstalled, false},
      {"installed, --data", true, true, true, kNamed, false},
      {"build tree, from a folder with mydat", false, true, false, kHere, true},
      {"build tree, --data", false, true, true, kNamed, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = scratch.path() + "/case" + std::to_string(n++);
    const std::string work = dir + "/work", config = dir + "/config", mine = dir + "/mine.csv",
                      here = work + "/mydat/load", named = dir + "/named";
    fs::create_directories(work);
    if (c.data_here) {
      CopyGameData(work);
      WriteFileBytes(mine, ConfigWithShot(kW));
      fs::remove(here + "/config.csv");
      fs::create_symlink(mine, here + "/config.csv");
    }
    if (c.named) {
      CopyGameDataFolder(named);
      WriteFileBytes(named + "/config.csv", ConfigWithShot(kA));
    }
    std::vector<std::string> args = {c.installed ? program : MOJIDAN_BINARY,
                                     "--headless",
                                     "--frames",
                                     "190",
                                     "--input",
                                     dir + "/bind.txt",
                                     "--dump",
                                     dir + "/dump.jsonl",
                                     "--dump-at",
                                     "2"};
    if (c.named) args.insert(args.end(), {"--data", named});
    WriteFileBytes(dir + "/bind.txt", BindShotToC());
    const CommandRun run =
        RunCommand(args, work, {{"XDG_CONFIG_HOME", config}, {"XDG_DATA_DIRS", dir + "/nowhere"}});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const std::string said = c.from == kInstalled ? "data from " + installed + "\n"
                             : c.from == kNamed   ? "data from " + named + "\n"
                                                  : "data and settings from " + here + "\n";
    EXPECT_TRUE(Has(run.err, said)) << run.err;
    EXPECT_EQ(Has(run.err, here + " is not played"), c.installed && c.data_here && !c.named)
        << run.err;
    EXPECT_FALSE(Has(run.err, "cannot read")) << run.err;
    const auto start = nlohmann::json::parse(ReadFileBytes(dir + "/dump.jsonl"));
    const int shot = c.from == kInstalled ? kZ : c.from == kNamed ? kA : kW;
    EXPECT_EQ(start["key_config_items"][4]["key"], shot) << "the shot key read at start";

    // The binding is saved in one place only, and the installed data stays as shipped.
    const struct {
      const char* what;
      std::string path;
      int shot;
    } files[] = {
        {"the player's folder", config + "/mojidan/config.csv", c.saved_here ? 0 : kC},
        {"the file the working directory's config.csv links to", mine,
         !c.data_here   ? 0
         : c.saved_here ? kC
                        : kW},
        {"the --data folder", named + "/config.csv", c.named ? kA : 0},
        {"the installed data", installed + "/config.csv", kZ},
    };
    for (const auto& f : files) EXPECT_EQ(ShotKeyIn(f.path), f.shot) << f.what << ": " << f.path;
    if (c.saved_here) {
      EXPECT_TRUE(fs::is_symlink(here + "/config.csv")) << "the link stays";
    }
  }
}

// cpack builds the "preinstall" target before it packs; that must not build the
// tests and benchmarks, which make deb would otherwise wait for.
TEST(Install, ThePackageBuildsNothingItDoesNotInstall) {
  if (!fs::is_regular_file(MOJIDAN_BUILD_DIR "/Makefile")) GTEST_SKIP() << "not a make build";
  ScratchDir scratch("preinstall");
  ASSERT_FALSE(scratch.path().empty());
  const CommandRun dry = RunCommand({"make", "-n", "-C", MOJIDAN_BUILD_DIR, "preinstall"},
                                    scratch.path(), {{"MAKEFLAGS", ""}, {"MAKELEVEL", ""}});
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  for (const char* part : {"tests/CMakeFiles", "bench/CMakeFiles", "mojidan_game.dir"}) {
    EXPECT_FALSE(Has(dry.out, part)) << part << " in\n" << dry.out;
  }
}

// make uninstall removes the files the install wrote, the record's last line
// (which has no newline) included, and nothing else: lines of the record that
// lead out of the install's root, by "..", through a link, by being elsewhere
// or relative, are named and left alone, and so is everything when uninstall
// is given another root than the install's.
TEST(Install, UninstallRemovesOnlyWhatLiesUnderTheInstallRoot) {
  ScratchDir scratch("uninstall");
  ASSERT_FALSE(scratch.path().empty());
  const std::string s = scratch.path(), root = s + "/root", usr = root + "/usr";
  const CommandRun install = RunCommand(
      {"cmake", "--install", MOJIDAN_BUILD_DIR, "--prefix", "/usr"}, s, {{"DESTDIR", root}});
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  std::vector<std::string> installed;  // as the manifest names them, without DESTDIR
  for (const auto& file : fs::recursive_directory_iterator(usr)) {
    if (!file.is_directory()) installed.push_back(file.path().string().substr(root.size()));
  }
  ASSERT_GT(installed.size(), 20u);

  // Each tampered line, and the file outside the prefix it would reach.
  fs::create_directories(s + "/elsewhere");
  fs::create_directory_symlink(s + "/elsewhere", usr + "/share/link");
  const std::vector<std::pair<std::string, std::string>> tampered = {
      {"/usr/../../outside.txt", s + "/outside.txt"},
      {"/usr/share/../../beside.txt", root + "/beside.txt"},
      {"/etc/passwd", root + "/etc/passwd"},
      {"/usr/share/link/bait.txt", s + "/elsewhere/bait.txt"},
      {"usr/relative.txt", root + "usr/relative.txt"},
  };
  std::string record = "DESTDIR=" + root + "\nPREFIX=/usr\n";
  for (size_t i = 0; i < installed.size(); i++) {
    if (i == installed.size() / 2) {
      for (const auto& [line, bait] : tampered) record += line + "\n";
    }
    record += installed[i] + (i + 1 < installed.size() ? "\n" : "");
  }
  for (const auto& [line, bait] : tampered) {
    fs::create_directories(fs::path(bait).parent_path());
    WriteFileBytes(bait, "not the game's");
  }
  fs::create_directories(s + "/build");
  WriteFileBytes(s + "/build/installed.txt", record);

  auto uninstall = [&](std::vector<std::string> vars) {
    std::vector<std::string> args = {
        "make", "-s", "-C", MOJIDAN_SOURCE_DIR, "uninstall", "BUILD=" + s + "/build"};
    args.insert(args.end(), vars.begin(), vars.end());
    return RunCommand(args, s, {{"MAKEFLAGS", ""}, {"MAKELEVEL", ""}, {"DESTDIR", ""}});
  };
  for (const std::string& other : {"DESTDIR=" + s + "/other", std::string("PREFIX=/usr/local")}) {
    const CommandRun refused = uninstall({other});
    EXPECT_NE(refused.exit_code, 0) << other;
    EXPECT_TRUE(Has(refused.err, "nothing removed")) << other << ": " << refused.err;
    for (const std::string& file : installed) {
      EXPECT_TRUE(fs::exists(root + file)) << other << " removed " << file;
    }
  }

  const CommandRun run = uninstall({});
  EXPECT_NE(run.exit_code, 0) << "lines were left alone";
  for (const std::string& file : installed) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(root + file))) << file << " is left";
  }
  EXPECT_FALSE(fs::exists(usr + "/share/mojidan")) << "the data folder is removed";
  for (const auto& [line, bait] : tampered) {
    EXPECT_TRUE(fs::is_regular_file(bait)) << line << " removed " << bait;
    EXPECT_TRUE(Has(run.err, ": " + line + "\n")) << line << " is not named in\n" << run.err;
  }
  EXPECT_TRUE(fs::is_regular_file(s + "/build/installed.txt")) << "the record is kept";

  // A record with nothing amiss: all goes, the record too, and the status says
  // so.
  ASSERT_EQ(RunCommand({"cmake", "--install", MOJIDAN_BUILD_DIR, "--prefix", "/usr"}, s,
                       {{"DESTDIR", root}})
                .exit_code,
            0);
  record = "DESTDIR=" + root + "\nPREFIX=/usr\n";
  for (const std::string& file : installed) record += file + "\n";
  WriteFileBytes(s + "/build/installed.txt", record);
  const CommandRun clean = uninstall({"DESTDIR=" + root, "PREFIX=/usr"});
  EXPECT_EQ(clean.exit_code, 0) << clean.err;
  EXPECT_EQ(clean.err, "");
  for (const std::string& file : installed) EXPECT_FALSE(fs::exists(root + file)) << file;
  EXPECT_FALSE(fs::exists(s + "/build/installed.txt"));
}

}  // namespace
