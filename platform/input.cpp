// Keyboard and pad state in the game's numbering: keys by DirectInput scan code,
// the pad as a 16-bit word. Also the scripted input of the runner and the tests.
#include <SDL.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

struct KeyMapEntry {
  SDL_Scancode scancode;
  uint8_t code;  // DirectInput scan code
};

// Keys by physical position. The game's key names come from the Japanese 106/109
// keyboard, so a position takes the code that keyboard reports there: the key right
// of "-" is "^" (144), the two keys right of "P" are "@" (145) and "[" (26), the key
// right of ":" is "]" (27), "ろ" is "＼" (43) and the key left of BackSpace is "￥" (125).
const KeyMapEntry key_map[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},
    {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 144},          // ^
    {SDL_SCANCODE_INTERNATIONAL3, 125},  // yen
    {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},
    {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 145},  // @
    {SDL_SCANCODE_RIGHTBRACKET, 26},  // [
    {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 146},  // :
    {SDL_SCANCODE_GRAVE, 148},       // hankaku/zenkaku
    {SDL_SCANCODE_LSHIFT, 42},
    // "]" sits where ISO boards have "#"; systems report that key either way.
    {SDL_SCANCODE_BACKSLASH, 27},
    {SDL_SCANCODE_NONUSHASH, 27},
    {SDL_SCANCODE_Z, 44},
    {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_INTERNATIONAL1, 43},  // ro
    {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59},
    {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},
    {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},
    {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69},
    {SDL_SCANCODE_SCROLLLOCK, 70},
    {SDL_SCANCODE_KP_7, 71},
    {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73},
    {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},
    {SDL_SCANCODE_KP_6, 77},
    {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_KP_2, 80},
    {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88},
    {SDL_SCANCODE_F13, 100},
    {SDL_SCANCODE_F14, 101},
    {SDL_SCANCODE_F15, 102},
    {SDL_SCANCODE_INTERNATIONAL2, 112},  // katakana/hiragana
    {SDL_SCANCODE_INTERNATIONAL4, 121},  // henkan
    {SDL_SCANCODE_INTERNATIONAL5, 123},  // muhenkan
    {SDL_SCANCODE_KP_EQUALS, 141},
    {SDL_SCANCODE_KP_ENTER, 156},
    {SDL_SCANCODE_RCTRL, 157},
    {SDL_SCANCODE_KP_COMMA, 179},
    {SDL_SCANCODE_KP_DIVIDE, 181},
    {SDL_SCANCODE_PRINTSCREEN, 183},
    {SDL_SCANCODE_RALT, 184},
    {SDL_SCANCODE_PAUSE, 197},
    {SDL_SCANCODE_HOME, 199},
    {SDL_SCANCODE_UP, 200},
    {SDL_SCANCODE_PAGEUP, 201},
    {SDL_SCANCODE_LEFT, 203},
    {SDL_SCANCODE_RIGHT, 205},
    {SDL_SCANCODE_END, 207},
    {SDL_SCANCODE_DOWN, 208},
    {SDL_SCANCODE_PAGEDOWN, 209},
    {SDL_SCANCODE_INSERT, 210},
    {SDL_SCANCODE_DELETE, 211},
    {SDL_SCANCODE_LGUI, 219},
    {SDL_SCANCODE_RGUI, 220},
    {SDL_SCANCODE_APPLICATION, 221},
};

// Pad buttons 1..12 (bits 4..15). The order follows the common layout of PC pads
// that the default bindings assume (button 2 shot, 1 bomb, 8 slow, 10 pause):
// 1 B, 2 A, 3 X, 4 Y, 5 left trigger, 6 right trigger, 7 left shoulder,
// 8 right shoulder, 9 back, 10 start, 11 left stick, 12 right stick.
// On an Xbox-style pad that gives A shot, B bomb, RB slow, START pause.
// The guide button is left out: the system often claims it.
const int pad_button_order[kPadButtonCount] = {
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    kPadLeftTrigger,
    kPadRightTrigger,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
};

// About a third of full scale: a resting or worn stick does not move the ship.
constexpr int kAxisThreshold = 32767 / 3;

SDL_GameController* pad = nullptr;
SDL_JoystickID pad_id = -1;
bool pad_subsystem = false;

int scripted_enabled = 0;
char scripted_keys[256];
int scripted_pad = 0;

// Keys and pad buttons that went down since the last read. A tap shorter than
// the time between two polls would otherwise never be seen: a latched input
// reads as down in the next poll, and as it really is in the one after.
bool key_latched[SDL_NUM_SCANCODES];
bool key_hidden[SDL_NUM_SCANCODES];  // see HideKeyUntilReleased
bool button_latched[SDL_CONTROLLER_BUTTON_MAX];

void OpenFirstPad() {
  for (int i = 0; i < SDL_NumJoysticks() && pad == nullptr; ++i) {
    if (!SDL_IsGameController(i)) continue;
    pad = SDL_GameControllerOpen(i);
    if (pad != nullptr) pad_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
  }
}

void ClosePad() {
  if (pad != nullptr) SDL_GameControllerClose(pad);
  pad = nullptr;
  pad_id = -1;
}

}  // namespace

