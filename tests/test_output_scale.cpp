// The picture drawn at the output's resolution: the 1024 x 768 world fitted into a
// larger or smaller output, every drawing placed at the scale and text rasterised for
// the pixels it lands on. Runs the kit headless with SetOutputSize, and the game with
// MOJIDAN_OUTPUT_SIZE.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "tests/support/game_test.h"
#include "tests/support/kit.h"
#include "tests/support/run_game.h"

namespace {

const char* const kGothic = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
const char* const kMincho = "\x82\x6c\x82\x72 \x96\xbe\x92\xa9";                  // ＭＳ 明朝
const char* const kSquare = "\x81\xa1";                                           // ■
const char* const kTheta = "\x83\xc6";                                            // θ
// 弾■θ設定: strokes of every direction, a solid box, a curve.
const char* const kSample = "\x92\x65\x81\xa1\x83\xc6\x90\xdd\x92\xe8";

constexpr unsigned kWhite = 0xFFFFFF;

// The outputs every test tries: the scales of 1080, 1440 and 2160 lines, and below 1:1.
struct Output {
  int w, h;
};
constexpr Output kScaled[] = {{1920, 1080}, {2560, 1440}, {3840, 2160}, {640, 480}};

double Scale() {
  double s = 0;
  QueryOutputSize(nullptr, nullptr, &s);
  return s;
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // x1, y1 excluded
  int w() const { return x1 - x0; }
  int h() const { return y1 - y0; }
};

// The output's pixels in a rectangle, its lit box and its colours.
struct Region {
  std::vector<uint32_t> pixels;
  Box lit;
  std::set<uint32_t> colours;
  int lit_count = 0;
};

Region Read(int x, int y, int w, int h) {
  Region r;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const uint32_t p = ReadDrawTargetPixel(x + i, y + j);
      r.pixels.push_back(p);
      r.colours.insert(p);
      if (p == 0) continue;
      ++r.lit_count;
      r.lit.x0 = std::min(r.lit.x0, x + i);
      r.lit.y0 = std::min(r.lit.y0, y + j);
      r.lit.x1 = std::max(r.lit.x1, x + i + 1);
      r.lit.y1 = std::max(r.lit.y1, y + j + 1);
    }
  }
  return r;
}

Region ReadAll() {
  int w = 0, h = 0;
  QueryOutputSize(&w, &h, nullptr);
  return Read(0, 0, w, h);
}

// A frame's start: a fresh pass (the kit's figures reset) and a clear.
void NewFrame() {
  PumpWindowMessages();
  ClearDrawTarget(nullptr);
}

int restores = 0;
void CountRestore() {
  ++restores;
}

class OutputScale : public KitTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(KitTest::SetUp());
    ASSERT_TRUE(StartTestKit());
    SetImageRestoreHandler(nullptr);
    SetOutputSize(1024, 768);
    SetDrawBrightness(255, 255, 255);
    SetBlend(0, 255);
    SetFilterMode(0);
    NewFrame();
  }
  void TearDown() override { SetOutputSize(1024, 768); }
};

TEST_F(OutputScale, PictureFitsTheOutputWithItsAspectAndFillsIt) {
  struct Case {
    Output out;
    int w, h;
    double scale;
  };
  const Case cases[] = {
      {{1024, 768}, 1024, 768, 1.0},     {{1920, 1080}, 1440, 1080, 1.40625},
      {{2560, 1440}, 1920, 1440, 1.875}, {{3840, 2160}, 2880, 2160, 2.8125},
      {{640, 480}, 640, 480, 0.625},     {{800, 800}, 800, 600, 800.0 / 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.out.w) + "x" + std::to_string(c.out.h));
    SetOutputSize(c.out.w, c.out.h);
    int w = 0, h = 0;
    double s = 0;
    QueryOutputSize(&w, &h, &s);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_DOUBLE_EQ(s, c.scale);
    int world_w = 0, world_h = 0;
    QueryScreenSize(&world_w, &world_h);
    EXPECT_EQ(world_w, 1024) << "the game's world keeps its size";
    NewFrame();
    DrawRect(0, 0, 1024, 768, kWhite, 1);
    const Region all = ReadAll();
    EXPECT_EQ(all.lit_count, w * h) << "the world's whole rectangle is the whole picture";
  }
}

