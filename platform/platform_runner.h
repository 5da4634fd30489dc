// Hooks for the headless runner and the tests: options set before KitInit, scripted
// input, per-pass logs and screenshots. Game code never includes this header.
#pragma once

#include <cstdint>

// Every member has its default, so that one added later changes nothing where the
// options are made.
struct PlatformOptions {
  int headless = 0;  // dummy video and audio, software picture, no pacing sleep, no vsync
  // The answer to AskYesNo: -1 ask (headless: in the headless picture), 0 no, 1 yes.
  int preset_answer = -1;
  int volume = 100;  // the sound's master volume: 0 silent to 100, the mix as made
};

// The program's entry point calls this first: standard descriptors that are closed are
// opened on /dev/null (so that no file the program opens becomes its stderr); SIGPIPE and
// SIGXFSZ are ignored, so that a write to a pipe nobody reads or past the file size limit
// fails like any other and is reported; and SIGINT, SIGTERM, SIGHUP and SIGQUIT, where at
// their default, end the loop at its next pass and stay caught until the program exits,
// so that a further one cannot cut short what is saved on the way out.
void PrepareProcess();

// Before KitInit.
void ConfigurePlatform(const PlatformOptions& options);
// The tools', tests' and benchmarks' kit: headless, SDL's dummy drivers, and the start-up
// question answered no (or as preset_answer says). Before KitInit.
void ConfigureHeadlessPlatform(int preset_answer = 0);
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
// The sound capture's file (MOJIDAN_SOUND_CAPTURE=FILE), or null when none is asked for.
const char* SoundCapturePath();
// 1 once the sound capture (MOJIDAN_SOUND_CAPTURE=FILE) could not be opened or written:
// the failure was named on stderr and the loop asked to close, as a failed output of
// the runner does; the program then exits with status 2.
int SoundCaptureFailed();

// Scripted input: while enabled, keyboard and pad read only the scripted state.
void SetScriptedInput(int enabled);
void SetScriptedKey(int code, int down);    // code 0..255
void SetScriptedPadBit(int bit, int down);  // bit 0..15

// Headless: the picture drawn as for an output (a window or a screen) of w x h pixels,
// the 1024 x 768 world fitted into it with its aspect kept, as MOJIDAN_OUTPUT_SIZE=WxH
// asks from the start. Before KitInit it only records the size; after it, the glyphs
// are made again at the new scale and the image restore handler runs, as when a
// window is resized.
void SetOutputSize(int w, int h);
// The picture's size on the output (the back buffer's), and the world's scale on it.
void QueryOutputSize(int* w, int* h, double* scale);

// The presented picture (the back buffer as of the last present: 1024 x 768, or the
// output's size) as a PNG; 0 on success, else -1 with the reason on stderr.
int SavePresentedPNG(const char* path);
// The draw target's pixel at (x, y) of the output, as 0xRRGGBB (for tests).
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

// The draw log: while it is on, the kit keeps every drawing call the game makes, in
// order, with its arguments as the game passed them (text formatted, still CP932),
// from the start of a pass (PumpWindowMessages) until its present; the next pass
// starts a new list. The kit's own drawing (the console, the start-up question) is
// not in it. Off, each drawing call pays one test of a flag.
enum DrawOp : uint8_t {
  kDrawClearDrawTarget,
  kDrawSetDrawBrightness,
  kDrawSetBlend,
  kDrawSetFilterMode,
  kDrawTextF,
  kDrawTextWithFontF,
  kDrawRect,
  kDrawImageRotated,
  kDrawImageRotatedF,
  kDrawCaptureScreenRect,
};
// The operation's name as the game calls it ("DrawTextWithFontF").
const char* DrawOpName(DrawOp op);
struct DrawCall {
  DrawOp op;
  // By operation: brightness r, g, b; blend mode, param; filter mode; text x, y,
  // colour, font (DrawTextF: 0); rectangle x1, y1, x2, y2, colour, filled; image
  // image, transparent, flip; capture x1, y1, x2, y2, image.
  int32_t arg[6];
  double x, y, scale, angle;  // the images: x, y as passed (ints or floats), scale, angle
  uint32_t text, text_size;   // the text's bytes in DrawLogView::text
};
struct DrawLogView {
  const DrawCall* calls;
  int count;
  const char* text;  // the texts of all calls, each without a terminator
};
void SetDrawLogging(int on);
// This pass's calls so far; valid until the next drawing call or pass.
DrawLogView GetDrawLog();

// The plays a sound holds: each play buffer that is sounding or halted, with how
// far it has played in sample frames at the sound's own rate (-1 where the real
// mixer cannot tell). Returns how many were written (at most max).
struct SoundPlay {
  int64_t position;
  int halted;  // 1: halted by HaltSound, waiting for a resume
};
int QuerySoundPlays(int sound, SoundPlay* plays, int max);

// CP932 bytes to UTF-8; returns the output length. Invalid bytes become U+FFFD.
int Cp932ToUtf8(const char* in, char* out, int out_size);
// UTF-8 to CP932 as the game's texts are compiled (iconv's CP932: ～ is 81 60,
// ￥ 81 8F, ASCII stays ASCII). False, with out empty, when a character has no
// CP932 form or the result does not fit.
bool Utf8ToCp932(const char* in, char* out, int out_size);

// What the kit did in the current pass, for the benchmark: reset at the start of each pass
// (PumpWindowMessages). Counting costs a few additions; the clock is read only around the
// rare first-time work (a glyph rasterised, a fallback face opened).
struct KitPassStats {
  int64_t glyphs_built;    // glyph masks rasterised by SDL_ttf this pass (first use)
  int64_t glyph_build_ns;  // thread CPU time spent on them
  int64_t faces_opened;    // fallback faces opened this pass (first use of a font size)
  int64_t glyph_pages;     // glyph cache pages allocated this pass
  int64_t glyphs_drawn;    // glyphs blended into the back buffer
  int64_t images_drawn;    // DrawImageRotated(F) calls that drew
  int64_t image_pixels;    // destination pixels the mapped (scaled or rotated) images visited
  int64_t rect_pixels;     // pixels filled by rectangles
  int64_t worker_cpu_ns;   // the second draw thread's CPU time on this pass's bands
  int64_t worker_bands;    // bands it drew
  int64_t band_wait_ns;    // wall time this thread waited for its last band
};
const KitPassStats& GetKitPassStats();

// How the frame is drawn: 0 each drawing at once, 1 recorded and drawn in bands of rows
// at the present, 2 the same on two threads (the default with two processors or more;
// MOJIDAN_DRAW_THREADS=0, 1 or 2 chooses). The picture is the same in every mode.
void SetDrawThreads(int threads);

// The benchmark's yardsticks, on SDL's software renderer drawing into a surface of the
// screen's size (what a headless SDL program gets):
// the drawing calls of a pass (a draw log) done the way SDL is used by default: each
// glyph rendered once by SDL_ttf into textures (fill and outline), then one
// SDL_RenderCopy per glyph with colour and alpha modulation; images as textures drawn
// with SDL_RenderCopyEx; rectangles with SDL_RenderFillRect; then a present.
bool ReferenceDrawCalls(const DrawLogView& calls);
// The back buffer uploaded as a window's present uploads it: into a streaming texture,
// copied to the renderer, presented.
bool UploadBackBuffer();
// The floor of any frame: one full-screen write of the back buffer, and its upload.
bool FloorFrame();
// Frees what the three above made.
void ReferenceDrawEnd();
