// The window, the frame and the CPU back buffer that every drawing goes to.
//
// All drawing is done in C++ into one 0x00RRGGBB array at the output's resolution:
// the game's 1024 x 768 world scaled to fit the window or screen, aspect kept. A
// present uploads it once into a streaming texture of the same size and copies it,
// unscaled, into the middle of the window. Headless, the array itself is the picture
// (1:1 unless MOJIDAN_OUTPUT_SIZE asks for another output) and nothing is uploaded.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>
#include <vector>

#include "platform/pixel_span.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/question.h"

uint32_t* g_back_buffer = nullptr;
int g_screen_w = 1024, g_screen_h = 768;
int g_out_w = 1024, g_out_h = 768;
double g_out_scale = 1.0;

int g_bright_r = 255, g_bright_g = 255, g_bright_b = 255;
int g_blend_mode = 0, g_blend_param = 255;
int g_filter_mode = 0;

namespace {

int windowed = 0;
int resizable = 0;

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* screen_texture = nullptr;
// The picture's place in the window; the bars around it are black.
int picture_x = 0, picture_y = 0;
// A window event may have changed the output's size: looked at once the events are read.
bool output_unsure = false;
bool present_waits = false;  // the renderer's present waits for the vertical blank
int64_t next_blank_ns = 0;   // when it does not: the next refresh the kit waits for

// The picture of the last present lives in one of two buffers: the back buffer
// itself until the next clear, then the other one (the clear swaps them), so that
// keeping it costs no copy.
uint32_t* presented_buffer = nullptr;
bool presented_in_back = false;
bool presented_once = false;

bool kit_up = false;
// SDL, the screen buffers, the window, the fonts and input: brought up by the start-up
// question or by KitInit, whichever comes first, so that the player sees one window.
bool core_up = false;
bool core_failed = false;  // the question could not bring them up, so KitInit cannot either
bool window_closed = false;
bool close_requested = false;

// The window away (no input focus, minimised or hidden) holds the loop; never headless.
bool wait_in_background = false;
bool has_focus = true;  // until the window manager says otherwise: without one it never does
bool minimised = false;
bool hidden = false;
int64_t background_ms = 0;
bool keys_taken = false;  // the game asked DisableSystemKeys to keep the system keys

void (*restore_handler)() = nullptr;
void (*hook_pass_start)() = nullptr;
void (*hook_after_present)() = nullptr;
int (*hook_question_pass)(int) = nullptr;
void (*hook_question_picture)(int) = nullptr;

void ApplyScreenModeExtras();
bool HandleScreenModeKey(const SDL_Event& event);
void NoteWindowEvent(const SDL_Event& event);

int Clamp255(int v) {
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

bool CreateScreenTexture() {
  if (renderer == nullptr) return true;
  if (screen_texture != nullptr) SDL_DestroyTexture(screen_texture);
  screen_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     g_out_w, g_out_h);
  return screen_texture != nullptr;
}

Uint32 GameWindowFlags() {
  if (!windowed) return SDL_WINDOW_FULLSCREEN_DESKTOP;
  return resizable ? SDL_WINDOW_RESIZABLE : 0;
}

// The desktop's icon of the game, a PNG built into the program.
const unsigned char kWindowIconPng[] = {
#include "platform/window_icon.inc"  // made by the build from dist/icons
};

void SetGameIcon() {
  SDL_RWops* rw = SDL_RWFromConstMem(kWindowIconPng, sizeof kWindowIconPng);
  SDL_Surface* icon = rw != nullptr ? IMG_LoadPNG_RW(rw) : nullptr;
  if (rw != nullptr) SDL_RWclose(rw);
  if (icon == nullptr) return;  // the window manager's own icon, then
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

bool OpenWindow(Uint32 flags, const char* title) {
  window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, g_screen_w,
                            g_screen_h, flags);
  if (window == nullptr) return false;
  SetGameIcon();
  // The picture is copied pixel for pixel; nothing is to be filtered.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr) return false;
  SDL_RendererInfo info;
  // SDL's software renderer reports vsync when asked for it but never waits.
  present_waits = SDL_GetRendererInfo(renderer, &info) == 0 &&
                  (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 &&
                  (info.name == nullptr || strcmp(info.name, "software") != 0);
  next_blank_ns = 0;
  output_unsure = true;
  return CreateScreenTexture();
}

void CloseWindow() {
  if (screen_texture != nullptr) SDL_DestroyTexture(screen_texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  screen_texture = nullptr;
  renderer = nullptr;
  window = nullptr;
}

// A screen buffer, zeroed and with every page in place: on large pages where the
// system gives them (fewer TLB entries for a frame to miss), and touched here, at
// start, rather than by the first frames that draw into it.
uint32_t* AllocScreenBuffer(size_t bytes) {
  constexpr size_t kLargePage = 2u << 20;
  const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  void* p = aligned_alloc(kLargePage, rounded);
  if (p == nullptr) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(p, rounded, MADV_HUGEPAGE);
#endif
  volatile unsigned char* bytes_p = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < rounded; i += 4096) bytes_p[i] = 0;
  memset(p, 0, bytes);
  return static_cast<uint32_t*>(p);
}

bool AllocBuffers() {
  const size_t bytes = sizeof(uint32_t) * g_out_w * g_out_h;
  g_back_buffer = AllocScreenBuffer(bytes);
  presented_buffer = AllocScreenBuffer(bytes);
  if (g_back_buffer != nullptr && presented_buffer != nullptr) return true;
  fprintf(stderr, "mojidan: out of memory for the screen\n");
  free(g_back_buffer);
  free(presented_buffer);
  g_back_buffer = presented_buffer = nullptr;
  return false;
}

void FreeBuffers() {
  FlushDrawing();
  free(g_back_buffer);
  free(presented_buffer);
  g_back_buffer = nullptr;
  presented_buffer = nullptr;
  presented_in_back = false;
  presented_once = false;
}

// ---- The output's size ----

constexpr double kMinScale = 1.0 / 16, kMaxScale = 16.0;

struct OutputFit {
  int w, h;
  double scale;
};

// The world fitted into an output of w x h pixels, its aspect kept.
OutputFit FitWorld(int w, int h) {
  double s = std::min(static_cast<double>(w) / g_screen_w, static_cast<double>(h) / g_screen_h);
  if (!(s >= kMinScale)) s = kMinScale;
  if (s > kMaxScale) s = kMaxScale;
  OutputFit fit;
  fit.scale = s;
  fit.w = std::max(1, static_cast<int>(std::lround(g_screen_w * s)));
  fit.h = std::max(1, static_cast<int>(std::lround(g_screen_h * s)));
  return fit;
}

// The output asked for by SetOutputSize or MOJIDAN_OUTPUT_SIZE=WxH (headless), if any.
int asked_output_w = 0, asked_output_h = 0;

bool AskedOutput(OutputFit* fit) {
  if (asked_output_w <= 0) {
    const char* env = getenv("MOJIDAN_OUTPUT_SIZE");
    if (env == nullptr || env[0] == '\0') return false;
    int w = 0, h = 0;
    char extra = 0;
    if (sscanf(env, "%dx%d%c", &w, &h, &extra) != 2 || w <= 0 || h <= 0 || w > 16384 || h > 16384) {
      fprintf(stderr, "mojidan: MOJIDAN_OUTPUT_SIZE takes WIDTHxHEIGHT, not \"%s\"\n", env);
      return false;
    }
    asked_output_w = w;
    asked_output_h = h;
  }
  *fit = FitWorld(asked_output_w, asked_output_h);
  return true;
}

// Makes the back buffer (and the window's texture) the fitted picture's size and the
// fonts' glyphs that scale's; true when anything changed. The images the game
// captured are then of the old scale: the caller has them rebuilt.
bool UseOutput(const OutputFit& fit) {
  if (fit.w == g_out_w && fit.h == g_out_h && fit.scale == g_out_scale) return false;
  FreeBuffers();
  g_out_w = fit.w;
  g_out_h = fit.h;
  g_out_scale = fit.scale;
  if (!AllocBuffers()) {
    // Too large for the memory: the world's own size, then.
    g_out_w = g_screen_w;
    g_out_h = g_screen_h;
    g_out_scale = 1.0;
    AllocBuffers();
  }
  CreateScreenTexture();
  TextRescale();
  return true;
}

// The window's picture: the world fitted into the renderer's pixels, centred.
bool UpdateWindowOutput() {
  output_unsure = false;
  if (renderer == nullptr) return false;
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return false;
  const bool changed = UseOutput(FitWorld(w, h));
  picture_x = (w - g_out_w) / 2;
  picture_y = (h - g_out_h) / 2;
  return changed;
}

// A window's mouse position in the world's coordinates.
void WindowToWorld(int* x, int* y) {
  *x = static_cast<int>(std::floor((*x - picture_x) / g_out_scale));
  *y = static_cast<int>(std::floor((*y - picture_y) / g_out_scale));
}

// The console goes over the frame at full brightness, whatever the game left set.
void DrawConsole() {
  const int count = ConsoleLineCount();
  if (count <= 0) return;
  const int saved[6] = {g_bright_r,   g_bright_g,    g_bright_b,
                        g_blend_mode, g_blend_param, g_filter_mode};
  g_bright_r = g_bright_g = g_bright_b = 255;
  g_blend_mode = 0;
  g_blend_param = 255;
  int font_size = 16;
  QueryFontState(DefaultFont(), &font_size);
  if (font_size <= 0) font_size = 16;
  // From the bottom left, newest line last: the game draws its stage clock and
  // frame rate in the top left corner.
  const int fit = g_screen_h / font_size;
  const int first = count > fit ? count - fit : 0;
  const int top = g_screen_h - (count - first) * font_size;
  for (int i = first; i < count; ++i) {
    DrawTextInFont(DefaultFont(), 0, top + (i - first) * font_size, 0xFFFFFF, ConsoleLine(i));
  }
  g_bright_r = saved[0];
  g_bright_g = saved[1];
  g_bright_b = saved[2];
  g_blend_mode = saved[3];
  g_blend_param = saved[4];
  g_filter_mode = saved[5];
}

void FillSpan(uint32_t* p, int n, uint32_t c, int mode, int param) {
  switch (mode) {
    case 0:
      pixel_span::Fill(p, n, c);
      break;
    case 1:
      pixel_span::Lerp(p, n, c, Weight256(static_cast<uint32_t>(param)));
      break;
    case 2:
      pixel_span::AddSat(p, n, PixelScale(c, Weight256(static_cast<uint32_t>(param))));
      break;
    default:
      pixel_span::SubSat(p, n, PixelScale(c, Weight256(static_cast<uint32_t>(param))));
      break;
  }
}

// The rectangle's rows within [y_lo, y_hi); x1..x2 already on the screen.
void FillRows(int x1, int y1, int x2, int y2, uint32_t c, int mode, int param, int y_lo, int y_hi) {
  if (y1 < y_lo) y1 = y_lo;
  if (y2 > y_hi) y2 = y_hi;
  for (int y = y1; y < y2; ++y) FillSpan(g_back_buffer + y * g_out_w + x1, x2 - x1, c, mode, param);
}

void RectCommand(const BandCmd& cmd, int y_lo, int y_hi) {
  FillRows(cmd.x, cmd.top, cmd.y, cmd.bottom, cmd.color, cmd.mode, cmd.param, y_lo, y_hi);
}

void ClearCommand(const BandCmd& /*cmd*/, int y_lo, int y_hi) {
  memset(g_back_buffer + y_lo * g_out_w, 0, sizeof(uint32_t) * g_out_w * (y_hi - y_lo));
}

// A filled rectangle in output pixels, in the blend mode in force.
void FillRect(int x1, int y1, int x2, int y2, uint32_t c) {
  FillOutputRect(x1, y1, x2, y2, c, g_blend_mode, g_blend_param);
}

// A renderer without vsync (SDL's software renderer) returns from its present at
// once; the game's pace is one present per refresh, so the kit waits for the next
// one itself, on the monotonic clock.
void WaitForVerticalBlank() {
  int refresh = 60;
  SDL_DisplayMode mode;
  if (window != nullptr && SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0) {
    refresh = mode.refresh_rate;
  }
  const int64_t period = 1000000000ll / refresh;
  const int64_t now = WallNs();
  if (next_blank_ns == 0 || now > next_blank_ns + period) next_blank_ns = now;
  next_blank_ns += period;
  timespec until;
  until.tv_sec = next_blank_ns / 1000000000ll;
  until.tv_nsec = next_blank_ns % 1000000000ll;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// Puts the back buffer on screen (headless: keeps it as the presented picture).
void ShowBackBuffer() {
  if (renderer != nullptr && screen_texture != nullptr) {
    SDL_UpdateTexture(screen_texture, nullptr, g_back_buffer,
                      g_out_w * static_cast<int>(sizeof(uint32_t)));
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const SDL_Rect place = {picture_x, picture_y, g_out_w, g_out_h};
    SDL_RenderCopy(renderer, screen_texture, nullptr, &place);
    SDL_RenderPresent(renderer);
    if (!present_waits) WaitForVerticalBlank();
  }
  presented_in_back = true;
  presented_once = true;
}

void ResetDrawState() {
  g_bright_r = g_bright_g = g_bright_b = 255;
  g_blend_mode = 0;
  g_blend_param = 255;
  g_filter_mode = 0;
}

void StopCore() {
  BandsQuit();
  InputQuit();
  TextQuit();
  TTF_Quit();
  ImagesQuit();
  CloseWindow();
  FreeBuffers();
  SDL_Quit();
  ReleaseQuitSignals();
  core_up = false;
}

// True when the machine has a graphics device that OpenGL could run on: a DRM render
// node, or the NVIDIA driver's device.
bool HasGraphicsDevice() {
  for (int i = 128; i < 136; ++i) {
    char path[32];
    snprintf(path, sizeof path, "/dev/dri/renderD%d", i);
    if (access(path, R_OK | W_OK) == 0) return true;
  }
  return access("/dev/nvidia0", R_OK | W_OK) == 0;
}

// The picture is drawn by the CPU and only uploaded and scaled by the renderer. With
// no graphics device, OpenGL would be Mesa's software rasteriser (llvmpipe): some
// 80 MB of LLVM and driver mapped into the process to do what SDL's software
// renderer does with none. So there SDL is kept from loading OpenGL at all and uses
// its software renderer. SDL_RENDER_DRIVER, when set, is the player's choice.
void ChooseRenderer() {
  if (getenv("SDL_RENDER_DRIVER") != nullptr || HasGraphicsDevice()) return;
  setenv("SDL_RENDER_DRIVER", "software", 1);
  if (getenv("SDL_OPENGL_LIBRARY") == nullptr) setenv("SDL_OPENGL_LIBRARY", "none", 1);
}

// SDL, the screen buffers, the window (none headless), the fonts and input.
bool StartCore(Uint32 window_flags, const char* title) {
  const bool headless = g_platform_options.headless != 0;
  if (headless) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  } else {
    ChooseRenderer();
  }
  // The kit's own catchers, not SDL's: SDL's put SIGINT and SIGTERM back to their
  // default at SDL_Quit, before the program has saved what it saves on the way out.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  CatchQuitSignals();
  const Uint32 base = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
  if (SDL_Init(base | SDL_INIT_AUDIO) != 0) {
    // No audio device: the sound layer falls back to its null mixer.
    if (SDL_Init(base) != 0) {
      // Nothing on screen can say it, so stderr does.
      fprintf(stderr, "mojidan: no video: %s (without a display, use --headless)\n",
              SDL_GetError());
      ReleaseQuitSignals();
      return false;
    }
  }
  wait_in_background = !headless;
  has_focus = true;
  minimised = hidden = false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!headless && driver != nullptr &&
      (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) {
    // SDL falls back to these without a display: the game runs, unseen.
    fprintf(stderr,
            "mojidan: no display; SDL's \"%s\" video driver shows nothing (set DISPLAY, or "
            "use --headless)\n",
            driver);
  }
  if (TTF_Init() != 0) {
    fprintf(stderr, "mojidan: SDL_ttf: %s\n", TTF_GetError());
    SDL_Quit();
    ReleaseQuitSignals();
    return false;
  }
  // A window starts at the world's size and takes its own once it is open.
  OutputFit fit = {g_screen_w, g_screen_h, 1.0};
  if (headless) AskedOutput(&fit);
  g_out_w = fit.w;
  g_out_h = fit.h;
  g_out_scale = fit.scale;
  bool ok = AllocBuffers();
  if (ok && !headless) {
    ok = OpenWindow(window_flags, title);
    if (!ok) fprintf(stderr, "mojidan: cannot open the window: %s\n", SDL_GetError());
    if (ok) UpdateWindowOutput();
  }
  if (ok) {
    ok = TextInit() == 0;
    if (!ok) fprintf(stderr, "mojidan: cannot start fontconfig\n");
  }
  if (!ok) {
    TextQuit();
    CloseWindow();
    FreeBuffers();
    TTF_Quit();
    SDL_Quit();
    ReleaseQuitSignals();
    return false;
  }
  ResetDrawState();
  InputInit();
  window_closed = false;
  core_up = true;
  return true;
}

// The game takes over what the question brought up: the same window, now in the mode
// the answer chose, a clean picture of the size the game set, and fonts of its own.
bool TakeOverFromQuestion() {
  TextQuit();
  FreeBuffers();
  // The game's world may be of another size than the question's.
  OutputFit fit = {g_screen_w, g_screen_h, 1.0};
  if (window == nullptr) AskedOutput(&fit);
  if (window != nullptr && SDL_GetRendererOutputSize(renderer, &fit.w, &fit.h) == 0) {
    fit = FitWorld(fit.w, fit.h);
  }
  g_out_w = fit.w;
  g_out_h = fit.h;
  g_out_scale = fit.scale;
  if (!AllocBuffers()) return false;
  if (window != nullptr) {
    SDL_SetWindowTitle(window, "mojidan");
    SDL_SetWindowResizable(window, resizable ? SDL_TRUE : SDL_FALSE);
    if (!CreateScreenTexture()) return false;
    // A window closed during the question stays closed: the loop ends at its first pass.
    if (!windowed && !window_closed) {
      // To the display's corner first: without a window manager nobody else moves it there.
      SDL_Rect bounds;
      if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) == 0) {
        SDL_SetWindowPosition(window, bounds.x, bounds.y);
      }
      SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (windowed && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) {
      // Made full screen by Alt+Enter during the question, then answered "no".
      SDL_SetWindowFullscreen(window, 0);
    }
    UpdateWindowOutput();
  }
  if (TextInit() != 0) {
    fprintf(stderr, "mojidan: cannot start fontconfig\n");
    return false;
  }
  return true;
}

// ---- The start-up question ----

// Written in UTF-8; the kit's text drawing takes CP932, as the game's does.
constexpr const char* kYesUtf8 = "はい";
constexpr const char* kNoUtf8 = "いいえ";
char yes_text[16], no_text[16];

// The panel the question sits in, and its title line.
constexpr int kPanelX1 = 192, kPanelY1 = 224, kPanelX2 = 832, kPanelY2 = 544;
constexpr int kTitleH = 48, kTextTop = 330;

void DrawCentred(int font, int centre_x, int y, unsigned color, const char* text) {
  DrawTextInFont(font, centre_x - TextWidthInFont(font, text) / 2, y, color, text);
}

void DrawQuestion(const QuestionChoice& c, const char* text, const char* caption, int title_font,
                  int text_font) {
  FlushDrawing();
  memset(g_back_buffer, 0, sizeof(uint32_t) * g_out_w * g_out_h);
  DrawRectInKit(kPanelX1, kPanelY1, kPanelX2, kPanelY2, 0x101828, 1);
  DrawRectInKit(kPanelX1, kPanelY1, kPanelX2, kPanelY1 + kTitleH, 0x284070, 1);
  DrawRectInKit(kPanelX1, kPanelY1, kPanelX2, kPanelY2, 0xA0A8C0, 0);
  int title_size = 24;
  QueryFontState(title_font, &title_size);
  DrawTextInFont(title_font, kPanelX1 + 16, kPanelY1 + (kTitleH - title_size) / 2, 0xFFFFFF,
                 caption);
  DrawCentred(text_font, (kPanelX1 + kPanelX2) / 2, kTextTop, 0xFFFFFF, text);
  int text_size = 32;
  QueryFontState(text_font, &text_size);
  for (int b = 0; b < 2; ++b) {
    const QuestionRect r = QuestionButtonRect(b);
    const bool on = c.cursor == b;
    DrawRectInKit(r.x1, r.y1, r.x2, r.y2, on ? 0x3A64B4 : 0x202430, 1);
    DrawBorderInKit(r.x1, r.y1, r.x2, r.y2, on ? 0xFFFFFF : 0x687080, on ? 2 : 1);
    DrawCentred(text_font, (r.x1 + r.x2) / 2, (r.y1 + r.y2 - text_size) / 2,
                on ? 0xFFFFFF : 0xA0A8B8, b == 0 ? yes_text : no_text);
  }
}

// The question's own small loop, in the window or the headless picture, until answered.
int RunQuestion(const char* text, const char* caption) {
  const bool headless = g_platform_options.headless != 0;
  Utf8ToCp932(kYesUtf8, yes_text, sizeof yes_text);
  Utf8ToCp932(kNoUtf8, no_text, sizeof no_text);
  const int title_font = CreateFontToHandle(GothicFace(), 24, 6, 2, -1, -1, 0, -1);
  const int text_font = CreateFontToHandle(GothicFace(), 32, 6, 2, -1, -1, 0, -1);
  QuestionChoice choice;
  char keys[256] = {}, prev_keys[256] = {};
  int pad = 0, prev_pad = 0;
  int passes_answered = 0;
  // The picture is drawn again only when it changes or the window needs it.
  bool redraw = true;
  for (int pass = 0;; ++pass) {
    const Uint32 start = SDL_GetTicks();
    const int cursor_before = choice.cursor;
    const bool more = hook_question_pass != nullptr && hook_question_pass(pass) != 0;
    if (quit_signal != 0) window_closed = true;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      switch (event.type) {
        case SDL_QUIT:
          window_closed = true;
          break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
          CreateScreenTexture();
          redraw = true;
          break;
        case SDL_WINDOWEVENT:
          redraw = true;
          break;
        case SDL_MOUSEMOTION: {
          int x = event.motion.x, y = event.motion.y;
          WindowToWorld(&x, &y);
          QuestionMouse(&choice, 0, x, y);
          break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          if (event.button.button == SDL_BUTTON_LEFT) {
            int x = event.button.x, y = event.button.y;
            WindowToWorld(&x, &y);
            QuestionMouse(&choice, event.type == SDL_MOUSEBUTTONDOWN ? 1 : 2, x, y);
          }
          break;
        default:
          break;
      }
      NoteWindowEvent(event);
      if (HandleScreenModeKey(event)) continue;
      InputHandleEvent(event);
    }
    if (window_closed) return 0;
    if (output_unsure && UpdateWindowOutput()) redraw = true;
    GetHitKeyStateAll(keys);
    pad = ReadPadBits(1);
    QuestionStep(&choice, keys, prev_keys, pad, prev_pad);
    memcpy(prev_keys, keys, sizeof keys);
    prev_pad = pad;
    if (redraw || choice.cursor != cursor_before) {
      DrawQuestion(choice, text, caption, title_font, text_font);
      ShowBackBuffer();
      redraw = false;
    }
    if (hook_question_picture != nullptr) hook_question_picture(pass);
    if (QuestionDone(choice, keys, pad)) break;
    // Headless, nobody else will answer once the script is over.
    if (headless) {
      if (!more) break;
      continue;
    }
    // A key stuck down does not keep the game waiting.
    if (choice.answer >= 0 && ++passes_answered > 60) break;
    // Without a window manager nobody hands the window the keyboard.
    if (pass % 15 == 1 && pass < 120 && SDL_GetKeyboardFocus() != window) {
      SDL_RaiseWindow(window);
      SDL_SetWindowInputFocus(window);
    }
    const Uint32 spent = SDL_GetTicks() - start;
    if (spent < 16) SDL_Delay(16 - spent);
  }
  return choice.answer == 1 ? 1 : 0;
}

// ---- Desktop habits: full screen at any time, waiting in the background ----

// Full screen hides the pointer and, when the game asked for it, takes the keyboard;
// a window gives both back.
void ApplyScreenModeExtras() {
  if (window == nullptr) return;
  SDL_ShowCursor(windowed ? SDL_ENABLE : SDL_DISABLE);
  const bool grab = keys_taken && !windowed;
  SDL_SetHint(SDL_HINT_ALLOW_ALT_TAB_WHILE_GRABBED, grab ? "0" : "1");
  SDL_SetWindowKeyboardGrab(window, grab ? SDL_TRUE : SDL_FALSE);
}

// The same window between full screen at the desktop's resolution and a window; the
// picture keeps its aspect either way.
void ToggleFullScreen() {
  if (window == nullptr) return;
  const bool to_window = !windowed;
  if (SDL_SetWindowFullscreen(window, to_window ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
  windowed = to_window ? 1 : 0;
  if (to_window) SDL_SetWindowResizable(window, SDL_TRUE);
  ApplyScreenModeExtras();
  output_unsure = true;
}

// Alt+Enter and F11 belong to the desktop's habits, not to the game: the key that
// made the toggle is not seen by the game until it is let go.
bool HandleScreenModeKey(const SDL_Event& event) {
  if (event.type != SDL_KEYDOWN || event.key.repeat != 0) return false;
  const SDL_Scancode sc = event.key.keysym.scancode;
  const bool alt_enter = (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) &&
                         (event.key.keysym.mod & KMOD_ALT) != 0;
  if (!alt_enter && sc != SDL_SCANCODE_F11) return false;
  ToggleFullScreen();
  HideKeyUntilReleased(sc);
  return true;
}

bool WindowAway() {
  return !has_focus || minimised || hidden;
}

void NoteWindowEvent(const SDL_Event& event) {
  if (event.type != SDL_WINDOWEVENT) return;
  switch (event.window.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      output_unsure = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      has_focus = false;
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      has_focus = true;
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      minimised = true;
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      minimised = false;
      hidden = false;
      break;
    case SDL_WINDOWEVENT_HIDDEN:
      hidden = true;
      break;
    case SDL_WINDOWEVENT_SHOWN:
      hidden = false;
      break;
    default:
      break;
  }
}

// Blocks on the window's events until it is back, the sound device stopped meanwhile.
// The time spent here is left out of ElapsedMillis, so the pacing does not catch up.
// A quit (the window closed, a signal) ends the wait within a fifth of a second.
void WaitWhileAway() {
  const Uint64 start = SDL_GetTicks64();
  SoundPauseDevice(1);
  SDL_Event event;
  while (WindowAway() && !window_closed && !close_requested) {
    if (quit_signal != 0) window_closed = true;
    if (SDL_WaitEventTimeout(&event, 200) == 0) continue;
    if (event.type == SDL_QUIT) window_closed = true;
    NoteWindowEvent(event);
    if (HandleScreenModeKey(event)) continue;
    InputHandleEvent(event);
  }
  SoundPauseDevice(0);
  background_ms += static_cast<int64_t>(SDL_GetTicks64() - start);
  // A key pressed to switch away or back (Alt+Tab) is no key of the game.
  ForgetLatchedKeys();
}

}  // namespace

void SetWaitInBackground(bool on) {
  wait_in_background = on;
  has_focus = true;
  minimised = false;
  hidden = false;
}

int64_t BackgroundMillis() {
  return background_ms;
}

uint32_t BrightColor(uint32_t color) {
  if ((g_bright_r & g_bright_g & g_bright_b) == 255) return color & 0xFFFFFF;
  const uint32_t r = ((color >> 16) & 255) * g_bright_r / 255;
  const uint32_t g = ((color >> 8) & 255) * g_bright_g / 255;
  const uint32_t b = (color & 255) * g_bright_b / 255;
  return (r << 16) | (g << 8) | b;
}

// ---- Window and screen mode ----

void SetScreenMode(int width, int height, int /*color_bits*/, int /*refresh_rate*/) {
  if (kit_up || width <= 0 || height <= 0) return;
  g_screen_w = width;
  g_screen_h = height;
}

// Full screen always keeps the desktop resolution with the picture fitted; the
// mode number has nothing else to choose.
void SetFullScreenFitMode(int /*mode*/) {}

void ChangeWindowMode(int w) {
  windowed = w != 0;
}

void SetWindowResizable(int r, int /*unused*/) {
  resizable = r != 0;
  if (window != nullptr) SDL_SetWindowResizable(window, resizable ? SDL_TRUE : SDL_FALSE);
}

int KitInit() {
  if (kit_up) return 0;
  if (core_failed) return -1;
  if (!core_up) {
    if (!StartCore(GameWindowFlags(), "mojidan")) return -1;
  } else if (!TakeOverFromQuestion()) {
    StopCore();
    return -1;
  }
  ResetDrawState();
  ApplyScreenModeExtras();
  close_requested = false;
  kit_up = true;
  SoundInit();
  return 0;
}

void KitEnd() {
  if (!kit_up) return;
  SoundQuit();
  StopCore();
  kit_up = false;
}

int SelectDrawTarget(int target) {
  return (target == -2 && g_back_buffer != nullptr) ? 0 : -1;
}

void DisableSystemKeys(int disable, void* /*unused*/) {
  // Only a full-screen game takes the keyboard, so that Alt+Tab and the system
  // keys reach the game instead of the desktop; a toggle to a window gives it back.
  keys_taken = disable != 0;
  ApplyScreenModeExtras();
}

void SetImageRestoreHandler(void (*handler)()) {
  restore_handler = handler;
}

int AskYesNo(const char* text, const char* caption) {
  if (g_platform_options.preset_answer == 0 || g_platform_options.preset_answer == 1) {
    return g_platform_options.preset_answer;
  }
  if (kit_up || core_failed) return 0;
  // The window's title bar gets the caption too.
  static char caption_utf8[512];
  Cp932ToUtf8(caption != nullptr ? caption : "", caption_utf8, sizeof caption_utf8);
  if (!core_up && !StartCore(SDL_WINDOW_RESIZABLE, caption_utf8)) {
    core_failed = true;
    return 0;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!g_platform_options.headless && driver != nullptr &&
      (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) {
    return 0;  // nobody could see the question, let alone answer it
  }
  const int answer = RunQuestion(text != nullptr ? text : "", caption != nullptr ? caption : "");
  // Its fonts and picture go; the game's start afresh in KitInit.
  TextQuit();
  return answer;
}

// ---- Frame ----

int PumpWindowMessages() {
  PassLogBeginPass();
  if (g_draw_log_on) [[unlikely]]
    DrawLogBeginPass();
  SoundBeginPass();
  if (hook_pass_start != nullptr) hook_pass_start();
  SDL_Event event;
  if (quit_signal != 0) window_closed = true;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) {
      window_closed = true;
    } else if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
      CreateScreenTexture();
      if (restore_handler != nullptr) restore_handler();
    }
    NoteWindowEvent(event);
    if (HandleScreenModeKey(event)) continue;
    InputHandleEvent(event);
  }
  // The wait comes before the pass reads its input: the pass then goes on as if the
  // player had never left.
  if (wait_in_background && WindowAway() && !window_closed && !close_requested) WaitWhileAway();
  // A new size (a resize, full screen, another screen): the glyphs were made again at
  // its scale; the game's captured images follow, once, before the pass draws.
  if (output_unsure && UpdateWindowOutput() && restore_handler != nullptr) restore_handler();
  return (window_closed || close_requested) ? -1 : 0;
}

