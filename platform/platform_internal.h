// What the kit's own files share with each other. Only platform/*.cpp and the
// kit's own tests include this.
#pragma once

#include <SDL.h>

#include <csignal>
#include <cstdint>

#include "platform/platform_runner.h"

// system.cpp: options, the pass log and the console.
extern PlatformOptions g_platform_options;
extern PassLog g_pass_log;
void PassLogBeginPass();  // clears the pass log (console lines of the pass included)
// The on-screen console: the last lines printed, oldest first, as CP932 text.
int ConsoleLineCount();
const char* ConsoleLine(int i);
// DebugPrint for the kit's own messages, written in UTF-8: the format is
// turned into CP932 first, as the console takes it.
void KitPrint(const char* utf8_format, ...);

// draw_log.cpp: the game's drawing calls of this pass, while the runner asks for them.
// Each public drawing call tests g_draw_log_on and, when set, records itself first.
extern bool g_draw_log_on;
void DrawLogBeginPass();  // PumpWindowMessages: a new list
void DrawLogCall(DrawOp op, int a0 = 0, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0, int a5 = 0);
void DrawLogText(DrawOp op, int x, int y, unsigned color, int font, const char* text);
void DrawLogImage(DrawOp op, double x, double y, double scale, double angle, int image,
                  int transparent, int flip);

// system.cpp: this pass's figures (GetKitPassStats), reset by PassLogBeginPass.
extern KitPassStats g_kit_stats;
// Thread CPU time and the monotonic clock in nanoseconds, for the figures above.
int64_t ThreadCpuNs();
int64_t WallNs();

// bands.cpp: deferred drawing. From a clear of the draw target until the flush (the
// present, or anything that reads the back buffer), each drawing is recorded as a
// command with the rows it may touch; the flush draws the frame in bands of rows, on
// one or two threads, each band's commands in their order: the same bytes as drawing
// at once. A command's run draws its part within rows [y_lo, y_hi).
struct BandCmd {
  void (*run)(const BandCmd& cmd, int y_lo, int y_hi);
  int32_t top, bottom;  // rows it may touch, bottom excluded (clipped to the screen here)
  const void* p;        // what it draws (a glyph, a payload from DeferPayload)
  int32_t x, y;
  uint32_t color;
  uint16_t mode, param;  // blend mode and parameter in force
};
int DrawThreads();          // 0: drawing at once, 1: bands on this thread, 2: two threads
bool BeginDeferredFrame();  // ClearDrawTarget: false when drawing goes at once
bool DrawingDeferred();     // commands are being recorded
void DeferCommand(const BandCmd& cmd);
void* DeferPayload(size_t bytes);  // storage until the flush, 16-byte aligned
void FlushDrawing();               // draws what was recorded; recording stops
void BandsQuit();                  // flushes and stops the worker thread

// video.cpp: the CPU back buffer that all drawing goes to.
// The game's world is g_screen_w x g_screen_h (1024 x 768): every place and size it
// passes is in it. The back buffer is the picture at the output's resolution,
// g_out_w x g_out_h, the world scaled by g_out_scale (1 headless and in a window of
// the world's size); the kit draws every call there, placed at OutPlace of its place.
extern uint32_t* g_back_buffer;  // 0x00RRGGBB, g_out_w * g_out_h
extern int g_screen_w, g_screen_h;
extern int g_out_w, g_out_h;
extern double g_out_scale;
// A world place on the output: round(s * v), so that two drawings that meet in the
// world meet on the output, and a run of equal steps keeps one pitch as far as whole
// pixels allow. Clamped far off the screen, where nothing is drawn.
inline int OutPlace(double v) {
  double p = v * g_out_scale + 0.5;
  if (!(p > -1073741824.0)) p = -1073741824.0;  // also a place that is no number
  if (p > 1073741824.0) p = 1073741824.0;
  const int i = static_cast<int>(p);
  return i > p ? i - 1 : i;  // floor
}
inline int OutPlace(int v) {
  return g_out_scale == 1.0 ? v : OutPlace(static_cast<double>(v));
}
// A line of the world (a rectangle's border) on the output: whole pixels, at least one.
inline int OutLineWidth() {
  const int w = static_cast<int>(g_out_scale + 0.5);
  return w < 1 ? 1 : w;
}
// A filled rectangle in output pixels (x2, y2 excluded), clipped, with the blend mode
// and parameter given: recorded for the bands or drawn at once, as every drawing.
void FillOutputRect(int x1, int y1, int x2, int y2, uint32_t color, int mode, int param);
// While the window is away (no input focus, minimised or hidden) PumpWindowMessages
// blocks on its events, the sound device stopped, and no pass runs until it is back.
// On in a window, off headless; the kit's tests switch it on to feed window events.
void SetWaitInBackground(bool on);
// Milliseconds spent waiting so far: ElapsedMillis leaves them out, so that the
// pacing goes on from where it was instead of catching up.
int64_t BackgroundMillis();

