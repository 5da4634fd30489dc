// The kit's drawing: text, rectangles, blending, brightness, images and CP932.
// Runs the kit headless and reads the software back buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/math.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "tests/support/game_test.h"
#include "tests/support/kit.h"
#include "tests/support/scratch_dir.h"

namespace {

// Draws with the kit's calls into a software back buffer and compares the pixels read back with
// expected colours, exactly or within one step per channel. The Draw fixture starts the kit,
// creates fonts that the suites share, and resets target, brightness, blend and filter before a
// test. DrawImage builds on it with images captured from that same target. Brightness, blend and
// filter are global state that stays set until changed, so the tests paint backgrounds under
// neutral settings and only then switch to the setting under test. Two tests outside the fixtures
// check colour packing and CP932 conversion without drawing.
const char* const kGothic = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
const char* const kMincho = "\x82\x6c\x82\x72 \x96\xbe\x92\xa9";                  // ＭＳ 明朝
const char* const kSquare = "\x81\xa1";                                           // ■
const char* const kTheta = "\x83\xc6";                                            // θ
const char* const kBullet = "\x92\x65";                                           // 弾
const char* const kTable = "\x95\x5c";  // 表: its second byte is a backslash

// The channels are signed so that a difference between two of them, as taken by EXPECT_NEAR, can
// go below zero without wrapping.
struct Rgb {
  int r, g, b;
};

// Takes the channels from a 0xRRGGBB word and ignores the top byte: 0xFF8000 gives 255, 128, 0.
Rgb Split(uint32_t p) {
  return {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
          static_cast<int>(p & 255)};
}

// Copies a block row by row, so pixel (i, j) of the block is at index j * w + i. Two equal
// drawings compare equal as vectors when each is grabbed at the same offset from its own position.
std::vector<uint32_t> Grab(int x, int y, int w, int h) {
  std::vector<uint32_t> out;
  out.reserve(static_cast<size_t>(w) * h);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) out.push_back(ReadDrawTargetPixel(x + i, y + j));
  }
  return out;
}

// A cleared target reads as 0, so this counts what was drawn, except for black pixels such as the
// edge of outlined text.
int CountNonBlack(const std::vector<uint32_t>& pixels) {
  int n = 0;
  for (uint32_t p : pixels) n += p != 0;
  return n;
}

// A file that cannot be opened gives an empty string, so callers check the size before they
// compare contents.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Font handles live at namespace scope because the Draw and DrawImage suites both use them; they
// are 0 until the setup below has run.
int gothic16_plain, gothic16_smooth, mincho20_edged, gothic32, mincho32, aharoni32, batang32;

class Draw : public KitTest {
 protected:
  static void SetUpTestSuite() {
    // Once per program: DrawImage's suite shares the fonts.
    static bool made = false;
    // googletest calls this for the derived suite too. The flag is set only after the kit has
    // started, so a failed start is tried again by the next suite.
    if (made || !StartTestKit()) return;
    made = true;
    gothic16_plain = CreateFontToHandle(kGothic, 16, 2, 0, -1, -1, 0, -1);
    gothic16_smooth = CreateFontToHandle(kGothic, 16, 4, 2, -1, -1, 0, -1);
    mincho20_edged = CreateFontToHandle(kMincho, 20, 1, 1, -1, -1, 0, -1);
    gothic32 = CreateFontToHandle(kGothic, 32, 2, 0, -1, -1, 0, -1);
    mincho32 = CreateFontToHandle(kMincho, 32, 2, 0, -1, -1, 0, -1);
    // Apart from the face name, the arguments are those of gothic32 and mincho32, so a pixel
    // difference can come only from the face that was picked.
    aharoni32 = CreateFontToHandle("Aharoni", 32, 2, 0, -1, -1, 0, -1);
    batang32 = CreateFontToHandle("Batang", 32, 2, 0, -1, -1, 0, -1);
  }

  void SetUp() override {
    // A fatal failure in the base setup leaves this function as well, so nothing is drawn on a kit
    // that is not ready.
    ASSERT_NO_FATAL_FAILURE(KitTest::SetUp());
    ClearDrawTarget(nullptr);
    SetDrawBrightness(255, 255, 255);
    SetBlend(0, 0);
    SetFilterMode(0);
  }

  // Runs even when an ASSERT has left a test in the middle of a case, so altered brightness, blend
  // or filter does not reach the next test.
  void TearDown() override {
    SetDrawBrightness(255, 255, 255);
    SetBlend(0, 0);
    SetFilterMode(0);
  }
};

