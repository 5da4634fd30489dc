// Runs the game binary headless in a scratch folder and reads back its state dumps.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct RunSetup {
  int frames = 10;
  std::string input;  // scripted input, the --input file's text
  std::string dump_at = "every:1";
  std::string shot_at;  // empty: no screenshots
  std::string draw_at;  // empty: no draw log
  bool dump_all = false;
  uint32_t seed = 1;
  std::vector<std::string> extra_args;
  // Variables set for the game (an empty value unsets one).
  std::vector<std::pair<std::string, std::string>> env;
  // The game is killed after this long (0: never) and GameRun::timed_out is set.
  int timeout_ms = 0;
  // The largest file the game may write (RLIMIT_FSIZE, 0: no limit): past it a write
  // fails as on a full disk, on any file system.
  long long file_size_limit = 0;
  // Called with the scratch folder after the data files are copied in.
  std::function<void(const std::string& dir)> prepare;

  RunSetup& Frames(int n) {
    frames = n;
    return *this;
  }
  RunSetup& Input(std::string text) {
    input = std::move(text);
    return *this;
  }
  RunSetup& DumpAt(std::string list) {
    dump_at = std::move(list);
    return *this;
  }
  RunSetup& ShotAt(std::string list) {
    shot_at = std::move(list);
    return *this;
  }
  RunSetup& DrawAt(std::string list) {
    draw_at = std::move(list);
    return *this;
  }
  RunSetup& DumpAll() {
    dump_all = true;
    return *this;
  }
  RunSetup& Prepare(std::function<void(const std::string&)> f) {
    prepare = std::move(f);
    return *this;
  }
};

struct GameRun {
  int exit_code = -1;
  bool timed_out = false;
  std::string dir;       // the scratch folder: mydat/, dump.jsonl, shots/
  std::string err;       // what the game wrote to stderr
  long peak_rss_kb = 0;  // the most memory the game held at once
  std::vector<nlohmann::json> dumps;
  std::vector<nlohmann::json> draws;  // the draw log's lines
  // The dump of pass `frame`, or a null json when there is none.
  const nlohmann::json& At(int frame) const;
  // The drawing calls of pass `frame` (an array), or a null json when none were logged.
  const nlohmann::json& CallsAt(int frame) const;
};

GameRun RunGame(const RunSetup& setup);

// Logged drawing calls without the handle numbers ("font", "image"), which follow the
// order the resources were made in; the game's names of the handles stay.
nlohmann::json Named(const nlohmann::json& calls);

// Any program run to its end: its status and what it wrote.
struct CommandRun {
  int exit_code = -1;  // 128 + the signal when a signal ended it
  bool timed_out = false;
  std::string out, err;
  long peak_rss_kb = 0;  // the most memory the program held at once
};
// Runs args[0] with its arguments in the folder cwd, with the variables of
// env set (an empty value unsets one), SDL's dummy drivers and none of the
// variables the options read (MOJIDAN_VOLUME) unless env sets them; stdout and
// stderr go to files in cwd while it runs. After timeout_ms (0: never) the
// program is killed and timed_out set. while_running, when given, is called
// with the program's process id once it has started, and again every 10 ms
// until it returns false or the program ends. file_size_limit, when above 0, is the
// largest file the program may write (RLIMIT_FSIZE), its own stdout and stderr included.
CommandRun RunCommand(const std::vector<std::string>& args, const std::string& cwd,
                      const std::vector<std::pair<std::string, std::string>>& env = {},
                      int timeout_ms = 0, const std::function<bool(int pid)>& while_running = {},
                      long long file_size_limit = 0);

// "F down key C\nF+held up key C\n": a key pressed in pass F and released held passes later.
std::string KeyPress(int frame, int code, int held = 1);
std::string PadPress(int frame, int bit, int held = 1);

// Pixels of a PNG whose red, green or blue exceeds the threshold; -1 if it cannot be read.
int CountLitPixels(const std::string& png_path, int threshold = 40);

// Reads a whole file as bytes.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
