// The headless runner: command-line options, scripted input, state dumps and
// screenshots, all through the kit's pass hooks.
#include "harness/runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "app/config.h"
#include "app/frame_loop.h"
#include "app/resources.h"
#include "core/game_state.h"
#include "harness/autopilot.h"
#include "harness/draw_log.h"
#include "harness/input_file.h"
#include "harness/output_files.h"
#include "harness/replay.h"
#include "harness/state_dump.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"

namespace {

// Succeeds only when the entire text is one decimal number in int64 range: "12x", "" and a value
// that overflows (strtoll then sets errno) return false and leave *out untouched. strtoll itself
// skips leading blanks and takes a sign, so " 7" and "-7" pass; callers check the range
// themselves.
bool ParseInt(const std::string& s, int64_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise make a good number fail.
  errno = 0;
  long long v = strtoll(s.c_str(), &end, 10);
  // The whole text, not only up to a NUL inside it.
  if (errno != 0 || end != s.c_str() + s.size()) return false;
  *out = v;
  return true;
}

// The first control byte of a script line (tab and a final CR are blanks), or -1.
int ControlByteIn(const std::string& line) {
  for (size_t i = 0; i < line.size(); i++) {
    // The cast keeps bytes from 0x80 up positive. With a signed char they would be below 0x20, and
    // UTF-8 text in a comment would count as control bytes.
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\t' || (c == '\r' && i + 1 == line.size())) continue;
    if (c < 0x20 || c == 0x7F) return c;
  }
  return -1;
}

// What StartRunner sets up, the pass and question hooks advance, and StopRunner closes and turns
// into an exit status. The hooks carry no context argument, so they share the one instance below.
struct Runner {
  RunnerOptions options;
  std::vector<InputEvent> events;
  // Index of the first event not yet applied. It only moves forward, which works because events is
  // sorted by frame.
  size_t next_event = 0;
  std::vector<InputEvent> ask_events;  // played to the start-up question, one a pass
  size_t next_ask_event = 0;
  // Counts calls of OnPassStart, so it is 1 during the first. It is kept apart from frame_count,
  // which a replay can renumber, and --frames and the run reports go by this one.
  int64_t passes_started = 0;
  FILE* dump = nullptr;
  FILE* autopilot_log = nullptr;
  std::string line;
  // The autopilot's count of ended runs at the last report; a higher count in OnPassStart means
  // that a run has ended since.
  int runs_reported = 0;
  int64_t console_lines = 0;  // printed since the last run report
  bool output_failed = false;
};
Runner runner;

// A lost dump, log or screenshot must never pass for a good run: the first
// failed write ends the program, which then exits with status 2.
void OutputFailed(const std::string& path, const char* why) {
  // Only the first failure is printed. The hooks may run again before the program ends, and each
  // later failed write would add another message.
  if (!runner.output_failed) {
    fprintf(stderr, "mojidan: cannot write %s: %s; stopping\n", path.c_str(), why);
  }
  runner.output_failed = true;
  RequestClose();
}
// The same for a picture, whose writer has already said on stderr why it could not be
// written (naming the file it wrote to, which a link may have made another one).
void PictureFailed(const std::string& path) {
  if (!runner.output_failed) {
    fprintf(stderr, "mojidan: %s: the picture was not saved; stopping\n", path.c_str());
  }
  runner.output_failed = true;
  RequestClose();
}

// VmRSS and VmHWM of this process in kB, -1 where /proc cannot tell.
void ReadResidentKb(int64_t* rss, int64_t* peak) {
  *rss = -1;
  *peak = -1;
  FILE* f = fopen("/proc/self/status", "r");
  if (f == nullptr) return;
  char text[256];
  while (fgets(text, sizeof text, f) != nullptr) {
    long long v = 0;
    // Each pattern is tried on each line of the status file; a line that does not match leaves v
    // unread and the outputs as they were, so a missing entry stays -1.
    if (sscanf(text, "VmRSS: %lld", &v) == 1) *rss = v;
    if (sscanf(text, "VmHWM: %lld", &v) == 1) *peak = v;
  }
  fclose(f);
}

// One line per ended run, for soaks: the memory is read as the title comes back.
void ReportRunEnd() {
  // Taking over the autopilot's count here is what stops OnPassStart from reporting the same run
  // again on the next pass.
  runner.runs_reported = AutopilotRunsEnded();
  int64_t rss = 0, peak = 0;
  ReadResidentKb(&rss, &peak);
  const AutopilotRunView& r = autopilot_last_run;
  fprintf(stderr,
          "mojidan: run %d ended at pass %lld: stage frame %d, cleared %d, ships %d, bombs %d, "
          "console lines %lld, rss %lld kB, peak %lld kB\n",
          runner.runs_reported, static_cast<long long>(runner.passes_started), r.stage_frame,
          r.stage_clear, r.lives, r.bombs, static_cast<long long>(runner.console_lines),
          static_cast<long long>(rss), static_cast<long long>(peak));
  fflush(stderr);
  // AfterPresent adds to this on every pass, so the reset makes the next report cover one run's
  // lines and not the sum so far.
  runner.console_lines = 0;
}

// Sets the key or pad bit to a state and does not toggle it: a key that a script presses stays
// down until an "up" event, or another writer such as the autopilot, changes it.
void ApplyEvent(const InputEvent& e) {
  if (e.pad) {
    SetScriptedPadBit(e.code, e.down ? 1 : 0);
  } else {
    SetScriptedKey(e.code, e.down ? 1 : 0);
  }
}

// Runs at the start of a pass, before input is polled. The order is the pass limit, the autopilot,
// the script's events, then the replay. RequestClose does not leave the function, so the steps
// after it still run for this pass.
void OnPassStart() {
  runner.passes_started += 1;
  // A negative count means no limit. The test is "greater than", so with --frames 10 the close is
  // requested as the 11th pass starts, after ten full passes; with 0 it is requested on the first.
  if (runner.options.frames >= 0 && runner.passes_started > runner.options.frames) {
    RequestClose();
  }
  // The autopilot decides first, so that scripted events can still override it.
  if (runner.options.autopilot) {
    AutopilotPass();
    // stdio keeps its error flag once a write has failed, so one look per pass also finds a
    // failure from an earlier write to the log.
    if (runner.autopilot_log != nullptr && ferror(runner.autopilot_log) != 0) {
      OutputFailed(runner.options.autopilot_log, "a write failed");
    }
    // Reports are printed only when --autopilot-runs was given. The check comes before the one for
    // the autopilot's end, so the last run gets its line too.
    if (runner.options.autopilot_runs > 0 && AutopilotRunsEnded() > runner.runs_reported) {
      ReportRunEnd();
    }
    if (AutopilotFinished()) RequestClose();
  }
  // The events of this pass's frame_count hold from this pass's polling on.
  while (runner.next_event < runner.events.size() &&
         runner.events[runner.next_event].frame <= frame_count) {
    // The condition above is "at or before", so an event whose frame number was skipped is applied
    // late and not lost, and several events of one frame are all applied in this pass.
    ApplyEvent(runner.events[runner.next_event++]);
  }
  ReplayPassStart();
}

// Applies at most one event per pass, so a key's "down" and "up" lines reach the question in two
// separate passes and the press can be seen. Returns 1 when an event was played and 0 once there
// are none left.
int OnQuestionPass(int /*pass*/) {
  if (runner.next_ask_event >= runner.ask_events.size()) return 0;
  ApplyEvent(runner.ask_events[runner.next_ask_event++]);
  return 1;
}

void AfterQuestionPicture(int pass) {
  // Only the question's first picture is saved. Without a shot folder there is nowhere to put it,
  // and the function does nothing.
  if (pass != 0 || runner.options.shot_dir.empty()) return;
  const std::string path = runner.options.shot_dir + "/ask.png";
  if (SavePresentedPNG(path.c_str()) != 0) PictureFailed(path);
}

// Runs once the pass's picture has been presented. Console lines are counted first, then the
// replay has its turn, and the draw log, the dump and the screenshot follow. The dump and the
// screenshot both look up frame_count after the replay's step, so they agree on the pass number.
void AfterPresent() {
  runner.console_lines += GetPassLog().n_console;
  // First, so that a replay's run start renumbers this pass before it is dumped.
  ReplayAfterPresent();
  // DrawLogAfterPresent returns null when all is well and otherwise the reason for the failure,
  // which goes into the message.
  if (const char* why = DrawLogAfterPresent()) OutputFailed(runner.options.draw_log_path, why);
  if (runner.dump != nullptr && runner.options.dump_at.Contains(frame_count)) {
    // clear() keeps the string's memory, so the buffer reserved in StartRunner is used again for
    // each dumped pass.
    runner.line.clear();
    AppendStateJson(&runner.line);
    runner.line += '\n';
    // Cleared so that the message below cannot name an error left by some earlier call; if the
    // failed write sets no errno, the general text is used.
    errno = 0;
    // The flush hands each line to the system in the pass that made it. A full disk is therefore
    // noticed at this pass and not at the close, and the lines written so far survive a crash.
    if (fwrite(runner.line.data(), 1, runner.line.size(), runner.dump) != runner.line.size() ||
        fflush(runner.dump) != 0) {
      OutputFailed(runner.options.dump_path, errno != 0 ? strerror(errno) : "a write failed");
    }
  }
  if (!runner.options.shot_dir.empty() && runner.options.shot_at.Contains(frame_count)) {
    std::string path = runner.options.shot_dir + "/frame-" + std::to_string(frame_count) + ".png";
    if (SavePresentedPNG(path.c_str()) != 0) PictureFailed(path);
  }
}

}  // namespace

