// The configuration text image and its writer on arbitrary bytes, used as the
// key configuration screen uses them: the file read at start, its image built,
// some rows changed, the file saved. Aborts when the saved file does not give
// back what the player set, or when saving the saved file changes it again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/config.h"
#include "core/game_state.h"
#include "fuzz/scratch_dir.h"

namespace {

// Values the screen can write, and values only a hand-edited file holds.
const int32_t kValues[] = {0,         1,   2,   13,  15, 16, 44,         203,
                           221,       222, 255, 256, -1, -7, 2147483647, -2147483647 - 1,
                           1000000000};

int32_t Value(int row) {
  if (row < 8) return key_config_items[row].key;
  if (row < 16) return key_config_items[row - 8].pad;
  return double_speed;
}

void SetValue(int row, int32_t v) {
  if (row < 8) {
    key_config_items[row].key = v;
  } else if (row < 16) {
    key_config_items[row - 8].pad = v;
  } else {
    double_speed = v;
  }
}

void Fail(const char* what, int row) {
  FuzzFail("fuzz_config_text: %s (row %d)", what, row);
}

void CheckTerminated() {
  if (memchr(config_text, '\0', sizeof config_text) == nullptr) Fail("config_text", -1);
  for (int b = 0; b < kConfigBlocks; b++) {
    if (memchr(config_blocks[b], '\0', sizeof config_blocks[b]) == nullptr) Fail("block", b);
  }
  for (int r = 0; r < kConfigRows; r++) {
    for (int c = 0; c < 2; c++) {
      if (memchr(config_rows[r][c], '\0', sizeof config_rows[r][c]) == nullptr) Fail("column", r);
    }
  }
}

std::string ReadSaved() {
  std::string bytes;
  FILE* file = fopen(kConfigPath, "rb");
  if (file == nullptr) Fail("saved file missing", -1);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  fclose(file);
  return bytes;
}

// A small hash of the input picks the rows to change and their values, so
// that every input changes something and the corpus stays plain files.
uint32_t Hash(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  EnterScratchDir();
  return 0;
}

// A save keeps an unreadable file as NAME.bak, then .bak.1 ... .bak.99, and
// refuses once all are taken: one run of the game never gets there, but a
// fuzzing process that saves thousands of inputs would, so each input starts
// without them.
static void RemoveBackups() {
  const std::string base = std::string(kConfigPath) + ".bak";
  unlink(base.c_str());
  for (int n = 1; n <= 99; n++) unlink((base + "." + std::to_string(n)).c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RemoveBackups();
  WriteInput(kConfigPath, data, size);
  // Start-up, then entering the screen: a stale image from the last input
  // must not leak into this one, as it cannot in one run of the game.
  for (int r = 0; r < kConfigRows; r++) SetValue(r, 0);
  memset(config_blocks, 0, sizeof config_blocks);
  memset(config_rows, 0, sizeof config_rows);
  ReadConfig();
  LoadConfigText();
  CheckTerminated();

  uint32_t h = Hash(data, size);
  const uint32_t changed = (h & 0x1FFFF) | 1u << (h % kConfigRows);
  for (int r = 0; r < kConfigRows; r++) {
    if ((changed >> r & 1) == 0) continue;
    h = h * 1103515245u + 12345u;
    const int32_t v = kValues[(h >> 16) % (sizeof kValues / sizeof kValues[0])];
    SetValue(r, v);
    SetConfigRow(r, v);
    CheckTerminated();
  }
  const bool complete = ConfigImageComplete();
  int32_t expected[kConfigRows];
  for (int r = 0; r < kConfigRows; r++) expected[r] = Value(r);
  SaveConfig();
  CheckTerminated();
  const std::string saved = ReadSaved();

  // Next start: every changed row reads back; after a save from memory, all do.
  for (int r = 0; r < kConfigRows; r++) SetValue(r, 0x5A5A5A5A);
  ReadConfig();
  for (int r = 0; r < kConfigRows; r++) {
    const bool must_match = !complete || (changed >> r & 1) != 0;
    if (must_match && Value(r) != expected[r]) Fail("value lost in the saved file", r);
  }

  // The screen entered again and left with a save: the file stays as it is,
  // except that a last line ended because the speed row was rewritten loses
  // its line end, as the speed row is read without one.
  LoadConfigText();
  SaveConfig();
  const std::string again = ReadSaved();
  if (again != saved && again + "\r\n" != saved) Fail("a second save changed the file", -1);
  return 0;
}
