// The configuration file: the start-up reader, the text image with its writer,
// and what happens to files that do not fit the image.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/config.h"
#include "core/game_state.h"
#include "tests/support/capture.h"
#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shipped_config.h"

namespace fs = std::filesystem;

namespace {

// Console texts (the kit prints them on stderr as UTF-8).
const char kBlankLine[] = " -mydat/load/config.csv- ファイルに空白の行があります";
const char kLongLine[] = " -mydat/load/config.csv- 長すぎる行があります";
const char kLongFile[] = " -mydat/load/config.csv- ファイルが大きすぎます";
const char kShortHeader[] = " -mydat/load/config.csv- ファイルが見出しの途中で終わっています";
const char kRewrite[] = " -mydat/load/config.csv- 設定を標準の書式で書き直します";

const int* const kShippedValues = kShippedConfigValues;
const int kUnset = -7;

std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string Row(const std::string& label, const std::string& value) {
  return label + "," + value + ",,,,,,,,";
}

// Rows first..last with labels "rowN" and values base + N.
std::vector<std::string> Rows(int first, int last, int base = 10) {
  std::vector<std::string> rows;
  for (int r = first; r <= last; r++)
    rows.push_back(Row("row" + std::to_string(r), std::to_string(base + r)));
  return rows;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<int> Values(int base = 10) {
  std::vector<int> values;
  for (int r = 0; r < kConfigRows; r++) values.push_back(base + r);
  return values;
}

void SetValues(const int* values) {
  for (int a = 0; a < 8; a++) {
    key_config_items[a].key = values[a];
    key_config_items[a].pad = values[8 + a];
  }
  double_speed = values[16];
}

std::vector<int> ValuesInMemory() {
  std::vector<int> values;
  for (int a = 0; a < 8; a++) values.push_back(key_config_items[a].key);
  for (int a = 0; a < 8; a++) values.push_back(key_config_items[a].pad);
  values.push_back(double_speed);
  return values;
}

// The shipped file's lines without their CR LF: 0, 1 header; 2..9 rows 0..7;
// 10 comment; 11..18 rows 8..15; 19 comment; 20 row 16.
std::vector<std::string> ShippedLines() {
  std::string bytes = ShippedConfigBytes();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  lines.push_back(bytes.substr(start));
  return lines;
}

std::string ShippedRowLine(int row) {
  return ShippedLines()[row < 8 ? 2 + row : row < 16 ? 3 + row : 20];
}

// The shipped file with lone CR line ends: there, but not read whole.
std::string LoneCrFile(const std::string& first_label = "") {
  std::string text = first_label + ShippedConfigBytes();
  for (char& ch : text) {
    if (ch == '\n') ch = '\r';
  }
  text.erase(
      std::unique(text.begin(), text.end(), [](char a, char b) { return a == '\r' && b == '\r'; }),
      text.end());
  return text;
}

// The shipped file with the shot key (row 4) set to another value, as the game writes it.
std::string ShippedWithShot(int key) {
  std::string text = ShippedConfigBytes();
  const size_t at = text.find(",44,");
  return text.replace(at, 4, "," + std::to_string(key) + ",");
}

// The settings' entries of a folder by name (backups and temporary files
// too): a file's bytes, "<link> target" or "<folder>".
std::map<std::string, std::string> Listing(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find("config.csv") == std::string::npos) continue;
    if (e.is_symlink()) {
      entries[name] = "<link> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      entries[name] = "<folder>";
    } else {
      entries[name] = ReadFileBytes(e.path().string());
    }
  }
  return entries;
}

bool Terminated(const char* text, size_t size) {
  return memchr(text, '\0', size) != nullptr;
}

// True when the text does not end in the lead byte of a cut two-byte character.
bool EndsOnCharacter(const char* text) {
  size_t i = 0, n = strlen(text);
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (lead && i + 1 >= n) return false;
    i += lead ? 2 : 1;
  }
  return true;
}

// Each test runs in a scratch folder of its own holding mydat/load/.
// Each case of a table starts from an empty settings folder, with nothing left
// beside it by the case before (a folder a link led to, a planted victim file).
void FreshSettingsFolder() {
  fs::remove_all("mydat");
  fs::remove_all("elsewhere");
  fs::remove("victim");
  fs::create_directories("mydat/load");
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter());
    fs::create_directories("mydat/load");
    strcpy(data_folder, "mydat/load");
    config_user_path[0] = '\0';
    config_per_user = false;
    // A failed read leaves the image marked unread, whatever an earlier test left.
    Run(LoadConfigText);
    memset(key_config_items, 0, sizeof key_config_items);
    double_speed = 0;
    memset(config_blocks, 0, sizeof config_blocks);
    memset(config_rows, 0, sizeof config_rows);
    memset(config_text, 0, sizeof config_text);
  }

  // Runs f and returns what it printed on the console (stderr).
  std::string Run(void (*f)()) { return CaptureStderr(f); }

  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }

  static void WriteConfig(const std::string& bytes) { WriteFileBytes(kConfigPath, bytes); }
  static std::string Written() { return ReadFileBytes(kConfigPath); }

  // Every field of the image terminated inside its array, no character cut.
  static void ExpectImageInBounds() {
    for (int b = 0; b < kConfigBlocks; b++) {
      ASSERT_TRUE(Terminated(config_blocks[b], sizeof config_blocks[b])) << "block " << b;
      EXPECT_TRUE(EndsOnCharacter(config_blocks[b])) << "block " << b;
    }
    for (int r = 0; r < kConfigRows; r++) {
      for (int c = 0; c < 2; c++) {
        ASSERT_TRUE(Terminated(config_rows[r][c], sizeof config_rows[r][c])) << r << "," << c;
        EXPECT_TRUE(EndsOnCharacter(config_rows[r][c])) << r << "," << c;
      }
    }
    ASSERT_TRUE(Terminated(config_text, sizeof config_text));
  }

  ScratchDir scratch_{"config"};
};

