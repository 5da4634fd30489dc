// Hand-edited data files with hostile contents, each played headless through
// the whole loop into a game run (or the key configuration screen): the game
// must neither crash nor touch memory outside its tables (make check runs this
// under the sanitizers), must go on running, and must say what it refused.
// The reader-level details are in test_stage_script and test_config; a
// configuration file that cannot be written is in test_key_config
// (UnwritableFileIsReportedAndKeptWhileTheGameGoesOn).
// g++ 12 reports a false -Wrestrict inside std::string building here (GCC bug 105651).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/config.h"
#include "core/game_state.h"
#include "enemies/move_patterns.h"
#include "fire/shot_groups.h"
#include "tests/support/capture.h"
#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEnter = 28, kDown = 208, kLeft = 203, kRight = 205, kZ = 44;
// Enter on the title at pass 5 starts a run; its first game pass is 57.
constexpr int kStart = 5, kFirstGamePass = 57;
// Down and Enter open the key configuration screen; it is shown from pass 59.
constexpr int kScreenPass = 59;  // after Down at pass 5 and Enter at 7
constexpr int kFrames = 400;

const char kScriptFile[] = "/mydat/load/storyH0.csv";
const char kConfigFile[] = "/mydat/load/config.csv";

// ---- Console texts, as the kit echoes them on stderr (UTF-8) ----

std::string ScriptLine(int line, const std::string& what) {
  return " -mydat/load/storyH0.csv- " + std::to_string(line) + "行目" + what;
}
std::string OutOfRange(int line, int column, const std::string& value) {
  return ScriptLine(line, "の" + std::to_string(column) + "列目の値" + value + "は範囲外です");
}
std::string BadPosition(int line) {
  return ScriptLine(line, "の座標が数ではないので読み飛ばします");
}
std::string LongLine(int line) {
  return ScriptLine(line, "は639バイトを超えるので読み飛ばします");
}
std::string TooManyRows(int line) {
  return ScriptLine(line, "から先は500行を超えるので読みません");
}
std::string LongText(int line) {
  return ScriptLine(line, "の敵の文字は9バイトまでなので切り詰めます");
}
std::string BareLineFeed(int line) {
  return ScriptLine(line, "にCR LFでない改行があり、次の行とつながっています");
}
const char kShortHeader[] = " -mydat/load/storyH0.csv- ファイルが見出しの途中で終わっています";
const char kReadError[] = "read error";
const char kBadKey[] = "CheckStateKeyに渡した値が不正です";
const char kBadPad[] = "CheckStateEithに渡した値が不正です";
const char kConfigLongLine[] = " -mydat/load/config.csv- 長すぎる行があります";

// ---- The stage script ----

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
    fields.push_back(line.substr(from, comma - from));
  fields.push_back(line.substr(from));
  return fields;
}

// A playable row: 敵鬼 on screen, firing at age 20. Row i of a file varies its
// frame, place, movement and bullet pattern, so that hostile values meet many
// of each.
std::vector<std::string> BaseRow(int i) {
  std::vector<std::string> row =
      Split("0,\x93G\x8BS,2,1,255,200,100.5,0,0,0,0,120,0,20,0,300,1,0,255,255,0,120,0,0,0,0,0,0");
  row[0] = std::to_string(10 + i);
  row[7] = std::to_string(i % kMovePatterns);
  row[10] = std::to_string(100 + 37 * (i % 20));
  row[14] = std::to_string(i % kShotPatterns);
  return row;
}

std::string Join(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); i++) line += (i ? "," : "") + fields[i];
  return line;
}

std::string Script(const std::vector<std::string>& lines, const char* eol = "\r\n") {
  std::string text = std::string("stage") + eol + "frame,text,parts" + eol;
  for (const std::string& line : lines) text += line + eol;
  return text;
}

