// Options, the per-pass log, the console, the clock and random numbers.
#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "platform/platform.h"
#include "platform/platform_internal.h"

PlatformOptions g_platform_options;
PassLog g_pass_log;
KitPassStats g_kit_stats;

namespace {

// Passes begun so far: the headless clock, and the age of console lines.
int64_t passes_begun = 0;

constexpr int kConsoleLines = 16;
constexpr int kConsoleLineBytes = 256;
constexpr int kPassLogLines = 64;
constexpr int kPassLogLineBytes = 256;

// The on-screen console: a ring of the last lines, CP932.
char console_ring[kConsoleLines][kConsoleLineBytes];
int console_next = 0;  // slot the next line goes to
int console_count = 0;
int64_t console_printed_at[kConsoleLines];  // the pass in which each line was printed
// A console line stays on screen for about ten seconds, so that a one-off
// report does not cover the game for good while a repeated one stays.
constexpr int64_t kConsoleLinePasses = 600;

// UTF-8 copies of this pass's lines, pointed to by g_pass_log.console.
char pass_lines[kPassLogLines][kPassLogLineBytes];

std::mt19937 random_engine;
bool random_seeded = false;

bool IsCp932Lead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Copies CP932 text into dst without cutting a two-byte character in half.
void CopyCp932(char* dst, int dst_size, const char* src) {
  int n = 0;
  while (src[n] != '\0') {
    int step = (IsCp932Lead(static_cast<unsigned char>(src[n])) && src[n + 1] != '\0') ? 2 : 1;
    if (n + step > dst_size - 1) break;
    n += step;
  }
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// Copies UTF-8 text into dst without cutting a multi-byte sequence in half.
void CopyUtf8(char* dst, int dst_size, const char* src, int len) {
  int n = len < dst_size - 1 ? len : dst_size - 1;
  if (n < len) {
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
  }
  memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

void ConfigurePlatform(const PlatformOptions& options) {
  g_platform_options = options;
}

void ConfigureHeadlessPlatform(int preset_answer) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  PlatformOptions options;
  options.headless = 1;
  options.preset_answer = preset_answer;
  ConfigurePlatform(options);
}

int64_t ThreadCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000000000ll + ts.tv_nsec;
}

void PrefaultMemory(void* data, size_t bytes) {
  if (data == nullptr || bytes == 0) return;
  volatile unsigned char* p = static_cast<unsigned char*>(data);
  constexpr size_t kPage = 4096;
  // From the first byte, then at each page boundary, and the last byte.
  const size_t first_boundary = kPage - (reinterpret_cast<uintptr_t>(data) & (kPage - 1));
  p[0] = p[0];
  for (size_t i = first_boundary; i < bytes; i += kPage) p[i] = p[i];
  p[bytes - 1] = p[bytes - 1];
}

int64_t WallNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000ll + ts.tv_nsec;
}

const KitPassStats& GetKitPassStats() {
  return g_kit_stats;
}

void PassLogBeginPass() {
  passes_begun += 1;
  g_kit_stats = KitPassStats{};
  g_pass_log.n_started = 0;
  g_pass_log.n_halted = 0;
  g_pass_log.n_resumed = 0;
  g_pass_log.n_console = 0;
}

const PassLog& GetPassLog() {
  return g_pass_log;
}

int ConsoleLineCount() {
  while (console_count > 0) {
    int oldest = (console_next - console_count + kConsoleLines) % kConsoleLines;
    if (passes_begun - console_printed_at[oldest] < kConsoleLinePasses) break;
    --console_count;
  }
  return console_count;
}

const char* ConsoleLine(int i) {
  if (i < 0 || i >= console_count) return "";
  int oldest = (console_next - console_count + kConsoleLines) % kConsoleLines;
  return console_ring[(oldest + i) % kConsoleLines];
}

void DebugPrint(const char* format, ...) {
  if (format == nullptr) return;
  static char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  size_t len = strlen(line);
  if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';

  CopyCp932(console_ring[console_next], kConsoleLineBytes, line);
  console_printed_at[console_next] = passes_begun;
  console_next = (console_next + 1) % kConsoleLines;
  if (console_count < kConsoleLines) ++console_count;

  // Half-width katakana take three UTF-8 bytes for one CP932 byte.
  static char utf8[sizeof line * 3 + 1];
  int out = Cp932ToUtf8(line, utf8, sizeof utf8);
  if (out < 0) out = 0;
  if (out > static_cast<int>(sizeof utf8) - 1) out = sizeof utf8 - 1;
  utf8[out] = '\0';
  fprintf(stderr, "%s\n", utf8);

  if (g_pass_log.n_console < kPassLogLines) {
    char* slot = pass_lines[g_pass_log.n_console];
    CopyUtf8(slot, kPassLogLineBytes, utf8, out);
    g_pass_log.console[g_pass_log.n_console++] = slot;
  }
}

void KitPrint(const char* utf8_format, ...) {
  // Should iconv lack CP932, the text goes out as it is rather than not at all.
  char cp932_format[512];
  const char* format =
      Utf8ToCp932(utf8_format, cp932_format, sizeof cp932_format) ? cp932_format : utf8_format;
  char line[1024];
  va_list args;
  va_start(args, utf8_format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  DebugPrint("%s", line);
}

int ElapsedMillis() {
  // Headless runs keep a clock of their own, 1/60 s per pass, so that what the
  // frame-rate meter shows is the same on every run.
  if (g_platform_options.headless) {
    return static_cast<int>((passes_begun * 1000 / 60) & 0x7FFFFFFF);
  }
  // Time spent waiting in the background is not the game's time.
  return static_cast<int>((SDL_GetTicks64() - BackgroundMillis()) & 0x7FFFFFFF);
}

void SleepMillis(int ms) {
  // Headless passes run back to back.
  if (g_platform_options.headless) return;
  if (ms > 0) SDL_Delay(static_cast<Uint32>(ms));
}

void SeedRandom(uint32_t seed) {
  random_engine.seed(seed);
  random_seeded = true;
}

int RandomInt(int n) {
  if (n <= 0) return 0;
  if (!random_seeded) {
    SeedRandom(
        static_cast<uint32_t>(SDL_GetPerformanceCounter() ^ static_cast<uint64_t>(time(nullptr))));
  }
  // The engine's output is fixed by the standard, the library's distributions are not:
  // reject the top of the range so that every value is equally likely.
  const uint64_t range = static_cast<uint64_t>(n) + 1;
  const uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % range);
  uint64_t x;
  do {
    x = random_engine();
  } while (x >= limit);
  return static_cast<int>(x % range);
}