// Components wrap and are not clamped: 257 becomes 1, 511 becomes 255, 300 becomes 44 (0x2C), 1000
// becomes 232 (0xE8) and -1 becomes 255.
TEST(PackColor, KeepsTheLowEightBitsOfEachComponent) {
  struct Case {
    int r, g, b;
    unsigned want;
  } cases[] = {
      {0, 0, 0, 0x000000},       {255, 255, 255, 0xFFFFFF}, {18, 52, 86, 0x123456},
      {256, 257, 511, 0x0001FF}, {300, 0, 0, 0x2C0000},     {-1, 0, 0, 0xFF0000},
      {0, -256, 0, 0x000000},    {0, 0, 1000, 0x0000E8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackColor(c.r, c.g, c.b), c.want) << c.r << "," << c.g << "," << c.b;
  }
}

// Bytes that form no character become U+FFFD (EF BF BD). A lead byte followed by a non-trail byte
// uses up only itself: 82 20 78 gives the replacement, then the space, then the x.
TEST(Cp932ToUtf8, ConvertsTheCharactersThatShiftJisGetsWrong) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"\x5c", "\\"},                // backslash, not yen
      {"\x7e", "~"},                 // tilde, not overline
      {"\x81\x60", "\xef\xbd\x9e"},  // ～ U+FF5E
      {"\x87\x40", "\xe2\x91\xa0"},  // ① (NEC special)
      {"\x95\x5c\x41",
       "\xe8\xa1\xa8"
       "A"},                       // 表 then A: 5C is a trail byte
      {"\xb1", "\xef\xbd\xb1"},    // half-width ｱ
      {"a\x82", "a\xef\xbf\xbd"},  // truncated lead byte
      {"\xa0z",
       "\xef\xbf\xbd"
       "z"},                            // byte with no character
      {"\x82\x20x", "\xef\xbf\xbd x"},  // lead byte before a non-trail
      {"\x83\x51\x81\x5b\x83\x80", "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0"},  // ゲーム
  };
  for (const Case& c : cases) {
    char out[64];
    const int n = Cp932ToUtf8(c.in, out, sizeof out);
    EXPECT_STREQ(out, c.want) << "input " << c.in;
    // The return value is the number of UTF-8 bytes written, without the terminator.
    EXPECT_EQ(n, static_cast<int>(strlen(c.want)));
  }
}

TEST(Cp932ToUtf8, StopsBeforeACharacterThatDoesNotFit) {
  char out[8];
  // The filler makes a write past the stated size visible: the call is told 6 bytes, so out[6]
  // must still hold 'X'.
  memset(out, 'X', sizeof out);
  // あい: three UTF-8 bytes each; a 6-byte buffer holds one of them and the terminator.
  const int n = Cp932ToUtf8("\x82\xa0\x82\xa2", out, 6);
  // The second character would need 3 + 3 + 1 = 7 bytes, so it is left out whole and not cut after
  // one or two bytes.
  EXPECT_EQ(n, 3);
  EXPECT_STREQ(out, "\xe3\x81\x82");
  EXPECT_EQ(out[6], 'X');
}

TEST_F(Draw, HardEdgedTextFillsItsCellInTheGivenColour) {
  DrawTextWithFontF(100, 200, PackColor(255, 128, 0), gothic16_plain, kSquare);
  // The bounds start inside out, so the first lit pixel sets all four. With no lit pixel they
  // would still pass the four range checks below; the count n is what catches an empty drawing.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, n = 0;
  // The scan reaches 20 pixels before the cell and 24 past it, so that ink outside the cell is
  // found and not just missed.
  for (int y = 180; y < 240; ++y) {
    for (int x = 80; x < 140; ++x) {
      const uint32_t p = ReadDrawTargetPixel(x, y);
      if (p == 0) continue;
      // Every lit pixel must have the exact colour, so a single blended edge pixel fails the test.
      ASSERT_EQ(p, 0xFF8000u) << "at " << x << "," << y;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      ++n;
    }
  }
  // The square sits inside the 16-pixel cell whose top-left is the text position.
  EXPECT_GE(x0, 100);
  EXPECT_GE(y0, 200);
  EXPECT_LT(x1, 116);
  EXPECT_LT(y1, 216);
  // The cell has 256 pixels; a filled square must light a good part of them.
  EXPECT_GE(n, 100);
}

