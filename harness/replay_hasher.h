// The hash that replays use for their checkpoints and their checksum line:
// FNV-1a over 64-bit words.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/glyph_part.h"
#include "fire/shot_groups.h"

// With a fold so that high bits reach the low ones.
struct Hasher {
  uint64_t h = 0xcbf29ce484222325ull;

  void Word(uint64_t v) {
    h = (h ^ v) * 0x100000001b3ull;
    h ^= h >> 32;
  }
  void Int(int64_t v) { Word(static_cast<uint64_t>(v)); }
  void Real(double v) { Word(std::bit_cast<uint64_t>(v)); }
  // Only the bytes up to the terminator: what follows it is never read.
  void Text(const char* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n] != '\0') {
      Word(static_cast<unsigned char>(s[n]));
      n++;
    }
    Int(static_cast<int64_t>(n));
  }
  void Glyph(const GlyphPart& g) {
    Text(g.text, sizeof g.text);
    Int(g.shown);
    Int(g.line_break);
    Int(g.text_w);
    Int(g.text_h);
    Real(g.x);
    Real(g.y);
    Real(g.red);
    Real(g.green);
    Real(g.blue);
  }
  void BulletRecord(int slot, const Bullet& b) {
    Int(slot);
    Text(b.text, sizeof b.text);
    Int(b.state);
    Int(b.kind);
    Int(b.as_image);
    Int(b.age);
    Int(b.mode);
    Int(b.cull_delay);
    Int(b.additive);
    Int(b.red);
    Int(b.green);
    Int(b.blue);
    Real(b.x);
    Real(b.y);
    Real(b.angle);
    Real(b.speed);
  }
};
