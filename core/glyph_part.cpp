// Bounded copies into the game's fixed text fields.
#include "core/glyph_part.h"

void CopyText(char* dst, const char* src, int n) {
  if (n <= 0) return;
  int i = 0;
  for (; i < n - 1 && src[i] != '\0'; i++) dst[i] = src[i];
  dst[i] = '\0';
}
