// The key configuration screen: browsing, edit mode, duplicates, saving the
// file, and the way back to the title and into play.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/key_config.h"
#include "app/scenes.h"
#include "core/game_state.h"
#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEnter = 28, kUp = 200, kLeft = 203, kRight = 205, kDown = 208;
constexpr int kC = 46, kW = 17, kZ = 44, kTwo = 3;
constexpr int kSelectSound = 1, kSaveSound = 2, kConfirmSound = 0;

// Down then Enter on the title opens the screen; the first fade of the
// program switches at pass 59 and ends at pass 109, after which the cursor
// keys work.
constexpr int kSwitchPass = 59;
constexpr int kBrowse = 110;

const char kShippedPath[] = MOJIDAN_SOURCE_DIR "/mydat/load/config.csv";
const char kConfigFile[] = "/mydat/load/config.csv";

const int kShippedValues[kConfigRows] = {203, 200, 205, 208, 44, 45, 42, 57, 1,
                                         3,   2,   0,   5,   4,  11, 13, 0};

// Scripted input: the screen opened from the title, then one press every
// other pass from kBrowse on. Each call returns the pass of its press.
struct Script {
  int pass = kBrowse;
  std::string text = KeyPress(5, kDown) + KeyPress(7, kEnter);

  int Key(int code) {
    text += KeyPress(pass, code);
    pass += 2;
    return pass - 2;
  }
  int Keys(int code, int times) {
    int at = pass;
    for (int i = 0; i < times; i++) Key(code);
    return at;
  }
  int Pad(int bit) {
    text += PadPress(pass, bit);
    pass += 2;
    return pass - 2;
  }
};

const nlohmann::json& Item(const GameRun& run, int pass, int i) {
  return run.At(pass)["key_config_items"][i];
}

bool Played(const GameRun& run, int pass, int sound) {
  for (const auto& id : run.At(pass)["sounds_started"])
    if (id == sound) return true;
  return false;
}

bool Printed(const GameRun& run, int pass, const std::string& line) {
  for (const auto& text : run.At(pass)["console"])
    if (text == line) return true;
  return false;
}

void ExpectScreenOpen(const GameRun& run) {
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.At(kSwitchPass)["scene"], 2);
  ASSERT_EQ(run.At(kBrowse)["fade"]["active"], 0);
}

std::string SavedFile(const GameRun& run) {
  return ReadFileBytes(run.dir + kConfigFile);
}

// The shipped file's lines without their CR LF: 0, 1 header; 2..9 rows 0..7;
// 10 comment; 11..18 rows 8..15; 19 comment; 20 row 16.
std::vector<std::string> ShippedLines() {
  std::string bytes = ReadFileBytes(kShippedPath);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  lines.push_back(bytes.substr(start));
  return lines;
}

// The shipped file with other values, as the game writes it.
std::string ShippedWith(const std::vector<int>& values, bool last_line_end) {
  std::vector<std::string> lines = ShippedLines();
  std::string text;
  int row = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    std::string line = lines[i];
    if (i >= 2 && line.rfind("//", 0) != 0) {
      line = line.substr(0, line.find(',')) + "," + std::to_string(values[row++]) + ",,,,,,,,";
    }
    text += line;
    if (i + 1 < lines.size() || last_line_end) text += "\r\n";
  }
  return text;
}

std::vector<int> ShippedValuesWith(std::initializer_list<std::pair<int, int>> changes) {
  std::vector<int> values(kShippedValues, kShippedValues + kConfigRows);
  for (const auto& [row, value] : changes) values[row] = value;
  return values;
}

// A file laid out unlike the game writes it: a comment before the first row,
// one among the key rows, a third after the last row; labels with trailing
// blanks and a Japanese one; a row without its trailing commas.
const char* const kOddLabels[kConfigRows] = {
    "left  ",    "up",       "right",    "down",     "\x83V\x83\x87\x83\x62\x83g",  // ショット
    "bomb",      "slow",     "pause ",   "pad left", "pad up",
    "pad right", "pad down", "pad shot", "pad bomb", "pad slow",
    "pad pause", "speed  "};
const char kOddHeader[] = "mojidan keys,,,\r\nitem,value,,\r\n";

std::string OddFile() {
  std::string text = kOddHeader;
  text += "//first\r\n";
  for (int r = 0; r < kConfigRows; r++) {
    if (r == 3) text += "//second\r\n";
    text += std::string(kOddLabels[r]) + "," + std::to_string(kShippedValues[r]);
    text += r == 1 ? "\r\n" : ",,,,,,,,\r\n";
  }
  return text + "//third\r\n";
}

