/*
 * Range-checked reads of the hold-count tables; a bad index is reported and gives -1, which must
 * not be taken for a held input.
 */
#include "core/input.h"

#include "core/game_state.h"
#include "platform/platform.h"

int32_t CheckStateKey(int code) {
  uint8_t c = static_cast<uint8_t>(code);
  if (c < kKeyCodeLimit) return state_key[c];
  DebugPrint("CheckStateKeyに渡した値が不正です\n");
  return -1;
}

int32_t CheckStatePad(int button) {
  if (button >= 0 && button < 16) return state_pad[button];
  DebugPrint("CheckStatePadに渡した値が不正です\n");
  return -1;
}

int32_t CheckStateEith(int button) {
  // The cast turns -1 into 4294967295, so one comparison rejects both ends.
  if (static_cast<uint32_t>(button) < 16) return state_eith[button];
  DebugPrint("CheckStateEithに渡した値が不正です\n");
  return -1;
}