// True when at least one item matches; overlapping items do no harm. An item with every_k above 0
// is a step and its range is ignored: every:60 matches 0, 60 and 120. Otherwise the range includes
// both ends, so 10-20 matches 10 and 20.
bool FrameList::Contains(int64_t frame) const {
  for (const Item& item : items) {
    if (item.every_k > 0) {
      if (frame % item.every_k == 0) return true;
    } else if (frame >= item.first && frame <= item.last) {
      return true;
    }
  }
  return false;
}

// Turns "5,10-20,every:60" into three items: the range 5 to 5, the range 10 to 20, and a step of
// 60. An empty text or an empty item between commas is refused. On failure *out may hold the items
// read before the bad one, so callers must not use it.
bool ParseFrameList(const std::string& text, FrameList* out) {
  out->items.clear();
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    FrameList::Item parsed{0, -1, 0};
    size_t dash = item.find('-');
    // Tested before the dash, so an item that begins with "every:" is always read as a step. A
    // step of zero or less is refused because Contains takes the remainder by it only when it is
    // positive.
    if (item.rfind("every:", 0) == 0) {
      if (!ParseInt(item.substr(6), &parsed.every_k) || parsed.every_k <= 0) return false;
    } else if (dash != std::string::npos && dash > 0) {
      if (!ParseInt(item.substr(0, dash), &parsed.first) ||
          !ParseInt(item.substr(dash + 1), &parsed.last) || parsed.first > parsed.last) {
        return false;
      }
    } else {
      if (!ParseInt(item, &parsed.first)) return false;
      parsed.last = parsed.first;
    }
    out->items.push_back(parsed);
  }
  return !out->items.empty();
}

