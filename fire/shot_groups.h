// Enemy fire: shot groups, the bullet store and its drawing.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/field_list.h"

constexpr int kShotGroups = 100;
constexpr int kGroupBullets = 1000;
// Script pattern numbers 0..17. Numbers 14 to 17 are valid and fire nothing
// (ShotIdle); a new pattern takes the next number.
constexpr int kShotPatterns = 18;
constexpr int kFirstIdlePattern = 14;
constexpr int kLastIdlePattern = 17;
constexpr bool IsIdlePattern(int pattern) {
  return pattern >= kFirstIdlePattern && pattern <= kLastIdlePattern;
}
constexpr int kLiveWords = (kGroupBullets + 63) / 64;

struct Bullet {
  char text[5];   // one CP932 glyph, terminated
  int32_t state;  // 0 free, 1 live
  int32_t kind;   // glyph_text index, or bullet_image index for an image bullet
  int32_t as_image;
  int32_t age;   // moves made; 0 when placed
  int32_t mode;  // kept by the placing pattern for its own steering
  int32_t cull_delay;
  int32_t additive;
  int32_t red, green, blue;
  double x, y;
  double angle;
  double speed;
};
template <typename V>
constexpr void VisitFields(const Bullet& b, V& v) {
  v("text", b.text);
  v("state", b.state);
  v("kind", b.kind);
  v("as_image", b.as_image);
  v("age", b.age);
  v("mode", b.mode);
  v("cull_delay", b.cull_delay);
  v("additive", b.additive);
  v("red", b.red);
  v("green", b.green);
  v("blue", b.blue);
  v("x", b.x);
  v("y", b.y);
  v("angle", b.angle);
  v("speed", b.speed);
}
static_assert(ListsEveryMember<Bullet>());

// ---- Placing a bullet --------------------------------------------------------
//
// Every placement, a pattern's or a boss attack's, goes through WriteBullet with a
// BulletInit. A slot is reused as it stands: what a placement does not write stays
// as the slot's last bullet had it. That is the game's own behaviour, not a
// leftover to tidy: the stale values show in the state dumps and the replay
// checkpoints, and a kept mode goes on steering. So each field's fate on reuse is
// decided once, in placed_fields below, and nowhere else.

// How a placed bullet is drawn. The tag decides which of kind, text and colour
// the placement writes; the others are kept from the slot's last bullet.
struct BulletLook {
  enum Tag : int32_t {
    kGlyph,  // glyph_text[kind] in the colour (as_image 0)
    kText,   // the given text in the colour (as_image 0); kind is kept
    kImage,  // bullet_image[kind] (as_image 1); text and colour are kept
  };
  Tag tag;
  int32_t kind;
  const char* text;
  int32_t red, green, blue;
};
constexpr BulletLook GlyphLook(int32_t kind, int32_t red, int32_t green, int32_t blue) {
  return {BulletLook::kGlyph, kind, nullptr, red, green, blue};
}
constexpr BulletLook TextLook(const char* text, int32_t red, int32_t green, int32_t blue) {
  return {BulletLook::kText, 0, text, red, green, blue};
}
constexpr BulletLook ImageLook(int32_t image) {
  return {BulletLook::kImage, image, nullptr, 0, 0, 0};
}

// Everything a placement says about its bullet.
struct BulletInit {
  double x, y;  // top-left of the text, or the image's centre
  double angle;
  double speed;
  BulletLook look;
  std::optional<int32_t> mode =
      std::nullopt;  // steering mode; none: kept from the slot's last bullet
};

// What a placement does with each field of Bullet. The build stops when a field
// is added to Bullet and not named here; test_fire_groups checks WriteBullet
// against these lists.
namespace placed_fields {
// Written by every placement: live, unmoved, at the initialiser's place, angle and speed.
inline constexpr std::string_view kAlways[] = {"state", "age", "x", "y", "angle", "speed"};
// Written as the look's tag says.
inline constexpr std::string_view kByLook[] = {"text", "kind", "as_image", "red", "green", "blue"};
// Written when the initialiser gives one.
inline constexpr std::string_view kIfGiven[] = {"mode"};
// Never written by a placement (every bullet of the game leaves them 0).
inline constexpr std::string_view kKept[] = {"cull_delay", "additive"};
}  // namespace placed_fields
static_assert(SplitsEveryField<Bullet>(placed_fields::kAlways, placed_fields::kByLook,
                                       placed_fields::kIfGiven, placed_fields::kKept));

// Writes the placement into b as placed_fields says; b becomes live (state 1).
// For the boss's store, which has no live bits; a group's slot goes through PlaceBullet.
void WriteBullet(Bullet& b, const BulletInit& in);

