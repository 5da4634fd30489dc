// The eight bindable actions, the key codes the game names, and the queries
// over the hold counts that the frame loop's poll keeps (core/game_state.h).
#pragma once

#include <cstdint>

enum Action {
  ACT_LEFT = 0,
  ACT_UP,
  ACT_RIGHT,
  ACT_DOWN,
  ACT_SHOT,
  ACT_BOMB,
  ACT_SLOW,
  ACT_PAUSE,
  ACT_COUNT
};

// DirectInput scan codes, as the configuration file stores them; codes of
// 222 and more name no key.
constexpr int kKeyEscape = 1;
constexpr int kKeyEnter = 28;
constexpr int kKeyLeftShift = 42;
constexpr int kKeyZ = 44;
constexpr int kKeyX = 45;
constexpr int kKeySpace = 57;
constexpr int kKeyUp = 200;
constexpr int kKeyLeft = 203;
constexpr int kKeyRight = 205;
constexpr int kKeyDown = 208;
constexpr int kKeyCodeLimit = 222;

// Hold counts: 0 up, 1 in the frame the input went down, n when held for n
// frames. A key code counts by its low 8 bits only (257 reads key 1); one that
// then names no key (222 and more), or a pad button outside 0..15, is reported
// and gives -1.
int32_t CheckStateKey(int code);
int32_t CheckStatePad(int button);
// The larger of a pad button's count and the count of the key bound to the
// same action: how game code reads an action, CheckStateEith(pad_bind[action]).
int32_t CheckStateEith(int button);
