// Data files read byte by byte or line by line; lines end only at CR LF.
#include <sys/stat.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

constexpr int kMaxFiles = 8;
// The stage script is some tens of kilobytes; anything this large is not ours.
constexpr long long kMaxDataFileBytes = 16ll << 20;

struct DataFile {
  FILE* fp;
  int handle;  // the handle given out, so that a stale one is refused after reuse
};

DataFile files[kMaxFiles];
int generation = 0;

FILE* FromHandle(int handle) {
  if (handle < 1) return nullptr;
  DataFile& f = files[(handle - 1) % kMaxFiles];
  return (f.fp != nullptr && f.handle == handle) ? f.fp : nullptr;
}

bool IsCp932Lead(int c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace

int OpenDataFile(const char* path, int /*unused*/) {
  if (path == nullptr) return 0;
  int slot = 0;
  while (slot < kMaxFiles && files[slot].fp != nullptr) ++slot;
  if (slot == kMaxFiles) return 0;
  // The game reports a failed read on its console in its own words; stderr
  // says which file it was and why.
  FILE* fp = OpenInputFile(path, kMaxDataFileBytes);
  if (fp == nullptr) return 0;
  generation = (generation + 1) % (1 << 20);
  files[slot].fp = fp;
  files[slot].handle = slot + 1 + kMaxFiles * generation;
  return files[slot].handle;
}

int IsDataFolder(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int IsDataFile(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int ReadDataChar(int handle) {
  FILE* fp = FromHandle(handle);
  if (fp == nullptr) return -1;
  int c = getc(fp);
  return c == EOF ? -1 : c;
}

// A line longer than the buffer keeps its first size - 1 bytes (never half a
// two-byte character) and the rest of it, up to the CR LF, is skipped: the
// readers count rows, and a tail handed back as a line of its own would shift them.
// Returns the number of bytes stored, or -1 when nothing is left.
int ReadDataLine(char* buffer, int size, int handle) {
  FILE* fp = FromHandle(handle);
  if (fp == nullptr || buffer == nullptr || size < 1) return -1;
  int c = getc(fp);
  if (c == EOF) {
    buffer[0] = '\0';
    return -1;
  }
  int n = 0;
  bool full = false;
  bool trail_next = false;  // the next stored byte completes a two-byte character
  for (; c != EOF; c = getc(fp)) {
    if (c == '\r') {
      int next = getc(fp);
      if (next == '\n') break;
      if (next != EOF) ungetc(next, fp);
    }
    if (full) continue;
    if (n < size - 1) {
      buffer[n++] = static_cast<char>(c);
      trail_next = !trail_next && IsCp932Lead(c);
    } else {
      full = true;
      if (trail_next) --n;  // its trail byte did not fit
    }
  }
  buffer[n] = '\0';
  return n;
}

void CloseDataFile(int handle) {
  if (FromHandle(handle) == nullptr) return;
  DataFile& f = files[(handle - 1) % kMaxFiles];
  fclose(f.fp);
  f.fp = nullptr;
  f.handle = 0;
}
