// The window in the background holds the loop: focus and window events fed to the
// kit, which must run no pass while the window is away and go on once it is back.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/platform_runner.h"
#include "tests/support/kit.h"

namespace {

int passes_started = 0;
void CountPass() {
  passes_started += 1;
}

void PushWindowEvent(Uint8 what) {
  SDL_Event e = {};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  SDL_PushEvent(&e);
}

void PushQuit() {
  SDL_Event e = {};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

void PushKey(SDL_Scancode sc, Uint16 mod) {
  SDL_Event e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

// A pump of one pass, with what happens meanwhile on another thread.
struct Pumped {
  int status;
  int64_t ms;
};
Pumped PumpWith(const std::vector<Uint8>& before, int later_ms, void (*later)()) {
  for (Uint8 w : before) PushWindowEvent(w);
  std::thread other;
  if (later != nullptr) {
    other = std::thread([later_ms, later] {
      std::this_thread::sleep_for(std::chrono::milliseconds(later_ms));
      later();
    });
  }
  const auto t0 = std::chrono::steady_clock::now();
  const int status = PumpWindowMessages();
  const auto t1 = std::chrono::steady_clock::now();
  if (other.joinable()) other.join();
  return {status, std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count()};
}

class Background : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartTestKit());
    SetPassHooks(CountPass, nullptr);
    SetWaitInBackground(true);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    passes_started = 0;
  }
  void TearDown() override {
    SetWaitInBackground(false);
    SetPassHooks(nullptr, nullptr);
    CancelClose();
  }
};

TEST_F(Background, TheLoopWaitsUntilTheWindowIsBackAndLeavesTheWaitOutOfItsClock) {
  struct Case {
    const char* what;
    std::vector<Uint8> away;
    void (*back)();
  };
  const Case cases[] = {
      {"another window focused",
       {SDL_WINDOWEVENT_FOCUS_LOST},
       [] { PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); }},
      {"minimised",
       {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_FOCUS_LOST},
       [] {
         PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
         PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
       }},
      {"hidden", {SDL_WINDOWEVENT_HIDDEN}, [] { PushWindowEvent(SDL_WINDOWEVENT_SHOWN); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    passes_started = 0;
    const int64_t waited_before = BackgroundMillis();
    const Pumped p = PumpWith(c.away, 300, c.back);
    EXPECT_EQ(p.status, 0);
    EXPECT_GE(p.ms, 290) << "the pass went on while the window was away";
    EXPECT_EQ(passes_started, 1) << "a wait is not a pass";
    EXPECT_GE(BackgroundMillis() - waited_before, 290) << "the wait is left out of the clock";
    // Back: the next pass runs at once.
    const Pumped next = PumpWith({}, 0, nullptr);
    EXPECT_EQ(next.status, 0);
    EXPECT_LT(next.ms, 100);
  }
}

TEST_F(Background, MinimisedTheFocusAloneDoesNotBringTheGameBack) {
  // The focus comes back while the window is still minimised; only the restore ends the wait.
  const Pumped p = PumpWith({SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED}, 200, [] {
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  });
  EXPECT_EQ(p.status, 0);
  EXPECT_GE(p.ms, 490);
}

TEST_F(Background, HeadlessNeverWaits) {
  SetWaitInBackground(false);
  const Pumped p = PumpWith({SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED}, 0, nullptr);
  EXPECT_EQ(p.status, 0);
  EXPECT_LT(p.ms, 100);
  EXPECT_EQ(passes_started, 1);
}

TEST_F(Background, TheFullScreenKeysAreNotTheGames) {
  // Alt+Enter and F11 toggle the screen mode; the game never sees them. A plain
  // Enter is the game's, even when it goes down and up between two passes.
  SetScriptedInput(0);
  struct Case {
    SDL_Scancode key;
    Uint16 mod;
    int code;
    bool seen;
  };
  const Case cases[] = {
      {SDL_SCANCODE_RETURN, KMOD_LALT, 28, false},
      {SDL_SCANCODE_RETURN, KMOD_RALT, 28, false},
      {SDL_SCANCODE_F11, KMOD_NONE, 87, false},
      {SDL_SCANCODE_RETURN, KMOD_NONE, 28, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    PushKey(c.key, c.mod);
    ASSERT_EQ(PumpWindowMessages(), 0);
    char keys[256];
    GetHitKeyStateAll(keys);
    EXPECT_EQ(keys[c.code] != 0, c.seen);
  }
}

// Last: a closed window stays closed for the rest of the program.
TEST_F(Background, AQuitEndsTheWaitWithinASecond) {
  const Pumped closed = PumpWith({SDL_WINDOWEVENT_FOCUS_LOST}, 200, PushQuit);
  EXPECT_EQ(closed.status, -1) << "closing the window while away ends the game";
  EXPECT_LT(closed.ms, 1000);
}

// After the one above when the whole program runs: a quit signal is seen within
// a fifth of a second of waiting.
TEST_F(Background, AQuitSignalEndsTheWaitWithinASecond) {
  struct sigaction term = {};
  sigaction(SIGTERM, nullptr, &term);
  if (term.sa_handler == SIG_IGN) GTEST_SKIP() << "SIGTERM is ignored by whoever started us";
  if (PumpWith({}, 0, nullptr).status != 0) GTEST_SKIP() << "an earlier test closed the window";
  const Pumped p = PumpWith({SDL_WINDOWEVENT_FOCUS_LOST}, 200, [] { kill(getpid(), SIGTERM); });
  EXPECT_EQ(p.status, -1) << "a signal while away ends the game";
  EXPECT_GE(p.ms, 190);
  EXPECT_LT(p.ms, 1000);
}

}  // namespace