TEST_F(Draw, OutlinedTextHasABlackEdgeThatBrightnessLeavesBlack) {
  const uint32_t grey = 0x3C3C3C;
  // On the cleared black target a black edge could not be told from the background, so a grey is
  // laid down first that matches neither the edge nor either fill.
  DrawRect(0, 0, 400, 200, grey, 1);
  DrawTextF(100, 50, PackColor(255, 255, 255), kSquare);
  // Set after the first text, so only the second is dimmed: white becomes 255 * 128 / 255 = 128
  // (0x80), while the black edge stays 0.
  SetDrawBrightness(128, 128, 128);
  DrawTextF(200, 50, PackColor(255, 255, 255), kSquare);

  struct Case {
    int x;
    uint32_t fill;
  } cases[] = {{100, 0xFFFFFF}, {200, 0x808080}};
  for (const Case& c : cases) {
    int fill = 0, edge = 0;
    for (int y = 40; y < 80; ++y) {
      // The windows cover x 90 to 129 and x 190 to 229, so neither sees the other text, and both
      // lie inside the grey rectangle.
      for (int x = c.x - 10; x < c.x + 30; ++x) {
        const uint32_t p = ReadDrawTargetPixel(x, y);
        // Only background, fill and edge colours may occur; a blend of any two means the edges
        // were smoothed.
        ASSERT_TRUE(p == grey || p == c.fill || p == 0) << std::hex << p << " at " << x;
        if (p == c.fill) {
          ++fill;
          // The fill never touches the background: the edge lies between them.
          EXPECT_NE(ReadDrawTargetPixel(x - 1, y), grey);
          EXPECT_NE(ReadDrawTargetPixel(x + 1, y), grey);
          EXPECT_NE(ReadDrawTargetPixel(x, y - 1), grey);
          EXPECT_NE(ReadDrawTargetPixel(x, y + 1), grey);
        }
        edge += p == 0;
      }
    }
    EXPECT_GE(fill, 100) << "text at " << c.x;
    EXPECT_GE(edge, 40) << "text at " << c.x;
  }
}

TEST_F(Draw, OnlyAntiAliasedFontsMixTheirEdges) {
  const char* text = "\x83\x51\x81\x5b\x83\x80";  // ゲーム
  DrawTextWithFontF(100, 100, PackColor(255, 255, 255), gothic16_plain, "%s", text);
  DrawTextWithFontF(100, 200, PackColor(255, 255, 255), gothic16_smooth, "%s", text);
  struct Case {
    int y;
    bool mixed;
  } cases[] = {{100, false}, {200, true}};
  for (const Case& c : cases) {
    int partial = 0, full = 0;
    for (uint32_t p : Grab(90, c.y - 10, 80, 40)) {
      // A partial pixel is neither background nor full white. The hard-edged font must give none,
      // the smooth one at least one.
      partial += p != 0 && p != 0xFFFFFF;
      full += p == 0xFFFFFF;
    }
    // Without this check a text that was not drawn at all would pass as having no mixed pixels.
    EXPECT_GT(full, 20);
    EXPECT_EQ(partial > 0, c.mixed) << "partial pixels " << partial;
  }
}

TEST_F(Draw, FaceAliasesPickTheGothicAndMinchoFaces) {
  DrawTextWithFontF(0, 100, 0xFFFFFF, gothic32, "%s", kBullet);
  DrawTextWithFontF(100, 100, 0xFFFFFF, aharoni32, "%s", kBullet);
  DrawTextWithFontF(200, 100, 0xFFFFFF, mincho32, "%s", kBullet);
  DrawTextWithFontF(300, 100, 0xFFFFFF, batang32, "%s", kBullet);
  // Each block starts at the x of its own text, so equal faces give equal vectors.
  const std::vector<uint32_t> gothic = Grab(0, 100, 40, 40);
  const std::vector<uint32_t> aharoni = Grab(100, 100, 40, 40);
  const std::vector<uint32_t> mincho = Grab(200, 100, 40, 40);
  const std::vector<uint32_t> batang = Grab(300, 100, 40, 40);
  // Guards the equalities below, which two blank blocks would also satisfy.
  EXPECT_GT(CountNonBlack(gothic), 100);
  EXPECT_GT(CountNonBlack(mincho), 100);
  EXPECT_EQ(gothic, aharoni);
  EXPECT_EQ(mincho, batang);
  // Shows that the two aliases lead to different faces and not to one common default.
  EXPECT_NE(gothic, mincho);
}

