// Helpers shared by the readers of the game's CSV data files.
#include "core/data_lines.h"

#include "platform/platform.h"

bool SkipDataLines(int handle, int count) {
  for (int skipped = 0; skipped < count; skipped++) {
    int c;
    while ((c = ReadDataChar(handle)) != -1 && c != '\n') {
    }
    if (c == -1) return false;
  }
  return true;
}