// ---- The start-up reader ----

struct ReadCase {
  const char* name;
  std::string file;
  std::vector<int> expected;  // rows 0..16; kUnset = left as it was
  int blank_messages;
};

TEST_F(ConfigTest, ReaderTakesRowsInFileOrder) {
  const std::string header = "title\r\ncolumns\r\n";
  std::vector<int> unset(kConfigRows, kUnset);
  std::vector<int> numbers = Values();
  numbers[0] = 0;           // "abc"
  numbers[1] = 12;          // "12abc"
  numbers[2] = 7;           // " 7"
  numbers[3] = -3;          // "-3"
  numbers[4] = 0;           // no second field
  numbers[5] = 0;           // ",,,,5": "5" is the label
  numbers[6] = 2147483647;  // too large for int32
  numbers[7] = 0;           // "/ not a comment" counts as a row
  numbers[8] = 2147483647;  // far too large
  numbers[9] = INT32_MIN;   // far too small
  std::vector<int> long_lines = Values();
  long_lines[0] = 0;  // the value lay past the 639 bytes that are read
  std::string long_label(700, 'x');

  const ReadCase cases[] = {
      {"comments anywhere",
       header + Crlf(Join({{"//c0"}, Rows(0, 3), {"//c1"}, Rows(4, 15), {"//c2"}, Rows(16, 16)})) +
           "//c3",
       Values(), 0},
      {"blank lines skipped and reported", header + Crlf(Join({Rows(0, 7), {"", ""}, Rows(8, 16)})),
       Values(), 2},
      {"rows beyond 17 ignored", header + Crlf(Rows(0, 16)) + Crlf(Rows(17, 19, 900)), Values(), 0},
      {"many rows", header + Crlf(Rows(0, 16)) + Crlf(Rows(17, 400, 900)), Values(), 0},
      {"values that are not numbers",
       header + Crlf(Join({{Row("a", "abc"), Row("b", "12abc"), Row("c", " 7"), Row("d", "-3"),
                            "lonely", ",,,,5,,,", Row("g", "99999999999"), "/ not a comment",
                            Row("i", "1234567890123456789012345"), Row("j", "-99999999999")},
                           Rows(10, 16)})),
       numbers, 0},
      {"over-long lines",
       header +
           Crlf(Join({{long_label + ",5,,,,,,,,", "l,11," + std::string(700, ',')}, Rows(2, 16)})),
       long_lines, 0},
      {"ends within the first header line", "title only", unset, 0},
      {"ends with the header lines", header, unset, 0},
      {"second header line without its line end", "title\r\ncolumns", unset, 0},
      {"empty file", "", unset, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(c.file);
    std::vector<int> before(kConfigRows, kUnset);
    SetValues(before.data());
    std::string printed = Run(ReadConfig);
    EXPECT_EQ(ValuesInMemory(), c.expected);
    EXPECT_EQ(Count(printed, kBlankLine), c.blank_messages);
    EXPECT_EQ(Count(printed, "\n"), c.blank_messages) << printed;
    EXPECT_STREQ(csv_separator, ",");
    EXPECT_STREQ(csv_list_separator, ":");
  }
}

TEST_F(ConfigTest, ReaderWithoutFileKeepsValues) {
  std::vector<int> before = Values(50);
  SetValues(before.data());
  std::string printed = Run(ReadConfig);
  // The console's words, and on stderr the file they are about.
  EXPECT_EQ(printed,
            "mojidan: cannot read mydat/load/config.csv: No such file or directory\nread error\n");
  EXPECT_EQ(ValuesInMemory(), before);
  EXPECT_STREQ(csv_separator, ",");
  EXPECT_STREQ(csv_list_separator, ":");
}

// ---- The shipped file ----

TEST_F(ConfigTest, ShippedFileReadsTheDefaultsAndSurvivesASave) {
  const std::string shipped = ShippedConfigBytes();
  ASSERT_FALSE(shipped.empty());
  WriteConfig(shipped);
  EXPECT_EQ(Run(ReadConfig), "");
  EXPECT_EQ(ValuesInMemory(), std::vector<int>(kShippedValues, kShippedValues + kConfigRows));

  EXPECT_EQ(Run(LoadConfigText), "");
  EXPECT_STREQ(config_rows[0][0], "\x8D\xB6\x88\xDA\x93\xAE,");  // 左移動,
  EXPECT_STREQ(config_rows[0][1], "203,,,,,,,,\n");
  EXPECT_STREQ(config_rows[16][1], "0,,,,,,,,");
  ASSERT_EQ(ShippedLines().size(), 21u);
  EXPECT_EQ(config_blocks[0], ShippedLines()[0] + "\n" + ShippedLines()[1] + "\n");
  EXPECT_EQ(config_blocks[1], ShippedLines()[10] + "\n");
  EXPECT_EQ(config_blocks[2], ShippedLines()[19] + "\n");

  EXPECT_EQ(Run(SaveConfig), "");
  EXPECT_EQ(Written(), shipped);
  EXPECT_FALSE(fs::exists(std::string(kConfigPath) + ".tmp"));
}

// The source's config.csv is what make install and make deb ship, so a
// binding saved into it would ship as the default.
TEST(ShippedConfig, TheSourceFileHoldsTheShippedSettings) {
  const std::string path = MOJIDAN_SOURCE_DIR "/mydat/load/config.csv";
  const std::string source = ReadFileBytes(path), shipped = ShippedConfigBytes();
  ASSERT_FALSE(shipped.empty());
  size_t at = 0;
  while (at < source.size() && at < shipped.size() && source[at] == shipped[at]) at++;
  const long line = 1 + std::count(source.begin(), source.begin() + at, '\n');
  EXPECT_TRUE(source == shipped)
      << path << " is not the shipped settings file (it differs from line " << line
      << "): make install and make deb would ship it. git checkout -- mydat/load/config.csv "
      << "gives the shipped one back; make run saves its bindings in build/mydat/load/.";
}

// ---- The text image and the writer ----

TEST_F(ConfigTest, SaveMovesCommentsAndKeepsLabelsByteForByte) {
  // "Shot  " keeps its trailing spaces; 表ソ has 0x5C as second bytes.
  const std::string odd_label = "\x95\x5C\x83\x5C";
  WriteConfig(Crlf({"Title line,,", "Label,Value"}) +
              Crlf({"//first", Row("left", "203"), Row("up", "200"), "//second",
                    Row("right", "205"), Row("down", "208"), Row("Shot  ", "44"),
                    Row(odd_label, "45"), "slow,42", Row("pause", " 57")}) +
              Crlf(Rows(8, 16)) + "//third\r\n");
  EXPECT_EQ(Run(LoadConfigText), "");
  EXPECT_STREQ(config_rows[4][0], "Shot  ,");
  EXPECT_STREQ(config_rows[7][1], " 57,,,,,,,,\n");
  EXPECT_STREQ(config_blocks[3], "//third\n");

  EXPECT_EQ(Run(SaveConfig), "");
  const std::string expected =
      Crlf({"Title line,,", "Label,Value", Row("left", "203"), Row("up", "200"),
            Row("right", "205"), Row("down", "208"), Row("Shot  ", "44"), Row(odd_label, "45"),
            Row("slow", "42"), Row("pause", " 57"), "//first"}) +
      Crlf(Rows(8, 15)) + "//second\r\n" + Row("row16", "26");
  EXPECT_EQ(Written(), expected);

  // Read again and saved again, the file stays as it is.
  Run(LoadConfigText);
  Run(SaveConfig);
  EXPECT_EQ(Written(), expected);
}

TEST_F(ConfigTest, SetConfigRowRewritesOneValue) {
  const std::string shipped = ShippedConfigBytes();
  struct Case {
    int row, value;
    std::string old_line, new_line;
  } cases[] = {
      // A binding: the last line keeps having no line end.
      {3, 77, ShippedRowLine(3) + "\r\n", "\x89\xBA\x88\xDA\x93\xAE,77,,,,,,,,\r\n"},  // 下移動
      {12, 6, ShippedRowLine(12) + "\r\n",
       "\x83V\x83\x87\x83\x62\x83g(\x83p\x83\x62\x83h),6,,,,,,,,\r\n"},  // ショット(パッド)
      // Double speed: its rewritten row brings a line end with it.
      {16, 1, ShippedRowLine(16), "\x94{\x91\xAC\x83\x82\x81[\x83h,1,,,,,,,,\r\n"},  // 倍速モード
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    WriteConfig(shipped);
    Run(LoadConfigText);
    SetConfigRow(c.row, c.value);
    std::string expected = shipped;
    size_t at = expected.find(c.old_line);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, c.old_line.size(), c.new_line);
    EXPECT_EQ(Run(SaveConfig), "");
    EXPECT_EQ(Written(), expected);
  }
}

