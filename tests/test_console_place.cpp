// The kit's console lines are drawn from the bottom left, clear of the stage
// clock and the frame rate that the game draws in the top left corner.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"
#include "platform/platform_runner.h"
#include "tests/support/kit.h"

namespace {

// Lit pixels in the rectangle [x0, x1) x [y0, y1) of the draw target.
int LitPixels(int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; y++) {
    for (int x = x0; x < x1; x++) n += ReadDrawTargetPixel(x, y) != 0;
  }
  return n;
}

TEST(Console, LinesStackUpFromTheBottomLeft) {
  ASSERT_TRUE(StartTestKit());
  DebugPrint("first console line\n");
  DebugPrint("second console line\n");
  ASSERT_EQ(ClearDrawTarget(nullptr), 0);
  PresentFrame();
  EXPECT_EQ(LitPixels(0, 0, 300, 60), 0) << "the top left corner is the game's";
  EXPECT_GT(LitPixels(0, 768 - 40, 300, 768), 0) << "the newest line is at the bottom";
}

}  // namespace
