// The hash that replays use for their checkpoints and their checksum line:
// FNV-1a over 64-bit words.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/field_list.h"
#include "core/glyph_part.h"
#include "fire/shot_groups.h"

// Field types that Hasher::Fields takes itself: whole numbers, reals, texts and
// rows of numbers. Anything else (rows of records, tables, the shot groups'
// live bits) is the caller's, which knows how much of it is in use.
template <typename F>
constexpr bool kHashedAsIs = std::is_same_v<F, int32_t> || std::is_same_v<F, double>;
template <typename F, size_t N>
constexpr bool kHashedAsIs<F[N]> =
    std::is_same_v<F, char> || std::is_same_v<F, int32_t> || std::is_same_v<F, double>;

namespace hasher_detail {
// FieldsIntsFirst's groups.
template <typename F>
constexpr int kGroup = std::is_same_v<F, int32_t> ? 0 : 2;
template <size_t N>
constexpr int kGroup<int32_t[N]> = 1;

struct TypeCheck {
  uint64_t by_hand;
  int n = 0;
  bool ok = true;
  template <typename F>
  constexpr void operator()(const char*, const F&) {
    const bool named = (by_hand >> n++) & 1;
    if (!kHashedAsIs<F> && !named) ok = false;
  }
};
}  // namespace hasher_detail

// The fields of T that a checkpoint hashes by hand or leaves out. Every field of
// a type Fields does not take must be among them, so a new row of records in a
// list stops the build until its checkpoint says how it is hashed.
template <typename T, size_t N>
constexpr uint64_t HashedByHand(const std::string_view (&names)[N]) {
  const uint64_t set = FieldSet<T>(names);
  const T r{};
  hasher_detail::TypeCheck check{set};
  VisitFields(r, check);
  if (!check.ok) throw "a field Hasher::Fields cannot take is not named";
  return set;
}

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

  template <typename F>
  void Field(const F& f) {
    if constexpr (std::is_same_v<F, int32_t>) {
      Int(f);
    } else if constexpr (std::is_same_v<F, double>) {
      Real(f);
    } else if constexpr (std::is_array_v<F> && std::is_same_v<std::remove_extent_t<F>, char>) {
      Text(f, sizeof f);
    } else if constexpr (kHashedAsIs<F>) {
      for (const auto& e : f) Field(e);
    }
  }
  // Every field of r's list in list order, but those in by_hand (from HashedByHand).
  template <typename R>
  void Fields(const R& r, uint64_t by_hand = 0) {
    int n = 0;
    auto take = [&](const char*, const auto& f) {
      if (((by_hand >> n++) & 1) == 0) Field(f);
    };
    VisitFields(r, take);
  }
  // The same fields, grouped: the whole numbers, then the rows of them, then the rest.
  template <typename R>
  void FieldsIntsFirst(const R& r, uint64_t by_hand = 0) {
    for (int pass = 0; pass < 3; pass++) {
      int n = 0;
      auto take = [&](const char*, const auto& f) {
        constexpr int group = hasher_detail::kGroup<std::remove_cvref_t<decltype(f)>>;
        if (((by_hand >> n++) & 1) == 0 && group == pass) Field(f);
      };
      VisitFields(r, take);
    }
  }

  void Glyph(const GlyphPart& g) { Fields(g); }
  void BulletRecord(int slot, const Bullet& b) {
    Int(slot);
    Fields(b);
  }
};