TEST_F(ConfigTest, SetConfigRowOutsideTheRowsChangesNothing) {
  WriteConfig(ShippedConfigBytes());
  Run(LoadConfigText);
  const std::string before = config_text;
  SetConfigRow(-1, 5);
  SetConfigRow(kConfigRows, 5);
  EXPECT_EQ(std::string(config_text), before);
}

TEST_F(ConfigTest, SavedValuesReadBackAtStart) {
  WriteConfig(Crlf({"h1", "h2"}) +
              Crlf(Join({{"//a"}, Rows(0, 5), {"//b"}, Rows(6, 16), {"//c"}})));
  Run(ReadConfig);
  Run(LoadConfigText);
  key_config_items[2].key = 30;
  SetConfigRow(2, 30);
  key_config_items[5].pad = 9;
  SetConfigRow(13, 9);
  double_speed = 1;
  SetConfigRow(16, 1);
  EXPECT_EQ(Run(SaveConfig), "");
  const std::vector<int> saved = ValuesInMemory();

  std::vector<int> unset(kConfigRows, kUnset);
  SetValues(unset.data());
  EXPECT_EQ(Run(ReadConfig), "");
  EXPECT_EQ(ValuesInMemory(), saved);
  EXPECT_EQ(saved[2], 30);
  EXPECT_EQ(saved[13], 9);
  EXPECT_EQ(saved[16], 1);
}

// ---- Saving when the image does not stand for a file ----

TEST_F(ConfigTest, UnreadImageSavesTheStandardFileFromMemory) {
  // The standard file with the default values is the shipped file.
  SetValues(kShippedValues);
  EXPECT_EQ(Count(Run(SaveConfig), kRewrite), 1);
  EXPECT_EQ(Written(), ShippedConfigBytes());
  // Once written, the image is the file: the next save says nothing.
  EXPECT_EQ(Run(SaveConfig), "");
}

