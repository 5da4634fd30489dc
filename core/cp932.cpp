#include "core/cp932.h"

// The game's texts are written in UTF-8 and compiled to CP932
// (-fexec-charset=CP932). Without it they would reach the kit and config.csv
// as UTF-8; these are the characters a naive Shift-JIS mapping gets wrong.
#ifndef MOJIDAN_UTF8_TEXTS
static_assert(sizeof("表") == 3 && "表"[0] == '\x95' && "表"[1] == '\x5C', "表 is 95 5C");
static_assert(sizeof("～") == 3 && "～"[0] == '\x81' && "～"[1] == '\x60', "～ is 81 60");
static_assert(sizeof("￥") == 3 && "￥"[0] == '\x81' && "￥"[1] == '\x8F', "￥ is 81 8F");
static_assert("\\~"[0] == '\x5C' && "\\~"[1] == '\x7E', "ASCII stays ASCII");
#endif

bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

int FitLength(const char* text, int length, int limit) {
  int i = 0;
  while (i < length) {
    int step = (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < length) ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return i;
}
