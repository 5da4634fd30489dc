#include "core/input.h"

#include "core/game_state.h"
#include "platform/platform.h"

int32_t CheckStateKey(int code) {
  uint8_t c = static_cast<uint8_t>(code);
  if (c < kKeyCodeLimit) return state_key[c];
  // "CheckStateKeyに渡した値が不正です\n"
  DebugPrint(
      "CheckStateKey\x82\xC9\x93n\x82\xB5\x82\xBD\x92l\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7\n");
  return -1;
}

int32_t CheckStatePad(int button) {
  if (button >= 0 && button < 16) return state_pad[button];
  // "CheckStatePadに渡した値が不正です\n"
  DebugPrint(
      "CheckStatePad\x82\xC9\x93n\x82\xB5\x82\xBD\x92l\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7\n");
  return -1;
}

int32_t CheckStateEith(int button) {
  if (static_cast<uint32_t>(button) < 16) return state_eith[button];
  // "CheckStateEithに渡した値が不正です\n"
  DebugPrint(
      "CheckStateEith\x82\xC9\x93n\x82\xB5\x82\xBD\x92l\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7\n");
  return -1;
}