TEST_F(ConfigTest, FailedReadKeepsTheImageButSavesValuesInMemory) {
  WriteConfig(Crlf({"h1", "h2"}) + Crlf(Rows(0, 16)));
  std::vector<int> read_values = Values();
  SetValues(read_values.data());
  Run(LoadConfigText);
  char rows_before[kConfigRows][2][100];
  memcpy(rows_before, config_rows, sizeof rows_before);

  fs::remove(kConfigPath);
  EXPECT_EQ(Count(Run(LoadConfigText), "-config.cpp- read error\n"), 1);
  EXPECT_EQ(memcmp(rows_before, config_rows, sizeof rows_before), 0);
  EXPECT_STREQ(config_text, "");

  // A change made on the screen goes to memory and to the stale image.
  key_config_items[0].key = 31;
  SetConfigRow(0, 31);
  EXPECT_EQ(Count(Run(SaveConfig), kRewrite), 1);
  std::vector<std::string> expected = ShippedLines();
  std::vector<int> values = Values();
  values[0] = 31;
  for (int r = 0; r < kConfigRows; r++) {
    std::string& line = expected[r < 8 ? 2 + r : r < 16 ? 3 + r : 20];
    line = line.substr(0, line.find(',')) + "," + std::to_string(values[r]) + ",,,,,,,,";
  }
  std::string expected_bytes = Crlf(expected);
  expected_bytes.resize(expected_bytes.size() - 2);
  EXPECT_EQ(Written(), expected_bytes);
  std::vector<int> unset(kConfigRows, kUnset);
  SetValues(unset.data());
  Run(ReadConfig);
  EXPECT_EQ(ValuesInMemory(), values);
}

struct LimitCase {
  const char* name;
  std::string file;
  const char* message;   // printed by LoadConfigText, or ""
  const char* row16;     // column 1 of row 16 after the read
  std::string expected;  // the saved file; empty: the standard file
};

TEST_F(ConfigTest, FilesBeyondTheImageLimitsAreNeverOverrun) {
  const std::string header = Crlf({"h1", "h2"});
  const std::string standard = ShippedConfigBytes();
  std::string cjk_label = "a";
  for (int i = 0; i < 60; i++) cjk_label += "\x95\x5C";  // 表
  std::vector<std::string> twenty_comments;
  for (int i = 1; i <= 20; i++) twenty_comments.push_back("//c" + std::to_string(i));
  std::vector<std::string> wide_rows;
  for (int r = 0; r <= 16; r++) wide_rows.push_back(Row(std::string(60, 'w'), "1"));
  std::string last_row16 = Row("row16", "26");

  const LimitCase cases[] = {
      {"label longer than its column",
       header + Crlf(Join({{Row(std::string(120, 'L'), "5")}, Rows(1, 16)})), kLongLine,
       "26,,,,,,,,", ""},
      {"two-byte label cut on a character",
       header + Crlf(Join({{Row(cjk_label, "5")}, Rows(1, 16)})), kLongLine, "26,,,,,,,,", ""},
      {"line longer than 639 bytes",
       header + Crlf(Join({{Row(std::string(700, 'L'), "5")}, Rows(1, 16)})), kLongLine,
       "26,,,,,,,,", ""},
      {"value longer than its column",
       header + Crlf(Join({{Row("v", std::string(95, '1'))}, Rows(1, 16)})), kLongLine,
       "26,,,,,,,,", ""},
      {"header lines longer than their block",
       Crlf({std::string(600, 'h'), std::string(600, 'h')}) + Crlf(Rows(0, 16)), kLongFile,
       "0,,,,,,,,", ""},
      {"ends within its header", "only a title", kShortHeader, "0,,,,,,,,", ""},
      {"whole file longer than 999 bytes", header + Crlf(wide_rows), kLongFile, "1,,,,,,,,", ""},
      {"rows beyond 17 dropped", header + Crlf(Rows(0, 16)) + Crlf(Rows(17, 30)), "", "26,,,,,,,,",
       header + Crlf(Rows(0, 16)).substr(0, Crlf(Rows(0, 16)).size() - 2)},
      {"more comment lines than blocks", header + Crlf(Rows(0, 16)) + Crlf(twenty_comments), "",
       "26,,,,,,,,",
       header + Crlf(Rows(0, 7)) + "//c1\r\n" + Crlf(Rows(8, 15)) + "//c2\r\n" + last_row16},
      {"fewer rows than 17", header + Crlf(Rows(0, 4)), "", "0,,,,,,,,",
       header + Crlf(Rows(0, 4)) + Crlf({ShippedRowLine(5), ShippedRowLine(6), ShippedRowLine(7)}) +
           Crlf({ShippedRowLine(8), ShippedRowLine(9), ShippedRowLine(10), ShippedRowLine(11),
                 ShippedRowLine(12), ShippedRowLine(13), ShippedRowLine(14), ShippedRowLine(15)}) +
           ShippedRowLine(16)},
      {"data line without a second field", header + Crlf(Join({{"lonely"}, Rows(1, 16)})), "",
       "26,,,,,,,,",
       header + Crlf(Join({{"lonely,,,,,,,,,"}, Rows(1, 7)})) + Crlf(Rows(8, 15)) + last_row16},
      {"last line a comment without its line end", header + Crlf(Rows(0, 16)) + "//tail", "",
       "26,,,,,,,,", header + Crlf(Rows(0, 7)) + "//tail\r\n" + Crlf(Rows(8, 15)) + last_row16},
      {"lines ending in LF only", "h1\nh2\n" + std::string("//x\n") + Row("solo", "4") + "\n", "",
       "0,,,,,,,,",
       header + Crlf({Row("solo", "4")}) +
           Crlf({ShippedRowLine(1), ShippedRowLine(2), ShippedRowLine(3), ShippedRowLine(4),
                 ShippedRowLine(5), ShippedRowLine(6), ShippedRowLine(7), "//x"}) +
           Crlf({ShippedRowLine(8), ShippedRowLine(9), ShippedRowLine(10), ShippedRowLine(11),
                 ShippedRowLine(12), ShippedRowLine(13), ShippedRowLine(14), ShippedRowLine(15)}) +
           ShippedRowLine(16)},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetValues(kShippedValues);
    WriteConfig(c.file);
    static KeyConfigItem items_before[kKeyConfigItems];
    memcpy(items_before, key_config_items, sizeof items_before);
    std::string printed = Run(LoadConfigText);
    ExpectImageInBounds();
    // The image is all that a read may touch.
    EXPECT_EQ(memcmp(items_before, key_config_items, sizeof items_before), 0);
    EXPECT_EQ(double_speed, kShippedValues[16]);
    EXPECT_STREQ(config_rows[16][1], c.row16);
    if (*c.message != '\0') {
      EXPECT_EQ(Count(printed, c.message), 1) << printed;
    } else {
      EXPECT_EQ(printed, "");
    }
    printed = Run(SaveConfig);
    if (c.expected.empty()) {
      // Cut or missing parts would lose rows: the standard file is written instead.
      EXPECT_EQ(Count(printed, kRewrite), 1);
      EXPECT_EQ(Written(), standard);
    } else {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(Written(), c.expected);
    }
    ExpectImageInBounds();
  }
}

