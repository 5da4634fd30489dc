// The stage script reader: columns, conversions, the list in column 8, and
// files that are short, long, malformed or missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/config.h"
#include "core/game_state.h"
#include "enemies/stage_script.h"
#include "tests/support/capture.h"
#include "tests/support/run_game.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Builds stage script files as text, runs the loader on them and checks what it leaves behind: the
// rows in spawn_table, the count in spawn_rows and the text on stderr. Row builders start from one
// good row and change single columns, Script puts two heading lines in front, and the fixture
// writes the bytes into a scratch folder, loads them and returns the captured console text. The
// table and the count are globals that outlive a load, so tests that load repeatedly clear the
// table between cases. Glyph strings are Shift-JIS bytes, while the expected messages are UTF-8.
const char kEnemyGlyphs[] = "\x93G\x8BS";  // 敵鬼
// The last character is split over two literals because a hex escape takes as many hex digits as
// follow it, and "d" is one. The five characters make 10 bytes, one more than the text column
// holds.
const char kFiveGlyphs[] =
    "\x93G\x8BS\x97\x8B\x97\xB4\x97"
    "d";                                                  // 敵鬼雷龍妖
const char kFourGlyphs[] = "\x93G\x8BS\x97\x8B\x97\xB4";  // 敵鬼雷龍

// Console texts as the kit prints them on stderr (UTF-8).
std::string Short(int line) {
  return " -mydat/load/storyH0.csv- " + std::to_string(line) +
         "行目は項目が28個に足りないので読み飛ばします";
}
std::string Long(int line) {
  return " -mydat/load/storyH0.csv- " + std::to_string(line) +
         "行目は639バイトを超えるので読み飛ばします";
}
std::string BadPosition(int line) {
  return " -mydat/load/storyH0.csv- " + std::to_string(line) +
         "行目の座標が数ではないので読み飛ばします";
}
std::string LongText(int line) {
  return " -mydat/load/storyH0.csv- " + std::to_string(line) +
         "行目の敵の文字は9バイトまでなので切り詰めます";
}
std::string BareLineFeed(int line) {
  return " -mydat/load/storyH0.csv- " + std::to_string(line) +
         "行目にCR LFでない改行があり、次の行とつながっています";
}
std::string TooManyRows(int line) {
  return " -mydat/load/storyH0.csv- " + std::to_string(line) +
         "行目から先は500行を超えるので読みません";
}
// The column is counted from 0, as in Columns(), and the value is the converted number, not the
// text in the file.
std::string OutOfRange(int line, int column, int value) {
  return " -mydat/load/storyH0.csv- " + std::to_string(line) + "行目の" + std::to_string(column) +
         "列目の値" + std::to_string(value) + "は範囲外です";
}
const char kShortHeader[] = " -mydat/load/storyH0.csv- ファイルが見出しの途中で終わっています";

// A well-formed row, one distinct value per column; tests change single columns.
std::vector<std::string> Columns() {
  // Columns 2, 3, 9, 16 and 17 are indexes that the loader checks against a range. Their values
  // here must stay inside it, or tests that expect an empty console would fail.
  return {"100",  kEnemyGlyphs, "2",  "1",  "11", "12", "13.75", "7", "2:4", "0",
          "10.5", "-20.25",     "3",  "14", "15", "16", "17",    "2", "18",  "19",
          "20",   "21",         "22", "23", "24", "25", "26",    "27"};
}

std::string Line(const std::vector<std::string>& columns) {
  std::string line;
  // The comma goes before each item but the first, so an empty value shows up as two commas in a
  // row and the line has no trailing comma.
  for (size_t i = 0; i < columns.size(); i++) line += (i ? "," : "") + columns[i];
  return line;
}

std::string WithColumn(int column, const std::string& value) {
  std::vector<std::string> c = Columns();
  c[column] = value;
  return Line(c);
}

std::string RowWithFrame(int frame) {
  return WithColumn(0, std::to_string(frame));
}