// What the game writes from the odd file: comments moved before the pad rows
// and the speed row, the third dropped, labels as they were.
std::string OddFileSaved(const std::vector<int>& values, bool last_line_end) {
  std::string text = kOddHeader;
  for (int r = 0; r < kConfigRows; r++) {
    if (r == 8) text += "//first\r\n";
    if (r == 16) text += "//second\r\n";
    text += std::string(kOddLabels[r]) + "," + std::to_string(values[r]) + ",,,,,,,,";
    if (r < 16 || last_line_end) text += "\r\n";
  }
  return text;
}

std::function<void(const std::string&)> Install(const std::string& bytes) {
  return [bytes](const std::string& dir) { WriteFileBytes(dir + kConfigFile, bytes); };
}

TEST(KeyConfigScreen, BindsKeyPadAndSpeedAndWritesTheFileByteForByte) {
  Script s;
  s.Keys(kDown, 4);
  s.Key(kLeft);
  const int key_captured = s.Key(kC);
  const int key_saved = s.Key(kEnter);
  s.Keys(kDown, 8);
  s.Key(kLeft);
  const int pad_captured = s.Pad(7);
  const int pad_saved = s.Key(kEnter);
  s.Keys(kDown, 4);
  const int speed_edit = s.Key(kLeft);
  const int speed_toggled = s.Key(kRight);
  const int speed_saved = s.Key(kEnter);
  GameRun run = RunGame(RunSetup().Frames(s.pass + 2).Input(s.text).Prepare(Install(OddFile())));
  ASSERT_NO_FATAL_FAILURE(ExpectScreenOpen(run));

  EXPECT_EQ(Item(run, key_captured, 4)["key"], kC);
  EXPECT_EQ(Item(run, key_captured, 4)["value_text"], "C");
  EXPECT_EQ(Item(run, key_captured, 4)["editing"], 1);
  EXPECT_EQ(Item(run, key_saved, 4)["editing"], 0);
  EXPECT_TRUE(Played(run, key_saved, kSaveSound));

  EXPECT_EQ(run.At(pad_captured)["SelectNum"], 12);
  EXPECT_EQ(Item(run, pad_captured, 4)["pad"], 7);
  EXPECT_EQ(Item(run, pad_captured, 12)["value_text"], "7");
  EXPECT_TRUE(Played(run, pad_saved, kSaveSound));

  EXPECT_EQ(run.At(speed_edit)["SelectNum"], 16);
  EXPECT_EQ(run.At(speed_edit)["double_speed"], 0);
  EXPECT_EQ(run.At(speed_toggled)["double_speed"], 1);
  EXPECT_EQ(run.At(speed_toggled)["SelectNum"], 16) << "right in edit mode must not leave";
  EXPECT_EQ(Item(run, speed_toggled, 16)["value_text"], "ON   OFF");
  EXPECT_TRUE(Played(run, speed_saved, kSaveSound));

  // Binding changes stay out of play while the screen is shown.
  EXPECT_EQ(run.At(speed_saved)["key_bind"], nlohmann::json({203, 200, 205, 208, 44, 45, 42, 0}));
  // The speed row was rewritten, so the last line now ends with CR LF.
  EXPECT_EQ(SavedFile(run), OddFileSaved(ShippedValuesWith({{4, kC}, {12, 7}, {16, 1}}), true));
  EXPECT_FALSE(fs::exists(run.dir + kConfigFile + ".tmp"));
}

TEST(KeyConfigScreen, EnterOnDoubleSpeedSavesUnchangedValues) {
  Script s;
  s.Keys(kUp, 2);  // 0 -> 17 -> 16
  const int saved = s.Key(kEnter);
  GameRun run = RunGame(RunSetup().Frames(s.pass + 2).Input(s.text).Prepare(Install(OddFile())));
  ASSERT_NO_FATAL_FAILURE(ExpectScreenOpen(run));
  EXPECT_EQ(run.At(saved)["SelectNum"], 16);
  EXPECT_TRUE(Played(run, saved, kSaveSound));
  EXPECT_EQ(run.At(saved)["double_speed"], 0);
  // Rows as read; the speed row keeps its missing line end.
  EXPECT_EQ(SavedFile(run), OddFileSaved(ShippedValuesWith({}), false));
}