TEST_F(ConfigTest, CjkLabelIsCutBeforeItsLastWholeCharacter) {
  std::string label = "a";
  for (int i = 0; i < 60; i++) label += "\x95\x5C";  // 表
  WriteConfig(Crlf({"h1", "h2"}) + Crlf(Join({{Row(label, "5")}, Rows(1, 16)})));
  Run(LoadConfigText);
  // "a" and 48 characters fit in 98 bytes; the 49th would need 99.
  EXPECT_EQ(std::string(config_rows[0][0]), label.substr(0, 97) + ",");
  EXPECT_STREQ(config_rows[0][1], "5,,,,,,,,\n");
}

TEST_F(ConfigTest, RewrittenValueThatOverfillsTheTextSavesTheStandardFile) {
  // 17 rows with 47-byte labels and two one-letter header lines compose to
  // 989 bytes; each "-2147483648" adds ten.
  std::vector<std::string> rows;
  for (int r = 0; r <= 16; r++) rows.push_back(Row(std::string(46, 'a' + r) + "z", "0"));
  std::string file = Crlf({"h", "h"}) + Crlf(rows);
  file.resize(file.size() - 2);
  WriteConfig(file);
  SetValues(kShippedValues);
  EXPECT_EQ(Run(LoadConfigText), "");
  EXPECT_EQ(strlen(config_text), 989u);

  SetConfigRow(0, INT32_MIN);
  EXPECT_EQ(strlen(config_text), 999u);  // exactly full still fits
  EXPECT_EQ(Run(SaveConfig), "");
  std::string expected = file;
  expected.replace(expected.find(",0,"), 3, ",-2147483648,");
  EXPECT_EQ(Written(), expected);

  SetConfigRow(1, INT32_MIN);
  ExpectImageInBounds();
  EXPECT_EQ(Count(Run(SaveConfig), kRewrite), 1);
  EXPECT_EQ(Written(), ShippedConfigBytes());
}

TEST_F(ConfigTest, BlankLinesAreReportedAndDropped) {
  WriteConfig(Crlf({"h1", "h2", Row("r0", "1"), "", "//x", "", Row("r1", "2")}));
  std::string printed = Run(LoadConfigText);
  EXPECT_EQ(Count(printed, kBlankLine), 2);
  EXPECT_STREQ(config_rows[1][0], "r1,");
  EXPECT_STREQ(config_blocks[1], "//x\n");
}

// ---- Write failures ----

TEST_F(ConfigTest, WriteFailureIsSurvivedAndReported) {
  struct Case {
    const char* name;
    void (*break_target)();
    void (*repair)();
    bool folder_kept;
  } cases[] = {
      {"target is a folder",
       [] {
         fs::remove(kConfigPath);
         fs::create_directory(kConfigPath);
       },
       [] { fs::remove(kConfigPath); }, true},
      {"folder missing", [] { fs::remove_all("mydat"); },
       [] { fs::create_directories("mydat/load"); }, false},
  };
  const std::string shipped = ShippedConfigBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(shipped);
    Run(LoadConfigText);
    SetConfigRow(0, 30);
    c.break_target();
    EXPECT_EQ(Count(Run(SaveConfig), "-config.cpp- write error\n"), 1);
    if (c.folder_kept) {
      EXPECT_EQ(std::distance(fs::directory_iterator("mydat/load"), fs::directory_iterator()), 1)
          << "a temporary file was left";
    }
    EXPECT_EQ(fs::is_directory(kConfigPath), c.folder_kept);
    // Once the way is clear again the same image is written.
    c.repair();
    EXPECT_EQ(Run(SaveConfig), "");
    std::vector<int> unset(kConfigRows, kUnset);
    SetValues(unset.data());
    Run(ReadConfig);
    EXPECT_EQ(key_config_items[0].key, 30);
    EXPECT_EQ(key_config_items[1].key, 200);
  }
}

// ---- Saving safely ----