TEST_F(OutputScale, NeighbouringRectanglesShareTheirEdges) {
  for (const Output& out : kScaled) {
    SetOutputSize(out.w, out.h);
    const double s = Scale();
    SCOPED_TRACE(s);
    NewFrame();
    // 7-pixel rectangles side by side, red and green in turn, over 700 pixels.
    for (int i = 0; i < 100; ++i)
      DrawRect(7 * i, 10, 7 * i + 7, 20, i % 2 ? 0x00FF00 : 0xFF0000, 1);
    const int end = static_cast<int>(std::floor(700 * s + 0.5));
    const int row = static_cast<int>(15 * s);
    const Region r = Read(0, row, end + 2, 1);
    int runs = 0, x = 0;
    while (x < end) {
      const uint32_t c = r.pixels[x];
      ASSERT_TRUE(c == 0xFF0000 || c == 0x00FF00) << "a gap at " << x;
      int n = 0;
      while (x < end && r.pixels[x] == c) ++x, ++n;
      EXPECT_GE(n, static_cast<int>(std::floor(7 * s))) << "at " << x;
      EXPECT_LE(n, static_cast<int>(std::ceil(7 * s))) << "at " << x;
      ++runs;
    }
    EXPECT_EQ(runs, 100);
    EXPECT_EQ(r.pixels[end], 0u) << "nothing drawn past the last edge";
  }
}

TEST_F(OutputScale, HardEdgedTextIsRasterisedAtTheScaleAndStaysTwoColoured) {
  // A plain hard-edged font and an outlined one, white on black: two colours at 1:1;
  // a filtered enlargement or shrink would add greys.
  struct FontCase {
    const char* name;
    int font;
  };
  const FontCase fonts[] = {
      {"plain", CreateFontToHandle(kGothic, 32, 2, 0, -1, -1, 0, -1)},
      {"outlined", CreateFontToHandle(kMincho, 20, 1, 1, -1, -1, 0, -1)},
  };
  for (const FontCase& f : fonts) {
    SCOPED_TRACE(f.name);
    SetOutputSize(1024, 768);
    PrepareText(f.font, kSample);
    NewFrame();
    DrawTextWithFontF(100, 100, kWhite, f.font, "%s", kSample);
    const Region one = Read(90, 90, 310, 110);
    ASSERT_EQ(one.colours, (std::set<uint32_t>{0, kWhite}));
    for (const Output& out : kScaled) {
      SetOutputSize(out.w, out.h);
      const double s = Scale();
      SCOPED_TRACE(s);
      NewFrame();
      DrawTextWithFontF(100, 100, kWhite, f.font, "%s", kSample);
      const Region r = Read(static_cast<int>(90 * s), static_cast<int>(90 * s),
                            static_cast<int>(310 * s), static_cast<int>(110 * s));
      EXPECT_EQ(r.colours, one.colours) << "the same colours as at 1:1, and no other";
      // Rasterised at the scaled size: the ink's box is the 1:1 box times the scale.
      const Box a = one.lit, b = r.lit;
      const double slack = std::max(2.0, 0.08 * s * a.h());
      EXPECT_NEAR(b.h(), s * a.h(), slack);
      EXPECT_NEAR(b.w(), s * a.w(), std::max(3.0, 0.05 * s * a.w()));
      EXPECT_NEAR(b.x0, s * a.x0, 2.0);
      EXPECT_NEAR(b.y0, s * a.y0, slack);
    }
  }
}