TEST(KeyConfigScreen, DuplicateRefusedUntilAnotherValueButOtherColumnFree) {
  Script s;
  s.Key(kLeft);
  const int z_refused = s.Key(kZ);  // Z is the shot key
  s.Key(kEnter);
  s.Key(kTwo);  // key code 3, which the pad column also holds (pad up)
  const int key_saved = s.Key(kEnter);
  s.Keys(kDown, 9);
  s.Key(kLeft);
  s.Pad(5);  // the shot button
  const int pad_refused = s.Key(kEnter);
  s.Pad(6);
  const int pad_saved = s.Key(kEnter);
  GameRun run = RunGame(RunSetup().Frames(s.pass + 2).Input(s.text));
  ASSERT_NO_FATAL_FAILURE(ExpectScreenOpen(run));

  // The duplicate is taken into the item but cannot be confirmed.
  EXPECT_EQ(Item(run, z_refused, 0)["key"], kZ);
  EXPECT_EQ(Item(run, z_refused + 2, 0)["editing"], 1);
  EXPECT_FALSE(Played(run, z_refused + 2, kSaveSound));
  EXPECT_EQ(Item(run, key_saved, 0)["editing"], 0);
  EXPECT_TRUE(Played(run, key_saved, kSaveSound));
  EXPECT_EQ(Item(run, key_saved, 0)["value_text"], "2");

  EXPECT_EQ(run.At(pad_refused)["SelectNum"], 9);
  EXPECT_EQ(Item(run, pad_refused, 9)["editing"], 1);
  EXPECT_FALSE(Played(run, pad_refused, kSaveSound));
  EXPECT_EQ(Item(run, pad_saved, 9)["editing"], 0);
  EXPECT_TRUE(Played(run, pad_saved, kSaveSound));

  EXPECT_EQ(SavedFile(run), ShippedWith(ShippedValuesWith({{0, kTwo}, {9, 6}}), false));
}

TEST(KeyConfigScreen, UpArrowInEditModeBindsUpToTheRow) {
  // The up action's own row holds W here, so "↑" is free for the left row.
  std::string file = ShippedWith(ShippedValuesWith({{1, kW}}), false);
  Script s;
  s.Key(kLeft);
  const int captured = s.Key(kUp);
  const int saved = s.Key(kEnter);
  GameRun run = RunGame(RunSetup().Frames(s.pass + 2).Input(s.text).Prepare(Install(file)));
  ASSERT_NO_FATAL_FAILURE(ExpectScreenOpen(run));
  EXPECT_EQ(run.At(captured)["SelectNum"], 0);
  EXPECT_FALSE(Played(run, captured, kSelectSound));
  EXPECT_EQ(Item(run, captured, 0)["key"], kUp);
  EXPECT_EQ(Item(run, captured, 0)["value_text"], "↑");
  EXPECT_TRUE(Played(run, saved, kSaveSound));
  EXPECT_EQ(SavedFile(run), ShippedWith(ShippedValuesWith({{0, kUp}, {1, kW}}), false));
}

TEST(KeyConfigScreen, HeldDownRepeatsAfterFortyFramesThenEveryEight) {
  const int release = kBrowse + 60;
  std::string input = KeyPress(5, kDown) + KeyPress(7, kEnter) + KeyPress(kBrowse, kDown, 60);
  GameRun run = RunGame(RunSetup().Frames(release + 5).Input(input));
  ASSERT_NO_FATAL_FAILURE(ExpectScreenOpen(run));
  // Hold count c falls on pass kBrowse + c - 1: moves at counts 1, 40, 48, 56.
  const std::vector<int> moves = {kBrowse, kBrowse + 39, kBrowse + 47, kBrowse + 55};
  int select = 0;
  for (int pass = kBrowse - 1; pass < release + 5; pass++) {
    bool moved = std::find(moves.begin(), moves.end(), pass) != moves.end();
    if (moved) select++;
    EXPECT_EQ(run.At(pass)["SelectNum"], select) << "pass " << pass;
    EXPECT_EQ(Played(run, pass, kSelectSound), moved) << "pass " << pass;
  }
}