struct ShotGroup {
  int32_t state;    // 0 free, 1 firing, 2 orphaned: no new bullets, the old ones fly on
  int32_t pattern;  // index into shot_patterns
  int32_t frame;    // update steps since creation
  int32_t owner;    // the enemy slot that created it
  int32_t font;     // index into font_bullet
  int32_t laser_on;
  double saved_angle;
  Bullet bullets[kGroupBullets];
  // Bit k % 64 of word k / 64 is set exactly while bullets[k].state is not 0,
  // so that a step walks the live bullets instead of all 1000 slots. A group
  // cleared to zero has none; every other change of a state goes through
  // SetBulletLive and FreeBullet.
  uint64_t live[kLiveWords];
};
template <typename V>
constexpr void VisitFields(const ShotGroup& g, V& v) {
  v("state", g.state);
  v("pattern", g.pattern);
  v("frame", g.frame);
  v("owner", g.owner);
  v("font", g.font);
  v("laser_on", g.laser_on);
  v("saved_angle", g.saved_angle);
  v("bullets", g.bullets);
  v("live", g.live);
}
static_assert(ListsEveryMember<ShotGroup>());

extern ShotGroup shot_groups[kShotGroups];

// A bullet pattern: called with the group index once per update step, before
// the group's bullets move.
using ShotPattern = void (*)(int group);
// `shot_patterns`: kShotPatterns rows, by pattern number. Declared without its
// size so that the definition's own count is checked against kShotPatterns.
extern const ShotPattern shot_patterns[];

// Places a bullet into the group's claimed slot k, its live bit with it.
void PlaceBullet(int group, int k, const BulletInit& in);

// Brings the fire's side tables into memory unchanged (see PrefaultMemory).
void PrefaultFireTables();
// Runs every used group for one update step: its pattern, then the move.
void UpdateEnemyFire();
// Moves the group's bullets one step, culls those far off screen, orphans the
// group when its owner is gone and frees it once its last bullet is gone.
void MoveGroupBullets(int group);
// The bullet's text from glyph_text[kind], or none for a kind outside it.
void SetBulletText(Bullet& b, int kind);
// Angle from the middle of the owner glyph's bottom edge to the ship.
double AimFromOwner(int group);
// Angle from the bullet's own position to the ship.
double AimFromBullet(int group, int bullet);
// Every live bullet of every group, then the boss's store.
void DrawEnemyBullets();

// Bullet k becomes live (state 1) or free (state 0), its bit with it.
inline void SetBulletLive(ShotGroup& g, int k) {
  g.bullets[k].state = 1;
  g.live[k >> 6] |= uint64_t{1} << (k & 63);
}
inline void FreeBullet(ShotGroup& g, int k) {
  g.bullets[k].state = 0;
  g.live[k >> 6] &= ~(uint64_t{1} << (k & 63));
}
// Writes the group's live slots into slots (room for kGroupBullets) in slot
// order and returns how many there are. Walking this list rather than asking
// for the next slot each time keeps the bullets' work independent of one
// another; freeing bullets meanwhile leaves the list as it was taken.
inline int ListLiveBullets(const ShotGroup& g, int* slots) {
  int n = 0;
  for (int w = 0; w < kLiveWords; w++) {
    uint64_t bits = g.live[w];
    if (bits == ~uint64_t{0}) {
      // A full word, common in a busy group: no bit to search for.
      for (int j = 0; j < 64; j++) slots[n + j] = w * 64 + j;
      n += 64;
      continue;
    }
    for (; bits != 0; bits &= bits - 1) slots[n++] = w * 64 + std::countr_zero(bits);
  }
  return n;
}
// Walking by the list, the processor does not fetch the next bullets ahead as
// it does in a plain run over the slots: a loop asks for the bullet this many
// places ahead of the one in hand.
constexpr int kFetchAhead = 8;
inline void FetchAhead(const ShotGroup& g, const int* slots, int i, int live) {
  if (i + kFetchAhead >= live) return;
  // A bullet is longer than a cache line: both of its lines.
  const char* b = reinterpret_cast<const char*>(&g.bullets[slots[i + kFetchAhead]]);
  __builtin_prefetch(b, 1);
  __builtin_prefetch(b + sizeof(Bullet) - 1, 1);
}
// Calls visit(k) for every bullet live when the walk starts, in slot order; a
// bullet freed meanwhile is still visited, so visit checks the state where it
// matters. A visit cannot end the walk: loops that stop early keep their own.
template <typename Visit>
inline void ForEachLiveBullet(const ShotGroup& g, Visit&& visit) {
  // The bits are copied first: bullets a visit frees or places leave the walk as it was.
  uint64_t live[kLiveWords];
  for (int w = 0; w < kLiveWords; w++) live[w] = g.live[w];
  for (int w = 0; w < kLiveWords; w++) {
    for (uint64_t bits = live[w]; bits != 0; bits &= bits - 1) {
      visit(w * 64 + std::countr_zero(bits));
    }
  }
}
// Writes into slots, in slot order, the group's live bullets that its last move found
// near enough to a ship at (px, py) to touch it (MayTouchShip's reach, padded by half
// the bullet font: a few more than touch, never fewer), and returns how many.
// The marks serve the one hit test that follows the move in the same step; when the
// group has not moved since, or the ship stood elsewhere, it lists every live bullet.
int ListBulletsNearShip(int group, double px, double py, int* slots);
// Rebuilds the group's bits from its bullets' states, for code that wrote
// states directly (a test's or a benchmark's hand-made field).
void SyncLiveBullets(int group);

// The font_bullet entry a group's font names; the script is read without range
// tests, so values outside the table take the nearest entry.
int BulletFontIndex(int font);
// Pixel size of that font (the bullet size S).
int BulletFontSize(int font);