// text.cpp: fonts and text.
int TextInit();  // fontconfig aliases, the CP932 table, the default font; 0 on success
void TextQuit();
// The output's scale has changed: every font's glyphs at that scale are made again,
// each glyph that was ever made at 1:1, so that no later drawing rasterises one.
void TextRescale();
// Draws CP932 text in a font at (x, y) with the current brightness and blend mode.
void DrawTextInFont(int font, int x, int y, unsigned color, const char* text);
int DefaultFont();
// The advance of the text's first line in the font, in pixels.
int TextWidthInFont(int font, const char* text);
// "ＭＳ ゴシック" in CP932, the face the kit's own texts are drawn in.
const char* GothicFace();

// process.cpp: the first quit signal caught (SIGINT, SIGTERM, SIGHUP, SIGQUIT), or 0; the
// loop ends at its next pass.
extern volatile sig_atomic_t quit_signal;
// While the kit is up (StartCore to StopCore) it catches the quit signals that are at
// their default, as SDL would (its own catchers are kept out); the program's entry
// point catches them for the life of the process instead (PrepareProcess).
void CatchQuitSignals();
void ReleaseQuitSignals();

// sound.cpp
void SoundInit();  // real mixer, or the null mixer when headless or no device opens
void SoundQuit();
void SoundBeginPass();  // the null mixer's clock advances 1/60 s per pass
// Stops (1) or restarts (0) the sound device as a whole, the game's own halts untouched:
// every sound goes on from where it was.
void SoundPauseDevice(int paused);

// sound_capture.cpp: MOJIDAN_SOUND_CAPTURE=FILE records the real mix in step with the passes.
bool SoundCaptureOpen();       // the real mixer on SDL's disk driver, paused; false on failure
void SoundCaptureBeginPass();  // mixes up to this pass's start
void SoundCaptureClose();      // closes the mixer and finishes the WAV file

// input.cpp
void InputInit();
void InputQuit();
void InputHandleEvent(const SDL_Event& event);  // pad hot-plugging and the like
// The key is not reported to the game until it has been let go: a key that served
// the desktop (Alt+Enter, F11) is no key of the game.
void HideKeyUntilReleased(SDL_Scancode scancode);
// Presses seen between passes and not yet read are dropped (after a wait in the background).
void ForgetLatchedKeys();

// input.cpp: the key map and the pad word, exposed for the tests in plain ints.
int KeyMapSize();
void KeyMapAt(int i, int* scancode, int* code);  // entry i: SDL scancode, DirectInput code
// Pad buttons 1..12 in bit order; the triggers count as buttons.
constexpr int kPadButtonCount = 12;
constexpr int kPadLeftTrigger = SDL_CONTROLLER_BUTTON_MAX;
constexpr int kPadRightTrigger = SDL_CONTROLLER_BUTTON_MAX + 1;
int PadButtonAt(int j);  // the SDL controller button (or trigger above) of pad button j + 1
// The word ReadPadBits(1) returns for this state: buttons[SDL_CONTROLLER_BUTTON_MAX] by
// SDL button, the left stick -32768..32767 (y down), the triggers 0..32767.
int PadBitsFromState(const uint8_t* buttons, int left_x, int left_y, int left_trigger,
                     int right_trigger);

