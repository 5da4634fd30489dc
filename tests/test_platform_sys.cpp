// The kit's data files, random numbers, console, key map, pad word, scripted
// input and sound bookkeeping.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/platform_runner.h"
#include "tests/support/scratch_dir.h"

namespace {

// One scratch folder for the whole program, made at first use.
std::string ScratchDir() {
  // A local static is initialised once, on the first call, so the folder is created and registered
  // for removal a single time however many tests ask for it.
  static const std::string dir = [] {
    std::string made = MakeScratchDir("platform-sys");
    RemoveScratchDirAtEnd(made);
    return made;
  }();
  return dir;
}

// Returns the path even if the file could not be opened; the test then fails where it asserts on
// the handle.
std::string WriteFile(const std::string& name, const std::string& bytes) {
  std::string path = ScratchDir() + "/" + name;
  // Binary mode keeps CR LF, lone LF and zero bytes just as the test spells them.
  FILE* fp = fopen(path.c_str(), "wb");
  if (fp == nullptr) return path;
  fwrite(bytes.data(), 1, bytes.size(), fp);
  fclose(fp);
  return path;
}

// Reads until -1. An empty line returns 0 and must not end the loop, so 0 and -1 are kept apart.
std::vector<std::string> ReadAllLines(int h, int size = 640) {
  std::vector<std::string> lines;
  // One byte is allocated even for a size of 0 or less, so the reader is handed a real pointer.
  std::vector<char> buf(size > 0 ? size : 1);
  int n;
  while ((n = ReadDataLine(buf.data(), size, h)) != -1) {
    // The returned length must match the text in the buffer, which holds as long as a line
    // contains no zero byte.
    EXPECT_EQ(n, static_cast<int>(strlen(buf.data())));
    lines.emplace_back(buf.data());
    if (lines.size() > 100) break;  // a reader that never ends
  }
  return lines;
}

// ---- Data files ----

struct LineCase {
  // Also used as the file name and the test name suffix, so it must be unique and made of letters,
  // digits and underscores.
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// googletest finds this by argument type and prints the short name in place of contents that can
// run past a thousand bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class DataLines : public testing::TestWithParam<LineCase> {};

TEST_P(DataLines, SplitsOnlyAtCrLf) {
  const LineCase& c = GetParam();
  int h = OpenDataFile(WriteFile(std::string(c.name) + ".txt", c.bytes).c_str(), 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(ReadAllLines(h), c.lines);
  char buf[8] = "x";
  // Reading on after the end must keep giving -1 and not wrap round or repeat the last line.
  EXPECT_EQ(ReadDataLine(buf, sizeof buf, h), -1) << "stays at the end";
  CloseDataFile(h);
}

// With its terminator, 639 bytes exactly fill the 640-byte buffer that ReadAllLines uses by
// default.
const std::string k639(639, 'a');

// Only CR directly followed by LF ends a line. In "a\r\r\nb" the first CR is text and the line is
// "a\r". A final CR LF adds no empty line after it, while a last line without one still counts.
INSTANTIATE_TEST_SUITE_P(
    Files, DataLines,
    testing::Values(LineCase{"crlf", "ab,1\r\ncd,2\r\n", {"ab,1", "cd,2"}},
                    LineCase{"no_final_end", "ab\r\ncd", {"ab", "cd"}},
                    LineCase{"lone_lf_and_cr_stay", "a\nb\rc\r\nd\r", {"a\nb\rc", "d\r"}},
                    LineCase{"cr_before_crlf", "a\r\r\nb\r\n", {"a\r", "b"}},
                    LineCase{"empty_lines", "\r\n\r\nx\r\n\r\n", {"", "", "x", ""}},
                    LineCase{"empty_file", "", {}}, LineCase{"only_lf", "\n", {"\n"}},
                    LineCase{"line_639_fits", k639 + "\r\nnext\r\n", {k639, "next"}},
                    // Over-long lines keep 639 bytes; the rest up to the CR LF is skipped.
                    LineCase{"line_640", k639 + "b\r\nnext\r\n", {k639, "next"}},
                    LineCase{"line_641", k639 + "bc\r\nnext", {k639, "next"}},
                    LineCase{"long_without_end", k639 + std::string(700, 'z'), {k639}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// The buffer has room for 639 bytes, an odd number, while the characters take two each. Byte 639
// would be a lead byte without its trail, so the line stops at 638 bytes, or 319 characters.
TEST(DataFile, OverLongLineNeverEndsInHalfACharacter) {
  std::string wide;
  for (int i = 0; i < 320; ++i) wide += "\x82\xa0";  // "あ" x 320 = 640 bytes
  int h = OpenDataFile(WriteFile("wide.txt", wide + "\r\nz\r\n").c_str(), 0);
  ASSERT_GT(h, 0);
  std::vector<std::string> lines = ReadAllLines(h);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], wide.substr(0, 638));
  EXPECT_EQ(lines[1], "z");
  CloseDataFile(h);

  // A one-byte character before them shifts the pairs: 1 + 319 x 2 = 639 fits whole.
  h = OpenDataFile(WriteFile("wide2.txt", std::string("k") + wide + "\r\n").c_str(), 0);
  ASSERT_GT(h, 0);
  lines = ReadAllLines(h);
  ASSERT_EQ(lines.size(), 1u);
  // One byte plus 319 pairs makes 639, so here nothing more than the last pair is lost.
  EXPECT_EQ(lines[0], std::string("k") + wide.substr(0, 638));
  CloseDataFile(h);
}

// A buffer of 4 takes 3 characters and the terminator; the "lo" left from "hello" is dropped and
// does not come back as the next line. With a size of 1 the line "ab" is used up as well, though
// only an empty string is returned.
TEST(DataFile, SmallBuffers) {
  int h = OpenDataFile(WriteFile("small.txt", "hello\r\nab\r\n").c_str(), 0);
  ASSERT_GT(h, 0);
  char buf[4];
  EXPECT_EQ(ReadDataLine(buf, 4, h), 3);
  EXPECT_STREQ(buf, "hel");
  EXPECT_EQ(ReadDataLine(buf, 1, h), 0) << "room for the terminator only";
  EXPECT_STREQ(buf, "");
  // A size of 0 or a null buffer leaves no place for a terminator, so the call reports -1.
  EXPECT_EQ(ReadDataLine(buf, 0, h), -1);
  EXPECT_EQ(ReadDataLine(nullptr, 4, h), -1);
  EXPECT_EQ(ReadDataLine(buf, 4, h), -1) << "both lines were consumed";
  CloseDataFile(h);
}

TEST(DataFile, CharsToTheEndThenLinesAfterSkippedHeader) {
  // The zero byte is appended as a char, because inside a string literal it would end the text
  // there.
  std::string bytes = std::string("h1\nh2\r\nrow\r\n") + '\0' + "\xff\x80";
  int h = OpenDataFile(WriteFile("chars.txt", bytes).c_str(), 0);
  ASSERT_GT(h, 0);
  // The readers skip two header lines byte by byte up to each line feed.
  for (int skipped = 0; skipped < 2;) {
    int c = ReadDataChar(h);
    // Without this stop a file with too few line feeds would keep the loop running for ever on -1.
    ASSERT_NE(c, -1);
    if (c == '\n') ++skipped;
  }
  char buf[640];
  // Character and line reads share one position: after "h1\n" and "h2\r\n" have gone by bytes, the
  // line reader goes on at "row".
  ASSERT_EQ(ReadDataLine(buf, sizeof buf, h), 3);
  EXPECT_STREQ(buf, "row");
  EXPECT_EQ(ReadDataChar(h), 0);
  // Bytes come back as 0 to 255, so FF reads as 255 and cannot be mistaken for the -1 at the end.
  EXPECT_EQ(ReadDataChar(h), 255);
  EXPECT_EQ(ReadDataChar(h), 128);
  EXPECT_EQ(ReadDataChar(h), -1);
  EXPECT_EQ(ReadDataChar(h), -1);
  CloseDataFile(h);
}

TEST(DataFile, BadHandlesAndFailedOpens) {
  EXPECT_EQ(OpenDataFile((ScratchDir() + "/missing.csv").c_str(), 0), 0);
  EXPECT_EQ(OpenDataFile(ScratchDir().c_str(), 0), 0) << "a folder is not a data file";
  EXPECT_EQ(OpenDataFile(nullptr, 0), 0);
  char buf[16];
  // No file is open at this point, so small numbers that could be handles at other times must be
  // refused too, as must the extremes of int.
  for (int bad : {0, -1, 1, 8, 9, INT_MAX, INT_MIN}) {
    EXPECT_EQ(ReadDataChar(bad), -1) << bad;
    EXPECT_EQ(ReadDataLine(buf, sizeof buf, bad), -1) << bad;
    CloseDataFile(bad);
  }
}

// Eight files may be open at once. Closing one frees its place, but the next file gets a different
// handle, so an old number cannot reach the new file.
TEST(DataFile, HandlesAreBoundedAndNeverReusedStale) {
  std::string path = WriteFile("many.txt", "x\r\n");
  std::vector<int> open;
  for (int i = 0; i < 8; ++i) {
    int h = OpenDataFile(path.c_str(), 0);
    ASSERT_GT(h, 0) << "file " << i;
    open.push_back(h);
  }
  EXPECT_EQ(OpenDataFile(path.c_str(), 0), 0) << "the table is full";
  // A set drops duplicates, so a size of 8 means that all the handles differ.
  EXPECT_EQ(std::set<int>(open.begin(), open.end()).size(), 8u);

  int stale = open[3];
  CloseDataFile(stale);
  CloseDataFile(stale);  // twice is harmless
  int fresh = OpenDataFile(WriteFile("other.txt", "y").c_str(), 0);
  ASSERT_GT(fresh, 0);
  EXPECT_NE(fresh, stale);
  EXPECT_EQ(ReadDataChar(stale), -1) << "the old handle must not read the new file";
  EXPECT_EQ(ReadDataChar(fresh), 'y');
  // The new handle replaces the closed one, so the final loop closes the eight files that are
  // really open.
  open[3] = fresh;
  for (int h : open) CloseDataFile(h);
}

// ---- Random numbers ----

TEST(Random, SameSeedSameSequence) {
  // Seeding restarts the sequence completely, whatever was drawn before; two runs from 12345
  // agree, and one from 54321 departs from them.
  std::vector<int> a, b, c;
  SeedRandom(12345);
  for (int i = 0; i < 200; ++i) a.push_back(RandomInt(1000));
  SeedRandom(12345);
  for (int i = 0; i < 200; ++i) b.push_back(RandomInt(1000));
  SeedRandom(54321);
  for (int i = 0; i < 200; ++i) c.push_back(RandomInt(1000));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(Random, KnownFirstValueDoesNotDependOnTheLibrary) {
  // The engine's first output for seed 5489 is fixed by the C++ standard
  // (3499211612); with a range of 2^31 nothing is rejected.
  SeedRandom(5489);
  // The expected value is the engine output less 2^31, 1351727964. It pins down how outputs are
  // brought into range, so a library's own distribution, whose method the standard leaves open,
  // would not do.
  EXPECT_EQ(RandomInt(INT_MAX), static_cast<int>(3499211612u - 2147483648u));
}

// The argument is the largest result and not the count: RandomInt(n) gives 0 to n, both included,
// and for n of 0 or less it gives 0.
TEST(Random, RangeEdgesAndEveryValueAppears) {
  SeedRandom(7);
  for (int n : {0, -1, -100, INT_MIN}) EXPECT_EQ(RandomInt(n), 0) << n;
  for (int n : {1, 2, 5, 9}) {
    std::vector<int> seen(n + 1, 0);
    // There are 200 draws per possible value, so for n = 9 that is 2000 draws over ten values. The
    // seed is fixed, so the spread is the same on each run.
    for (int i = 0; i < 200 * (n + 1); ++i) {
      int v = RandomInt(n);
      ASSERT_GE(v, 0);
      ASSERT_LE(v, n);
      ++seen[v];
    }
    for (int v = 0; v <= n; ++v) {
      // Expected 200 each; a value missing or far off means a wrong range or a bias.
      EXPECT_GT(seen[v], 120) << "n=" << n << " v=" << v;
      EXPECT_LT(seen[v], 280) << "n=" << n << " v=" << v;
    }
  }
  for (int i = 0; i < 1000; ++i) {
    // With n at INT_MAX the number of values, n + 1, no longer fits an int; a negative result
    // would show that it had overflowed.
    int v = RandomInt(INT_MAX);
    ASSERT_GE(v, 0);
  }
}

// ---- Console ----

TEST(Console, LinesLeaveTheScreenAfterTenSeconds) {
  DebugPrint("old line\n");
  // Each new pass ages the console lines. Ten seconds at 60 passes a second are 600 passes, so
  // after these 300 the old line is half way.
  for (int pass = 0; pass < 300; pass++) PassLogBeginPass();
  DebugPrint("new line\n");
  // Lines from earlier tests may still be there, so the old line is looked up from the end of the
  // list and not at index 0.
  ASSERT_GE(ConsoleLineCount(), 2);
  EXPECT_STREQ(ConsoleLine(ConsoleLineCount() - 2), "old line");
  for (int pass = 0; pass < 300; pass++) PassLogBeginPass();
  // 600 passes after it was printed the old line is gone; the newer one stays.
  ASSERT_GE(ConsoleLineCount(), 1);
  EXPECT_STREQ(ConsoleLine(0), "new line");
  EXPECT_EQ(ConsoleLineCount(), 1);
  // The newer line has now reached 600 passes as well, so nothing is left.
  for (int pass = 0; pass < 300; pass++) PassLogBeginPass();
  EXPECT_EQ(ConsoleLineCount(), 0);
}

TEST(Console, RingKeepsTheLastSixteenLinesOldestFirst) {
  for (int i = 0; i < 20; ++i) DebugPrint("line %d\n", i);
  ASSERT_EQ(ConsoleLineCount(), 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(std::string(ConsoleLine(i)), std::string("line ") + std::to_string(i + 4));
  }
  EXPECT_STREQ(ConsoleLine(-1), "");
  EXPECT_STREQ(ConsoleLine(16), "");

  DebugPrint("two\n\n");
  EXPECT_STREQ(ConsoleLine(15), "two\n") << "only one line feed is stripped";
  DebugPrint("no end");
  // Text without a line feed still becomes a line of its own and pushes the one before it to index
  // 14.
  EXPECT_STREQ(ConsoleLine(15), "no end");
  EXPECT_STREQ(ConsoleLine(14), "two\n");
}

TEST(Console, LongLinesAreCutBetweenCharacters) {
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\x83\x56";  // "シ" x 200
  DebugPrint("a%s\n", wide.c_str());
  std::string line = ConsoleLine(ConsoleLineCount() - 1);
  ASSERT_GT(line.size(), 200u);
  ASSERT_LT(line.size(), 400u);
  // The full text is 1 + 200 * 2 = 401 bytes, which is too long for a line. One single byte plus
  // whole pairs is always odd, so an even length would mean a character was split.
  EXPECT_EQ(line.size() % 2, 1u) << "'a' and whole two-byte characters only";
  EXPECT_EQ(line, (std::string("a") + wide).substr(0, line.size()));
}

TEST(Console, PassLogGetsUtf8LinesAndStderr) {
  PassLogBeginPass();
  testing::internal::CaptureStderr();
  DebugPrint("\x83\x56\x81\x5b\x83\x93 %d\n", 3);  // "シーン 3"
  std::string err = testing::internal::GetCapturedStderr();
  // The error stream gets the text converted from CP932 to UTF-8 with its line feed; the pass log
  // holds the same text without it.
  EXPECT_EQ(err, "\xe3\x82\xb7\xe3\x83\xbc\xe3\x83\xb3 3\n");
  // This refers to the live log, so the counts read further down follow the later prints and the
  // new pass.
  const PassLog& log = GetPassLog();
  ASSERT_EQ(log.n_console, 1);
  EXPECT_STREQ(log.console[0], "\xe3\x82\xb7\xe3\x83\xbc\xe3\x83\xb3 3");

  testing::internal::CaptureStderr();
  for (int i = 0; i < 70; ++i) DebugPrint("p%d\n", i);
  testing::internal::GetCapturedStderr();
  // The log holds 64 lines and one was taken already, so 63 of the 70 fit: p0 at index 1 up to p62
  // at index 63.
  EXPECT_EQ(log.n_console, 64) << "extra lines are dropped";
  EXPECT_STREQ(log.console[1], "p0");
  EXPECT_STREQ(log.console[63], "p62");
  PassLogBeginPass();
  EXPECT_EQ(log.n_console, 0);
  // Starting a pass empties the log, but the screen console drops lines only by age or when its
  // ring of 16 is full.
  EXPECT_EQ(ConsoleLineCount(), 16) << "the screen console outlives the pass";
}

// ---- Keys ----

TEST(KeyMap, EachScancodeOnceAndEachCodeOnceExceptTheRightBracketKey) {
  std::set<int> scancodes;
  std::vector<int> uses(256, 0);
  ASSERT_GT(KeyMapSize(), 100);
  for (int i = 0; i < KeyMapSize(); ++i) {
    int scancode, code;
    KeyMapAt(i, &scancode, &code);
    // insert reports false for a value already in the set, which is how a scancode listed twice is
    // found.
    EXPECT_TRUE(scancodes.insert(scancode).second) << "scancode listed twice: " << scancode;
    EXPECT_GT(scancode, SDL_SCANCODE_UNKNOWN);
    EXPECT_LT(scancode, SDL_NUM_SCANCODES);
    EXPECT_GT(code, 0);
    // This has to be a fatal check, since code is the index into the 256 counters on the next
    // line.
    ASSERT_LE(code, 221) << "codes above 221 are never read";
    ++uses[code];
  }
  for (int code = 0; code < 256; ++code) {
    // "]" is reported as backslash or as the ISO "#" key, by system.
    EXPECT_LE(uses[code], code == 27 ? 2 : 1) << "code " << code;
  }
}

TEST(KeyMap, EveryNamedKeyEscapeAndEnterAreReachable) {
  // The codes of the key-name table, Escape and Enter.
  const int codes[] = {2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  144, 125, 14,  15,
                       16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  145, 26,  30,  31,  32,
                       33,  34,  35,  36,  37,  38,  39,  146, 27,  42,  44,  45,  46,  47,  48,
                       49,  50,  51,  52,  53,  43,  54,  29,  56,  123, 57,  121, 184, 221, 157,
                       210, 199, 201, 211, 207, 209, 200, 203, 208, 205, 181, 55,  74,  71,  72,
                       73,  78,  75,  76,  77,  79,  80,  81,  82,  83,  59,  60,  61,  62,  63,
                       64,  65,  66,  67,  68,  87,  88,  183, 70,  197, 1,   28};
  std::set<int> mapped;
  for (int i = 0; i < KeyMapSize(); ++i) {
    int code;
    // KeyMapAt accepts null for a value the caller does not need.
    KeyMapAt(i, nullptr, &code);
    mapped.insert(code);
  }
  // A non-fatal check, so one run names each code that cannot be reached.
  for (int code : codes) EXPECT_TRUE(mapped.count(code)) << "code " << code;
}

TEST(KeyMap, JapaneseLayoutPositions) {
  struct Pos {
    SDL_Scancode scancode;
    int code;
  };
  const Pos positions[] = {
      {SDL_SCANCODE_ESCAPE, 1},
      {SDL_SCANCODE_RETURN, 28},
      {SDL_SCANCODE_MINUS, 12},
      {SDL_SCANCODE_EQUALS, 144},
      {SDL_SCANCODE_INTERNATIONAL3, 125},
      {SDL_SCANCODE_LEFTBRACKET, 145},
      {SDL_SCANCODE_RIGHTBRACKET, 26},
      {SDL_SCANCODE_SEMICOLON, 39},
      {SDL_SCANCODE_APOSTROPHE, 146},
      {SDL_SCANCODE_BACKSLASH, 27},
      {SDL_SCANCODE_NONUSHASH, 27},
      {SDL_SCANCODE_INTERNATIONAL1, 43},
      {SDL_SCANCODE_INTERNATIONAL5, 123},
      {SDL_SCANCODE_INTERNATIONAL4, 121},
      {SDL_SCANCODE_Z, 44},
      {SDL_SCANCODE_X, 45},
      {SDL_SCANCODE_LSHIFT, 42},
      {SDL_SCANCODE_RSHIFT, 54},
      {SDL_SCANCODE_RALT, 184},
      {SDL_SCANCODE_RCTRL, 157},
      {SDL_SCANCODE_APPLICATION, 221},
      {SDL_SCANCODE_PRINTSCREEN, 183},
      {SDL_SCANCODE_PAUSE, 197},
      {SDL_SCANCODE_KP_DIVIDE, 181},
      {SDL_SCANCODE_KP_MULTIPLY, 55},
      {SDL_SCANCODE_KP_PERIOD, 83},
      {SDL_SCANCODE_F11, 87},
      {SDL_SCANCODE_F12, 88},
      {SDL_SCANCODE_UP, 200},
      {SDL_SCANCODE_LEFT, 203},
      {SDL_SCANCODE_DOWN, 208},
      {SDL_SCANCODE_RIGHT, 205},
  };
  for (const Pos& p : positions) {
    // No code in the table is negative, so -1 shows plainly that the scancode has no entry.
    int found = -1;
    for (int i = 0; i < KeyMapSize(); ++i) {
      int scancode, code;
      KeyMapAt(i, &scancode, &code);
      if (scancode == p.scancode) found = code;
    }
    EXPECT_EQ(found, p.code) << SDL_GetScancodeName(p.scancode);
  }
}

// Key codes 0 to 255 and pad bits 0 to 15 are accepted; the values just outside, and bit 31, must
// change nothing.
TEST(ScriptedInput, OnlyTheScriptIsReadAndBadCodesAreIgnored) {
  SetScriptedInput(1);
  SetScriptedKey(1, 1);
  SetScriptedKey(28, 1);
  SetScriptedKey(255, 1);
  SetScriptedKey(-1, 1);
  SetScriptedKey(256, 1);
  SetScriptedPadBit(0, 1);
  SetScriptedPadBit(15, 1);
  SetScriptedPadBit(16, 1);
  SetScriptedPadBit(-1, 1);
  SetScriptedPadBit(31, 1);

  char keys[256 + 8];
  // The filler 7 is neither of the two states, so it shows a key byte that was not written as well
  // as a write past the 256th byte.
  memset(keys, 7, sizeof keys);
  GetHitKeyStateAll(keys);
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(keys[c], (c == 1 || c == 28 || c == 255) ? 1 : 0) << "code " << c;
  }
  EXPECT_EQ(keys[256], 7) << "only 256 bytes are written";
  // Script bits 0 and 15 appear on pad 1 only, as 1 + 32768; pads 0 and 2 read as empty.
  EXPECT_EQ(ReadPadBits(1), (1 << 0) | (1 << 15));
  EXPECT_EQ(ReadPadBits(2), 0);
  EXPECT_EQ(ReadPadBits(0), 0);

  SetScriptedKey(28, 0);
  SetScriptedPadBit(15, 0);
  GetHitKeyStateAll(keys);
  EXPECT_EQ(keys[28], 0);
  EXPECT_EQ(keys[1], 1);
  EXPECT_EQ(ReadPadBits(1), 1);

  // With the script off, the real devices are read and the scripted bits no longer count, even
  // though bit 0 is still set.
  SetScriptedInput(0);
  EXPECT_EQ(ReadPadBits(1), 0) << "no pad is open";
  // Scripted state outlasts the switch, so what is still held is released here; key 28 and bit 15
  // were released above.
  SetScriptedKey(1, 0);
  SetScriptedKey(255, 0);
  SetScriptedPadBit(0, 0);
}

// ---- Pad word ----

struct PadCase {
  const char* name;
  int button;  // SDL button held, or -1
  int left_x, left_y, left_trigger, right_trigger;
  int bits;
};

// Lets a failing case print its name and not the raw bytes of the struct.
void PrintTo(const PadCase& c, std::ostream* os) {
  *os << c.name;
}

class PadWord : public testing::TestWithParam<PadCase> {};

TEST_P(PadWord, Maps) {
  const PadCase& c = GetParam();
  uint8_t buttons[SDL_CONTROLLER_BUTTON_MAX] = {};
  // Indexing with the -1 that stands for no button would write in front of the array, hence the
  // test.
  if (c.button >= 0) buttons[c.button] = 1;
  EXPECT_EQ(PadBitsFromState(buttons, c.left_x, c.left_y, c.left_trigger, c.right_trigger), c.bits);
}

// The directions fill bits 0 to 3 in the order down, left, right, up. SDL's stick axes grow to the
// right and downwards, so a y of 20000 means down. A stick value of 9000 is still ignored, as is a
// trigger at 5000, while 20000 counts for both.
INSTANTIATE_TEST_SUITE_P(
    Cases, PadWord,
    testing::Values(
        PadCase{"rest", -1, 0, 0, 0, 0, 0},
        PadCase{"dpad_down", SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, 0, 0, 0, 1 << 0},
        PadCase{"dpad_left", SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0, 0, 0, 0, 1 << 1},
        PadCase{"dpad_right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0, 0, 0, 0, 1 << 2},
        PadCase{"dpad_up", SDL_CONTROLLER_BUTTON_DPAD_UP, 0, 0, 0, 0, 1 << 3},
        PadCase{"stick_down", -1, 0, 20000, 0, 0, 1 << 0},
        PadCase{"stick_up_left", -1, -32768, -32768, 0, 0, (1 << 1) | (1 << 3)},
        PadCase{"stick_right", -1, 32767, 0, 0, 0, 1 << 2},
        PadCase{"stick_in_dead_zone", -1, 9000, -9000, 0, 0, 0},
        PadCase{"dpad_and_stick_agree", SDL_CONTROLLER_BUTTON_DPAD_LEFT, -30000, 0, 0, 0, 1 << 1},
        // The default bindings: shot 5, bomb 4, slow 11, pause 13.
        PadCase{"a_is_shot", SDL_CONTROLLER_BUTTON_A, 0, 0, 0, 0, 1 << 5},
        PadCase{"b_is_bomb", SDL_CONTROLLER_BUTTON_B, 0, 0, 0, 0, 1 << 4},
        PadCase{"rb_is_slow", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, 0, 0, 0, 1 << 11},
        PadCase{"start_is_pause", SDL_CONTROLLER_BUTTON_START, 0, 0, 0, 0, 1 << 13},
        PadCase{"right_stick_press", SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0, 0, 0, 0, 1 << 15},
        PadCase{"guide_is_unused", SDL_CONTROLLER_BUTTON_GUIDE, 0, 0, 0, 0, 0},
        PadCase{"left_trigger", -1, 0, 0, 32767, 0, 1 << 8},
        PadCase{"right_trigger", -1, 0, 0, 0, 20000, 1 << 9},
        PadCase{"light_trigger", -1, 0, 0, 5000, 5000, 0}),
    [](const testing::TestParamInfo<PadCase>& info) { return std::string(info.param.name); });

TEST(PadWordOrder, TwelveDistinctButtonsAndNothingAboveBit15) {
  std::set<int> buttons;
  for (int j = 0; j < kPadButtonCount; ++j) {
    int b = PadButtonAt(j);
    // An entry is either an SDL button index or one of two special values for the triggers, which
    // SDL reports as axes and not as buttons.
    EXPECT_TRUE((b >= 0 && b < SDL_CONTROLLER_BUTTON_MAX) || b == kPadLeftTrigger ||
                b == kPadRightTrigger)
        << b;
    buttons.insert(b);
  }
  EXPECT_EQ(buttons.size(), static_cast<size_t>(kPadButtonCount));
  EXPECT_FALSE(buttons.count(SDL_CONTROLLER_BUTTON_GUIDE));
  // One past the end gives -1 and does not read beyond the table.
  EXPECT_EQ(PadButtonAt(kPadButtonCount), -1);
  uint8_t all[SDL_CONTROLLER_BUTTON_MAX];
  memset(all, 1, sizeof all);
  int bits = PadBitsFromState(all, 32767, 32767, 32767, 32767);
  EXPECT_EQ(bits & ~0xFFFF, 0);
  // The mask leaves out the four direction bits; the twelve entries must then fill bits 4 to 15
  // without a gap.
  EXPECT_EQ(bits & 0xFFF0, 0xFFF0) << "every button bit is in use";
}

// A virtual pad that SDL maps as a game controller: plugging, reading, unplugging.
class VirtualPad : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    InputInit();
  }
  void TearDown() override {
    // Runs backwards because detaching a device moves the ones after it down by one, and a forward
    // loop would skip some.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    }
    // Lets the input code handle the removal events before it is shut down.
    Pump();
    InputQuit();
    SDL_Quit();
  }
  // Attaches a pad and returns its joystick, opened so that its state can be set.
  SDL_Joystick* Attach() {
    SDL_VirtualJoystickDesc desc;
    // Fields not set below stay zero, among them the optional callbacks, so SDL does not call into
    // random addresses.
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return nullptr;
    // Delivers the event for the new device, so the input code can open its own handle before the
    // test goes on.
    Pump();
    return SDL_JoystickOpen(index);
  }
  // Values set on a virtual joystick become visible only when SDL updates its joysticks, so tests
  // call this between setting a state and reading it.
  void Pump() {
    SDL_Event e;
    SDL_PumpEvents();
    while (SDL_PollEvent(&e)) InputHandleEvent(e);
  }
};

TEST_F(VirtualPad, ReadsButtonsAndStickAndFollowsUnplugging) {
  EXPECT_EQ(ReadPadBits(1), 0) << "no pad yet";
  SDL_Joystick* first = Attach();
  ASSERT_NE(first, nullptr) << SDL_GetError();
  Pump();
  EXPECT_EQ(ReadPadBits(1), 0);

  SDL_JoystickSetVirtualButton(first, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(first, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  Pump();
  // Button A gives bit 5 and the stick at full left gives bit 1, together 34.
  EXPECT_EQ(ReadPadBits(1), (1 << 5) | (1 << 1));
  EXPECT_EQ(ReadPadBits(2), 0);

  SDL_Joystick* second = Attach();
  ASSERT_NE(second, nullptr) << SDL_GetError();
  SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_START, 1);
  Pump();
  EXPECT_EQ(ReadPadBits(1), (1 << 5) | (1 << 1)) << "the first pad stays pad 1";

  // The instance id has to be read while the joystick is open, since the pointer is no longer
  // valid after the close.
  SDL_JoystickID first_id = SDL_JoystickInstanceID(first);
  SDL_JoystickClose(first);
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    // Detaching takes a device index, which changes as devices come and go, so the pad is looked
    // up again by its lasting id.
    if (SDL_JoystickGetDeviceInstanceID(i) == first_id) SDL_JoystickDetachVirtual(i);
  }
  Pump();
  // Only the start button, bit 13, is held on the second pad, so this value proves which pad is
  // being read.
  EXPECT_EQ(ReadPadBits(1), 1 << 13) << "the remaining pad takes over";
  SDL_JoystickClose(second);
}

// ---- Sound ----

// A PCM WAV of the given length; silence is enough for the bookkeeping.
std::string WriteWav(const std::string& name, int freq, int channels, int bits, int frames) {
  // Bytes in one frame over all channels: 16-bit stereo gives 2 * 16 / 8 = 4.
  int block = channels * bits / 8;
  uint32_t data_bytes = static_cast<uint32_t>(frames * block);
  std::string w;
  // Writes the low byte first, as RIFF requires, whatever the byte order of the machine: 8856
  // (0x2298) becomes 98 22 00 00.
  auto u32 = [&w](uint32_t v) {
    for (int i = 0; i < 4; ++i) w += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&w](uint32_t v) {
    for (int i = 0; i < 2; ++i) w += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  w += "RIFF";
  // The size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk and 8 for
  // the data header make 36, plus the samples.
  u32(36 + data_bytes);
  w += "WAVEfmt ";
  u32(16);
  // Format tag 1 means uncompressed PCM.
  u16(1);
  u16(channels);
  u32(freq);
  u32(freq * block);
  u16(block);
  u16(bits);
  w += "data";
  u32(data_bytes);
  // 8-bit samples are unsigned with silence in the middle at 80, while 16-bit samples are signed
  // with silence at 0.
  w += std::string(data_bytes, bits == 8 ? '\x80' : '\0');
  return WriteFile(name, w);
}

class NullMixer : public testing::Test {
 protected:
  void SetUp() override {
    // Headless mode has to be chosen before SoundInit. Time then moves only when a test calls
    // SoundBeginPass, so lengths can be counted exactly.
    ConfigureHeadlessPlatform(-1);
    ASSERT_EQ(PlatformIsHeadless(), 1);
    SoundInit();
    // Empties the log left by earlier tests, so the counts checked later belong to this one.
    PassLogBeginPass();
    // The second argument is the number of buffers, so up to three plays of this sound can
    // overlap.
    tenth_ = LoadSoundMem(WriteWav("tenth.wav", 44100, 1, 16, 4410).c_str(), 3, -1);
    ASSERT_GT(tenth_, 0);
  }
  void TearDown() override {
    // The sound system is closed while the platform is still headless, and only then are the
    // options put back.
    SoundQuit();
    ConfigurePlatform(PlatformOptions{});  // back to the defaults
  }
  void Passes(int n) {
    for (int i = 0; i < n; ++i) SoundBeginPass();
  }
  int tenth_ = 0;  // 0.1 s: six passes
};

struct LengthCase {
  const char* name;
  int freq, channels, bits, frames;
  int passes;  // passes during which it still sounds, the last one included
};

void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << c.name;
}

// NullMixer already derives from testing::Test. TestWithParam would bring in a second copy of that
// base, so only the parameter interface is added.
class NullMixerLength : public NullMixer, public testing::WithParamInterface<LengthCase> {};

TEST_P(NullMixerLength, PlaysForItsLengthInPasses) {
  const LengthCase& c = GetParam();
  int h = LoadSoundMem(
      WriteWav(std::string(c.name) + ".wav", c.freq, c.channels, c.bits, c.frames).c_str(), 3, -1);
  ASSERT_GT(h, 0);
  StartSound(h, 1, 1);
  // Checks each pass but the last; for a length of one pass the loop does not run at all.
  for (int i = 1; i < c.passes; ++i) {
    SoundBeginPass();
    ASSERT_EQ(IsSoundPlaying(h), 1) << "after pass " << i;
  }
  SoundBeginPass();
  EXPECT_EQ(IsSoundPlaying(h), 0) << "after pass " << c.passes;
}

// A length is rounded up to whole passes at 60 a second: 4410 frames at 44100 Hz are exactly 6,
// one frame more makes 7, and a single frame still takes 1.
INSTANTIATE_TEST_SUITE_P(Formats, NullMixerLength,
                         testing::Values(LengthCase{"mono16_tenth", 44100, 1, 16, 4410, 6},
                                         LengthCase{"stereo8_tenth", 22050, 2, 8, 2205, 6},
                                         LengthCase{"stereo16_twentieth", 48000, 2, 16, 2400, 3},
                                         LengthCase{"just_over_six", 44100, 1, 16, 4411, 7},
                                         LengthCase{"one_sample", 44100, 2, 16, 1, 1}),
                         [](const testing::TestParamInfo<LengthCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(NullMixer, HaltKeepsThePositionAndResumeContinues) {
  StartSound(tenth_, 1, 1);
  Passes(2);
  HaltSound(tenth_);
  EXPECT_EQ(IsSoundPlaying(tenth_), 0);
  // These 30 passes are far longer than the sound; since it is halted they must not use up any of
  // it.
  Passes(30);
  // A last argument of 0 continues the halted play, where 1 starts from the beginning. Two passes
  // were played, so four remain.
  StartSound(tenth_, 1, 0);
  EXPECT_EQ(IsSoundPlaying(tenth_), 1);
  Passes(3);
  EXPECT_EQ(IsSoundPlaying(tenth_), 1) << "5 of 6 passes played";
  Passes(1);
  EXPECT_EQ(IsSoundPlaying(tenth_), 0);

  const PassLog& log = GetPassLog();
  // The resume is logged in its own list and does not count as a second start. SoundBeginPass
  // leaves the log alone, so all three events are still in it.
  ASSERT_EQ(log.n_started, 1);
  EXPECT_EQ(log.started[0], tenth_);
  ASSERT_EQ(log.n_halted, 1);
  EXPECT_EQ(log.halted[0], tenth_);
  ASSERT_EQ(log.n_resumed, 1);
  EXPECT_EQ(log.resumed[0], tenth_);
}

TEST_F(NullMixer, FourthOverlappingStartTakesTheOldestBuffer) {
  for (int i = 0; i < 3; ++i) {
    StartSound(tenth_, 1, 1);
    SoundBeginPass();
  }
  // Buffers have played 3, 2 and 1 passes.
  ASSERT_EQ(SoundBuffersSounding(tenth_), 3);
  // With all three buffers busy, the one that has played 3 passes starts over. The others have 4
  // and 5 passes left and the restarted one has 6, which gives the counts below.
  StartSound(tenth_, 1, 1);
  // Restarting the oldest leaves the others to end at 4 and 5 passes, itself at 6.
  const int expected[] = {3, 3, 3, 2, 1, 0};
  for (int i = 0; i < 6; ++i) {
    SoundBeginPass();
    EXPECT_EQ(SoundBuffersSounding(tenth_), expected[i]) << "pass " << i + 1;
  }
}

TEST_F(NullMixer, StartDuringHaltUsesAFreeBufferAndResumeTakesOnlyTheHalted) {
  StartSound(tenth_, 1, 1);
  Passes(4);
  // Four of six passes are played, so the halted buffer keeps two in reserve.
  HaltSound(tenth_);
  PassLogBeginPass();
  StartSound(tenth_, 1, 1);  // the pause menu's own sound, while the old play is halted
  // A halted buffer does not count as sounding, so only the new play is seen.
  EXPECT_EQ(SoundBuffersSounding(tenth_), 1);
  Passes(1);
  StartSound(tenth_, 1, 0);
  EXPECT_EQ(SoundBuffersSounding(tenth_), 2);
  // The resumed play ends here at 4 + 2 passes, while the newer one has had 3 and goes on.
  Passes(2);
  EXPECT_EQ(SoundBuffersSounding(tenth_), 1) << "the halted play had two passes left";
  StartSound(tenth_, 1, 0);  // nothing halted now: a fresh start
  EXPECT_EQ(SoundBuffersSounding(tenth_), 2);
  const PassLog& log = GetPassLog();
  // The two starts are the one made during the halt and the last call, which found nothing to
  // resume; the first start was cleared from the log.
  EXPECT_EQ(log.n_started, 2);
  EXPECT_EQ(log.n_resumed, 1);
}

TEST_F(NullMixer, HaltOfASilentSoundIsNotLoggedAndFinishedSoundsStayFinished) {
  HaltSound(tenth_);
  EXPECT_EQ(GetPassLog().n_halted, 0);
  StartSound(tenth_, 1, 1);
  // Six passes end the sound on its own, so the halt after them finds nothing to stop and logs
  // nothing.
  Passes(6);
  HaltSound(tenth_);
  EXPECT_EQ(GetPassLog().n_halted, 0) << "it had finished";
  EXPECT_EQ(SoundBuffersSounding(tenth_), 0);
}

TEST_F(NullMixer, OneBufferRestartsItself) {
  int h = LoadSoundMem(WriteWav("single.wav", 44100, 1, 16, 4410).c_str(), 1, -1);
  ASSERT_GT(h, 0);
  StartSound(h, 1, 1);
  Passes(5);
  // With a single buffer the second start takes over the running play after 5 passes. Had it gone
  // on from there, it would have ended at the next pass.
  StartSound(h, 1, 1);
  EXPECT_EQ(SoundBuffersSounding(h), 1);
  Passes(5);
  EXPECT_EQ(IsSoundPlaying(h), 1) << "restarted from the beginning";
  Passes(1);
  EXPECT_EQ(IsSoundPlaying(h), 0);
}

TEST_F(NullMixer, MissingAndBrokenFilesGiveMinusOneAndPlayNothing) {
  EXPECT_EQ(LoadSoundMem((ScratchDir() + "/none.wav").c_str(), 3, -1), -1);
  EXPECT_EQ(LoadSoundMem(WriteFile("junk.wav", "RIFF....not a wave").c_str(), 3, -1), -1);
  EXPECT_EQ(LoadSoundMem(nullptr, 3, -1), -1);
  PassLogBeginPass();
  // A failed load returns -1 and may be passed on as a handle, so starting, resuming and halting
  // it must do nothing and leave no trace in the log.
  for (int bad : {-1, 0, 99, 100, 101}) {
    StartSound(bad, 1, 1);
    StartSound(bad, 1, 0);
    HaltSound(bad);
    EXPECT_EQ(IsSoundPlaying(bad), 0) << bad;
  }
  const PassLog& log = GetPassLog();
  EXPECT_EQ(log.n_started + log.n_halted + log.n_resumed, 0);
}

TEST_F(NullMixer, PassLogIsBounded) {
  // Each call restarts or takes a buffer and is logged, until the list is full at 128 entries; the
  // other 72 are dropped.
  for (int i = 0; i < 200; ++i) StartSound(tenth_, 1, 1);
  EXPECT_EQ(GetPassLog().n_started, 128);
  PassLogBeginPass();
  EXPECT_EQ(GetPassLog().n_started, 0);
}

// The real mixer on SDL's dummy audio device.
class RealMixer : public testing::Test {
 protected:
  void SetUp() override {
    // SDL reads this variable when audio is opened, so it has to be set before SoundInit; the last
    // argument replaces a value already set.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ConfigurePlatform(PlatformOptions{});  // a window's kit
    // Skipping here leaves out the test body, but TearDown still runs, so SoundQuit must cope with
    // a mixer that was not started.
    if (PlatformIsHeadless()) GTEST_SKIP() << "headless forced";
    SoundInit();
    // The mixer marks a pause with the tick count, and tick 0 reads as not paused.
    SDL_Delay(5);
  }
  void TearDown() override { SoundQuit(); }
};

TEST_F(RealMixer, HaltResumeAndThreeBuffers) {
  // One second of sound is long enough that no buffer runs out on the device's own clock while the
  // test is running.
  int h = LoadSoundMem(WriteWav("second.wav", 44100, 1, 16, 44100).c_str(), 3, -1);
  ASSERT_GT(h, 0);
  int other = LoadSoundMem(WriteWav("second2.wav", 44100, 1, 16, 44100).c_str(), 3, -1);
  ASSERT_GT(other, 0);
  EXPECT_EQ(LoadSoundMem((ScratchDir() + "/none.wav").c_str(), 3, -1), -1);
  // The fourth start has to take over one of the three buffers, so the count stays at 3.
  for (int i = 0; i < 4; ++i) StartSound(h, 1, 1);
  EXPECT_EQ(SoundBuffersSounding(h), 3);
  EXPECT_EQ(SoundBuffersSounding(other), 0) << "its channels are its own";
  StartSound(other, 1, 1);
  HaltSound(h);
  EXPECT_EQ(IsSoundPlaying(h), 0);
  EXPECT_EQ(IsSoundPlaying(other), 1);
  StartSound(h, 1, 1);
  EXPECT_EQ(SoundBuffersSounding(h), 1) << "every buffer is halted: the oldest is taken";
  // Two buffers are still halted, since the start before took only one. A resume wakes both, which
  // brings the count back to 3.
  StartSound(h, 1, 0);
  EXPECT_EQ(SoundBuffersSounding(h), 3);
}

}  // namespace