int ClearDrawTarget(void* /*unused*/) {
  if (g_draw_log_on) [[unlikely]]
    DrawLogCall(kDrawClearDrawTarget);
  if (g_back_buffer == nullptr) return -1;
  FlushDrawing();
  if (presented_in_back) {
    std::swap(g_back_buffer, presented_buffer);
    presented_in_back = false;
  }
  // The clear is the first command of a frame drawn in bands.
  if (BeginDeferredFrame()) {
    DeferCommand(BandCmd{ClearCommand, 0, g_out_h, nullptr, 0, 0, 0, 0, 0});
  } else {
    memset(g_back_buffer, 0, sizeof(uint32_t) * g_out_w * g_out_h);
  }
  return 0;
}

void PresentFrame() {
  if (g_back_buffer == nullptr) return;
  DrawConsole();
  FlushDrawing();
  ShowBackBuffer();
  if (hook_after_present != nullptr) hook_after_present();
}

void QueryScreenSize(int* width, int* height) {
  if (width != nullptr) *width = g_screen_w;
  if (height != nullptr) *height = g_screen_h;
}

// ---- Drawing state and rectangles ----

void SetDrawBrightness(int r, int g, int b) {
  if (g_draw_log_on) [[unlikely]]
    DrawLogCall(kDrawSetDrawBrightness, r, g, b);
  g_bright_r = Clamp255(r);
  g_bright_g = Clamp255(g);
  g_bright_b = Clamp255(b);
}