std::string Script(const std::vector<std::string>& lines) {
  std::string text = "heading one,,,\r\nheading two,,,\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Compares the whole record byte by byte, so any field counts, including unused list entries. The
// static zero record has its padding cleared too, which matches a table cleared with memset.
bool RowIsZero(const SpawnRecord& r) {
  static const SpawnRecord zero{};
  return memcmp(&r, &zero, sizeof r) == 0;
}

// Each test runs in a scratch folder of its own holding mydat/load/.
class StageScriptTest : public ::testing::Test {
 protected:
  // Entering the scratch folder comes first because the paths after it are relative. spawn_rows
  // starts at -1, which is no valid count, so a test that expects 0 proves that the loader set it.
  void SetUp() override {
    ASSERT_TRUE(scratch_.Enter());
    fs::create_directories("mydat/load");
    csv_separator = ",";
    csv_list_separator = ":";
    memset(spawn_table, 0, sizeof spawn_table);
    spawn_rows = -1;
  }

  // Writes the file, loads it, and returns what the loader printed on the console.
  std::string Load(const std::string& bytes) {
    WriteFileBytes(kStageScriptPath, bytes);
    return Read();
  }

  // Loads whatever is at the path now, without writing first. Tests use it to read the same file
  // twice or to meet a missing one.
  std::string Read() { return CaptureStderr(LoadStageScript); }

  ScratchDir scratch_{"script"};
};

TEST_F(StageScriptTest, EachColumnLandsInItsFieldAndASecondReadGivesTheSameTable) {
  EXPECT_EQ(Load(Script({Line(Columns())})), "");
  EXPECT_EQ(spawn_rows, 1);
  const SpawnRecord& r = spawn_table[0];
  EXPECT_EQ(r.frame, 100);
  EXPECT_STREQ(r.text, kEnemyGlyphs);
  EXPECT_EQ(r.part_count, 2);
  EXPECT_EQ(r.font, 1);
  EXPECT_EQ(r.red, 11);
  EXPECT_EQ(r.green, 12);
  // The file says 13.75; the fraction is dropped, not rounded.
  EXPECT_EQ(r.blue, 13);
  EXPECT_EQ(r.move, 7);
  EXPECT_EQ(r.break_count, 2);
  EXPECT_EQ(r.breaks[0], 4);
  EXPECT_EQ(r.breaks[1], 8);
  EXPECT_EQ(r.shape, 0);
  // Exact comparison works here because 10.5 and -20.25 have exact binary forms.
  EXPECT_EQ(r.x, 10.5);
  EXPECT_EQ(r.y, -20.25);
  EXPECT_EQ(r.speed, 3.0);
  EXPECT_EQ(r.fire_at, 14);
  EXPECT_EQ(r.shot_pattern, 15);
  EXPECT_EQ(r.hp, 16);
  EXPECT_EQ(r.bullet_kind, 17);
  EXPECT_EQ(r.bullet_font, 2);
  EXPECT_EQ(r.bullet_red, 18);
  EXPECT_EQ(r.bullet_green, 19);
  EXPECT_EQ(r.bullet_blue, 20);
  EXPECT_EQ(r.turn_at, 21);
  for (int e = 0; e < 6; e++) EXPECT_EQ(r.extra[e], 22 + e) << "extra " << e;
  EXPECT_TRUE(RowIsZero(spawn_table[1]));

  // Read again over the filled table (start-up, then a new run without a reset).
  SpawnRecord first = spawn_table[0];
  // A reader that added to the list instead of starting it afresh would now leave break_count at 4
  // rather than 2.
  Read();
  EXPECT_EQ(memcmp(&first, &spawn_table[0], sizeof first), 0);
  EXPECT_TRUE(RowIsZero(spawn_table[1]));
}

// The expected values are the doubled ones, and their number is the expected break_count.
struct ListCase {
  const char* column8;
  std::vector<int> breaks;
};

// Empty items vanish ("2::4" gives two entries), but an item that is not a number keeps its place
// as 0. Fractions go before the doubling, so "2.9" becomes 2 and then 4. 1073741824 doubled is one
// more than INT32_MAX and is held at that limit.
TEST_F(StageScriptTest, Column8ItemsAreStoredDoubled) {
  const ListCase cases[] = {{"2:4", {4, 8}},
                            {"0", {0}},
                            {"0:2", {0, 4}},
                            {"3", {6}},
                            {"2::4", {4, 8}},
                            {":2:", {4}},
                            {"-1:2", {-2, 4}},
                            {"2:abc:3", {4, 0, 6}},
                            {"2.9:4x", {4, 8}},
                            {" 1: 2", {2, 4}},
                            {"1073741824", {INT32_MAX}}};
  for (const ListCase& c : cases) {
    memset(spawn_table, 0, sizeof spawn_table);
    Load(Script({WithColumn(8, c.column8)}));
    const SpawnRecord& r = spawn_table[0];
    ASSERT_EQ(r.break_count, static_cast<int>(c.breaks.size())) << c.column8;
    for (size_t k = 0; k < c.breaks.size(); k++) EXPECT_EQ(r.breaks[k], c.breaks[k]) << c.column8;
    // The line's own splitting went on undisturbed.
    EXPECT_EQ(r.shape, 0) << c.column8;
    // Column 27 is the last one kept, so its value shows that the fields after the list were still
    // found.
    EXPECT_EQ(r.extra[5], 27) << c.column8;
  }
}

// The rest of the row takes 87 bytes, commas included. The list grows two bytes at a time to 551,
// making a line of 638 bytes; one more item would make 640 and the line would be refused.
TEST_F(StageScriptTest, Column8HoldsAsManyItemsAsALineCanCarry) {
  std::string list = "1";
  while (WithColumn(8, list + ":1").size() <= 639) list += ":1";
  Load(Script({WithColumn(8, list)}));
  // Each item is one digit, with a colon between items: "1:1:1" has 5 bytes and (5 + 1) / 2 = 3
  // items. The full list of 551 bytes has 276.
  const int items = static_cast<int>(list.size() + 1) / 2;
  ASSERT_GT(items, 250);
  ASSERT_EQ(spawn_table[0].break_count, items);
  EXPECT_EQ(spawn_table[0].breaks[items - 1], 2);
  // Reads one entry past the list, so breaks needs room for at least 277 entries.
  EXPECT_EQ(spawn_table[0].breaks[items], 0);
  EXPECT_EQ(spawn_table[0].extra[5], 27);
}

struct ConversionCase {
  int column;
  const char* text;
  double expected;  // the field's value read back as a double
};

// A double holds any 32-bit integer exactly, so integer and real fields can share one expected
// type without losing the limits INT32_MIN and INT32_MAX.
double FieldValue(const SpawnRecord& r, int column) {
  switch (column) {
    case 0:
      return r.frame;
    case 6:
      return r.blue;
    case 10:
      return r.x;
    case 12:
      return r.speed;
    case 15:
      return r.hp;
    default:
      // NaN equals nothing, so a case for a column not listed above fails instead of passing by
      // chance.
      return NAN;
  }
}

TEST_F(StageScriptTest, NumbersConvertAsTheCLibraryConvertsThem) {
  // The kind of column decides the result. Speed is read as an integer although it is compared as
  // a real, so "2.5" gives 2. Hex text stops at the x in integer columns and gives 0, but a real
  // column reads "0x10" as 16.
  const ConversionCase cases[] = {
      // 2.5 in the three kinds of column.
      {12, "2.5", 2.0},
      {6, "2.5", 2},
      {10, "2.5", 2.5},
      // Leading blanks, signs and trailing junk.
      {15, " 7", 7},
      {15, "\t 7", 7},
      {15, "7abc", 7},
      {15, "abc", 0},
      {15, "+7", 7},
      {15, "-7", -7},
      {15, "0x1A", 0},
      {15, "- 7", 0},
      {12, "-3.9", -3},
      {12, "x9", 0},
      // Real columns take what strtod takes; the blue column truncates toward zero.
      {10, "1e3", 1000},
      {10, " -0.125junk", -0.125},
      {10, ".5", 0.5},
      {10, "junk", 0},
      {10, "0x10", 16},
      {6, "-2.9", -2},
      {6, "1e10", INT32_MAX},
      {6, "-1e10", INT32_MIN},
      {6, "nan", 0},
      // Integers beyond int32 saturate instead of wrapping.
      {15, "3000000000", INT32_MAX},
      {15, "-3000000000", INT32_MIN},
      {0, "99999999999999999999", INT32_MAX}};
  for (const ConversionCase& c : cases) {
    memset(spawn_table, 0, sizeof spawn_table);
    Load(Script({WithColumn(c.column, c.text)}));
    // Odd number text changes the value only; the row itself is still taken.
    ASSERT_EQ(spawn_rows, 1) << c.column << " '" << c.text << "'";
    EXPECT_EQ(FieldValue(spawn_table[0], c.column), c.expected)
        << "column " << c.column << " '" << c.text << "'";
  }
}

struct FileCase {
  const char* name;
  std::string file;
  std::vector<int> frames;  // frames of the rows loaded, in table order
  // The complete set of messages expected, each once; their order is not checked.
  std::vector<std::string> messages;
};

TEST_F(StageScriptTest, LinesThatCannotBeReadSafelyAreReportedAndTakeNoRow) {
  std::string row27 = Line(Columns());
  // Cuts at the last comma, comma included, which leaves 27 fields.
  row27.resize(row27.rfind(','));  // drop the last field
  // The first 28 fields are good, so length is the only ground for refusing this line.
  std::string long_row = RowWithFrame(5) + "," + std::string(700, '9');
  std::string row639 = RowWithFrame(6) + ",";
  // Fills a 29th field with zeros up to the limit: 89 bytes are there already, so 550 are added.
  // The CR LF that Script appends does not count towards the 639.
  row639 += std::string(639 - row639.size(), '0');
  std::string row640 = RowWithFrame(7) + ",";
  row640 += std::string(640 - row640.size(), '0');

  // Runs of commas act as one separator, so a row with one empty column has 27 fields and is
  // refused. In the NUL case the byte lands right after column 3, which leaves 4 fields.
  const FileCase cases[] = {
      {"only headings", Script({}), {}, {}},
      {"headings end at bare line feeds", "h\nh\n" + RowWithFrame(3) + "\r\n", {3}, {}},
      {"27 fields", Script({RowWithFrame(1), row27, RowWithFrame(2)}), {1, 2}, {Short(4)}},
      {"empty field merges away a column",
       Script({WithColumn(5, "") + "", RowWithFrame(8)}),
       {8},
       {Short(3)}},
      {"empty and comma-only lines",
       Script({"", ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,", RowWithFrame(9)}),
       {9},
       {Short(3), Short(4)}},
      {"more than 28 fields keeps the first 28",
       Script({RowWithFrame(10) + ",99,98,97"}),
       {10},
       {}},
      {"a bare line feed runs two rows into one",
       "h\r\nh\r\n" + RowWithFrame(11) + "\n" + RowWithFrame(12) + "\r\n" + RowWithFrame(13) +
           "\r\n",
       {11, 13},
       {BareLineFeed(3)}},
      {"all bare line feeds make one line",
       "h\nh\n" + RowWithFrame(14) + "\n" + RowWithFrame(15) + "\n" + RowWithFrame(16) + "\n",
       {14},
       {BareLineFeed(3)}},
      {"over-long line, and one of exactly 639 bytes",
       Script({long_row, row639, row640, RowWithFrame(17)}),
       {6, 17},
       {Long(3), Long(5)}},
      {"position that is not a number",
       Script({WithColumn(10, "inf"), WithColumn(11, "nan"), WithColumn(10, "-INFINITY"),
               RowWithFrame(18)}),
       {18},
       {BadPosition(3), BadPosition(4), BadPosition(5)}},
      {"a NUL byte ends the line's fields",
       Script({Line(Columns()).insert(12, 1, '\0'), RowWithFrame(19)}),
       {19},
       {Short(3)}},
      {"no final line end", "h\r\nh\r\n" + RowWithFrame(20), {20}, {}},
  };
  for (const FileCase& c : cases) {
    memset(spawn_table, 0, sizeof spawn_table);
    std::string console = Load(c.file);
    // Stops the test on a wrong count, since the loops below rely on it to tell loaded rows from
    // unused ones.
    ASSERT_EQ(spawn_rows, static_cast<int>(c.frames.size())) << c.name << "\n" << console;
    for (size_t i = 0; i < c.frames.size(); i++)
      EXPECT_EQ(spawn_table[i].frame, c.frames[i]) << c.name << " row " << i;
    // Rows past the count must be untouched, so a refused line may not leave half-converted fields
    // behind.
    for (size_t i = c.frames.size(); i < kSpawnRows; i++)
      ASSERT_TRUE(RowIsZero(spawn_table[i])) << c.name << " row " << i;
    // The number of line ends must equal the number of messages. Together with the search for each
    // message below, this shows that no further line was printed.
    int printed = Count(console, "\n");
    EXPECT_EQ(printed, static_cast<int>(c.messages.size())) << c.name << "\n" << console;
    for (const std::string& m : c.messages)
      EXPECT_EQ(Count(console, m + "\n"), 1) << c.name << ": " << m << "\n" << console;
  }
}

TEST_F(StageScriptTest, RowsRunTogetherByABareLineFeedKeepTheFirstRowsFields) {
  // The joined line has 55 fields, since column 27 of the first row and column 0 of the second
  // share one. The first 28 are kept, so the second row's other fields are dropped.
  Load("h\r\nh\r\n" + RowWithFrame(11) + "\n" + RowWithFrame(12) + "\r\n");
  ASSERT_EQ(spawn_rows, 1);
  // Column 27 is "27\n12": its leading number.
  EXPECT_EQ(spawn_table[0].extra[5], 27);
  EXPECT_EQ(spawn_table[0].frame, 11);
}

TEST_F(StageScriptTest, TextsLongerThanNineBytesAreCutBetweenCharacters) {
  // The limit is 9 bytes, but a two-byte character is kept whole or dropped. Five such characters
  // are cut to 8 bytes, because the ninth would be half a character; "ab" with four of them is
  // also cut to 8.
  struct {
    const char* text;
    const char* kept;
    bool reported;
  } cases[] = {
      {kFiveGlyphs, kFourGlyphs, true},
      {"abcdefghijk", "abcdefghi", true},
      {"abcdefghi", "abcdefghi", false},
      {"a\x93G\x8BS\x97\x8B\x97\xB4", "a\x93G\x8BS\x97\x8B\x97\xB4", false},  // a敵鬼雷龍: 9 bytes
      {"ab\x93G\x8BS\x97\x8B\x97\xB4", "ab\x93G\x8BS\x97\x8B", true},         // ab敵鬼雷龍
      {"\x95\\\x95\\", "\x95\\\x95\\", false},  // 表表: a backslash as second byte
  };
  for (const auto& c : cases) {
    memset(spawn_table, 0, sizeof spawn_table);
    std::string console = Load(Script({WithColumn(1, c.text)}));
    ASSERT_EQ(spawn_rows, 1) << c.text;
    EXPECT_STREQ(spawn_table[0].text, c.kept);
    // A text of exactly 9 bytes fits and must give no message.
    EXPECT_EQ(Count(console, LongText(3)), c.reported ? 1 : 0) << console;
    EXPECT_EQ(spawn_table[0].part_count, 2) << "columns after the text shifted";
  }
}

TEST_F(StageScriptTest, OnlyTheFirst500RowsAreKept) {
  std::vector<std::string> lines;
  // Frames count up from 1, so the row at index i holds frame i + 1 and a lost or repeated row
  // would show.
  for (int i = 1; i <= 503; i++) lines.push_back(RowWithFrame(i));
  std::string console = Load(Script(lines));
  EXPECT_EQ(spawn_rows, kSpawnRows);
  EXPECT_EQ(spawn_table[0].frame, 1);
  EXPECT_EQ(spawn_table[kSpawnRows - 1].frame, 500);
  // Reported once, at the first line beyond: 2 headings + 500 rows.
  EXPECT_EQ(console, TooManyRows(503) + "\n");
}

TEST_F(StageScriptTest, RejectedLinesDoNotCountTowardsThe500Rows) {
  std::vector<std::string> lines = {"", "junk"};
  for (int i = 1; i <= 500; i++) lines.push_back(RowWithFrame(i));
  std::string console = Load(Script(lines));
  EXPECT_EQ(spawn_rows, kSpawnRows);
  EXPECT_EQ(spawn_table[kSpawnRows - 1].frame, 500);
  // Searches for the wording alone, so the message would be found whatever line number it carried.
  // The console is not empty here, because the two refused lines are reported.
  EXPECT_EQ(Count(console, "500行を超える"), 0) << console;
}

TEST_F(StageScriptTest, MissingOrHeadlessFileLeavesTheTableAsItWas) {
  // Marks a row in the middle of the table, which shows later whether a failed load cleared or
  // overwrote anything. No script has been written yet, so the first Read meets a missing file.
  spawn_table[7].frame = 1234;
  spawn_table[7].hp = 5;
  // The console's words, and on stderr the file they are about.
  EXPECT_EQ(Read(),
            "mojidan: cannot read mydat/load/storyH0.csv: No such file or directory\nread error\n");
  // The count drops to 0 although the old rows stay, so a caller has to go by spawn_rows and not
  // by the table's contents.
  EXPECT_EQ(spawn_rows, 0);
  EXPECT_EQ(spawn_table[7].frame, 1234);

  // A heading counts only when its line end is there, so the last of these has one heading and not
  // two.
  for (const char* file : {"", "only one heading\r\n", "one\r\ntwo without its line end"}) {
    std::string console = Load(file);
    EXPECT_EQ(console, std::string(kShortHeader) + "\n") << file;
    EXPECT_EQ(spawn_rows, 0);
    EXPECT_EQ(spawn_table[7].frame, 1234);
    EXPECT_TRUE(RowIsZero(spawn_table[0]));
  }

  // A folder where the file should be cannot be opened either.
  fs::remove(kStageScriptPath);
  // The file left by the loop has to be gone first, as a folder cannot be made where a regular
  // file exists.
  fs::create_directories(kStageScriptPath);
  EXPECT_EQ(Read(),
            "mojidan: cannot read mydat/load/storyH0.csv: a folder, not a file\nread error\n");
  EXPECT_EQ(spawn_table[7].frame, 1234);
}

TEST_F(StageScriptTest, IndexesOutsideTheirTablesAreKeptAndReported) {
  std::vector<std::string> c = Columns();
  c[2] = "128";  // part_count: part 128 would be element 256
  c[3] = "7";    // font: font_glyph has 7
  c[9] = "5";    // shape: five hit classes
  c[16] = "-1";  // bullet_kind: glyph_text has 19
  c[17] = "4";   // bullet_font: font_bullet has 4
  // The second row holds the largest index allowed in each of the five columns. It must add
  // nothing to the console, which fixes the limits from both sides, with 127 accepted and 128
  // reported.
  std::vector<std::string> edge = Columns();
  edge[2] = "127";
  edge[3] = "6";
  edge[9] = "4";
  edge[16] = "18";
  edge[17] = "3";
  std::string console = Load(Script({Line(c), Line(edge)}));
  EXPECT_EQ(spawn_rows, 2);
  // The bad values are stored as read, neither clamped nor reset, so code that uses them as
  // indexes must check them itself.
  EXPECT_EQ(spawn_table[0].part_count, 128);
  EXPECT_EQ(spawn_table[0].font, 7);
  EXPECT_EQ(spawn_table[0].bullet_kind, -1);
  // Messages come in column order within a line, and the whole console text is compared, so one
  // extra message would fail.
  EXPECT_EQ(console, OutOfRange(3, 2, 128) + "\n" + OutOfRange(3, 3, 7) + "\n" +
                         OutOfRange(3, 9, 5) + "\n" + OutOfRange(3, 16, -1) + "\n" +
                         OutOfRange(3, 17, 4) + "\n");
}

TEST_F(StageScriptTest, JunkAndOversizeInputStayInsideTheTable) {
  // The seed is fixed and the standard defines this generator's output, so a failing round can be
  // repeated. Plain remainders are used because the library's distributions may differ between
  // implementations.
  std::mt19937 random(7);
  // Separators, digits, line ends, lead bytes without trail bytes, and NUL.
  const char kPieces[] = ",,,,,,:::0123456789.-+ e\r\n\r\n\x81\x93\xE0\xFC\xA0\xFF";
  // Leaves out the literal's own terminator and then adds one NUL on purpose, so that it is drawn
  // like any other piece. Repeated commas in the literal make separators more frequent.
  const std::string alphabet = std::string(kPieces, sizeof kPieces - 1) + '\0';
  for (int round = 0; round < 40; round++) {
    std::string bytes;
    const int size = static_cast<int>(random() % 40000);
    for (int i = 0; i < size; i++) {
      // Even rounds draw from the pieces, which look more like rows and so reach further into the
      // reader; odd rounds use arbitrary bytes.
      bytes += (round % 2 == 0) ? alphabet[random() % alphabet.size()]
                                : static_cast<char>(random() & 0xFF);
    }
    // Needed in each round: a file without two complete headings leaves the table as it was, and
    // rows from the round before would then fail the zero check below.
    memset(spawn_table, 0, sizeof spawn_table);
    Load(bytes);
    ASSERT_GE(spawn_rows, 0);
    ASSERT_LE(spawn_rows, kSpawnRows);
    for (int i = 0; i < kSpawnRows; i++) {
      const SpawnRecord& r = spawn_table[i];
      // The terminator must lie inside the field itself, or reading the text would run on into the
      // next one.
      ASSERT_NE(memchr(r.text, '\0', sizeof r.text), nullptr) << "round " << round;
      ASSERT_GE(r.break_count, 0);
      ASSERT_LE(r.break_count, kSpawnBreaks);
      // Infinite and NaN positions are refused with their line, so neither may reach the table,
      // even from random text.
      ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.y)) << "round " << round;
      if (i >= spawn_rows) {
        ASSERT_TRUE(RowIsZero(r)) << "round " << round << " row " << i;
      }
    }
  }
}

}  // namespace