// Every value goes into the column in two rows, with different patterns.
std::string ScriptWithColumn(int column, const std::vector<std::string>& values) {
  std::vector<std::string> lines;
  for (size_t v = 0; v < values.size(); v++) {
    for (int copy = 0; copy < 2; copy++) {
      int i = static_cast<int>(2 * v) + copy;
      std::vector<std::string> row = BaseRow(i);
      row[column] = values[v];
      lines.push_back(Join(row));
    }
  }
  // One plain row, so that something spawns even when every frame is hostile.
  lines.push_back(Join(BaseRow(29)));
  return Script(lines);
}

const std::vector<std::string> kHostileInts = {
    "-1", "-2147483648", "2147483647", "99999999999", "-99999999999", "1e9", "0x7f", "+", "abc"};
const std::vector<std::string> kHostileReals = {"-1",           "1e308",         "-1e308", "1e-320",
                                                "2147483648.5", "-2147483649.5", "0x1p40", "abc"};

// ---- The configuration file ----

const int kShippedValues[17] = {203, 200, 205, 208, 44, 45, 42, 57, 1, 3, 2, 0, 5, 4, 11, 13, 0};

std::string Config(const std::vector<std::string>& values, const char* eol = "\r\n") {
  std::string text = std::string("mojidan config,,,,,,,,,") + eol + "item,value,,,,,,,," + eol;
  for (size_t r = 0; r < values.size(); r++) {
    if (r == 8 || r == 16) text += std::string("//comment") + eol;
    text += "row" + std::to_string(r) + "," + values[r] + ",,,,,,,,";
    if (r + 1 < values.size()) text += eol;
  }
  return text;
}

std::vector<std::string> ConfigValues() {
  std::vector<std::string> values;
  for (int v : kShippedValues) values.push_back(std::to_string(v));
  return values;
}

std::string ConfigWith(std::initializer_list<std::pair<int, std::string>> changes) {
  std::vector<std::string> values = ConfigValues();
  for (const auto& [row, value] : changes) values[row] = value;
  return Config(values);
}

std::string RandomBytes(uint32_t seed, int size) {
  std::mt19937 random(seed);
  std::string bytes;
  for (int i = 0; i < size; i++) bytes += static_cast<char>(random() & 0xFF);
  return bytes;
}

// ---- The cases ----

enum class Mode { kPlay, kKeyConfig };

struct Expect {
  std::string text;  // a console line (its whole text)
  int at_least;      // times it must appear
};

struct BadFile {
  std::string name;
  Mode mode;
  std::string script;  // the stage script's bytes; empty: the shipped file
  std::string config;  // the configuration file's bytes; empty: the shipped file
  std::vector<Expect> expect;
  bool remove_script = false;
  bool remove_config = false;
  bool empty_script = false;
  bool empty_config = false;
};