// video.cpp: the drawing state that every drawer applies.
extern int g_bright_r, g_bright_g, g_bright_b;  // SetDrawBrightness, 0..255
extern int g_blend_mode, g_blend_param;         // SetBlend: mode 0..3, param 0..255
extern int g_filter_mode;                       // SetFilterMode: 0 nearest, 1 bilinear
// DrawRect without the draw log, for the kit's own pictures.
void DrawRectInKit(int x1, int y1, int x2, int y2, unsigned color, int filled);
// A rectangle's border, lines world lines wide (each as wide as OutLineWidth).
void DrawBorderInKit(int x1, int y1, int x2, int y2, unsigned color, int lines);

// image.cpp
void ImagesQuit();  // frees every image (KitEnd)
// An image's texels (premultiplied 0xAARRGGBB, a one-texel border, stride w + 2), for the
// benchmark's SDL reference drawer; false for an unknown handle.
bool ImageTexels(int image, const uint32_t** keyed, const uint32_t** opaque, int* w, int* h);

// text.cpp: a font's SDL_ttf objects and how it draws, for the same drawer.
struct FontFaces {
  struct _TTF_Font* fill;
  struct _TTF_Font* outline;  // null when not outlined
  int ascent;
  bool antialias;
};
bool FontFacesOf(int font, FontFaces* faces);  // font 0: the default font; at the output's scale

// sound.cpp, for the tests: how many play buffers of the sound are sounding now.
int SoundBuffersSounding(int sound);

// Pixel arithmetic shared by the drawers; pixels are 0x00RRGGBB, weights 0..256.
// Weight256 turns 0..255 into 0..256, so that full coverage is an exact shift.
inline uint32_t Weight256(uint32_t a) {
  return a + (a >> 7);
}
inline uint32_t PixelScale(uint32_t p, uint32_t w) {
  return ((((p & 0xFF00FF) * w) >> 8) & 0xFF00FF) | ((((p & 0x00FF00) * w) >> 8) & 0x00FF00);
}
inline uint32_t PixelLerp(uint32_t d, uint32_t s, uint32_t w) {
  const uint32_t iw = 256 - w;
  return ((((s & 0xFF00FF) * w + (d & 0xFF00FF) * iw) >> 8) & 0xFF00FF) |
         ((((s & 0x00FF00) * w + (d & 0x00FF00) * iw) >> 8) & 0x00FF00);
}
inline uint32_t PixelAddSat(uint32_t d, uint32_t s) {
  uint32_t rb = (d & 0xFF00FF) + (s & 0xFF00FF);
  uint32_t g = (d & 0x00FF00) + (s & 0x00FF00);
  const uint32_t crb = rb & 0x1000100, cg = g & 0x10000;
  rb |= crb - (crb >> 8);
  g |= cg - (cg >> 8);
  return (rb & 0xFF00FF) | (g & 0x00FF00);
}
inline uint32_t PixelSubSat(uint32_t d, uint32_t s) {
  // Borrow-free: each field gets a guard bit above it before subtracting.
  uint32_t rb = ((d & 0xFF00FF) | 0x1000100) - (s & 0xFF00FF);
  uint32_t g = ((d & 0x00FF00) | 0x10000) - (s & 0x00FF00);
  const uint32_t krb = rb & 0x1000100, kg = g & 0x10000;  // guard kept: no underflow
  return (rb & (krb - (krb >> 8)) & 0xFF00FF) | (g & (kg - (kg >> 8)) & 0x00FF00);
}
// The colour with the draw brightness applied (exact per channel).
uint32_t BrightColor(uint32_t color);