// Reads the script line by line into events sorted by frame. The first bad line stops it with
// false and a message that gives the line's number; *out then holds the events read so far and is
// not sorted.
bool ParseInputScript(ByteSource* source, std::vector<InputEvent>* out, std::string* error) {
  out->clear();
  // An event line is some twenty characters; this leaves room for comments.
  constexpr size_t kMaxScriptLine = 4096;
  LineReader lines(source, kMaxScriptLine);
  std::string line;
  bool cut = false;
  int64_t line_no = 0;
  while (lines.Next(&line, &cut)) {
    line_no++;
    if (cut) {
      *error = "line " + std::to_string(line_no) + ": longer than " +
               std::to_string(kMaxScriptLine) + " bytes; a script's lines are short";
      return false;
    }
    // Looked for before the comment is cut off, so a control byte inside a comment is refused as
    // well.
    const int control = ControlByteIn(line);
    if (control >= 0) {
      char byte[8];
      snprintf(byte, sizeof byte, "0x%02X", control);
      *error = "line " + std::to_string(line_no) + ": a control byte (" + byte +
               ") in the line; a script is plain text";
      return false;
    }
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    // Blank or comment-only; tabs are the only other blanks left.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::stringstream fields(line);
    std::string frame_s, dir, kind, code_s, extra;
    fields >> frame_s;
    InputEvent e{};
    int64_t code = 0;
    // An "ask" line gets frame -1. Written frame numbers must be 0 or more, so no other line can
    // share that value, and the sort below puts the question's lines in front.
    e.ask = frame_s == "ask";
    if (e.ask) e.frame = -1;
    // Exactly four fields are wanted: reading a fifth must fail. For example, "120 down key 90"
    // gives frame 120 and code 90, while "120 down key 90 1" is refused.
    bool ok = (fields >> dir >> kind >> code_s) && !(fields >> extra) &&
              (e.ask || (ParseInt(frame_s, &e.frame) && e.frame >= 0)) &&
              (dir == "down" || dir == "up") && (kind == "key" || kind == "pad") &&
              ParseInt(code_s, &code);
    if (ok) {
      e.down = dir == "down";
      e.pad = kind == "pad";
      // A pad code is a bit number from 0 to 15, a key code runs from 0 to 255. The check is made
      // on the 64-bit value, before the narrowing to int could change it.
      ok = e.pad ? (code >= 0 && code < 16) : (code >= 0 && code < 256);
      e.code = static_cast<int>(code);
    }
    if (!ok) {
      *error = "line " + std::to_string(line_no) +
               ": expected 'FRAME down|up key CODE' or "
               "'FRAME down|up pad BIT' (FRAME a pass number or ask)";
      return false;
    }
    out->push_back(e);
  }
  // Events apply in frame order; the file's order decides within a frame. The question's
  // lines (frame -1) come first.
  std::stable_sort(out->begin(), out->end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
  return true;
}

// The same parser for a script that is already in memory; the text is wrapped as a byte source.
bool ParseInputScript(const std::string& text, std::vector<InputEvent>* out, std::string* error) {
  TextSource source(text);
  return ParseInputScript(&source, out, error);
}

namespace {

// How the rows set the options.
template <bool RunnerOptions::*kFlag>
bool SetFlag(const char* /*value*/, RunnerOptions* out) {
  out->*kFlag = true;
  return true;
}
template <std::string RunnerOptions::*kText>
bool SetText(const char* value, RunnerOptions* out) {
  out->*kText = value;
  return true;
}
// One instance per list option, named by its member. The false that ParseFrameList returns for a
// malformed list becomes the option's refusal.
template <FrameList RunnerOptions::*kList>
bool SetList(const char* value, RunnerOptions* out) {
  return ParseFrameList(value, &(out->*kList));
}
template <int kAnswer>
bool SetPresetAnswer(const char* /*value*/, RunnerOptions* out) {
  out->preset_answer = kAnswer;
  return true;
}
bool SetFrames(const char* value, RunnerOptions* out) {
  int64_t n = 0;
  if (!ParseInt(value, &n) || n < 0) return false;
  out->frames = n;
  return true;
}
// The whole unsigned 32-bit range is allowed, so 4294967295 passes and 4294967296 is refused
// rather than wrapped to 0. has_seed is kept beside the number because 0 is a seed like any other.
bool SetSeed(const char* value, RunnerOptions* out) {
  int64_t n = 0;
  if (!ParseInt(value, &n) || n < 0 || n > 0xFFFFFFFFLL) return false;
  out->has_seed = true;
  out->seed = static_cast<uint32_t>(n);
  return true;
}
bool SetAutopilotSkill(const char* value, RunnerOptions* out) {
  if (!ParseAutopilotSkill(value, &out->autopilot_skill)) return false;
  out->autopilot_skill_given = true;
  return true;
}
bool SetVolume(const char* value, RunnerOptions* out) {
  int64_t n = 0;
  if (!ParseInt(value, &n) || n < 0 || n > 100) return false;
  out->volume = static_cast<int>(n);
  return true;
}
// A null value means that --record stood alone, and the path is left empty for ChooseReplayFile to
// settle. An empty text, as from "--record=", is refused so that it cannot pass for the bare form.
bool SetRecord(const char* value, RunnerOptions* out) {
  if (value != nullptr && value[0] == '\0') return false;
  out->record = true;
  out->record_path = value != nullptr ? value : "";
  return true;
}
bool SetAutopilotRuns(const char* value, RunnerOptions* out) {
  int64_t n = 0;
  if (!ParseInt(value, &n) || n < 1 || n > 1000000) return false;
  out->autopilot_runs = static_cast<int>(n);
  return true;
}

using enum OptionSection;
using O = RunnerOptions;
// Both the parser and the help text are driven by this table, and the order of rows matters: a row
// with no help text is described together with the row above it, so --dump-at must stay right
// after --dump. A row whose setter can return false needs its refusal text, which is put into the
// error message.
constexpr RunnerOption kOptions[] = {
    {"--window", nullptr, kPlaying, "start in a window, without asking", SetPresetAnswer<0>,
     nullptr},
    {"--fullscreen", nullptr, kPlaying, "start in full screen, without asking", SetPresetAnswer<1>,
     nullptr},
    {"--volume", "N", kPlaying, "the sound's volume, from 0 (silent) to 100 (the default)",
     SetVolume, "--volume takes a number from 0 to 100", nullptr, "MOJIDAN_VOLUME"},
    {"--record", "[FILE]", kPlaying,
     "write a replay of every run, never over a file: to FILE,\n"
     "then FILE-2, ...; with no FILE, or a folder, under the\n"
     "date and time in ~/.local/share/mojidan/replays/\n"
     "($XDG_DATA_HOME/mojidan/replays/) or in that folder",
     SetRecord, "--record takes a file or a folder"},
    {"--replay", "FILE", kPlaying, "watch a recorded run", SetText<&O::replay_path>,
     "--replay takes a file"},
    {"--data", "DIR", kPlaying,
     "read the game's data from DIR (the folder that holds\n"
     "config.csv, storyH0.csv and se/)",
     SetText<&O::data_dir>, "--data takes a folder"},
    {"--help", nullptr, kPlaying, "show this text and exit", SetFlag<&O::help>, nullptr, "-h"},
    {"--version", nullptr, kPlaying, "show the version and exit", SetFlag<&O::version>, nullptr,
     "-v"},

    {"--headless", nullptr, kTesting, "no window, no sound device; passes run back to back",
     SetFlag<&O::headless>, nullptr},
    {"--frames", "N", kTesting, "end after N passes of the frame loop", SetFrames,
     "--frames takes a count"},
    {"--input", "FILE", kTesting,
     "scripted input: 'FRAME down|up key CODE' or\n"
     "'FRAME down|up pad BIT' lines; FRAME 'ask' plays\n"
     "a line to the start-up question",
     SetText<&O::input_path>, "--input takes a file"},
    {"--ask", nullptr, kTesting,
     "headless too, ask the start-up question (no answer: no);\n"
     "with --shot-dir, its first picture is DIR/ask.png",
     SetFlag<&O::ask>, nullptr},
    {"--seed", "N", kTesting, "seed the random numbers (0 to 4294967295)", SetSeed,
     "--seed takes a number from 0 to 4294967295"},
    {"--dump", "FILE", kTesting, "append the game's state as a JSON line at the listed passes",
     SetText<&O::dump_path>, "--dump takes a file"},
    {"--dump-at", "LIST", kTesting, nullptr, SetList<&O::dump_at>,
     "--dump-at takes a list of passes"},
    {"--dump-grid", nullptr, kTesting, "the dump also holds the background grid's colours",
     SetFlag<&O::dump_grid>, nullptr},
    {"--dump-all", nullptr, kTesting, "the dump holds every field of the game's state",
     SetFlag<&O::dump_all>, nullptr},
    {"--draw-log", "FILE", kTesting, "append the listed passes' drawing calls as JSON lines",
     SetText<&O::draw_log_path>, "--draw-log takes a file"},
    {"--draw-at", "LIST", kTesting, nullptr, SetList<&O::draw_at>,
     "--draw-at takes a list of passes"},
    {"--shot-dir", "DIR", kTesting, "write DIR/frame-F.png at the listed passes",
     SetText<&O::shot_dir>, "--shot-dir takes a folder"},
    {"--shot-at", "LIST", kTesting, nullptr, SetList<&O::shot_at>,
     "--shot-at takes a list of passes"},
    {"--autopilot", nullptr, kTesting, "the autopilot plays a run, then the program ends",
     SetFlag<&O::autopilot>, nullptr},
    {"--autopilot-skill", "human|expert", kTesting,
     "how it plays: expert (the default) sees everything at\n"
     "once; human reacts late, misjudges and overshoots",
     SetAutopilotSkill, "--autopilot-skill takes human or expert"},
    {"--autopilot-log", "FILE", kTesting, "write the autopilot's keys as an --input script",
     SetText<&O::autopilot_log>, "--autopilot-log takes a file"},
    {"--autopilot-runs", "N", kTesting, "the autopilot plays N runs back to back", SetAutopilotRuns,
     "--autopilot-runs takes a count from 1"},
};

// "--dump FILE --dump-at LIST", "-h, --help": the row and those described with it, as
// written.
std::string Spelled(size_t row) {
  // Starts at the given row and goes on through the rows after it that have no help text, so the
  // row of --dump also spells out --dump-at.
  const std::span<const RunnerOption> rows(kOptions);
  std::string text;
  do {
    if (!text.empty()) text += ' ';
    if (rows[row].short_name != nullptr) text = text + rows[row].short_name + ", ";
    text += rows[row].name;
    if (rows[row].value != nullptr) text = text + ' ' + rows[row].value;
    row++;
  } while (row < rows.size() && rows[row].help == nullptr);
  return text;
}

// The section's option lines: the text starts in column 22, under a long spelling.
void AppendOptionLines(OptionSection section, std::string* text) {
  constexpr size_t kIndent = 22;
  for (size_t row = 0; row < std::size(kOptions); row++) {
    const RunnerOption& option = kOptions[row];
    // Rows without help have already been spelled out with the row before them, so printing them
    // here would list them twice.
    if (option.section != section || option.help == nullptr) continue;
    const std::string spelled = "  " + Spelled(row);
    *text += spelled;
    // At least two blanks must separate the spelling from its text. "  --autopilot-runs N" is 20
    // characters and just fits; "  --autopilot-log FILE" is 22, so its text starts on the next
    // line.
    if (spelled.size() + 2 <= kIndent) {
      text->append(kIndent - spelled.size(), ' ');
    } else {
      *text += '\n' + std::string(kIndent, ' ');
    }
    for (const char* c = option.help; *c != '\0'; c++) {
      *text += *c;
      // A line break inside the help text is followed by the indent, so the table's texts hold
      // bare "\n" and still line up.
      if (*c == '\n') text->append(kIndent, ' ');
    }
    *text += '\n';
    if (option.env != nullptr) {
      text->append(kIndent, ' ');
      *text = *text + option.env + '=' + option.value + " sets it when the option is not given\n";
    }
  }
}

std::string MakeHelpText() {
  std::string text =
      "mojidan - a vertical shoot-'em-up in which everything is text\n"
      "\n"
      "usage: mojidan [OPTION]...\n"
      "\n"
      "With no option the game asks whether to start in full screen, then shows its\n"
      "title menu: start a run, configure keys and pad, or quit.\n"
      "\n"
      "Controls (as shipped; the key configuration screen changes them):\n"
      "  move            arrow keys            d-pad or left stick\n"
      "  shot, confirm   Z (Enter in menus)    A\n"
      "  bomb            X                     B\n"
      "  slow movement   Left Shift            right shoulder\n"
      "  pause           Space                 Start\n"
      "  quit at once    Escape\n"
      "  full screen     Alt+Enter or F11\n"
      "\n"
      "The texts on screen are Japanese; mojidan(6) and the README translate them.\n"
      "\n"
      "Playing:\n";
  AppendOptionLines(kPlaying, &text);
  text += "\nTesting and checking:\n";
  AppendOptionLines(kTesting, &text);
  text += "\nLIST is comma-separated items F, A-B or every:K.\n";
  return text;
}

// Square brackets around the value's name in the table, as in "[FILE]", are not just for the help
// text: they make the parser accept the option without a value.
bool TakesOptionalValue(const RunnerOption& option) {
  return option.value != nullptr && option.value[0] == '[';
}

const RunnerOption* FindOption(const std::string& arg) {
  for (const RunnerOption& option : kOptions) {
    if (arg == option.name || (option.short_name != nullptr && arg == option.short_name)) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

std::span<const RunnerOption> RunnerOptionTable() {
  return kOptions;
}

const char* HelpText() {
  // Built on the first call and kept for the rest of the program, so the returned pointer stays
  // valid.
  static const std::string text = MakeHelpText();
  return text.c_str();
}

const char* VersionText() {
  return "mojidan " MOJIDAN_VERSION "\n";
}

// Fills *out in three steps: the command line from left to right, then the environment for options
// not given, then the checks on combinations. A repeated option runs its setter again, so the
// later value replaces the earlier. On false the reason has been printed and *out may be partly
// filled.
bool ParseRunnerOptions(int argc, char** argv, RunnerOptions* out) {
  // The reason, and where to read more: the whole usage would bury the reason.
  auto refuse = [](const std::string& why) {
    fprintf(stderr, "mojidan: %s\nTry 'mojidan --help' for more information.\n", why.c_str());
    return false;
  };
  // One mark per row of kOptions, set at the index that the option's pointer gives; the
  // environment step uses it to let the command line win.
  bool given[std::size(kOptions)] = {};
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    const RunnerOption* option = FindOption(arg);
    const char* value = nullptr;
    // A value that may be left out can come attached ("--record=FILE").
    const size_t equals = arg.find('=');
    if (option == nullptr && equals != std::string::npos) {
      option = FindOption(arg.substr(0, equals));
      // The attached form belongs to optional values only: "--record=run1" is taken, while
      // "--frames=10" is reported as an unknown option. The text is split at the first "=", so a
      // file name may hold more of them.
      if (option != nullptr && !TakesOptionalValue(*option)) option = nullptr;
      value = argv[i] + equals + 1;
    }
    if (option == nullptr) return refuse("unknown option " + arg);
    given[option - kOptions] = true;
    if (value == nullptr && TakesOptionalValue(*option)) {
      // Otherwise the next word is its value, unless that is an option.
      if (i + 1 < argc && argv[i + 1][0] != '-') value = argv[++i];
    } else if (value == nullptr && option->value != nullptr) {
      if (i + 1 >= argc) return refuse(option->refused);
      // A required value is taken whatever it looks like. In "--frames --headless" the second word
      // becomes the count and is refused with a message that quotes it. A word with a leading dash
      // can thus be a file name here, unlike after --record.
      value = argv[++i];
    }
    // A setter that is handed null, as for a plain flag or a bare --record, returns true, so the
    // message below has a value to print.
    if (!option->set(value, out)) {
      return refuse(std::string(option->refused) + ", not '" + value + "'");
    }
  }
  // The environment's values for the options the line did not give; one that is refused
  // is named and changes nothing.
  for (size_t row = 0; row < std::size(kOptions); row++) {
    const RunnerOption& option = kOptions[row];
    const char* value = option.env != nullptr && !given[row] ? getenv(option.env) : nullptr;
    // A variable that is set but empty counts as not set.
    if (value == nullptr || value[0] == '\0') continue;
    // The setter works on a copy, so a refused value cannot leave the real options half changed.
    // Unlike on the command line, a bad value here is only a warning.
    RunnerOptions trial = *out;
    if (option.set(value, &trial)) {
      *out = trial;
    } else {
      fprintf(stderr, "mojidan: %s ignored: %s, not '%s'\n", option.env, option.refused, value);
    }
  }
  // The two differ exactly when one option was given without the other. Both present and both
  // absent pass.
  if (out->dump_path.empty() != out->dump_at.items.empty()) {
    return refuse("--dump and --dump-at go together");
  }
  if (out->draw_log_path.empty() != out->draw_at.items.empty()) {
    return refuse("--draw-log and --draw-at go together");
  }
  // --ask writes the question's picture into the shot folder without --shot-at.
  if (out->shot_at.items.empty() ? !out->shot_dir.empty() && !out->ask : out->shot_dir.empty()) {
    return refuse("--shot-dir and --shot-at go together (or --shot-dir with --ask)");
  }
  if (out->ask && out->preset_answer >= 0) {
    return refuse("--ask goes with neither --window nor --fullscreen");
  }
  if (!out->autopilot_log.empty() && !out->autopilot) {
    return refuse("--autopilot-log needs --autopilot");
  }
  if (out->autopilot_runs > 0 && !out->autopilot) {
    return refuse("--autopilot-runs needs --autopilot");
  }
  if (out->autopilot_skill_given && !out->autopilot) {
    return refuse("--autopilot-skill needs --autopilot");
  }
  // A replay brings its own input.
  if (!out->replay_path.empty() && (out->record || !out->input_path.empty() || out->autopilot)) {
    return refuse("--replay goes with none of --record, --input, --autopilot");
  }
  return true;
}

namespace {

// Creates the folder dir and its missing parents; false, with a message, when
// that cannot be done.
bool MakeFolder(const std::string& dir) {
  // An empty name means the current folder, which is what parent_path gives for a plain file name,
  // or an option that was not used. Neither needs anything created.
  if (dir.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // create_directories also returns false for a folder that already exists, so its result is not
  // used; the error code and a look at the path decide.
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    fprintf(stderr, "mojidan: cannot create the folder %s: %s\n", dir.c_str(),
            ec ? ec.message().c_str() : "a file is in the way");
    return false;
  }
  return true;
}

// The folders that the output files named in the options go into.
bool MakeOutputFolders(const RunnerOptions& o, const ReplayTarget& replay) {
  for (const std::string* file : {&o.dump_path, &o.autopilot_log, &o.draw_log_path}) {
    if (!file->empty() && !MakeFolder(std::filesystem::path(*file).parent_path().string())) {
      return false;
    }
  }
  // The replay's folder is made in one of two ways, as ChooseReplayFile marked it in the target:
  // with MakePrivateFolder or like the other output folders.
  if (o.record &&
      !(replay.private_folder ? MakePrivateFolder(replay.folder) : MakeFolder(replay.folder))) {
    return false;
  }
  return MakeFolder(o.shot_dir);
}

// Every file the program writes besides its own stdout and stderr.
std::vector<NamedFile> OutputFiles(const RunnerOptions& o, const std::string& replay_file) {
  std::vector<NamedFile> files;
  for (const NamedFile& f :
       {NamedFile{"--dump", o.dump_path}, NamedFile{"--draw-log", o.draw_log_path},
        NamedFile{"--autopilot-log", o.autopilot_log}, NamedFile{"--record", replay_file}}) {
    // Options that were not given have empty paths and are left out, so the check compares real
    // names only.
    if (!f.path.empty()) files.push_back(f);
  }
  if (const char* capture = SoundCapturePath()) {
    files.push_back({"MOJIDAN_SOUND_CAPTURE=", capture});
  }
  return files;
}

// Every file the game reads: its data, its settings (which it also saves) and
// the files played.
std::vector<NamedFile> FilesTheGameReads(const RunnerOptions& o) {
  // Taken from the global data_folder and not from o.data_dir, so the global must have its final
  // value before StartRunner is called.
  const std::string data = data_folder;
  const std::string settings = "the game's settings file";
  std::vector<NamedFile> files = {{settings, ConfigReadPath()},
                                  {settings, data + "/config.csv"},
                                  {"the stage script", data + "/storyH0.csv"}};
  if (const char* saved = ConfigSavePath()) files.push_back({settings, saved});
  for (int id = 0; id < kSoundCount; id++) {
    files.push_back({"a sound of the game", data + "/se/" + se_names[id] + ".wav"});
  }
  if (!o.input_path.empty()) files.push_back({"the --input script", o.input_path});
  if (!o.replay_path.empty()) files.push_back({"the replay being played", o.replay_path});
  return files;
}

}  // namespace

// Prepares everything the options ask for and returns false at the first step that fails. The
// order counts: outputs are compared with the game's inputs first, then folders are made, then the
// platform is configured and files are opened, and the hooks go in last.
bool StartRunner(const RunnerOptions& options) {
  runner.options = options;
  // Nothing is made or opened before every output has been checked.
  ReplayTarget replay;
  if (options.record && !ChooseReplayFile(options.record_path, time(nullptr), &replay)) {
    return false;
  }
  if (!CheckOutputFiles(OutputFiles(options, replay.file), FilesTheGameReads(options),
                        options.shot_dir)) {
    return false;
  }
  if (options.record && !CheckNewReplayFile(replay.file)) return false;
  if (!MakeOutputFolders(options, replay)) return false;
  PlatformOptions kit;
  kit.headless = options.headless ? 1 : 0;
  kit.preset_answer = options.preset_answer;
  kit.volume = options.volume;
  // A headless run has nobody to answer the start-up question, so it is answered with 0, the same
  // as --window. --ask leaves the answer open so that the question is really put, and an answer
  // already given is kept.
  if (options.headless && !options.ask && kit.preset_answer < 0) kit.preset_answer = 0;
  ConfigurePlatform(kit);
  if (options.has_seed) SeedRandom(options.seed);
  if (options.record && !StartRecording(replay.file)) return false;
  if (!options.replay_path.empty() && !StartPlayback(options.replay_path)) return false;

  if (!options.input_path.empty()) {
    // A whole-stage autopilot log is some tens of kilobytes.
    constexpr long long kMaxScriptBytes = 16ll << 20;
    FileSource file;
    if (!file.Open(options.input_path, kMaxScriptBytes)) return false;
    std::string error;
    const bool read = ParseInputScript(&file, &runner.events, &error);
    // Looked at before the parser's result: a read that broke off can leave a shortened script
    // that parses well, or a cut line whose error message would mislead.
    if (!file.CheckRead()) return false;
    if (!read) {
      fprintf(stderr, "mojidan: %s: %s\n", options.input_path.c_str(), error.c_str());
      return false;
    }
    // The sort has put the question's events in front, so the first event that is not one of them
    // is where the list splits. Left in events, their frame of -1 would have them all applied in
    // the first pass.
    const auto first_pass_line = std::find_if(runner.events.begin(), runner.events.end(),
                                              [](const InputEvent& e) { return !e.ask; });
    runner.ask_events.assign(runner.events.begin(), first_pass_line);
    runner.events.erase(runner.events.begin(), first_pass_line);
    SetScriptedInput(1);
  }
  if (!options.dump_path.empty()) {
    // The dump is opened for appending, so lines from earlier runs stay in the file. The
    // autopilot's log below is opened with "w" and starts empty each time.
    runner.dump = fopen(options.dump_path.c_str(), "a");
    if (runner.dump == nullptr) {
      fprintf(stderr, "mojidan: cannot write %s\n", options.dump_path.c_str());
      return false;
    }
    runner.line.reserve(1 << 20);
  }
  if (options.autopilot) {
    if (!options.autopilot_log.empty()) {
      runner.autopilot_log = fopen(options.autopilot_log.c_str(), "w");
      if (runner.autopilot_log == nullptr) {
        fprintf(stderr, "mojidan: cannot write %s\n", options.autopilot_log.c_str());
        return false;
      }
    }
    // The log may be null here, when --autopilot-log was not given.
    StartAutopilot(runner.autopilot_log);
    SetAutopilotRuns(options.autopilot_runs);
    // Without --seed the game seeds itself from the clock; so does the human's hand.
    const uint32_t seed = options.has_seed ? options.seed : static_cast<uint32_t>(time(nullptr));
    SetAutopilotSkill(options.autopilot_skill, seed);
  }
  dump_grid_colours = options.dump_grid;
  dump_all_fields = options.dump_all;
  if (!options.draw_log_path.empty() && !StartDrawLog(options.draw_log_path, options.draw_at)) {
    return false;
  }
  SetPassHooks(OnPassStart, AfterPresent);
  SetQuestionHooks(OnQuestionPass, AfterQuestionPicture);
  return true;
}

// Closes the outputs and gives the exit status. Closing comes first because buffered text may be
// written only then, and a failure there must still count in output_failed.
int StopRunner() {
  if (const char* why = StopDrawLog()) OutputFailed(runner.options.draw_log_path, why);
  if (runner.dump != nullptr && fclose(runner.dump) != 0) {
    OutputFailed(runner.options.dump_path, strerror(errno));
  }
  runner.dump = nullptr;
  if (runner.autopilot_log != nullptr) {
    // The error flag has to be read before fclose, after which the stream may no longer be used.
    // It matters because fclose can succeed even though an earlier write failed.
    const bool failed = ferror(runner.autopilot_log) != 0;
    if (fclose(runner.autopilot_log) != 0 || failed) {
      OutputFailed(runner.options.autopilot_log, "a write failed");
    }
  }
  runner.autopilot_log = nullptr;
  // A desynchronised or unfinished replay has a status of its own.
  const int status = FinishReplay();
  // The replay's status takes precedence over the 2 for a failed output, so when both went wrong
  // the caller sees the replay's.
  if (status != 0) return status;
  return runner.output_failed ? 2 : 0;
}