std::vector<BadFile> Cases() {
  std::vector<BadFile> cases;
  auto play_script = [&](const std::string& name, const std::string& script,
                         std::vector<Expect> expect = {}) {
    BadFile c{name, Mode::kPlay, script, "", std::move(expect)};
    cases.push_back(c);
  };

  // Out-of-range and malformed numbers in every numeric column. The columns
  // that index a table are reported; line 3 is the first data line.
  for (int column = 0; column < 28; column++) {
    if (column == 1) continue;  // the text column
    const bool real = column == 6 || column == 10 || column == 11;
    std::vector<std::string> values = real ? kHostileReals : kHostileInts;
    std::vector<Expect> expect;
    switch (column) {
      case 2:  // part_count: parts 0..127
        values.insert(values.end(), {"127", "128", "255", "256"});
        expect = {{OutOfRange(3, 2, "-1"), 1},
                  {OutOfRange(5, 2, "-2147483648"), 1},
                  {OutOfRange(7, 2, "2147483647"), 1}};
        break;
      case 3:  // font: font_glyph[7]
        values.insert(values.end(), {"6", "7"});
        expect = {{OutOfRange(3, 3, "-1"), 1},
                  {OutOfRange(5, 3, "-2147483648"), 1},
                  {OutOfRange(7, 3, "2147483647"), 1}};
        break;
      case 7:  // move: the last pattern, and the first value past them, which freezes
        values.insert(values.end(),
                      {std::to_string(kMovePatterns - 1), std::to_string(kMovePatterns)});
        break;
      case 8:  // the list column
        values.insert(values.end(), {"1:2147483647:-5", "300:0:2", ":::", "127:1:1:1:1:1"});
        break;
      case 9:  // shape: hit classes 0..4
        values.insert(values.end(), {"4", "5"});
        expect = {{OutOfRange(3, 9, "-1"), 1}};
        break;
      case 10:
      case 11:  // positions that are no number at all are refused
        values.insert(values.end(), {"nan", "inf", "-inf"});
        expect = {{BadPosition(3 + 2 * 8), 1}, {BadPosition(3 + 2 * 9), 1}};
        break;
      case 14:  // shot_pattern: the last pattern and the first value past them
        values.insert(values.end(),
                      {std::to_string(kShotPatterns - 1), std::to_string(kShotPatterns)});
        break;
      case 16:  // bullet_kind: glyph_text[19], bullet_image[20]
        values.insert(values.end(), {"18", "19", "20"});
        expect = {{OutOfRange(3, 16, "-1"), 1},
                  {OutOfRange(5, 16, "-2147483648"), 1},
                  {OutOfRange(7, 16, "2147483647"), 1}};
        break;
      case 17:  // bullet_font: font_bullet[4]
        values.insert(values.end(), {"3", "4"});
        expect = {{OutOfRange(3, 17, "-1"), 1},
                  {OutOfRange(5, 17, "-2147483648"), 1},
                  {OutOfRange(7, 17, "2147483647"), 1}};
        break;
      default:
        break;
    }
    play_script("Column" + std::to_string(column), ScriptWithColumn(column, values), expect);
  }

  // Line lengths: 639 bytes is a line, 640 and 5000 are not.
  auto padded = [](int frame, size_t length) {
    std::vector<std::string> row = BaseRow(frame - 10);
    std::string line = Join(row);
    row[27] += std::string(length - line.size(), '0');  // extra[5], still 0
    return Join(row);
  };
  play_script("Lines639And640And5000Bytes",
              Script({padded(10, 639), padded(11, 640), padded(12, 5000), Join(BaseRow(3))}),
              {{LongLine(4), 1}, {LongLine(5), 1}});

  std::vector<std::string> rows501;
  for (int i = 0; i < 501; i++) rows501.push_back(Join(BaseRow(i % 30)));
  play_script("Rows501", Script(rows501), {{TooManyRows(503), 1}});

  std::string items600, items250;
  for (int i = 0; i < 600; i++) items600 += (i ? ":" : "") + std::to_string(1 + i % 3);
  for (int i = 0; i < 250; i++) items250 += (i ? ":" : "") + std::to_string(1 + i % 2);
  std::vector<std::string> list600 = BaseRow(0), list250 = BaseRow(1);
  list600[8] = items600;
  list250[8] = items250;
  list250[2] = "127";  // as many parts as an enemy holds, with the most line breaks
  play_script("Column8With600Items", Script({Join(list600), Join(list250)}), {{LongLine(3), 1}});

  // Written with bare line feeds, the data lines run into one.
  play_script("BareLineFeeds", Script({Join(BaseRow(0)), Join(BaseRow(1)), Join(BaseRow(2))}, "\n"),
              {{BareLineFeed(3), 1}});

  // Saved as UTF-8: every glyph takes three bytes, so four are cut to three.
  std::vector<std::string> utf8_row = BaseRow(0), utf8_short = BaseRow(1);
  utf8_row[1] = "敵鬼鬼鬼";
  utf8_short[1] = "θ";
  play_script("ScriptInUtf8", Script({"出現フレーム,文字", Join(utf8_row), Join(utf8_short)}),
              {{LongText(4), 1}});

  BadFile empty_script{"EmptyScript", Mode::kPlay, "", "", {{kShortHeader, 1}}};
  empty_script.empty_script = true;
  cases.push_back(empty_script);
  play_script("BinaryScript", RandomBytes(11, 5000));
  play_script("BinaryScriptAfterHeadings", Script({}) + RandomBytes(12, 5000));
  BadFile no_script{"NoScript", Mode::kPlay, "", "", {{kReadError, 2}}};
  no_script.remove_script = true;
  cases.push_back(no_script);

  // The configuration file: bindings no key or button has, in play.
  auto play_config = [&](const std::string& name, const std::string& config,
                         std::vector<Expect> expect = {}) {
    cases.push_back(BadFile{name, Mode::kPlay, "", config, std::move(expect)});
  };
  // Every game pass polls the bound keys and asks for the bound buttons.
  const int game_passes = kFrames - kFirstGamePass - 10;
  play_config("PadBindingsOutside0To15",
              ConfigWith({{8, "16"},
                          {9, "-1"},
                          {10, "2147483647"},
                          {11, "-2147483648"},
                          {12, "255"},
                          {13, "99999999999"},
                          {14, "65536"}}),
              {{kBadPad, game_passes}});
  play_config("KeyCodes222AndMore",
              ConfigWith({{0, "222"},
                          {1, "255"},
                          {2, "1000"},
                          {3, "-1"},
                          {4, "2147483647"},
                          {5, "-2147483648"},
                          {6, "99999999999"}}),
              {{kBadKey, game_passes}});
  play_config("DoubleSpeedTwo", ConfigWith({{16, "2"}}));
  play_config("DoubleSpeedNegative", ConfigWith({{16, "-1"}}));

  // Line lengths in the configuration file: read at start, and again when
  // the key configuration screen opens.
  // Row r's line is "rowR," (5 bytes), the value and ",,,,,,,," (8 bytes).
  std::vector<std::string> long_values = ConfigValues();
  long_values[0] += std::string(639 - 13 - long_values[0].size(), ' ');
  long_values[1] += std::string(640 - 13 - long_values[1].size(), ' ');
  long_values[2] += std::string(5000 - 13 - long_values[2].size(), ' ');
  const std::string long_config = Config(long_values);
  play_config("ConfigLines639And640And5000Bytes", long_config);
  cases.push_back(BadFile{
      "ConfigLongLinesOnTheScreen", Mode::kKeyConfig, "", long_config, {{kConfigLongLine, 1}}});

  play_config("ConfigBareLineFeeds", Config(ConfigValues(), "\n"));
  play_config("ConfigInUtf8",
              "倍速設定,,,,,,,,,\r\n項目,値,,,,,,,,\r\n左移動,203,,,,,,,,\r\n右移動,205,,,,,,,,");
  BadFile empty_config{"EmptyConfig", Mode::kPlay, "", "", {}};
  empty_config.empty_config = true;
  cases.push_back(empty_config);
  play_config("BinaryConfig", RandomBytes(13, 3000));
  play_config("BinaryConfigAfterHeadings", "a,,,,,,,,,\r\nb,,,,,,,,\r\n" + RandomBytes(14, 3000));
  BadFile no_config{"NoConfig", Mode::kPlay, "", "", {{kReadError, 1}}};
  no_config.remove_config = true;
  cases.push_back(no_config);

  // Values far outside what the screen writes, shown on the key
  // configuration screen (play at such a speed would take years a frame).
  const std::pair<const char*, const char*> speeds[] = {
      {"Int32Max", "2147483647"}, {"Int32Min", "-2147483648"}, {"Large", "99999999"}};
  for (const auto& [name, speed] : speeds) {
    std::vector<std::string> values = ConfigValues();
    values[16] = speed;
    for (int r = 0; r < 8; r++) values[r] = "2147483647";
    for (int r = 8; r < 16; r++) values[r] = "-2147483648";
    cases.push_back(BadFile{
        std::string("ScreenWithDoubleSpeed") + name, Mode::kKeyConfig, "", Config(values), {}});
  }
  return cases;
}