void SetBlend(int mode, int param) {
  if (g_draw_log_on) [[unlikely]]
    DrawLogCall(kDrawSetBlend, mode, param);
  g_blend_mode = (mode >= 0 && mode <= 3) ? mode : 0;
  g_blend_param = Clamp255(param);
}

void SetFilterMode(int mode) {
  if (g_draw_log_on) [[unlikely]]
    DrawLogCall(kDrawSetFilterMode, mode);
  g_filter_mode = mode == 1 ? 1 : 0;
}

unsigned PackColor(int r, int g, int b) {
  return ((static_cast<unsigned>(r) & 255) << 16) | ((static_cast<unsigned>(g) & 255) << 8) |
         (static_cast<unsigned>(b) & 255);
}

void DrawRect(int x1, int y1, int x2, int y2, unsigned color, int filled) {
  if (g_draw_log_on) [[unlikely]] {
    DrawLogCall(kDrawRect, x1, y1, x2, y2, static_cast<int>(color), filled);
  }
  DrawRectInKit(x1, y1, x2, y2, color, filled);
}

void DrawRectInKit(int x1, int y1, int x2, int y2, unsigned color, int filled) {
  if (filled) {
    if (g_back_buffer == nullptr || x1 >= x2 || y1 >= y2) return;
    if (g_blend_mode != 0 && g_blend_param == 0) return;
    FillRect(OutPlace(x1), OutPlace(y1), OutPlace(x2), OutPlace(y2), BrightColor(color));
    return;
  }
  DrawBorderInKit(x1, y1, x2, y2, color, 1);
}