TEST_F(Draw, GlyphMissingFromTheFaceIsDrawnFromAFallback) {
  // ∑ (87 94) is in no IPA face; a private-use code (F0 40) is in no face at all.
  DrawTextWithFontF(100, 100, 0xFFFFFF, mincho20_edged, "\x87\x94");
  DrawTextWithFontF(200, 100, 0xFFFFFF, mincho20_edged, "\xf0\x40");
  // Both blocks start 5 pixels left of and above their text, which makes them comparable pixel for
  // pixel.
  const std::vector<uint32_t> sum = Grab(95, 95, 30, 30);
  const std::vector<uint32_t> missing = Grab(195, 95, 30, 30);
  EXPECT_GT(CountNonBlack(sum), 20);
  // The sum sign must not look like whatever is drawn for a code without a glyph, so some other
  // face has supplied it.
  EXPECT_NE(sum, missing);
}

TEST_F(Draw, FormattingPathsDrawTheSameText) {
  struct Case {
    const char* label;
    // Lambdas without captures convert to this plain function pointer; the position is the only
    // thing passed in.
    void (*draw)(int x);
  } cases[] = {
      {"glyph as format",
       [](int x) { DrawTextWithFontF(x, 100, 0xFFFFFF, mincho20_edged, kTheta); }},
      {"%s", [](int x) { DrawTextWithFontF(x, 100, 0xFFFFFF, mincho20_edged, "%s", kTheta); }},
      {"%s%s",
       [](int x) { DrawTextWithFontF(x, 100, 0xFFFFFF, mincho20_edged, "%s%s", kTheta, ""); }},
  };
  std::vector<uint32_t> first;
  for (const Case& c : cases) {
    // All cases draw at the same place, so the pixels of the one before must go first.
    ClearDrawTarget(nullptr);
    c.draw(300);
    const std::vector<uint32_t> got = Grab(290, 90, 40, 40);
    EXPECT_GT(CountNonBlack(got), 20) << c.label;
    // The first case sets the reference and is then compared with itself; the later cases do the
    // real comparing.
    if (first.empty()) first = got;
    EXPECT_EQ(got, first) << c.label;
  }

  ClearDrawTarget(nullptr);
  DrawTextF(100, 300, 0xFFFFFF, "[%.1f]", 60.0);
  DrawTextF(100, 400, 0xFFFFFF, "[60.0]");
  // The texts are 100 rows apart and so are the blocks. The check on the next line rules out two
  // blank ones.
  EXPECT_EQ(Grab(95, 295, 80, 25), Grab(95, 395, 80, 25));
  EXPECT_GT(CountNonBlack(Grab(95, 295, 80, 25)), 30);
}

TEST_F(Draw, TwoByteCharacterWithABackslashTrailAdvancesAsOne) {
  const std::string twice = std::string(kTable) + kTable;
  DrawTextF(100, 100, 0xFFFFFF, "%s", twice.c_str());
  DrawTextF(100, 200, 0xFFFFFF, "%s", kTable);
  // The reference places the second character by hand, 16 pixels on. If the 5C byte were taken as
  // a character of its own, the second glyph of the pair would land elsewhere.
  DrawTextF(116, 200, 0xFFFFFF, "%s", kTable);
  EXPECT_GT(CountNonBlack(Grab(95, 95, 45, 25)), 60);
  EXPECT_EQ(Grab(95, 95, 45, 25), Grab(95, 195, 45, 25));
}

// Each channel becomes value * brightness / 255 without its fraction: 200, 100, 50 at 128 give
// 100, 50, 25, which is 0x643219.
TEST_F(Draw, BrightnessScalesEachChannelOfARect) {
  struct Case {
    int br, bg, bb;
    unsigned color;
    uint32_t want;
  } cases[] = {
      {128, 128, 128, PackColor(200, 100, 50), 0x643219},
      {255, 0, 128, PackColor(255, 255, 255), 0xFF0080},
      {0, 0, 0, PackColor(255, 255, 255), 0x000000},
      {255, 255, 255, PackColor(1, 2, 3), 0x010203},
  };
  for (const Case& c : cases) {
    // The grey base shows that a rectangle dimmed to black is still painted. It needs full
    // brightness, which is why the loop restores 255 after each draw.
    DrawRect(0, 0, 50, 50, 0x777777, 1);
    SetDrawBrightness(c.br, c.bg, c.bb);
    DrawRect(10, 10, 20, 20, c.color, 1);
    SetDrawBrightness(255, 255, 255);
    EXPECT_EQ(ReadDrawTargetPixel(15, 15), c.want) << c.br << "," << c.bg << "," << c.bb;
  }
}

