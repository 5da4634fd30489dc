// Base fixtures for the in-process suites. A suite derives from one and calls
// its SetUp first (ASSERT_NO_FATAL_FAILURE(GameTest::SetUp())), then sets up
// the fields its tests need.
#pragma once

#include <gtest/gtest.h>

#include "play/game_run.h"
#include "tests/support/kit.h"

// The kit up: for suites that make their own fonts (in SetUpTestSuite, once
// StartTestKit() holds) instead of the game's.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartTestKit()); }
};

// The kit with the game's fonts, glyph images and sounds, and a fresh game run
// (StartGameRun: its tables cleared, the ship in the middle with three lives).
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartTestGame());
    StartGameRun();
  }
};