void DrawBorderInKit(int x1, int y1, int x2, int y2, unsigned color, int lines) {
  if (g_back_buffer == nullptr || x1 >= x2 || y1 >= y2) return;
  if (g_blend_mode != 0 && g_blend_param == 0) return;
  const uint32_t c = BrightColor(color);
  // Every side the same whole number of pixels wide, whatever the scale.
  const int t = OutLineWidth() * lines;
  x1 = OutPlace(x1);
  y1 = OutPlace(y1);
  x2 = OutPlace(x2);
  y2 = OutPlace(y2);
  // The border pixels once each, so that blended outlines have even corners.
  FillRect(x1, y1, x2, std::min(y1 + t, y2), c);
  if (y2 - t > y1) FillRect(x1, std::max(y2 - t, y1 + t), x2, y2, c);
  FillRect(x1, y1 + t, std::min(x1 + t, x2), y2 - t, c);
  if (x2 - t > x1) FillRect(std::max(x2 - t, x1 + t), y1 + t, x2, y2 - t, c);
}

void FillOutputRect(int x1, int y1, int x2, int y2, uint32_t c, int mode, int param) {
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 > g_out_w) x2 = g_out_w;
  if (y2 > g_out_h) y2 = g_out_h;
  if (x1 >= x2 || y1 >= y2) return;
  g_kit_stats.rect_pixels += static_cast<int64_t>(x2 - x1) * (y2 - y1);
  if (DrawingDeferred()) {
    DeferCommand(BandCmd{RectCommand, y1, y2, nullptr, x1, x2, c, static_cast<uint16_t>(mode),
                         static_cast<uint16_t>(param)});
    return;
  }
  FillRows(x1, y1, x2, y2, c, mode, param, 0, g_out_h);
}