// Mode 0 replaces, 1 mixes, 2 adds and 3 subtracts, with the parameter as weight out of 255. For
// red, 200 over 100 at 128: mixing gives (200 * 128 + 100 * 127) / 255 = 150, adding gives 100 +
// 100 = 200, subtracting gives 0. Results stop at 0 and 255; parameters of -20 and 900 act like 0
// and 255.
TEST_F(Draw, RectBlendModesOnAKnownBackground) {
  const Rgb bg = {100, 150, 200};
  struct Case {
    int mode, param;
    Rgb want;
  } cases[] = {
      {0, 0, {200, 100, 50}},    {1, 255, {200, 100, 50}},  {1, 128, {150, 125, 125}},
      {1, 0, {100, 150, 200}},   {1, -20, {100, 150, 200}}, {2, 255, {255, 250, 250}},
      {2, 128, {200, 200, 225}}, {2, 900, {255, 250, 250}}, {3, 255, {0, 50, 150}},
      {3, 128, {0, 100, 175}},
  };
  for (const Case& c : cases) {
    // The background must be written unblended, or it would depend on the case before.
    SetBlend(0, 0);
    DrawRect(0, 0, 40, 40, PackColor(bg.r, bg.g, bg.b), 1);
    SetBlend(c.mode, c.param);
    DrawRect(10, 10, 30, 30, PackColor(200, 100, 50), 1);
    SetBlend(0, 0);
    const Rgb got = Split(ReadDrawTargetPixel(20, 20));
    const std::string where =
        "mode " + std::to_string(c.mode) + " param " + std::to_string(c.param);
    // One step of tolerance leaves the rounding of the blend open.
    EXPECT_NEAR(got.r, c.want.r, 1) << where;
    EXPECT_NEAR(got.g, c.want.g, 1) << where;
    EXPECT_NEAR(got.b, c.want.b, 1) << where;
    // A pixel outside the inner rectangle must keep the exact background colour.
    EXPECT_EQ(ReadDrawTargetPixel(5, 5), PackColor(bg.r, bg.g, bg.b)) << where;
  }
}

// The end coordinates are exclusive: a rectangle from 10,10 to 20,15 has its last column at 19 and
// its last row at 14. With a final argument of 0 the inside, such as (15, 12), stays untouched.
TEST_F(Draw, RectOutlineExcludesTheFarEdgesAndClips) {
  DrawRect(10, 10, 20, 15, 0x00FF00, 0);
  struct Case {
    int x, y;
    uint32_t want;
  } cases[] = {
      {10, 10, 0x00FF00}, {19, 10, 0x00FF00}, {10, 14, 0x00FF00}, {19, 14, 0x00FF00},
      {15, 12, 0},        {20, 10, 0},        {10, 15, 0},        {9, 10, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadDrawTargetPixel(c.x, c.y), c.want) << c.x << "," << c.y;
  }

  // The pause menu's band reaches past the right edge.
  DrawRect(-5, 700, 1124, 900, 0x323232, 1);
  EXPECT_EQ(ReadDrawTargetPixel(0, 700), 0x323232u);
  // The last pixel of the 1024 x 768 target is painted although the rectangle runs beyond it on
  // the right and below.
  EXPECT_EQ(ReadDrawTargetPixel(1023, 767), 0x323232u);
  EXPECT_EQ(ReadDrawTargetPixel(0, 699), 0u);
}

class DrawImage : public Draw {
 protected:
  // The game's 30 x 30 bullet image: a yellow θ captured from the draw target.
  int CaptureTheta(std::vector<uint32_t>* pixels) {
    // The text starts 3 pixels left of the captured block, so anything drawn in columns 197 to 199
    // is not part of the image.
    DrawTextWithFontF(197, 100, PackColor(255, 255, 0), mincho20_edged, "%s", kTheta);
    const int image = CreateOffscreenImage(30, 30, 0);
    // ASSERT macros return without a value and cannot be used in a function that returns int, so
    // these checks only record a failure.
    EXPECT_GT(image, 0);
    EXPECT_EQ(CaptureScreenRect(200, 100, 230, 130, image, 1), 0);
    *pixels = Grab(200, 100, 30, 30);
    EXPECT_GT(CountNonBlack(*pixels), 20);
    // Cleared after the copy is taken, so pixels found later come from drawing the image and not
    // from the text.
    ClearDrawTarget(nullptr);
    return image;
  }

  // Images go before the base teardown, so each test begins with none and handles count from 1
  // again.
  void TearDown() override {
    DeleteAllImages(0);
    Draw::TearDown();
  }
};

