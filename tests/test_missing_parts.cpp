// Parts of the machine the game cannot count on: the Japanese fonts, any font
// at all, the sound files, the sound device, a gamepad and a display. None of
// them may stop the game; what is missing is said on the console (and so on
// stderr), and only a missing display ends it, with a message and a non-zero
// exit. A configuration file that cannot be written is covered in
// test_key_config (UnwritableFileIsReportedAndKeptWhileTheGameGoesOn).
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shipped_config.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEnter = 28, kZ = 44;
// Enter on the title at pass 5 starts a run; its first game pass is 57.
constexpr int kStart = 5, kFirstGamePass = 57;

const char kSoundDeviceMissing[] = "サウンドデバイスを開けません。音は出ません";
const char kNoFont[] = "フォントが見つかりません。文字は表示されません";

// The lines of stderr that are exactly `line`.
int CountLines(const std::string& err, const std::string& line) {
  int n = 0;
  for (size_t at = err.find(line + "\n"); at != std::string::npos;
       at = err.find(line + "\n", at + 1)) {
    if (at == 0 || err[at - 1] == '\n') n++;
  }
  return n;
}

// A fontconfig configuration that knows only the fonts in `font_dir`.
std::string WriteFontConfig(const ScratchDir& scratch, const std::string& font_dir) {
  const std::string file = scratch.path() + "/fonts.conf";
  WriteFileBytes(file,
                 "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                 "<fontconfig>\n  <dir>" +
                     font_dir + "</dir>\n  <cachedir>" + scratch.path() +
                     "/cache</cachedir>\n</fontconfig>\n");
  return file;
}

// Sets an environment variable for the runs of one test (the game inherits it).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// A pixel of a screenshot as 0xRRGGBB; 0 if the file cannot be read.
std::vector<uint32_t> ReadPixels(const std::string& png, int* width) {
  std::vector<uint32_t> pixels;
  SDL_Surface* loaded = IMG_Load(png.c_str());
  if (loaded == nullptr) return pixels;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (s == nullptr) return pixels;
  *width = s->w;
  for (int y = 0; y < s->h; y++) {
    const uint32_t* row =
        reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; x++) pixels.push_back(row[x] & 0xFFFFFF);
  }
  SDL_FreeSurface(s);
  return pixels;
}

// Lit pixels in the console's newest line, the bottom 16 rows of the screen.
int LitInConsoleLine(const std::string& png) {
  int width = 0;
  std::vector<uint32_t> pixels = ReadPixels(png, &width);
  int lit = 0;
  // The newest line is the bottom one.
  const size_t from =
      pixels.size() > static_cast<size_t>(16 * width) ? pixels.size() - 16 * width : 0;
  for (size_t i = from; i < pixels.size(); i++) {
    if (pixels[i] != 0) lit++;
  }
  return lit;
}

// Into a run, firing for a while.
std::string PlayAndFire() {
  return KeyPress(kStart, kEnter) + KeyPress(70, kZ, 100);
}

void ExpectPlayGoesOn(const GameRun& run, int last) {
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.At(kFirstGamePass)["scene"], 1) << run.err;
  EXPECT_EQ(run.At(last)["scene"], 1);
  EXPECT_GT(run.At(last)["stage_frame"], run.At(kFirstGamePass)["stage_frame"]);
}

int ShotsFired(const GameRun& run, int from, int to) {
  int shots = 0;
  for (int p = from; p <= to; p++) shots += static_cast<int>(run.At(p)["player_shots"].size());
  return shots;
}

TEST(MissingParts, WithoutTheJapaneseFontsEachFaceFallsBackAndIsNamedOnce) {
  ScratchDir scratch("missing");
  ASSERT_FALSE(scratch.path().empty());
  ScopedEnv fonts("FONTCONFIG_FILE", WriteFontConfig(scratch, "/usr/share/fonts/truetype/dejavu"));
  GameRun run = RunGame(RunSetup().Frames(200).Input(PlayAndFire()).ShotAt("1").DumpAt("57,199"));
  ExpectPlayGoesOn(run, 199);
  // The game's four faces, the default font's among them, each named once
  // with the file that stands in for it (whichever fontconfig picks).
  for (const char* face : {"ＭＳ ゴシック", "ＭＳ 明朝", "Aharoni", "Batang"}) {
    const std::string head = std::string("フォント「") + face + "」がないので";
    int named = 0;
    for (size_t at = run.err.find(head); at != std::string::npos; at = run.err.find(head, at + 1)) {
      const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
      if ((at == 0 || run.err[at - 1] == '\n') &&
          line.find(".ttfで代用します") != std::string::npos)
        named++;
    }
    EXPECT_EQ(named, 1) << face << "\n" << run.err;
  }
  // On screen too: the console's lines hold the file name, which the
  // substitute face can draw.
  EXPECT_GT(LitInConsoleLine(run.dir + "/shots/frame-1.png"), 50);
}