TEST(KeyConfigScreen, CursorWrapsAndReturnItemRemembersTheRow) {
  struct Step {
    int key;
    int select;  // SelectNum after the press
    bool sound;
  };
  const Step steps[] = {
      {kDown, 0, false},                    // still in the fade: ignored
      {kUp, 17, true},                      // wraps upwards
      {kDown, 0, true},                     // and downwards
      {kUp, 17, true},   {kLeft, 0, true},  // right never used: back to item 0
      {kDown, 1, true},  {kDown, 2, true}, {kDown, 3, true},
      {kDown, 4, true},  {kDown, 5, true}, {kRight, 17, true},  // right jumps to the return item
      {kLeft, 5, true},                                         // and left comes back to the row
      {kLeft, 5, false},                                        // edit mode on row 5
      {kDown, 5, false}, {kUp, 5, false},  {kRight, 5, false},  // captured, not moved
  };
  Script s;
  s.pass = kBrowse - 2;
  std::vector<int> passes;
  for (const Step& step : steps) passes.push_back(s.Key(step.key));
  GameRun run = RunGame(RunSetup().Frames(s.pass + 2).Input(s.text));
  ASSERT_NO_FATAL_FAILURE(ExpectScreenOpen(run));
  for (size_t i = 0; i < passes.size(); i++) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(run.At(passes[i])["SelectNum"], steps[i].select);
    EXPECT_EQ(Played(run, passes[i], kSelectSound), steps[i].sound);
  }
  const int last = passes.back();
  EXPECT_EQ(Item(run, last, 5)["editing"], 1);
  EXPECT_EQ(Item(run, last, 5)["key"], kRight);
  EXPECT_EQ(Item(run, last, 5)["value_text"], "→");
}

TEST(KeyConfigScreen, UnwritableFileIsReportedAndKeptWhileTheGameGoesOn) {
  // Settings that belong under a regular file cannot be written, even by root.
  Script s;
  s.Key(kLeft);
  s.Key(kC);
  const int saved = s.Key(kEnter);
  s.Key(kRight);
  const int back = s.Key(kEnter);
  const std::string shipped = ReadFileBytes(kShippedPath);
  RunSetup setup = RunSetup().Frames(back + 110).Input(s.text);
  setup.extra_args = {"--data", "mydat/load"};
  setup.env = {{"XDG_CONFIG_HOME", "/proc/version"}};
  GameRun run = RunGame(setup);
  ASSERT_NO_FATAL_FAILURE(ExpectScreenOpen(run));
  EXPECT_TRUE(Printed(run, saved, "-config.cpp- write error")) << run.err;
  EXPECT_EQ(SavedFile(run), shipped);
  // The new key stays in force for this run, and the screen can be left.
  EXPECT_EQ(Item(run, saved, 0)["key"], kC);
  EXPECT_EQ(Item(run, saved, 0)["editing"], 0);
  EXPECT_EQ(run.At(back + 51)["scene"], 0);
  EXPECT_EQ(run.At(back + 51)["SelectNum"], 1);
  EXPECT_EQ(run.At(back + 105)["frame"], back + 105);
}

