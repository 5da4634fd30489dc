// Hooks for the headless runner and the tests: options set before KitInit, scripted
// input, per-pass logs and screenshots. Game code never includes this header.
#pragma once

#include <cstdint>

struct PlatformOptions {
  int headless;       // dummy video and audio, software picture, no pacing sleep, no vsync
  int preset_answer;  // answer to AskYesNo: -1 ask (headless: in the headless picture), 0 no, 1 yes
};

// Before KitInit.
void ConfigurePlatform(const PlatformOptions& options);
int PlatformIsHeadless();

// on_pass_start runs first thing in PumpWindowMessages (the start of a pass);
// after_present runs at the end of PresentFrame.
void SetPassHooks(void (*on_pass_start)(), void (*after_present)());
// The start-up question's passes (AskYesNo when it asks), numbered from 0: before_pass runs
// first in each and returns 0 once it has no more input to give, which ends a headless
// question (unanswered, that is no); after_picture runs once each picture is shown.
void SetQuestionHooks(int (*before_pass)(int pass), void (*after_picture)(int pass));
// 1 when the game runs in full screen, 0 in a window: the start-up answer in force.
int PlatformIsFullScreen();

// PumpWindowMessages returns -1 from its next call on.
void RequestClose();
// Undoes RequestClose, for a harness that plays several sessions in one process.
void CancelClose();

// Scripted input: while enabled, keyboard and pad read only the scripted state.
void SetScriptedInput(int enabled);
void SetScriptedKey(int code, int down);    // code 0..255
void SetScriptedPadBit(int bit, int down);  // bit 0..15

// The presented 1024 x 768 picture (the back buffer as of the last present) as a PNG; 0 on success.
int SavePresentedPNG(const char* path);
// The draw target's pixel at (x, y) as 0xRRGGBB (for tests).
uint32_t ReadDrawTargetPixel(int x, int y);

// What happened since the start of the current pass. Sound events carry sound handles.
struct PassLog {
  int started[128];
  int n_started;
  int halted[128];
  int n_halted;
  int resumed[128];
  int n_resumed;
  const char* console[64];  // UTF-8 lines (without their line feed), valid until the next pass
  int n_console;
};
const PassLog& GetPassLog();

// CP932 bytes to UTF-8; returns the output length. Invalid bytes become U+FFFD.
int Cp932ToUtf8(const char* in, char* out, int out_size);
// UTF-8 to CP932 as the game's texts are compiled (iconv's CP932: ～ is 81 60,
// ￥ 81 8F, ASCII stays ASCII). False, with out empty, when a character has no
// CP932 form or the result does not fit.
bool Utf8ToCp932(const char* in, char* out, int out_size);