TEST(MissingParts, WithoutAnyFontTheGameRunsWithoutText) {
  ScratchDir scratch("missing");
  ASSERT_FALSE(scratch.path().empty());
  fs::create_directories(scratch.path() + "/no-fonts");
  ScopedEnv fonts("FONTCONFIG_FILE", WriteFontConfig(scratch, scratch.path() + "/no-fonts"));
  GameRun run = RunGame(RunSetup().Frames(200).Input(PlayAndFire()).DumpAt("57,70-199"));
  ExpectPlayGoesOn(run, 199);
  EXPECT_EQ(CountLines(run.err, kNoFont), 1) << run.err;
  EXPECT_GT(ShotsFired(run, 70, 199), 0);
}

TEST(MissingParts, SoundFilesMissingOrBrokenPlayNothing) {
  GameRun run = RunGame(
      RunSetup()
          .Frames(200)
          .Input(PlayAndFire())
          .DumpAt("57,70-199")
          .Prepare([](const std::string& dir) {
            const std::string se = dir + "/mydat/load/se/";
            for (const char* name : {"se_enter3", "se_pshot_nomal", "se_pshot_slow", "se_select"})
              fs::remove(se + name + ".wav");
            WriteFileBytes(se + "se_laser.wav",
                           "RIFF\x24\x00\x00\x00WAVEfmt ");                   // cut in its header
            WriteFileBytes(se + "se_eshot1.wav", std::string(5000, '\x7F'));  // not a WAV at all
            fs::remove_all(se + "se_eshot2.wav");
            fs::create_directory(se + "se_eshot2.wav");  // a folder in its place
          }));
  ExpectPlayGoesOn(run, 199);
  EXPECT_GT(ShotsFired(run, 70, 199), 0);
  // The volley's sound is gone; nothing else is asked of it.
  for (int p = 70; p <= 199; p++) {
    for (const auto& id : run.At(p)["sounds_started"]) EXPECT_NE(id, 3) << "pass " << p;
  }
}

// ---- Runs of the binary as a player starts it: no --headless ----

struct Outcome {
  bool exited = false;  // false: ended by a signal
  int code = -1;        // exit code, or the signal
  std::string err;
};

// Runs the game from a copy of the data, with the environment changed as
// given (an empty value unsets the variable). Ended after 120 s if it hangs.
Outcome RunBinary(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env) {
  ScratchDir scratch("missing");
  Outcome out;
  if (scratch.path().empty()) return out;
  CopyGameData(scratch.path());
  const std::string err_path = scratch.path() + "/stderr.txt";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(scratch.path().c_str()) != 0) _exit(127);
    if (!freopen(err_path.c_str(), "w", stderr)) _exit(127);
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    std::vector<std::string> all = {MOJIDAN_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    alarm(120);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  out.exited = WIFEXITED(status);
  out.code = out.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  out.err = ReadFileBytes(err_path);
  return out;
}

TEST(MissingParts, NoSoundDeviceAndNoGamepadRunSilent) {
  // A window on SDL's dummy video; an audio driver that cannot open; no pad,
  // no scripted input.
  Outcome run = RunBinary({"--window", "--frames", "150"},
                          {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "no-such-driver"}});
  ASSERT_TRUE(run.exited) << "signal " << run.code << "\n" << run.err;
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(CountLines(run.err, kSoundDeviceMissing), 1) << run.err;
}

TEST(MissingParts, NoVideoEndsWithAMessageAndAnError) {
  Outcome run = RunBinary({"--window", "--frames", "5"},
                          {{"SDL_VIDEODRIVER", "no-such-driver"}, {"SDL_AUDIODRIVER", "dummy"}});
  ASSERT_TRUE(run.exited) << "signal " << run.code << "\n" << run.err;
  EXPECT_NE(run.code, 0);
  EXPECT_NE(run.err.find("mojidan: no video: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
}

TEST(MissingParts, NoDisplayNeverCrashes) {
  // Nothing names a display: SDL either finds no video at all or falls back
  // to its offscreen driver (OpenGL on the CPU). The offscreen driver's GL
  // libraries keep what they allocate, so leak checking is off for this run.
  Outcome run = RunBinary({"--window", "--frames", "5"}, {{"DISPLAY", ""},
                                                          {"WAYLAND_DISPLAY", ""},
                                                          {"SDL_VIDEODRIVER", ""},
                                                          {"SDL_AUDIODRIVER", "dummy"},
                                                          {"ASAN_OPTIONS", "detect_leaks=0"}});
  ASSERT_TRUE(run.exited) << "signal " << run.code << "\n" << run.err;
  if (run.code == 0) {
    EXPECT_NE(run.err.find("mojidan: no display; SDL's \"offscreen\" video driver shows nothing"),
              std::string::npos)
        << run.err;
  } else {
    EXPECT_NE(run.err.find("mojidan: no video: "), std::string::npos) << run.err;
  }
}

}  // namespace