TEST_F(DrawImage, UnrotatedDrawReproducesTheCaptureWithBlackTransparent) {
  std::vector<uint32_t> source;
  const int image = CaptureTheta(&source);
  // A full turn computed in floating point has a sine that is not quite 0. It must still reproduce
  // the image exactly, with the filter on or off.
  struct Case {
    double angle;
    int filter;
  } cases[] = {{0.0, 0}, {2 * kPi, 1}, {2 * kPi, 0}};
  for (const Case& c : cases) {
    const uint32_t grey = 0x505050;
    DrawRect(550, 350, 650, 450, grey, 1);
    SetFilterMode(c.filter);
    // The position is the image's centre: 30 pixels around 600, 400 cover x 585 to 614 and y 385
    // to 414. Columns 584 and 615 are therefore the first ones outside.
    DrawImageRotated(600, 400, 1.0, c.angle, image, 1, 0);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 30; ++x) {
        const uint32_t want = source[y * 30 + x] != 0 ? source[y * 30 + x] : grey;
        ASSERT_EQ(ReadDrawTargetPixel(585 + x, 385 + y), want)
            << "texel " << x << "," << y << " angle " << c.angle << " filter " << c.filter;
      }
    }
    EXPECT_EQ(ReadDrawTargetPixel(584, 400), grey);
    EXPECT_EQ(ReadDrawTargetPixel(615, 400), grey);
  }
  // Opaque, the black of the capture covers the background.
  DrawRect(550, 350, 650, 450, 0x505050, 1);
  DrawImageRotated(600, 400, 1.0, 0.0, image, 0, 0);
  EXPECT_EQ(Grab(585, 385, 30, 30), source);
}

TEST_F(DrawImage, FlipMirrorsLeftToRight) {
  std::vector<uint32_t> source;
  const int image = CaptureTheta(&source);
  DrawImageRotated(600, 400, 1.0, 0.0, image, 1, 1);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      // With the last argument at 1, column x shows source column 29 - x. Transparent texels leave
      // the cleared 0, which is also what the source holds there.
      ASSERT_EQ(ReadDrawTargetPixel(585 + x, 385 + y), source[y * 30 + (29 - x)]) << x << "," << y;
    }
  }
}

TEST_F(DrawImage, PositiveAngleTurnsClockwiseAndScaleEnlarges) {
  // A 20 x 10 image, black but for one white texel right of and above its centre.
  DrawRect(117, 102, 118, 103, 0xFFFFFF, 1);
  // The white pixel at (117, 102) becomes texel (17, 2). Its middle, (17.5, 2.5), lies +7.5, -2.5
  // from the image centre (10, 5).
  const int image = CreateOffscreenImage(20, 10, 0);
  ASSERT_EQ(CaptureScreenRect(100, 100, 120, 110, image, 1), 0);
  ClearDrawTarget(nullptr);

  // A quarter turn clockwise takes the texel from (+7.5, -2.5) to (+2.5, +7.5).
  DrawImageRotated(500, 500, 1.0, kPi / 2, image, 1, 0);
  int lit = 0;
  for (int y = 470; y < 530; ++y) {
    for (int x = 470; x < 530; ++x) lit += ReadDrawTargetPixel(x, y) != 0;
  }
  // Exactly one lit pixel means the turn neither doubled nor lost the texel.
  EXPECT_EQ(lit, 1);
  EXPECT_EQ(ReadDrawTargetPixel(502, 507), 0xFFFFFFu);

  // Scale 3 of an opaque 20 x 10 image covers 60 x 30 pixels around the centre.
  ClearDrawTarget(nullptr);
  // Blue makes the opaque black of the image visible, so its outer bounds can be tested: 512 - 30
  // = 482 to 541 across and 384 - 15 = 369 to 398 down.
  DrawRect(0, 0, 1024, 768, 0x0000FF, 1);
  DrawImageRotatedF(512.0f, 384.0f, 3.0, 0.0, image, 0, 0);
  EXPECT_EQ(ReadDrawTargetPixel(482, 369), 0u);
  EXPECT_EQ(ReadDrawTargetPixel(541, 398), 0u);
  EXPECT_EQ(ReadDrawTargetPixel(481, 384), 0x0000FFu);
  EXPECT_EQ(ReadDrawTargetPixel(542, 384), 0x0000FFu);
  EXPECT_EQ(ReadDrawTargetPixel(512, 368), 0x0000FFu);
  EXPECT_EQ(ReadDrawTargetPixel(512, 399), 0x0000FFu);
  // Texel (17, 2) grows to a 3 x 3 block that starts at (533, 375); adding 1 reads its middle
  // pixel.
  EXPECT_EQ(ReadDrawTargetPixel(482 + 17 * 3 + 1, 369 + 2 * 3 + 1), 0xFFFFFFu);
}