// Failures name the case rather than dumping its bytes.
void PrintTo(const BadFile& c, std::ostream* out) {
  *out << c.name;
}

class BadDataTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadDataTest, GameGoesOnAndSaysWhatItRefused) {
  const BadFile& c = GetParam();
  std::string input;
  if (c.mode == Mode::kPlay) {
    // Into a run, then moving and firing with the shipped keys.
    input = KeyPress(kStart, kEnter) + KeyPress(120, kLeft, 20) + KeyPress(150, kZ, 200) +
            KeyPress(250, kRight, 40);
  } else {
    input = KeyPress(kStart, kDown) + KeyPress(7, kEnter);
    // Down to the double-speed switch; edit it, flip it, save, and on down.
    for (int i = 0; i < 16; i++) input += KeyPress(120 + 4 * i, kDown);
    input += KeyPress(200, kLeft) + KeyPress(204, kLeft) + KeyPress(210, kEnter);
    for (int i = 0; i < 4; i++) input += KeyPress(220 + 4 * i, kDown);
  }
  GameRun run = RunGame(RunSetup()
                            .Frames(kFrames)
                            .Input(input)
                            .DumpAt("57-60,150,200,300," + std::to_string(kFrames - 1))
                            .Prepare([&c](const std::string& dir) {
                              if (c.remove_script) std::remove((dir + kScriptFile).c_str());
                              if (c.remove_config) std::remove((dir + kConfigFile).c_str());
                              if (!c.script.empty() || c.empty_script)
                                WriteFileBytes(dir + kScriptFile, c.script);
                              if (!c.config.empty() || c.empty_config)
                                WriteFileBytes(dir + kConfigFile, c.config);
                            }));
  // On failure, the end of stderr holds the sanitizer's report.
  const std::string tail = run.err.size() > 4000 ? run.err.substr(run.err.size() - 4000) : run.err;
  ASSERT_EQ(run.exit_code, 0) << tail;
  const nlohmann::json& last = run.At(kFrames - 1);
  ASSERT_FALSE(last.is_null()) << "the run did not reach its last pass\n" << tail;

