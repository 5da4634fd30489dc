// The headless runner: command-line options, scripted input, state dumps and
// screenshots. It drives the kit's hooks; the game code does not know about it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "harness/autopilot.h"

class ByteSource;

// A list of passes: items "F", "A-B" or "every:K", comma-separated.
struct FrameList {
  struct Item {
    int64_t first, last;  // a range; every_k > 0 instead means every K-th pass
    int64_t every_k;
  };
  std::vector<Item> items;
  bool Contains(int64_t frame) const;
};
// false when the text is not a valid list.
bool ParseFrameList(const std::string& text, FrameList* out);

struct InputEvent {
  int64_t frame;  // -1 for the start-up question's lines
  bool down;
  bool pad;  // false: key CODE, true: pad BIT
  int code;
  bool ask;  // FRAME was "ask": a line for the start-up question
};
// Parses a script: one event a line, "FRAME down|up key CODE" or "FRAME down|up pad BIT",
// '#' starts a comment. FRAME "ask" makes a line for the start-up question; those come
// first, in file order. On error, *error says where and false is returned. The source is
// read a line at a time.
bool ParseInputScript(ByteSource* source, std::vector<InputEvent>* out, std::string* error);
bool ParseInputScript(const std::string& text, std::vector<InputEvent>* out, std::string* error);

struct RunnerOptions {
  int preset_answer = -1;  // --window 0, --fullscreen 1
  bool headless = false;
  bool ask = false;  // --ask: headless too, the start-up question is asked
  int64_t frames = -1;
  std::string input_path;
  bool has_seed = false;
  uint32_t seed = 0;
  std::string dump_path;
  FrameList dump_at;
  std::string shot_dir;
  FrameList shot_at;
  bool dump_grid = false;     // the dump carries every grid cell's colour
  bool dump_all = false;      // the dump carries every field of the game's state
  std::string draw_log_path;  // the game's drawing calls of the passes in draw_at
  FrameList draw_at;
  bool autopilot = false;     // the autopilot plays one run, then the program closes
  std::string autopilot_log;  // its key changes, as an --input script
  // --autopilot-skill: how it plays; the human's errors are seeded from --seed.
  AutopilotSkill autopilot_skill = AutopilotSkill::kExpert;
  bool autopilot_skill_given = false;
  bool record = false;      // --record: every run is written as a replay
  std::string record_path;  // into this file or folder; empty: the default folder
  std::string replay_path;  // plays that replay's run back
  // --autopilot-runs: that many runs back to back, and a line on stderr at the end of each
  // (passes, how the run ended, console lines, resident memory). 0: one run, no lines.
  int autopilot_runs = 0;
  std::string data_dir;  // --data: the data folder, instead of searching for it
  int volume = 100;      // --volume or MOJIDAN_VOLUME: 0 silent to 100, the sound as made
  bool help = false;     // --help: the usage on stdout, then exit 0
  bool version = false;  // --version: the version on stdout, then exit 0
};

// The command line's options, one row each, in --help's order. The parser and --help's
// option lines are made from it; a test holds the manual page and the README to it.
enum class OptionSection { kPlaying, kTesting };  // --help's "Playing", "Testing and checking"
struct RunnerOption {
  const char* name;  // "--frames"
  // The value's name ("N", "FILE", "LIST"), in brackets ("[FILE]") when it may be left
  // out; nullptr when it takes none.
  const char* value;
  OptionSection section;
  // --help's text, '\n' between its lines; nullptr: the option is shown on the line of
  // the row before it and described there ("--dump FILE --dump-at LIST").
  const char* help;
  // Sets the option from its value (nullptr for one that takes none); false when the
  // value is refused.
  bool (*set)(const char* value, RunnerOptions* out);
  // The reason printed for a missing value ("--frames takes a count"); a refused one
  // follows it.
  const char* refused;
  const char* short_name = nullptr;  // "-h", or none
  const char* env = nullptr;         // a variable that sets the option when the line does not
};
std::span<const RunnerOption> RunnerOptionTable();

// The text --help prints, and the one line --version prints.
const char* HelpText();
const char* VersionText();
// Parses argv; on error prints the reason and a hint to read --help to stderr and returns
// false.
bool ParseRunnerOptions(int argc, char** argv, RunnerOptions* out);

// Configures the kit and installs the hooks; false when a file cannot be read or written.
bool StartRunner(const RunnerOptions& options);
// Closes the outputs; the program's exit status when it must not be 0 (2 for an
// output that could not be written, the replay's own statuses), else 0.
int StopRunner();