// ---- Runner hooks ----

void SetPassHooks(void (*on_pass_start)(), void (*after_present)()) {
  hook_pass_start = on_pass_start;
  hook_after_present = after_present;
}

void SetQuestionHooks(int (*before_pass)(int pass), void (*after_picture)(int pass)) {
  hook_question_pass = before_pass;
  hook_question_picture = after_picture;
}

void SetOutputSize(int w, int h) {
  if (w <= 0 || h <= 0) return;
  asked_output_w = w;
  asked_output_h = h;
  if (!core_up || window != nullptr) return;
  if (UseOutput(FitWorld(w, h)) && kit_up && restore_handler != nullptr) restore_handler();
}

void QueryOutputSize(int* w, int* h, double* scale) {
  if (w != nullptr) *w = g_out_w;
  if (h != nullptr) *h = g_out_h;
  if (scale != nullptr) *scale = g_out_scale;
}

int PlatformIsFullScreen() {
  return windowed ? 0 : 1;
}

void RequestClose() {
  close_requested = true;
}

void CancelClose() {
  close_requested = false;
}

int PlatformIsHeadless() {
  return g_platform_options.headless != 0 ? 1 : 0;
}

namespace {

// A PNG is made in memory and then saved as a whole (SaveFileSafely): SDL_image's
// writer ignores failed writes and a failed close, which left cut or empty pictures
// on a full disk with nothing said.
struct PngBytes {
  std::vector<unsigned char> bytes;
  size_t at = 0;
  bool failed = false;
};

PngBytes& Png(SDL_RWops* rw) {
  return *static_cast<PngBytes*>(rw->hidden.unknown.data1);
}

Sint64 SDLCALL PngSize(SDL_RWops* rw) {
  return static_cast<Sint64>(Png(rw).bytes.size());
}

Sint64 SDLCALL PngSeek(SDL_RWops* rw, Sint64 offset, int whence) {
  PngBytes& png = Png(rw);
  const Sint64 base = whence == RW_SEEK_SET   ? 0
                      : whence == RW_SEEK_CUR ? static_cast<Sint64>(png.at)
                                              : static_cast<Sint64>(png.bytes.size());
  if (base + offset < 0) return SDL_SetError("seek before the start");
  png.at = static_cast<size_t>(base + offset);
  return base + offset;
}

size_t SDLCALL PngRead(SDL_RWops* /*rw*/, void* /*p*/, size_t /*size*/, size_t /*count*/) {
  return 0;
}

size_t SDLCALL PngWrite(SDL_RWops* rw, const void* p, size_t size, size_t count) {
  PngBytes& png = Png(rw);
  const size_t n = size * count;
  try {
    if (png.bytes.size() < png.at + n) png.bytes.resize(png.at + n);
  } catch (const std::bad_alloc&) {
    png.failed = true;
    return 0;
  }
  memcpy(png.bytes.data() + png.at, p, n);
  png.at += n;
  return count;
}

int SDLCALL PngClose(SDL_RWops* rw) {
  SDL_FreeRW(rw);
  return 0;
}

}  // namespace