TEST_F(OutputScale, GridOfSquaresKeepsOneGapBetweenCells) {
  // The background grid: "■" of a hard 8-pixel font, one cell every 8 pixels.
  const int grid = CreateFontToHandle(kGothic, 8, 2, 0, -1, -1, 0, -1);
  PrepareText(grid, kSquare);
  for (const Output& out : kScaled) {
    SetOutputSize(out.w, out.h);
    const double s = Scale();
    SCOPED_TRACE(s);
    int w = 0, h = 0;
    QueryOutputSize(&w, &h, nullptr);
    NewFrame();
    for (int i = 0; i < 128; ++i) {
      for (int j = 0; j < 96; ++j) DrawTextWithFontF(8 * i, 8 * j, 0x0000FF, grid, kSquare);
    }
    const Region all = ReadAll();
    EXPECT_EQ(all.colours, (std::set<uint32_t>{0, 0x0000FF}));
    // The black gaps along a row and along a column through the middle of the picture.
    auto gaps = [&](bool across) {
      std::set<int> widths;
      const int n = across ? w : h;
      int cells = 0, i = 0;
      // Through the middle of row 48 of cells, and of column 64.
      const int y = static_cast<int>(std::floor(388 * s + 0.5));
      const int x = static_cast<int>(std::floor(516 * s + 0.5));
      auto at = [&](int k) {
        return across ? all.pixels[static_cast<size_t>(y) * w + k]
                      : all.pixels[static_cast<size_t>(k) * w + x];
      };
      // From the first cell's ink to the last one's.
      while (i < n && at(i) == 0) ++i;
      int last = n - 1;
      while (last > i && at(last) == 0) --last;
      while (i <= last) {
        while (i <= last && at(i) != 0) ++i;
        ++cells;
        int gap = 0;
        while (i <= last && at(i) == 0) ++i, ++gap;
        if (gap > 0) widths.insert(gap);
      }
      return std::make_pair(widths, cells);
    };
    const auto [row_gaps, columns] = gaps(true);
    const auto [column_gaps, rows] = gaps(false);
    EXPECT_EQ(row_gaps.size(), 1u) << "one gap width along a row";
    EXPECT_EQ(column_gaps.size(), 1u) << "one gap width down a column";
    EXPECT_EQ(columns, 128);
    EXPECT_EQ(rows, 96);
    // The cells keep their scaled places: the last one ends by the picture's edge.
    EXPECT_GE(all.lit.x1, w - static_cast<int>(std::ceil(2 * s)) - 1);
    EXPECT_GE(all.lit.y1, h - static_cast<int>(std::ceil(2 * s)) - 1);
  }
}

TEST_F(OutputScale, CapturedGlyphImageHoldsTheOutputsPixels) {
  const int bullet_font = CreateFontToHandle(kMincho, 20, 1, 1, -1, -1, 0, -1);
  PrepareText(bullet_font, kTheta);
  for (const Output& out : kScaled) {
    SetOutputSize(out.w, out.h);
    const double s = Scale();
    SCOPED_TRACE(s);
    // As the game makes a bullet's image: the glyph drawn, its rectangle captured.
    NewFrame();
    const int image = CreateOffscreenImage(11, 16, 0);
    ASSERT_GT(image, 0);
    DrawRect(300, 200, 311, 216, 0, 1);
    DrawTextWithFontF(297, 200, 0x00FF00, bullet_font, kTheta);
    ASSERT_EQ(CaptureScreenRect(300, 200, 311, 216, image, 1), 0);
    const int x1 = static_cast<int>(std::floor(300 * s + 0.5));
    const int y1 = static_cast<int>(std::floor(200 * s + 0.5));
    const int x2 = static_cast<int>(std::floor(311 * s + 0.5));
    const int y2 = static_cast<int>(std::floor(216 * s + 0.5));
    const Region captured = Read(x1, y1, x2 - x1, y2 - y1);
    ASSERT_GT(captured.lit_count, 0);

    // Drawn back unscaled, it is those pixels, one texel to a pixel.
    NewFrame();
    DrawImageRotated(500, 300, 1.0, 0.0, image, 1, 0);
    const Region drawn = ReadAll();
    EXPECT_EQ(drawn.lit_count, captured.lit_count);
    EXPECT_EQ(drawn.lit.w(), captured.lit.w());
    EXPECT_EQ(drawn.lit.h(), captured.lit.h());
    EXPECT_TRUE(std::includes(captured.colours.begin(), captured.colours.end(),
                              drawn.colours.begin(), drawn.colours.end()));

    // Scaled by the game, it grows from there, nearest texels only.
    NewFrame();
    DrawImageRotated(500, 300, 3.0, 0.0, image, 1, 0);
    const Region big = ReadAll();
    EXPECT_NEAR(big.lit_count, 9.0 * captured.lit_count, 0.15 * 9 * captured.lit_count);
    EXPECT_TRUE(std::includes(captured.colours.begin(), captured.colours.end(), big.colours.begin(),
                              big.colours.end()));
    DeleteAllImages(0);
  }
}

