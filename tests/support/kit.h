// The kit brought up in-process for tests that call game code directly:
// headless, 1024 x 768, once per test program.
#pragma once

// 1 when the kit is up (dummy video and audio, the software draw target).
bool StartTestKit();

// StartTestKit, then the game's fonts, glyph images and sounds, built once.
bool StartTestGame();