// A save replaces the file whole, through a fresh file of its own beside it:
// the file's mode and owner stay, a link stays a link to the saved file, and
// nothing left at a guessable name is followed.
TEST_F(ConfigTest, SaveKeepsTheFileItsModeItsOwnerAndItsLink) {
  const std::string shipped = ShippedConfigBytes();
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> check;
  } cases[] = {
      {"a private file stays private",
       [&] {
         WriteConfig(shipped);
         fs::permissions(kConfigPath, fs::perms::owner_read | fs::perms::owner_write);
       },
       [] {
         EXPECT_EQ(fs::status(kConfigPath).permissions() & fs::perms::all,
                   fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"another owner stays the owner",
       [&] {
         WriteConfig(shipped);
         if (chown(kConfigPath, 4321, 4321) != 0) GTEST_SKIP() << "cannot give a file away";
       },
       [] {
         struct stat st;
         ASSERT_EQ(stat(kConfigPath, &st), 0);
         EXPECT_EQ(st.st_uid, 4321u);
         EXPECT_EQ(st.st_gid, 4321u);
       }},
      {"a link to the file stays a link",
       [&] {
         fs::create_directories("elsewhere");
         WriteFileBytes("elsewhere/config.csv", shipped);
         fs::create_symlink("../../elsewhere/config.csv", kConfigPath);
       },
       [] {
         EXPECT_TRUE(fs::is_symlink(kConfigPath));
         EXPECT_EQ(ReadFileBytes("elsewhere/config.csv").find("44,"), std::string::npos);
       }},
      {"a link at the old temporary name is not followed",
       [&] {
         WriteConfig(shipped);
         WriteFileBytes("victim", "not the settings");
         fs::create_symlink("../../victim", std::string(kConfigPath) + ".tmp");
       },
       [] { EXPECT_EQ(ReadFileBytes("victim"), "not the settings"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshSettingsFolder();
    c.prepare();
    Run(LoadConfigText);
    ASSERT_TRUE(ConfigImageComplete());
    SetConfigRow(4, 30);  // shot on A instead of Z (44)
    EXPECT_EQ(Run(SaveConfig), "");
    c.check();
    // The new value is in the file the game reads.
    std::vector<int> unset(kConfigRows, kUnset);
    SetValues(unset.data());
    Run(ReadConfig);
    EXPECT_EQ(key_config_items[4].key, 30);
    EXPECT_EQ(key_config_items[5].key, 45);
  }
}

// A file that exists but could not be read whole is kept as config.csv.bak
// before the values in memory replace it; one that cannot even be copied is
// left alone.
TEST_F(ConfigTest, AFileThatCouldNotBeReadIsKeptBeforeASave) {
  const char kBackup[] = "mydat/load/config.csv.bak";
  const char kKept[] = "元のファイルを mydat/load/config.csv.bak として残しました";
  const char kNotSaved[] = "写しが作れないため、保存しません";
  std::string shipped = ShippedConfigBytes();
  std::string lone_cr = shipped;
  for (char& ch : lone_cr) {
    if (ch == '\n') ch = '\r';
  }
  lone_cr.erase(std::unique(lone_cr.begin(), lone_cr.end(),
                            [](char a, char b) { return a == '\r' && b == '\r'; }),
                lone_cr.end());
  std::string with_nul = shipped;
  with_nul[with_nul.find("\r\n") - 1] = '\0';
  const struct {
    const char* name;
    std::string bytes;
    bool large;  // beyond what the reader takes (a sparse file)
  } cases[] = {
      {"lone CR line ends", lone_cr, false},
      {"a NUL in the header", with_nul, false},
      {"a file too large to be read", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(kBackup);
    WriteConfig(c.bytes);
    if (c.large) fs::resize_file(kConfigPath, (16u << 20) + 1);
    Run(ReadConfig);
    Run(LoadConfigText);
    EXPECT_FALSE(ConfigImageComplete());
    SetConfigRow(4, 30);
    const std::string printed = Run(SaveConfig);
    if (c.large) {
      EXPECT_EQ(Count(printed, kNotSaved), 1) << printed;
      EXPECT_EQ(fs::file_size(kConfigPath), (16u << 20) + 1);
      EXPECT_FALSE(fs::exists(kBackup));
    } else {
      EXPECT_EQ(Count(printed, kKept), 1) << printed;
      EXPECT_EQ(Count(printed, kRewrite), 1) << printed;
      EXPECT_EQ(ReadFileBytes(kBackup), c.bytes);
      EXPECT_NE(Written(), c.bytes);
    }
  }
}

// The original of a file that could not be read is kept once, under a name no
// backup had: an earlier backup is never replaced, nor written through.
TEST_F(ConfigTest, ABackupIsNeverReplacedAndTheConsoleNamesIt) {
  const std::string bak = "mydat/load/config.csv.bak";
  const std::string original = LoneCrFile();
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::string holds;  // the file that holds the original afterwards
  } cases[] = {
      {"no backup yet", [] {}, bak},
      {"an older backup stays", [&] { WriteFileBytes(bak, "an older original\r"); }, bak + ".1"},
      {"two older backups stay",
       [&] {
         WriteFileBytes(bak, "older\r");
         WriteFileBytes(bak + ".1", "old\r");
       },
       bak + ".2"},
      {"the same original kept by an earlier save", [&] { WriteFileBytes(bak, original); }, bak},
      {"a link at the backup's name is not written through",
       [&] {
         WriteFileBytes("victim", "not the settings");
         fs::create_symlink("../../victim", bak);
       },
       bak + ".1"},
      {"a folder at the backup's name", [&] { fs::create_directory(bak); }, bak + ".1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshSettingsFolder();
    c.prepare();
    std::map<std::string, std::string> expected = Listing("mydat/load");
    WriteConfig(original);
    Run(LoadConfigText);
    ASSERT_FALSE(ConfigImageComplete());
    SetValues(kShippedValues);
    key_config_items[4].key = 30;
    SetConfigRow(4, 30);
    const std::string printed = Run(SaveConfig);
    EXPECT_EQ(Count(printed, "元のファイルを " + c.holds + " として残しました"), 1) << printed;
    EXPECT_EQ(Count(printed, "残しました"), 1) << printed;
    EXPECT_EQ(ReadFileBytes(c.holds), original);
    // Nothing else touched, nothing left over: the backup and the new file only.
    expected["config.csv"] = ShippedWithShot(30);
    expected[fs::path(c.holds).filename().string()] = original;
    EXPECT_EQ(Listing("mydat/load"), expected);
    if (fs::exists("victim")) {
      EXPECT_EQ(ReadFileBytes("victim"), "not the settings");
    }
  }
}

// Between this instance's read and its save, the file may have been written
// by someone else: the file there at the save is the one a backup would keep,
// and one that differs from the new file only in its values needs none.
TEST_F(ConfigTest, WhatWasWrittenMeanwhileIsNotTakenForTheOriginal) {
  const std::string bak = "mydat/load/config.csv.bak";
  const std::string unreadable = LoneCrFile();
  const std::string other_unreadable = LoneCrFile("x");
  const std::string shipped = ShippedConfigBytes();
  const struct {
    const char* name;
    std::string read;                 // the file when this instance read it
    std::function<void()> meanwhile;  // what happened before its save
    std::string holds;                // the file that holds what was there; empty: no backup
    std::string backed_up;
  } cases[] = {
      {"another instance kept the original and wrote the standard file", unreadable,
       [&] {
         WriteFileBytes(bak, unreadable);
         WriteConfig(ShippedWithShot(45));
       },
       "", ""},
      {"the player put another unreadable file there", unreadable,
       [&] {
         WriteFileBytes(bak, unreadable);
         WriteConfig(other_unreadable);
       },
       bak + ".1", other_unreadable},
      {"the file was removed", unreadable, [] { fs::remove(kConfigPath); }, "", ""},
      {"a file read whole was replaced by one that is not", shipped,
       [&] { WriteConfig(unreadable); }, bak, unreadable},
      {"another instance saved the same layout with other values", shipped,
       [&] { WriteConfig(ShippedWithShot(45)); }, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshSettingsFolder();
    WriteConfig(c.read);
    Run(LoadConfigText);
    SetValues(kShippedValues);
    key_config_items[4].key = 30;
    SetConfigRow(4, 30);
    c.meanwhile();
    std::map<std::string, std::string> expected = Listing("mydat/load");
    const std::string printed = Run(SaveConfig);
    EXPECT_EQ(Written(), ShippedWithShot(30));
    expected["config.csv"] = ShippedWithShot(30);
    if (c.holds.empty()) {
      EXPECT_EQ(Count(printed, "残しました"), 0) << printed;
    } else {
      EXPECT_EQ(Count(printed, "元のファイルを " + c.holds + " として残しました"), 1) << printed;
      expected[fs::path(c.holds).filename().string()] = c.backed_up;
    }
    EXPECT_EQ(Listing("mydat/load"), expected);
  }
}

// The same, with the other instance the game itself: it reads the unreadable
// file, keeps it and saves its own bindings while this one has the key
// configuration open; this one's save then leaves the original where it is.
TEST_F(ConfigTest, TwoInstancesKeepOneBackupOfTheOriginal) {
  const std::string original = LoneCrFile();
  GameRun other = RunGame(RunSetup()
                              .Frames(116)
                              .DumpAt("")
                              .Input(KeyPress(5, 208) + KeyPress(7, 28) + KeyPress(110, 203) +
                                     KeyPress(112, 46) + KeyPress(114, 28))
                              .Prepare([&](const std::string& dir) {
                                fs::current_path(dir);
                                WriteConfig(original);
                                Run(ReadConfig);
                                Run(LoadConfigText);
                              }));
  ASSERT_EQ(other.exit_code, 0) << other.err;
  ASSERT_EQ(fs::current_path(), fs::path(other.dir));
  ASSERT_EQ(ReadFileBytes("mydat/load/config.csv.bak"), original) << other.err;
  std::map<std::string, std::string> expected = Listing("mydat/load");
  ASSERT_EQ(expected["config.csv"].find(",203,"), std::string::npos) << "the other saved C on ←";

  SetValues(kShippedValues);
  key_config_items[4].key = 30;
  SetConfigRow(4, 30);
  const std::string printed = Run(SaveConfig);
  EXPECT_EQ(Count(printed, "残しました"), 0) << printed;
  expected["config.csv"] = ShippedWithShot(30);
  EXPECT_EQ(Listing("mydat/load"), expected);
}

// A file that its owner made read-only stays as it is, though the save's
// rename would pass (and root may write anything): refused before anything,
// a backup included, is written.
TEST_F(ConfigTest, AReadOnlyFileIsNotReplaced) {
  const std::string shipped = ShippedConfigBytes();
  const struct {
    const char* name;
    std::string bytes;
    fs::perms mode;
    bool through_link;
    bool saved;
  } cases[] = {
      {"read-only for all", shipped,
       fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, false, false},
      {"read-only for its owner alone", shipped, fs::perms::owner_read, false, false},
      {"no permission at all", shipped, fs::perms::none, false, false},
      {"reached through a link", shipped, fs::perms::owner_read, true, false},
      {"could not be read either", LoneCrFile(), fs::perms::owner_read, false, false},
      {"writable by its owner", shipped, fs::perms::owner_read | fs::perms::owner_write, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshSettingsFolder();
    fs::create_directories("elsewhere");
    const std::string file = c.through_link ? "mydat/load/../../elsewhere/config.csv" : kConfigPath;
    WriteFileBytes(file, c.bytes);
    if (c.through_link) fs::create_symlink("../../elsewhere/config.csv", kConfigPath);
    Run(LoadConfigText);
    fs::permissions(file, c.mode);
    SetValues(kShippedValues);
    key_config_items[4].key = 30;
    SetConfigRow(4, 30);
    const std::map<std::string, std::string> before = Listing("mydat/load");
    const std::string printed = Run(SaveConfig);
    if (c.saved) {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(ReadFileBytes(file), ShippedWithShot(30));
      continue;
    }
    EXPECT_EQ(printed, "mojidan: cannot write " + file +
                           ": the file is read-only\n-config.cpp- write error\n");
    EXPECT_EQ(Listing("mydat/load"), before);
    EXPECT_EQ(ReadFileBytes(file), c.bytes);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, c.mode);
  }
}

// A link is written through when it and its folder are the player's (or
// root's): one that someone else made, or that lies in someone else's folder,
// could point the save at any file of the player's.
TEST_F(ConfigTest, ASaveFollowsOnlyThePlayersOwnLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "files of another owner need root to be made";
  constexpr uid_t kOther = 4321;
  const std::string shipped = ShippedConfigBytes();
  const struct {
    const char* name;
    std::function<void()> prepare;  // with elsewhere/config.csv ready
    const char* refused;            // the reason on stderr, or "" when followed
  } cases[] = {
      {"the player's link in the player's folder",
       [] { fs::create_symlink("../../elsewhere/config.csv", kConfigPath); }, ""},
      {"someone else's link",
       [] {
         fs::create_symlink("../../elsewhere/config.csv", kConfigPath);
         ASSERT_EQ(lchown(kConfigPath, kOther, kOther), 0);
       },
       "mydat/load/config.csv is a symbolic link owned by someone else"},
      {"the player's link in someone else's folder",
       [] {
         fs::create_symlink("../../elsewhere/config.csv", kConfigPath);
         ASSERT_EQ(chown("mydat/load", kOther, kOther), 0);
       },
       "mydat/load/config.csv is a symbolic link in a folder owned by someone else"},
      {"someone else's link in a shared sticky folder",
       [] {
         fs::permissions("mydat/load", fs::perms::all | fs::perms::sticky_bit);
         fs::create_symlink("../../elsewhere/config.csv", kConfigPath);
         ASSERT_EQ(lchown(kConfigPath, kOther, kOther), 0);
       },
       "mydat/load/config.csv is a symbolic link owned by someone else"},
      {"the player's link to someone else's link",
       [] {
         fs::create_symlink("config.csv", "elsewhere/link.csv");
         ASSERT_EQ(lchown("elsewhere/link.csv", kOther, kOther), 0);
         fs::create_symlink("../../elsewhere/link.csv", kConfigPath);
       },
       "mydat/load/../../elsewhere/link.csv is a symbolic link owned by someone else"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshSettingsFolder();
    fs::create_directories("elsewhere");
    WriteFileBytes("elsewhere/config.csv", shipped);
    c.prepare();
    Run(LoadConfigText);
    ASSERT_TRUE(ConfigImageComplete());
    SetConfigRow(4, 30);
    const std::string printed = Run(SaveConfig);
    EXPECT_TRUE(fs::is_symlink(kConfigPath));
    if (*c.refused == '\0') {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(ReadFileBytes("elsewhere/config.csv"), ShippedWithShot(30));
      continue;
    }
    EXPECT_EQ(printed, std::string("mojidan: cannot write mydat/load/config.csv: ") + c.refused +
                           "\n-config.cpp- write error\n");
    EXPECT_EQ(ReadFileBytes("elsewhere/config.csv"), shipped);
    EXPECT_EQ(Listing("elsewhere").size(), 1u) << "a temporary file was left";
  }
}

// Settings that belong in the player's own folder are never saved into the
// data folder (the installed data): with no such folder known, nothing is.
TEST_F(ConfigTest, WithoutAFolderOfThePlayersOwnNothingIsSaved) {
  const std::string shipped = ShippedConfigBytes();
  strcpy(data_folder, "installed");
  fs::create_directories("installed");
  WriteFileBytes("installed/config.csv", shipped);
  const struct {
    const char* name;
    bool per_user;
    const char* user_path;
    const char* saved_to;  // "" when nothing is saved
  } cases[] = {
      {"no folder of the player's own", true, "", ""},
      {"the player's own folder", true, "home/mojidan/config.csv", "home/mojidan/config.csv"},
      {"the working directory's data", false, "", "installed/config.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("home");
    WriteFileBytes("installed/config.csv", shipped);
    config_per_user = c.per_user;
    strcpy(config_user_path, c.user_path);
    Run(ReadConfig);
    Run(LoadConfigText);
    key_config_items[4].key = 30;
    SetConfigRow(4, 30);
    const std::string printed = Run(SaveConfig);
    if (*c.saved_to == '\0') {
      EXPECT_EQ(printed, "-config.cpp- 設定を保存するフォルダが分からないため、保存しません\n");
      EXPECT_FALSE(fs::exists("home"));
    } else {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(ReadFileBytes(c.saved_to), ShippedWithShot(30));
    }
    if (std::string(c.saved_to) != "installed/config.csv") {
      EXPECT_EQ(ReadFileBytes("installed/config.csv"), shipped);
    }
    EXPECT_EQ(Listing("installed").size(), 1u);
  }
}

}  // namespace