  if (c.mode == Mode::kPlay) {
    ASSERT_EQ(run.At(kFirstGamePass)["scene"], 1);
    // Still in play, or back on the title after losing every ship.
    if (last["scene"] == 1) {
      const bool frozen = c.name == "DoubleSpeedNegative";  // no update step at all
      if (frozen) {
        EXPECT_EQ(last["stage_frame"], run.At(kFirstGamePass)["stage_frame"]);
      } else {
        EXPECT_GT(last["stage_frame"], run.At(200)["stage_frame"]);
      }
    } else {
      EXPECT_EQ(last["player"]["lives"], 0) << "left the game for no reason";
    }
  } else {
    EXPECT_EQ(run.At(kScreenPass)["scene"], 2);
    EXPECT_EQ(last["scene"], 2);
  }

  for (const Expect& e : c.expect) {
    int count = 0;
    for (size_t at = run.err.find(e.text + "\n"); at != std::string::npos;
         at = run.err.find(e.text + "\n", at + 1)) {
      if (at == 0 || run.err[at - 1] == '\n') count++;
    }
    EXPECT_GE(count, e.at_least) << e.text << "\n" << tail;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, BadDataTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                           return info.param.name;
                         });

// ---- A configuration row the writer cannot give back as it was ----

TEST(BadConfigRows, RowsTheWriterCannotGiveBackKeepTheValueSetOnTheScreen) {
  ScratchDir scratch("badrow");
  ASSERT_TRUE(scratch.Enter());
  fs::create_directories("mydat/load");
  // Row 1 (the up key): nothing but commas, so no label to write back; or a
  // label that, its leading commas dropped, would read back as a comment.
  for (const char* up_row : {",,,,", ",//up,200,,,,,,,,"}) {
    SCOPED_TRACE(up_row);
    std::string text = Config(ConfigValues());
    const std::string shipped_row = "row1,200,,,,,,,,";
    text.replace(text.find(shipped_row), shipped_row.size(), up_row);
    WriteFileBytes(kConfigPath, text);

    CaptureStderr(ReadConfig);
    // The screen binds W to "up" and saves; the next start reads it back.
    CaptureStderr(LoadConfigText);
    key_config_items[1].key = 17;
    SetConfigRow(1, 17);
    CaptureStderr(SaveConfig);
    for (KeyConfigItem& item : key_config_items) item.key = item.pad = -5;
    double_speed = -5;
    CaptureStderr(ReadConfig);
    EXPECT_EQ(key_config_items[1].key, 17);
    for (int a = 0; a < 8; a++) {
      if (a != 1) {
        EXPECT_EQ(key_config_items[a].key, kShippedValues[a]) << a;
      }
      EXPECT_EQ(key_config_items[a].pad, kShippedValues[8 + a]) << a;
    }
    EXPECT_EQ(double_speed, kShippedValues[16]);
  }
}

