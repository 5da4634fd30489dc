// Texts are written in UTF-8: the game's are compiled to CP932, the kit's are
// turned into CP932 when printed. Both must give the bytes that the console,
// the fonts and config.csv take. (This file itself is compiled as UTF-8.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/config.h"
#include "app/input.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"

// Kit-internal (platform/platform_internal.h speaks SDL).
void KitPrint(const char* utf8_format, ...);
int ConsoleLineCount();
const char* ConsoleLine(int i);

namespace {

std::string Hex(const char* s) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p != 0; ++p) {
    char byte[4];
    snprintf(byte, sizeof byte, out.empty() ? "%02X" : " %02X", *p);
    out += byte;
  }
  return out;
}

const char* NameOfKey(int code) {
  for (const KeyName& k : key_names) {
    if (k.code == code) return k.name;
  }
  return "";
}

// Second bytes that are ASCII punctuation (止 8E 7E, ー 81 5B, ＼ 81 5F) and
// the full-width signs a Shift-JIS mapping takes elsewhere.
TEST(GameTexts, AreCompiledToCp932) {
  BuildKeyNames();
  struct Case {
    const char* what;
    const char* text;
    const char* want;
  } cases[] = {
      {"pause label 一時停止", kActionLabels[ACT_PAUSE], "88 EA 8E 9E 92 E2 8E 7E"},
      {"label 倍速モード", kDoubleSpeedLabel, "94 7B 91 AC 83 82 81 5B 83 68"},
      {"key name ￥", NameOfKey(125), "81 8F"},
      {"key name ＼", NameOfKey(43), "81 5F"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(c.text), c.want) << c.what;
}

// The kit's conversion agrees with the compiler's on every action label.
TEST(GameTexts, MatchTheKitsConversionOfTheSameText) {
  const char* const utf8[ACT_COUNT] = {"左移動",   "上移動", "右移動",   "下移動",
                                       "ショット", "ボム",   "低速移動", "一時停止"};
  for (int a = 0; a < ACT_COUNT; a++) {
    char cp932[32];
    ASSERT_TRUE(Utf8ToCp932(utf8[a], cp932, sizeof cp932)) << utf8[a];
    EXPECT_EQ(Hex(cp932), Hex(kActionLabels[a])) << utf8[a];
  }
}

TEST(Utf8ToCp932, GivesCp932NotShiftJis) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"表示", "95 5C 8E A6"},  // 0x5C as a second byte
      {"～", "81 60"},          // U+FF5E
      {"￥", "81 8F"},          // U+FFE5
      {"＼", "81 5F"},          // U+FF3C
      {"\\~", "5C 7E"},         // ASCII stays ASCII
      {"①", "87 40"},           // NEC special
      {"ｱ", "B1"},              // half-width katakana: one byte
      {"ＭＳ ゴシック", "82 6C 82 72 20 83 53 83 56 83 62 83 4E"},
  };
  for (const Case& c : cases) {
    char cp932[64];
    ASSERT_TRUE(Utf8ToCp932(c.in, cp932, sizeof cp932)) << c.in;
    EXPECT_EQ(Hex(cp932), c.want) << c.in;
    char back[64];
    Cp932ToUtf8(cp932, back, sizeof back);
    EXPECT_STREQ(back, c.in);
  }
}

TEST(Utf8ToCp932, RefusesWhatHasNoCp932FormOrDoesNotFit) {
  struct Case {
    const char* in;
    int size;
  } cases[] = {
      {"ゲーム한글", 32},  // Hangul
      {"\xE3\x81", 32},    // cut UTF-8 sequence
      {"\xFF", 32},        // not UTF-8
      {"あいう", 6},       // six bytes and the terminator
  };
  for (const Case& c : cases) {
    char out[32];
    memset(out, 'X', sizeof out);
    EXPECT_FALSE(Utf8ToCp932(c.in, out, c.size)) << c.in;
    EXPECT_STREQ(out, "") << c.in;
  }
  char out[7];
  EXPECT_TRUE(Utf8ToCp932("あいう", out, sizeof out));
  EXPECT_EQ(Hex(out), "82 A0 82 A2 82 A4");
}

// The console holds CP932; arguments are put in as they are.
TEST(KitPrint, PutsTheMessageOnTheConsoleInCp932) {
  KitPrint("フォント「%s」がないので%sで代用します\n", "\x96\xBE\x92\xA9", "ipam.ttf");
  ASSERT_GE(ConsoleLineCount(), 1);
  char want[128];
  ASSERT_TRUE(Utf8ToCp932("フォント「明朝」がないのでipam.ttfで代用します", want, sizeof want));
  EXPECT_EQ(Hex(ConsoleLine(ConsoleLineCount() - 1)), Hex(want));
  EXPECT_EQ(Hex(ConsoleLine(ConsoleLineCount() - 1)).substr(0, 23), "83 74 83 48 83 93 83 67");
}

}  // namespace