int KeyMapSize() {
  return static_cast<int>(sizeof key_map / sizeof key_map[0]);
}

void KeyMapAt(int i, int* scancode, int* code) {
  const bool ok = i >= 0 && i < KeyMapSize();
  if (scancode != nullptr) *scancode = ok ? key_map[i].scancode : -1;
  if (code != nullptr) *code = ok ? key_map[i].code : -1;
}

int PadButtonAt(int j) {
  return (j >= 0 && j < kPadButtonCount) ? pad_button_order[j] : -1;
}

int PadBitsFromState(const uint8_t* buttons, int left_x, int left_y, int left_trigger,
                     int right_trigger) {
  int bits = 0;
  if (buttons[SDL_CONTROLLER_BUTTON_DPAD_DOWN] || left_y > kAxisThreshold) bits |= 1 << 0;
  if (buttons[SDL_CONTROLLER_BUTTON_DPAD_LEFT] || left_x < -kAxisThreshold) bits |= 1 << 1;
  if (buttons[SDL_CONTROLLER_BUTTON_DPAD_RIGHT] || left_x > kAxisThreshold) bits |= 1 << 2;
  if (buttons[SDL_CONTROLLER_BUTTON_DPAD_UP] || left_y < -kAxisThreshold) bits |= 1 << 3;
  for (int j = 0; j < kPadButtonCount; ++j) {
    const int b = pad_button_order[j];
    bool down;
    if (b == kPadLeftTrigger) {
      down = left_trigger > kAxisThreshold;
    } else if (b == kPadRightTrigger) {
      down = right_trigger > kAxisThreshold;
    } else {
      down = buttons[b] != 0;
    }
    if (down) bits |= 1 << (4 + j);
  }
  return bits;
}

void InputInit() {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  pad_subsystem = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (pad_subsystem) OpenFirstPad();
}

void InputQuit() {
  ClosePad();
  if (pad_subsystem) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  pad_subsystem = false;
}

void InputHandleEvent(const SDL_Event& event) {
  if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
    const int sc = event.key.keysym.scancode;
    if (sc >= 0 && sc < SDL_NUM_SCANCODES) key_latched[sc] = true;
    return;
  }
  if (!pad_subsystem) return;
  if (event.type == SDL_CONTROLLERBUTTONDOWN) {
    const int b = event.cbutton.button;
    if (pad != nullptr && event.cbutton.which == pad_id && b >= 0 &&
        b < SDL_CONTROLLER_BUTTON_MAX) {
      button_latched[b] = true;
    }
  } else if (event.type == SDL_CONTROLLERDEVICEADDED) {
    if (pad == nullptr) OpenFirstPad();
  } else if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
    if (pad != nullptr && event.cdevice.which == pad_id) {
      ClosePad();
      OpenFirstPad();
    }
  }
}

void HideKeyUntilReleased(SDL_Scancode scancode) {
  if (scancode >= 0 && scancode < SDL_NUM_SCANCODES) key_hidden[scancode] = true;
}

void ForgetLatchedKeys() {
  memset(key_latched, 0, sizeof key_latched);
}

void GetHitKeyStateAll(char* keys) {
  if (keys == nullptr) return;
  int n = 0;
  const Uint8* state = SDL_GetKeyboardState(&n);
  if (scripted_enabled) {
    memcpy(keys, scripted_keys, 256);
    // The real Escape still ends the program while a script, a replay or the
    // autopilot plays.
    if (SDL_SCANCODE_ESCAPE < n &&
        (state[SDL_SCANCODE_ESCAPE] || key_latched[SDL_SCANCODE_ESCAPE])) {
      keys[1] = 1;
    }
    memset(key_latched, 0, sizeof key_latched);
    return;
  }
  memset(keys, 0, 256);
  for (const KeyMapEntry& e : key_map) {
    if (e.scancode >= n) continue;
    if (key_hidden[e.scancode]) {
      if (state[e.scancode]) continue;
      key_hidden[e.scancode] = false;
    }
    if (state[e.scancode] || key_latched[e.scancode]) keys[e.code] = 1;
  }
  memset(key_latched, 0, sizeof key_latched);
}

int ReadPadBits(int pad_number) {
  if (pad_number != 1) return 0;
  if (scripted_enabled) return scripted_pad;
  if (pad == nullptr) return 0;
  uint8_t buttons[SDL_CONTROLLER_BUTTON_MAX];
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
    buttons[b] = SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b)) ||
                 button_latched[b];
    button_latched[b] = false;
  }
  return PadBitsFromState(buttons, SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX),
                          SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY),
                          SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT),
                          SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
}

void SetScriptedInput(int enabled) {
  scripted_enabled = enabled != 0;
}

void SetScriptedKey(int code, int down) {
  if (code < 0 || code > 255) return;
  scripted_keys[code] = down ? 1 : 0;
}

void SetScriptedPadBit(int bit, int down) {
  if (bit < 0 || bit > 15) return;
  if (down) {
    scripted_pad |= 1 << bit;
  } else {
    scripted_pad &= ~(1 << bit);
  }
}
