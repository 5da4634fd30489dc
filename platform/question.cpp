// The start-up question's choice; see question.h. No SDL here.
#include "platform/question.h"

#include <initializer_list>

namespace {

// Key codes and pad bits as the game numbers them.
constexpr int kKeyEscape = 1, kKeyEnter = 28, kKeyPadEnter = 156, kKeyZ = 44;
// Key codes index the 256-entry key arrays directly.
constexpr int kKeyUp = 200, kKeyLeft = 203, kKeyRight = 205, kKeyDown = 208;
// These are bit positions, not masks: PadPressed shifts 1 by them, so kPadUp tests pad & 8.
constexpr int kPadDown = 0, kPadLeft = 1, kPadRight = 2, kPadUp = 3;
constexpr int kPadB = 4, kPadA = 5;  // pad buttons 1 and 2

// The two buttons side by side under the question.
constexpr int kButtonW = 180, kButtonH = 60, kButtonGap = 60, kButtonTop = 440;
// Centres the pair in the picture: (1024 - 360 - 60) / 2 = 302, so the buttons span x 302 to 482
// and 542 to 722.
constexpr int kButtonLeft = (1024 - 2 * kButtonW - kButtonGap) / 2;

bool KeyPressed(const char* keys, const char* prev, int code) {
  return keys[code] != 0 && prev[code] == 0;
}

bool PadPressed(int pad, int prev, int bit) {
  return (pad & (1 << bit)) != 0 && (prev & (1 << bit)) == 0;
}

// Records what gave the answer, so that QuestionDone can wait for its release. The unused source
// is -1; a mouse answer passes -1 for both and is done at once.
void Answer(QuestionChoice* c, int answer, int key, int pad_bit) {
  c->answer = answer;
  c->held_key = key;
  c->held_pad_bit = pad_bit;
}

}  // namespace

QuestionRect QuestionButtonRect(int button) {
  const int x = kButtonLeft + (button == 1 ? kButtonW + kButtonGap : 0);
  return {x, kButtonTop, x + kButtonW, kButtonTop + kButtonH};
}

int QuestionButtonAt(int x, int y) {
  for (int b = 0; b < 2; ++b) {
    const QuestionRect r = QuestionButtonRect(b);
    if (x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2) return b;
  }
  return -1;
}

void QuestionStep(QuestionChoice* c, const char* keys, const char* prev_keys, int pad,
                  int prev_pad) {
  // The first answer stands, and the held key or bit stays the one that gave it.
  if (c->answer >= 0) return;
  // No is tested before the moves and yes, so Escape and Enter pressed in the same pass answer no.
  if (KeyPressed(keys, prev_keys, kKeyEscape)) return Answer(c, 0, kKeyEscape, -1);
  if (PadPressed(pad, prev_pad, kPadB)) return Answer(c, 0, -1, kPadB);
  if (KeyPressed(keys, prev_keys, kKeyLeft) || KeyPressed(keys, prev_keys, kKeyUp) ||
      PadPressed(pad, prev_pad, kPadLeft) || PadPressed(pad, prev_pad, kPadUp)) {
    c->cursor = 0;
  }
  if (KeyPressed(keys, prev_keys, kKeyRight) || KeyPressed(keys, prev_keys, kKeyDown) ||
      PadPressed(pad, prev_pad, kPadRight) || PadPressed(pad, prev_pad, kPadDown)) {
    c->cursor = 1;
  }
  // Read after the moves, so Right and Enter in one pass answer no. Button 0 is yes, hence the
  // inversion.
  const int yes_no = c->cursor == 0 ? 1 : 0;
  for (int code : {kKeyEnter, kKeyPadEnter, kKeyZ}) {
    if (KeyPressed(keys, prev_keys, code)) return Answer(c, yes_no, code, -1);
  }
  if (PadPressed(pad, prev_pad, kPadA)) Answer(c, yes_no, -1, kPadA);
}

void QuestionMouse(QuestionChoice* c, int kind, int x, int y) {
  if (c->answer >= 0) return;
  const int on = QuestionButtonAt(x, y);
  if (on >= 0) c->cursor = on;
  if (kind == 1) {
    c->mouse_on = on;
  } else if (kind == 2) {
    // A click counts only when press and release are on the same button; dragging off it or onto
    // the other answers nothing.
    if (on >= 0 && on == c->mouse_on) Answer(c, on == 0 ? 1 : 0, -1, -1);
    c->mouse_on = -1;
  }
}

bool QuestionDone(const QuestionChoice& c, const char* keys, int pad) {
  if (c.answer < 0) return false;
  if (c.held_key >= 0 && keys[c.held_key] != 0) return false;
  if (c.held_pad_bit >= 0 && (pad & (1 << c.held_pad_bit)) != 0) return false;
  return true;
}
