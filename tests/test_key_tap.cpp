// A key or pad button pressed and released between two polls of the frame
// loop still reads as down for one poll.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/platform_runner.h"

namespace {

// Zeroing the whole event first means any field not set here reads as 0, so a handler can tell
// keys apart only by scancode, not by keysym.sym.
SDL_Event KeyEvent(Uint32 type, SDL_Scancode sc, Uint8 repeat = 0) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = type;
  e.key.keysym.scancode = sc;
  e.key.repeat = repeat;
  return e;
}

// Reads the keyboard as the frame loop's poll does.
char KeyAfterPoll(int code) {
  // Each call is a poll of its own and uses up a latched tap, so two calls in a row can differ.
  // `code` indexes the 256 entries and must stay within 0 to 255.
  char keys[256];
  GetHitKeyStateAll(keys);
  return keys[code];
}

TEST(KeyTap, ATapBetweenPollsIsSeenOnceThenUp) {
  SetScriptedInput(0);
  const struct {
    const char* name;
    SDL_Scancode sc;
    int code;
  } cases[] = {{"Enter", SDL_SCANCODE_RETURN, 28},
               {"Z", SDL_SCANCODE_Z, 44},
               {"left arrow", SDL_SCANCODE_LEFT, 203}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This poll must read up, or the 1 expected below could be left over from earlier input.
    ASSERT_EQ(KeyAfterPoll(c.code), 0);
    InputHandleEvent(KeyEvent(SDL_KEYDOWN, c.sc));
    // The release arrives before any poll, so only a latch can make the next one read 1.
    InputHandleEvent(KeyEvent(SDL_KEYUP, c.sc));
    EXPECT_EQ(KeyAfterPoll(c.code), 1) << "the tap is seen in the next poll";
    EXPECT_EQ(KeyAfterPoll(c.code), 0) << "and the poll after sees the key up";
  }
}

TEST(KeyTap, KeyRepeatsLatchNothing) {
  SetScriptedInput(0);
  // Repeat is 1 and no first press precedes it.
  InputHandleEvent(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_X, 1));
  EXPECT_EQ(KeyAfterPoll(45), 0);
}

TEST(KeyTap, ScriptedInputIgnoresRealTapsButEscape) {
  SetScriptedInput(1);
  InputHandleEvent(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_Z));
  InputHandleEvent(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE));
  char keys[256];
  // One poll serves both checks, since a second could find the Escape tap already used up.
  GetHitKeyStateAll(keys);
  EXPECT_EQ(keys[44], 0) << "a script, replay or autopilot owns the keys";
  EXPECT_EQ(keys[1], 1) << "a tap of the real Escape still ends the program";
  SetScriptedInput(0);
  EXPECT_EQ(KeyAfterPoll(44), 0) << "nothing left latched from the scripted time";
}

}  // namespace