TEST_F(OutputScale, ANewSizeRemakesTheGlyphsOnceAndRebuildsTheImages) {
  const int font = CreateFontToHandle(kGothic, 24, 4, 2, -1, -1, 0, -1);
  PrepareText(font, kSample);
  restores = 0;
  SetImageRestoreHandler(CountRestore);
  struct Step {
    Output out;
    int restores;  // after the step
  };
  const Step steps[] = {
      {{1920, 1080}, 1}, {{1920, 1080}, 1},  // the same size: nothing to do
      {{1440, 1080}, 1},                     // another output, the same picture
      {{3840, 2160}, 2}, {{640, 480}, 3},   {{1024, 768}, 4},
  };
  for (const Step& step : steps) {
    SetOutputSize(step.out.w, step.out.h);
    SCOPED_TRACE(Scale());
    EXPECT_EQ(restores, step.restores);
    // What was prepared at 1:1 is ready at the new scale: drawing rasterises nothing.
    NewFrame();
    DrawTextWithFontF(100, 100, kWhite, font, "%s", kSample);
    EXPECT_EQ(ReadAll().lit_count > 0, true);
    EXPECT_EQ(GetKitPassStats().glyphs_built, 0);
    EXPECT_EQ(GetKitPassStats().glyphs_drawn, 5);
  }
}

TEST_F(OutputScale, BackAtOneToOneTheBytesAreTheSame) {
  const int font = CreateFontToHandle(kMincho, 32, 2, 35, -1, -1, 0, -1);
  auto scene = [&] {
    NewFrame();
    const int image = CreateOffscreenImage(40, 40, 0);
    DrawRect(200, 200, 240, 240, 0, 1);
    DrawTextWithFontF(204, 204, 0xFFC000, font, kTheta);
    CaptureScreenRect(200, 200, 240, 240, image, 1);
    NewFrame();
    DrawRect(10, 10, 500, 300, 0x203040, 1);
    SetBlend(1, 128);
    DrawTextWithFontF(20, 20, 0xFF8040, font, "%s", kSample);
    SetBlend(2, 200);
    DrawImageRotated(300, 150, 2.5, 0.7, image, 1, 0);
    SetBlend(0, 255);
    DrawTextF(0, 0, kWhite, "%d", 1234);
    const Region r = ReadAll();
    DeleteAllImages(0);
    return r.pixels;
  };
  const std::vector<uint32_t> before = scene();
  SetOutputSize(2560, 1440);
  scene();
  SetOutputSize(1024, 768);
  EXPECT_TRUE(scene() == before);
}

// The game's title screen, whole, from the binary.
int CountColours(const std::string& png, int* w, int* h) {
  SDL_Surface* loaded = IMG_Load(png.c_str());
  if (loaded == nullptr) return -1;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (s == nullptr) return -1;
  std::set<uint32_t> colours;
  for (int y = 0; y < s->h; ++y) {
    const uint32_t* row =
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
    colours.insert(row, row + s->w);
  }
  *w = s->w;
  *h = s->h;
  SDL_FreeSurface(s);
  return static_cast<int>(colours.size());
}

TEST(OutputScaleGame, TitleAtTheScreensSizesHasNoMoreColoursThanAtOneToOne) {
  struct Case {
    const char* output;  // MOJIDAN_OUTPUT_SIZE, empty for 1:1
    int w, h;
  };
  const Case cases[] = {
      {"", 1024, 768}, {"1920x1080", 1440, 1080}, {"3840x2160", 2880, 2160}, {"640x480", 640, 480}};
  int one_to_one = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    RunSetup setup;
    setup.Frames(200).ShotAt("199");
    setup.env.push_back({"MOJIDAN_OUTPUT_SIZE", c.output});
    const GameRun run = RunGame(setup);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    int w = 0, h = 0;
    const int colours = CountColours(run.dir + "/shots/frame-199.png", &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    if (one_to_one < 0) {
      one_to_one = colours;
      EXPECT_GE(one_to_one, 2);
    } else {
      EXPECT_LE(colours, one_to_one);
      EXPECT_GE(colours, 2);
    }
  }
}

}  // namespace