// With the data not the working directory's, the settings belong in the
// player's own folder; when none is known the save is refused, and the data
// folder's file (the installed one) is never written in its place.
TEST(KeyConfigScreen, WithoutASettingsFolderTheDataIsNotWritten) {
  Script s;
  s.Key(kLeft);
  s.Key(kC);
  const int saved = s.Key(kEnter);
  const std::string shipped = ReadFileBytes(kShippedPath);
  const std::string too_long = "/" + std::string(1100, 'x');
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
  } cases[] = {
      {"XDG_CONFIG_HOME too long", {{"XDG_CONFIG_HOME", too_long}}},
      {"HOME too long", {{"XDG_CONFIG_HOME", ""}, {"HOME", too_long}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup = RunSetup().Frames(saved + 2).Input(s.text);
    setup.extra_args = {"--data", "mydat/load"};
    setup.env = c.env;
    GameRun run = RunGame(setup);
    ASSERT_NO_FATAL_FAILURE(ExpectScreenOpen(run));
    EXPECT_NE(run.err.find("settings are not saved: the settings folder's path is too long"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(
        Printed(run, saved, "-config.cpp- 設定を保存するフォルダが分からないため、保存しません"))
        << run.err;
    EXPECT_EQ(SavedFile(run), shipped);
    EXPECT_FALSE(fs::exists(run.dir + "/mydat/load/config.csv.bak"));
    // The new key is in force for the run all the same.
    EXPECT_EQ(Item(run, saved, 0)["key"], kC);
  }
}

TEST(KeyConfigScreen, UnreadableFileOnEntrySavesACompleteFileFromMemory) {
  // Without the file every configured value is 0 at start.
  Script s;
  s.Key(kLeft);
  s.Key(kC);
  const int saved = s.Key(kEnter);
  GameRun run =
      RunGame(RunSetup().Frames(s.pass + 2).Input(s.text).Prepare([](const std::string& dir) {
        fs::remove(dir + kConfigFile);
      }));
  ASSERT_NO_FATAL_FAILURE(ExpectScreenOpen(run));
  EXPECT_TRUE(Printed(run, 7, "-config.cpp- read error"));
  EXPECT_TRUE(Played(run, saved, kSaveSound));
  std::vector<int> values(kConfigRows, 0);
  values[0] = kC;
  EXPECT_EQ(SavedFile(run), ShippedWith(values, false));
}

// A screenshot's pixels as 0xRRGGBB, row by row; empty if it cannot be read.
struct Shot {
  int w = 0;
  std::vector<uint32_t> pixels;

  explicit Shot(const std::string& png_path) {
    SDL_Surface* loaded = IMG_Load(png_path.c_str());
    if (loaded == nullptr) return;
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (surface == nullptr) return;
    w = surface->w;
    for (int y = 0; y < surface->h; y++) {
      const uint8_t* row = static_cast<uint8_t*>(surface->pixels) + y * surface->pitch;
      for (int x = 0; x < w; x++)
        pixels.push_back(reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF);
    }
    SDL_FreeSurface(surface);
  }
  int64_t At(int x, int y) const { return pixels.empty() ? -1 : pixels[y * w + x]; }
  // Pixels of white text (brighter than any box) in [x0, x1) x [y0, y1).
  int White(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) {
        int64_t p = At(x, y);
        n += p >= 0 && (p >> 16) > 200 && ((p >> 8) & 255) > 200 && (p & 255) > 200;
      }
    }
    return n;
  }
};

TEST(KeyConfigScreen, ScreenshotShowsOnlyTheCursorBoxGreyWhileEditing) {
  Script s;
  s.Keys(kDown, 9);
  const int browsing = s.Key(kLeft) - 1;  // the pass before: row 9, browsing
  const int editing = s.Key(kDown) + 1;   // the pad row ignores keys
  s.Key(kEnter);
  s.Keys(kDown, 7);
  s.Key(kLeft);
  const int speed_off = s.Key(kLeft) - 1;  // row 16 in edit mode, switch off
  const int speed_on = s.pass + 1;
  std::string shots;
  for (int pass : {browsing, editing, speed_off, speed_on}) shots += std::to_string(pass) + ",";
  shots.pop_back();
  GameRun run = RunGame(RunSetup().Frames(speed_on + 2).Input(s.text).ShotAt(shots));
  ASSERT_NO_FATAL_FAILURE(ExpectScreenOpen(run));
  ASSERT_EQ(run.At(speed_on)["double_speed"], 1);
  auto shot = [&run](int pass) {
    return run.dir + "/shots/frame-" + std::to_string(pass) + ".png";
  };
  // Corners of boxes, clear of any text: row 9's box starts at (566, 183),
  // row 0's at (36, 143); the switch box sits over "OFF" (353, 510) while
  // off and over "ON" (290, 510) while on.
  struct Probe {
    int pass, x, y;
    int64_t color;
  };
  const Probe probes[] = {
      {browsing, 568, 185, 0x646464},  {browsing, 38, 145, 0x000000},
      {editing, 568, 185, 0x969696},   {editing, 964, 221, 0x969696},
      {editing, 38, 145, 0x000000},    {speed_off, 355, 512, 0x969696},
      {speed_off, 292, 512, 0x000000}, {speed_on, 292, 512, 0x969696},
      {speed_on, 355, 512, 0x000000},  {speed_on, 568, 185, 0x000000},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(Shot(shot(p.pass)).At(p.x, p.y), p.color)
        << "pass " << p.pass << " at " << p.x << "," << p.y;
  }
  // The box's far corner is (box + size - 1) and the rectangle stops short
  // of it: columns 566..964, rows 183..221.
  EXPECT_EQ(Shot(shot(editing)).At(965, 200), 0x000000);
  EXPECT_EQ(Shot(shot(editing)).At(700, 222), 0x000000);
  // Row 9's label starts at x 606 and steps 20 pixels left while its row
  // waits for a button; its value "3" stays at 856.
  const Shot before(shot(browsing)), during(shot(editing));
  EXPECT_EQ(before.White(586, 193, 604, 217), 0);
  EXPECT_GT(during.White(586, 193, 604, 217), 10);
  auto value_left = [](const Shot& shot) {
    for (int x = 800; x < 960; x++)
      if (shot.White(x, 183, x + 1, 223) > 0) return x;
    return -1;
  };
  EXPECT_GE(value_left(before), 856);
  EXPECT_EQ(value_left(before), value_left(during));
}

// The same screen as drawn: the three headings, then per item its box, label and
// value; every box but the cursor's is black, the cursor's grey (100 browsing, 150
// editing), and a label waiting for a key stands 20 pixels left. The dump's items
// (--dump-all) hold the same boxes.
TEST(KeyConfigScreen, DrawLogShowsEachBoxLabelAndValueInOrder) {
  Script s;
  s.Keys(kDown, 9);
  const int browsing = s.Key(kLeft) - 1;
  const int editing = s.Key(kDown) + 1;
  s.Key(kEnter);
  s.Keys(kDown, 7);
  s.Key(kLeft);
  const int speed_off = s.Key(kLeft) - 1;
  const int speed_on = s.pass + 1;
  std::string passes;
  for (int pass : {browsing, editing, speed_off, speed_on}) passes += std::to_string(pass) + ",";
  passes.pop_back();
  GameRun run = RunGame(RunSetup().Frames(speed_on + 2).Input(s.text).DumpAll().DrawAt(passes));
  ASSERT_NO_FATAL_FAILURE(ExpectScreenOpen(run));
  struct Want {
    int pass, item;
    int x1, y1, x2, y2, shade;
    int label_x, label_y;
  };
  const Want wants[] = {
      {browsing, 9, 566, 183, 965, 222, 100, 606, 193},
      {editing, 9, 566, 183, 965, 222, 150, 586, 193},
      {speed_off, 16, 353, 510, 402, 539, 150, 50, 513},
      {speed_on, 16, 290, 510, 339, 539, 150, 50, 513},
  };
  const nlohmann::json white = {255, 255, 255};
  for (const Want& w : wants) {
    SCOPED_TRACE("pass " + std::to_string(w.pass));
    const nlohmann::json calls = Named(run.CallsAt(w.pass));
    ASSERT_EQ(calls.size(), 2u + 3u + 3u * kKeyConfigItems);
    const char* headings[3] = {"設定", "キーボード", "ゲームパッド"};
    const int heading_x[3] = {482, 50, 580}, heading_y[3] = {20, 100, 100};
    for (int h = 0; h < 3; h++) {
      EXPECT_EQ(calls[2 + h], nlohmann::json({{"op", "DrawTextWithFontF"},
                                              {"x", heading_x[h]},
                                              {"y", heading_y[h]},
                                              {"color", white},
                                              {"font_name", "font_menu[0]"},
                                              {"size", 24},
                                              {"text", headings[h]}}));
    }
    for (int i = 0; i < kKeyConfigItems; i++) {
      const nlohmann::json& box = calls[5 + 3 * i];
      const nlohmann::json& label = calls[6 + 3 * i];
      const nlohmann::json& value = calls[7 + 3 * i];
      const nlohmann::json& item = Item(run, w.pass, i);
      ASSERT_EQ(box["op"], "DrawRect") << i;
      EXPECT_EQ(box["filled"], 1) << i;
      const int shade = i == w.item ? w.shade : 0;
      EXPECT_EQ(box["color"], nlohmann::json({shade, shade, shade})) << i;
      EXPECT_EQ(item["box_red"], shade) << i;
      EXPECT_EQ(box["x1"], static_cast<int>(item["box_x"].get<double>())) << i;
      EXPECT_EQ(box["y1"], static_cast<int>(item["box_y"].get<double>())) << i;
      EXPECT_EQ(label["text"], item["label"]) << i;
      EXPECT_EQ(label["font_name"], i == 16 ? "font_menu[0]" : "font_menu[1]") << i;
      EXPECT_EQ(value["text"], item["value_text"]) << i;
      EXPECT_EQ(value["x"],
                label["x"].get<int>() + (i == w.item && w.shade == 150 && i < 16 ? 270 : 250))
          << i;
    }
    const nlohmann::json& box = calls[5 + 3 * w.item];
    EXPECT_EQ(box["x1"], w.x1);
    EXPECT_EQ(box["y1"], w.y1);
    EXPECT_EQ(box["x2"], w.x2);
    EXPECT_EQ(box["y2"], w.y2);
    EXPECT_EQ(calls[6 + 3 * w.item]["x"], w.label_x);
    EXPECT_EQ(calls[6 + 3 * w.item]["y"], w.label_y);
    EXPECT_EQ(calls[6 + 3 * w.item]["color"], white);
  }
}

// The first pass from `from` on whose dump shows scene `scene`, or -1.
int FirstPassInScene(const GameRun& run, int from, int scene) {
  for (const auto& d : run.dumps)
    if (d["frame"] >= from && d["scene"] == scene) return d["frame"];
  return -1;
}

TEST(KeyConfigScreen, ChangedShotKeyIsUsedInPlayAndAfterARestart) {
  Script s;
  s.Keys(kDown, 4);
  s.Key(kLeft);
  s.Key(kC);
  s.Key(kEnter);
  s.Key(kRight);
  const int back = s.Key(kEnter);
  // The fade back ends 101 passes later; then up to "ゲームスタート" and Enter.
  const int start = back + 104;
  s.text += KeyPress(back + 102, kUp) + KeyPress(start, kEnter);
  GameRun run = RunGame(RunSetup().Frames(start + 80).Input(s.text));
  ASSERT_NO_FATAL_FAILURE(ExpectScreenOpen(run));
  EXPECT_TRUE(Played(run, back, kConfirmSound));
  EXPECT_EQ(run.At(back + 51)["scene"], 0);
  EXPECT_EQ(run.At(back + 51)["SelectNum"], 1);
  EXPECT_EQ(run.At(back + 102)["SelectNum"], 0);
  int in_game = FirstPassInScene(run, start, 1);
  ASSERT_GT(in_game, 0);
  EXPECT_EQ(run.At(in_game)["key_bind"][4], kC);

  const std::string saved = SavedFile(run);
  ASSERT_EQ(saved, ShippedWith(ShippedValuesWith({{4, kC}}), false));
  GameRun again = RunGame(RunSetup().Frames(70).Input(KeyPress(5, kEnter)).Prepare(Install(saved)));
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(Item(again, 2, 4)["key"], kC);
  EXPECT_EQ(Item(again, 2, 4)["value_text"], "C");
  in_game = FirstPassInScene(again, 5, 1);
  ASSERT_GT(in_game, 0);
  EXPECT_EQ(again.At(in_game)["key_bind"][4], kC);
}

// Duplicates are looked up in what a save would write: the text image while
// it stands for the file, the values in memory once it does not.
class DuplicateLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter());
    fs::create_directories("mydat/load");
    WriteFileBytes(kConfigPath, ReadFileBytes(kShippedPath));
    for (int a = 0; a < 8; a++) {
      key_config_items[a].key = kShippedValues[a];
      key_config_items[a].pad = kShippedValues[8 + a];
    }
    double_speed = 0;
  }
  ScratchDir scratch_{"keycfg"};
};