// ---- Hit points at the far end of int32 ----

TEST(BadScriptValues, EnemyWithTheLeastHitPointsDiesOnItsFirstHit) {
  for (const char* hp : {"-2147483648", "5"}) {
    // A frozen enemy straight above the ship, never firing; the ship fires at it.
    std::vector<std::string> row = BaseRow(0);
    row[2] = "1";
    row[7] = "99";
    row[10] = "496";
    row[11] = "200";
    row[13] = "0";
    row[15] = hp;
    const std::string script = Script({Join(row)});
    GameRun run = RunGame(RunSetup()
                              .Frames(160)
                              .Input(KeyPress(kStart, kEnter) + KeyPress(80, kZ, 60))
                              .DumpAt("75,159")
                              .Prepare([&script](const std::string& dir) {
                                WriteFileBytes(dir + kScriptFile, script);
                              }));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.At(75)["enemies"].size(), 1u) << hp;
    EXPECT_EQ(run.At(159)["enemies"].size(), 0u)
        << hp << " survived: " << run.At(159)["enemies"][0]["hp"];
  }
}

// ---- Bindings the file can hold that no key or button answers to ----

GameRun PlayWithConfig(const std::string& config, const std::string& input) {
  return RunGame(RunSetup()
                     .Frames(200)
                     .Input(KeyPress(kStart, kEnter) + input)
                     .Prepare([config](const std::string& dir) {
                       WriteFileBytes(dir + kConfigFile, config);
                     }));
}

int ShotsAt(const GameRun& run, int pass) {
  return static_cast<int>(run.At(pass)["player_shots"].size());
}

TEST(BadBindings, KeyCodeAbove221LeavesTheShotToItsPadButton) {
  // Shot on key 222 (no key) and pad button 5.
  GameRun run = PlayWithConfig(ConfigWith({{4, "222"}, {12, "5"}}),
                               KeyPress(120, kZ, 10) + PadPress(150, 5, 10));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  int by_key = 0, by_pad = 0;
  for (int p = 121; p < 140; p++) by_key += ShotsAt(run, p);
  for (int p = 151; p < 170; p++) by_pad += ShotsAt(run, p);
  EXPECT_EQ(by_key, 0);
  EXPECT_GT(by_pad, 0);
}

TEST(BadBindings, KeyCodesCountByTheirLow8Bits) {
  // 300 is 44 + 256: Z. 256 is 0: no key, and not an error.
  GameRun run = PlayWithConfig(ConfigWith({{4, "300"}, {7, "256"}}), KeyPress(120, kZ, 10));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  int shots = 0;
  for (int p = 121; p < 140; p++) shots += ShotsAt(run, p);
  EXPECT_GT(shots, 0);
  EXPECT_EQ(run.err.find(kBadKey), std::string::npos) << run.err;
}

TEST(BadBindings, PadBindingOutsideTheButtonsDisablesOnlyItsAction) {
  // Left's button is 16: the action answers to nothing; right still moves.
  GameRun run =
      PlayWithConfig(ConfigWith({{8, "16"}}), KeyPress(120, kLeft, 10) + KeyPress(140, kRight, 10));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.At(131)["player"]["x"], run.At(119)["player"]["x"]);
  EXPECT_GT(run.At(151)["player"]["x"], run.At(139)["player"]["x"]);
  EXPECT_NE(run.err.find(std::string(kBadPad) + "\n"), std::string::npos);
}

}  // namespace
