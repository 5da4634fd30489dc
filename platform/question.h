// The start-up question's choice between はい and いいえ: what each pass of keys,
// pad and mouse does to it, and where its buttons sit in the 1024 x 768 picture.
// Kept apart from SDL and the window so that the tests can drive it.
#pragma once

struct QuestionChoice {
  int cursor = 0;         // 0 はい, 1 いいえ
  int answer = -1;        // -1 while open, then 1 yes or 0 no
  int held_key = -1;      // the key code that answered, until it is released
  int held_pad_bit = -1;  // the pad bit that answered, until it is released
  int mouse_on = -1;      // the button the left mouse button went down on
};

// A button's rectangle in the picture, x2 and y2 excluded: 0 はい, 1 いいえ.
struct QuestionRect {
  int x1, y1, x2, y2;
};
QuestionRect QuestionButtonRect(int button);
// The button under (x, y): 0, 1, or -1 for neither.
int QuestionButtonAt(int x, int y);

// One pass of keys (256 states by the game's key codes) and pad bits, with those of the
// pass before: arrows and the d-pad move, Enter, Z and pad A answer the cursor's button,
// Escape and pad B answer no.
void QuestionStep(QuestionChoice* c, const char* keys, const char* prev_keys, int pad,
                  int prev_pad);
// The mouse: kind 0 moved, 1 left button down, 2 left button up, at (x, y) in the picture.
// Hovering a button puts the cursor on it; a click on it answers it.
void QuestionMouse(QuestionChoice* c, int kind, int x, int y);
// Answered, and the key or pad button that answered is up again, so that it does not
// reach the game (an Escape still held would end it at once).
bool QuestionDone(const QuestionChoice& c, const char* keys, int pad);