int SavePresentedPNG(const char* path) {
  if (path == nullptr) return -1;
  FlushDrawing();
  uint32_t* pixels = presented_in_back ? g_back_buffer : presented_buffer;
  if (!presented_once || pixels == nullptr) {
    fprintf(stderr, "mojidan: cannot make the picture %s: nothing was shown yet\n", path);
    return -1;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      pixels, g_out_w, g_out_h, 32, g_out_w * static_cast<int>(sizeof(uint32_t)),
      SDL_PIXELFORMAT_RGB888);
  if (surface == nullptr) {
    fprintf(stderr, "mojidan: cannot make the picture %s: %s\n", path, SDL_GetError());
    return -1;
  }
  // Kept from one picture to the next: a picture of the screen is a few hundred kilobytes.
  static PngBytes png;
  png.bytes.clear();
  png.at = 0;
  png.failed = false;
  SDL_RWops* rw = SDL_AllocRW();
  int result = -1;
  if (rw != nullptr) {
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->size = PngSize;
    rw->seek = PngSeek;
    rw->read = PngRead;
    rw->write = PngWrite;
    rw->close = PngClose;
    rw->hidden.unknown.data1 = &png;
    result = IMG_SavePNG_RW(surface, rw, 1);
  }
  SDL_FreeSurface(surface);
  if (result != 0 || png.failed) {
    fprintf(stderr, "mojidan: cannot make the picture %s: %s\n", path,
            png.failed ? "out of memory" : IMG_GetError());
    return -1;
  }
  return SaveFileSafely(path, png.bytes.data(), png.bytes.size()) == 0 ? 0 : -1;
}

uint32_t ReadDrawTargetPixel(int x, int y) {
  FlushDrawing();
  if (g_back_buffer == nullptr || x < 0 || y < 0 || x >= g_out_w || y >= g_out_h) return 0;
  return g_back_buffer[y * g_out_w + x] & 0xFFFFFF;
}