TEST_F(DuplicateLookup, ImageWhileReadThenValuesInMemory) {
  LoadConfigText();
  ASSERT_TRUE(ConfigImageComplete());
  // The image says row 1 holds S; memory still says ↑.
  SetConfigRow(1, 31);
  struct Case {
    int select, value, duplicate;
  };
  const Case from_image[] = {
      {0, 31, 1}, {0, 200, 0}, {0, 44, 1}, {4, 44, 0},  // a row is no duplicate of itself
      {0, 3, 0},  {9, 3, 0},   {9, 2, 1},  {15, 5, 1}, {16, 5, 1}};
  for (const Case& c : from_image) {
    SelectNum = c.select;
    EXPECT_EQ(HasDuplicate(c.value), c.duplicate) << c.select << " " << c.value;
  }
  // The file gone on the next entry: the stale image no longer counts.
  fs::remove(kConfigPath);
  LoadConfigText();
  ASSERT_FALSE(ConfigImageComplete());
  const Case from_memory[] = {{0, 31, 0}, {0, 200, 1}, {9, 2, 1}, {9, 200, 0}};
  for (const Case& c : from_memory) {
    SelectNum = c.select;
    EXPECT_EQ(HasDuplicate(c.value), c.duplicate) << c.select << " " << c.value;
  }
}

}  // namespace