// Effects can grow, spin and drift without bound: a draw far outside what a
// pixel loop can count must still paint what it covers and nothing else.
TEST_F(DrawImage, ExtremeAnglesScalesAndPlacesDrawOnlyWhatTheyCover) {
  DrawRect(100, 100, 120, 110, 0xFFFFFF, 1);
  const int image = CreateOffscreenImage(20, 10, 0);
  ASSERT_EQ(CaptureScreenRect(100, 100, 120, 110, image, 1), 0);
  // A NaN compares false with everything, so range checks written as "too small or too large" let
  // it through; the last two cases expect it to draw nothing.
  const double nan = std::nan("");
  struct Case {
    const char* what;
    double x, y, scale, angle;
    bool covers_centre;  // the screen's centre pixel turns white
    bool covers_corner;  // so does pixel (0, 0)
  } cases[] = {
      {"a hair short of a quarter turn", 512, 384, 1.0, kPi / 2 - 1e-10, true, false},
      {"a hair past a half turn", 512, 384, 1.0, kPi + 1e-11, true, false},
      {"a scale of a billion", 512, 384, 1e9, 0.3, true, true},
      {"a scale of a billionth", 512, 384, 1e-9, 0.3, false, false},
      {"placed a trillion pixels away", -1e12, 1e12, 1.0, 0.0, false, false},
      {"a huge scale placed far away", 1e12, 384, 1e12, 1e-11, true, true},
      {"no number for a place", nan, 384, 1.0, 0.0, false, false},
      {"no number for an angle", 512, 384, 1.0, nan, false, false},
  };
  // In the far, huge case the centre lies 1e12 pixels away, but half the width is 10 * 1e12, so
  // the image still covers the screen. At a scale of a billionth no pixel is covered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawRect(0, 0, 1024, 768, 0x0000FF, 1);
    DrawImageRotatedF(static_cast<float>(c.x), static_cast<float>(c.y), c.scale, c.angle, image, 0,
                      0);
    EXPECT_EQ(ReadDrawTargetPixel(512, 384) == 0xFFFFFFu, c.covers_centre);
    EXPECT_EQ(ReadDrawTargetPixel(0, 0) == 0xFFFFFFu, c.covers_corner);
    // Away from the centre the small cases leave the blue alone.
    if (!c.covers_corner) {
      EXPECT_EQ(ReadDrawTargetPixel(600, 384), 0x0000FFu);
    }
  }
}

// Brightness scales the image before it is blended: 50, 200, 10 at 128 is 25, 100, 5, and added to
// the background of 100 that gives 125, 200, 105.
TEST_F(DrawImage, BlendModesAndBrightnessApplyToImages) {
  DrawRect(0, 0, 8, 8, PackColor(50, 200, 10), 1);
  const int image = CreateOffscreenImage(8, 8, 0);
  ASSERT_EQ(CaptureScreenRect(0, 0, 8, 8, image, 1), 0);
  struct Case {
    int mode, param, bright;
    Rgb want;
  } cases[] = {
      {0, 0, 255, {50, 200, 10}},     {0, 0, 128, {25, 100, 5}},      {1, 128, 255, {75, 150, 55}},
      {2, 255, 255, {150, 255, 110}}, {2, 255, 128, {125, 200, 105}}, {3, 255, 255, {50, 0, 90}},
  };
  for (const Case& c : cases) {
    // Blend and brightness both go back to neutral here, because the grey background would
    // otherwise be altered by the previous case.
    SetBlend(0, 0);
    SetDrawBrightness(255, 255, 255);
    DrawRect(480, 480, 520, 520, PackColor(100, 100, 100), 1);
    SetBlend(c.mode, c.param);
    SetDrawBrightness(c.bright, c.bright, c.bright);
    DrawImageRotated(500, 500, 1.0, 0.0, image, 1, 0);
    const Rgb got = Split(ReadDrawTargetPixel(500, 500));
    const std::string where =
        "mode " + std::to_string(c.mode) + " bright " + std::to_string(c.bright);
    EXPECT_NEAR(got.r, c.want.r, 1) << where;
    EXPECT_NEAR(got.g, c.want.g, 1) << where;
    EXPECT_NEAR(got.b, c.want.b, 1) << where;
  }
}

TEST_F(DrawImage, WrongCaptureSizeFailsAndKeepsTheImage) {
  DrawRect(0, 0, 10, 10, 0xFF0000, 1);
  const int image = CreateOffscreenImage(10, 10, 0);
  ASSERT_EQ(CaptureScreenRect(0, 0, 10, 10, image, 1), 0);
  // Green now covers the source area, so a capture that wrongly went through would turn the image
  // green. The red pixel read below shows the old content is kept.
  DrawRect(0, 0, 20, 20, 0x00FF00, 1);
  EXPECT_EQ(CaptureScreenRect(0, 0, 11, 10, image, 1), -1);
  EXPECT_EQ(CaptureScreenRect(0, 0, 10, 9, image, 1), -1);
  EXPECT_EQ(CaptureScreenRect(0, 0, 10, 10, image + 100, 1), -1);
  DrawImageRotated(300, 300, 1.0, 0.0, image, 1, 0);
  EXPECT_EQ(ReadDrawTargetPixel(300, 300), 0xFF0000u);

  // Unknown handles draw nothing.
  const std::vector<uint32_t> before = Grab(250, 250, 100, 100);
  DrawImageRotated(300, 300, 2.0, 0.5, 0, 1, 0);
  DrawImageRotated(300, 300, 2.0, 0.5, image + 100, 1, 0);
  EXPECT_EQ(Grab(250, 250, 100, 100), before);
}

TEST_F(DrawImage, DeletingAllImagesRestartsTheHandles) {
  const int first = CreateOffscreenImage(4, 4, 0);
  const int second = CreateOffscreenImage(4, 4, 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  DrawRect(0, 0, 4, 4, 0xFFFFFF, 1);
  ASSERT_EQ(CaptureScreenRect(0, 0, 4, 4, second, 1), 0);
  DeleteAllImages(0);
  // Opaque and white, this image would show at once if its old handle still worked.
  DrawImageRotated(300, 300, 1.0, 0.0, second, 0, 0);
  EXPECT_EQ(ReadDrawTargetPixel(300, 300), 0u);
  // A rebuild in the same order hands out the same handles.
  EXPECT_EQ(CreateOffscreenImage(4, 4, 0), 1);
}

TEST_F(Draw, SavedPictureIsTheLastPresentedOne) {
  ScratchDir scratch("draw");
  ASSERT_FALSE(scratch.path().empty());
  const std::string a = scratch.path() + "/a.png", b = scratch.path() + "/b.png",
                    c = scratch.path() + "/c.png";
  DrawRect(300, 300, 400, 400, 0xFF0000, 1);
  PresentFrame();
  ASSERT_EQ(SavePresentedPNG(a.c_str()), 0);
  ClearDrawTarget(nullptr);
  // Blue is drawn but not presented yet, so the second file must equal the first byte for byte;
  // only the third may differ.
  DrawRect(300, 300, 400, 400, 0x0000FF, 1);
  ASSERT_EQ(SavePresentedPNG(b.c_str()), 0);
  PresentFrame();
  ASSERT_EQ(SavePresentedPNG(c.c_str()), 0);
  const std::string png_a = ReadFile(a.c_str()), png_b = ReadFile(b.c_str()),
                    png_c = ReadFile(c.c_str());
  ASSERT_GT(png_a.size(), 8u);
  // A PNG file starts with the byte 89 and then these three letters.
  EXPECT_EQ(png_a.substr(1, 3), "PNG");
  EXPECT_EQ(png_a, png_b);  // the unpresented drawing is not in the picture
  EXPECT_NE(png_a, png_c);
  // The back buffer keeps what was drawn until the next clear.
  EXPECT_EQ(ReadDrawTargetPixel(350, 350), 0x0000FFu);
}

// Kept at namespace scope so that the hooks, lambdas without captures, can change them.
int pass_starts = 0, presents = 0;

TEST_F(Draw, PassHooksConsoleAndRequestClose) {
  SetPassHooks([] { ++pass_starts; }, [] { ++presents; });
  // The pump runs the first hook and returns 0 while the program goes on; the second hook waits
  // for PresentFrame.
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(pass_starts, 1);
  EXPECT_EQ(presents, 0);

  // A console line is drawn over the frame at the present, in the bottom-left
  // corner: the top left is where the game draws its stage clock and frame rate.
  EXPECT_EQ(CountNonBlack(Grab(0, 768 - 16, 200, 16)), 0);
  DebugPrint("console %d\n", 7);
  PresentFrame();
  EXPECT_EQ(presents, 1);
  EXPECT_GT(CountNonBlack(Grab(0, 768 - 16, 200, 16)), 30);
  EXPECT_EQ(CountNonBlack(Grab(0, 0, 200, 60)), 0);

  RequestClose();
  // After a close request the pump returns -1 but still runs the pass hook, so the counter reaches
  // 2.
  EXPECT_EQ(PumpWindowMessages(), -1);
  EXPECT_EQ(pass_starts, 2);
  // The hooks are removed so that later tests do not go on counting.
  SetPassHooks(nullptr, nullptr);
}

}  // namespace
