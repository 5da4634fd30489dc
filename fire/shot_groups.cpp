// Enemy fire: the shot groups, the steps shared by every pattern to place a
// bullet, the per-step update, the movement and culling of bullets, and the
// drawing of all enemy bullets (the boss's store included).
#include "fire/shot_groups.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/game_state.h"
#include "core/glyph_part.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/enemies.h"
#include "fire/bullet_patterns.h"
#include "platform/platform.h"
#include "play/game_run.h"
#include "play/hits.h"

ShotGroup shot_groups[kShotGroups];

constexpr ShotPattern shot_patterns[] = {
    ShotAimedSingle,       // 0
    ShotAimedStream,       // 1
    ShotLockedStream,      // 2
    ShotRisingStream,      // 3
    ShotAimedRings,        // 4
    ShotRandomSpray,       // 5
    ShotBrakingSpray,      // 6
    ShotOrbitRings,        // 7
    ShotCurlingRings,      // 8
    ShotSpiralFlower,      // 9
    ShotTurningFlower,     // 10
    ShotCirclingPairs,     // 11
    ShotRotatingLines,     // 12
    ShotFountainRetarget,  // 13
    ShotIdle,              // 14
    ShotIdle,              // 15
    ShotIdle,              // 16
    ShotIdle,              // 17
};
static_assert(std::size(shot_patterns) == kShotPatterns, "one row for every pattern number");

namespace {

constexpr int kBulletImages = static_cast<int>(std::size(bullet_image));

// How far off the field a group bullet may fly before it is freed.
constexpr double kCullMargin = 500;

// A move in direction angle, as cos and sin. Most bullets keep their angle for
// life, so the pair is kept per slot and worked out again only when the angle's
// bits have changed.
struct Heading {
  uint64_t angle_bits;
  double c, s;
};
Heading headings[kShotGroups][kGroupBullets];
// Every entry starts as the heading of angle +0, so that a lookup needs no test
// for an entry never filled.
const bool headings_ready = [] {
  for (auto& row : headings) {
    for (Heading& h : row) h = {0, 1.0, 0.0};
  }
  return true;
}();

// The move works on x and y as one pair: the same sums, two lanes at a time.
using Pair = double __attribute__((vector_size(16)));
using PairMask = int64_t __attribute__((vector_size(16)));
static_assert(offsetof(Bullet, y) == offsetof(Bullet, x) + sizeof(double));
static_assert(offsetof(Heading, s) == offsetof(Heading, c) + sizeof(double));

// Per group, the live bullets its last move found near the ship, the ship's place
// they were judged against, and whether a hit test may still use them. The hit test
// then reads a few bits instead of every bullet of a full field. The marks may hold
// a few bullets more than could touch the ship (the reach is padded by half the
// font, whatever the bullet is drawn as), never fewer.
struct NearShip {
  bool usable;
  double px, py;
  uint64_t bits[kLiveWords];
};
NearShip near_ship[kShotGroups];

// Out of the move's loop, which then keeps its figures in registers: a call
// there would make the compiler save them around every bullet.
[[gnu::noinline, gnu::cold]] void RefreshHeading(Heading& h, uint64_t angle_bits, double angle) {
  h.angle_bits = angle_bits;
  h.c = std::cos(angle);
  h.s = std::sin(angle);
}

void DrawBullet(const Bullet& b, int font) {
  if (b.additive == 1) SetBlend(2, 255);
  if (b.as_image == 1) {
    if (b.kind >= 0 && b.kind < kBulletImages) {
      SetBlend(2, 255);
      DrawImageRotated(ToInt(b.x), ToInt(b.y), 1.0, kTwoPi, bullet_image[b.kind], 1, 1);
      SetBlend(0, 0);
    }
  } else {
    DrawTextWithFontF(ToInt(b.x), ToInt(b.y), PackColor(b.red, b.green, b.blue), font, "%s",
                      b.text);
  }
  if (b.additive == 1) SetBlend(0, 0);
}

}  // namespace

void PrefaultFireTables() {
  // The headings are in memory from the start: their filling touched every page.
  PrefaultMemory(static_cast<void*>(near_ship), sizeof near_ship);
}

int BulletFontIndex(int font) {
  constexpr int kLast = static_cast<int>(std::size(font_bullet)) - 1;
  if (font < 0) return 0;
  if (font > kLast) return kLast;
  return font;
}

int BulletFontSize(int font) {
  int size = 0;
  QueryFontState(font_bullet[BulletFontIndex(font)], &size);
  return size;
}

ShotOrigin ReadOrigin(int group) {
  const ShotGroup& g = shot_groups[group];
  const Enemy& e = enemies[g.owner];
  return {e.parts[0].x, e.parts[0].y, enemy_font_size[g.owner], BulletFontSize(g.font)};
}

int ClaimBullet(int group, int* cursor) {
  ShotGroup& g = shot_groups[group];
  if (g.state == 2) return -1;
  // The lowest clear bit at *cursor or above; the bits past slot 999 are never
  // set, so a full store runs into them and ends there.
  const int from = *cursor < 0 ? 0 : *cursor;
  for (int w = from >> 6; w < kLiveWords; w++) {
    uint64_t clear = ~g.live[w];
    if (w == from >> 6) clear &= ~uint64_t{0} << (from & 63);
    if (clear == 0) continue;
    const int k = w * 64 + std::countr_zero(clear);
    if (k >= kGroupBullets) break;
    *cursor = k;
    return k;
  }
  *cursor = kGroupBullets;
  return -1;
}

void SetBulletText(Bullet& b, int kind) {
  // A kind that names no glyph draws nothing rather than reading past the table.
  if (kind >= 0 && kind < kGlyphTextCount) {
    CopyText(b.text, glyph_text[kind], sizeof b.text);
  } else {
    b.text[0] = '\0';
  }
}

void WriteBullet(Bullet& b, const BulletInit& in) {
  b.state = 1;
  b.age = 0;
  b.x = in.x;
  b.y = in.y;
  b.angle = in.angle;
  b.speed = in.speed;
  const BulletLook& look = in.look;
  switch (look.tag) {
    case BulletLook::kGlyph:
      b.as_image = 0;
      b.kind = look.kind;
      SetBulletText(b, look.kind);
      b.red = look.red;
      b.green = look.green;
      b.blue = look.blue;
      break;
    case BulletLook::kText:
      b.as_image = 0;
      CopyText(b.text, look.text, sizeof b.text);
      b.red = look.red;
      b.green = look.green;
      b.blue = look.blue;
      break;
    case BulletLook::kImage:
      b.as_image = 1;
      b.kind = look.kind;
      break;
  }
  if (in.mode) b.mode = *in.mode;
  // cull_delay and additive are kept (placed_fields::kKept).
}

void PlaceBullet(int group, int k, const BulletInit& in) {
  ShotGroup& g = shot_groups[group];
  WriteBullet(g.bullets[k], in);
  SetBulletLive(g, k);
}

BulletLook OwnerLook(int group) {
  const Enemy& e = enemies[shot_groups[group].owner];
  return GlyphLook(e.bullet_kind, e.bullet_red, e.bullet_green, e.bullet_blue);
}

void UpdateEnemyFire() {
  for (int group = 0; group < kShotGroups; group++) {
    ShotGroup& g = shot_groups[group];
    // Marks from an earlier step are never used: only a move of this step sets them.
    near_ship[group].usable = false;
    if (g.state == 0) continue;
    // A group with no such pattern holds its slot until the next wipe.
    if (g.pattern < 0 || g.pattern >= kShotPatterns) continue;
    shot_patterns[g.pattern](group);
    MoveGroupBullets(group);
    g.frame += 1;
  }
}

void MoveGroupBullets(int group) {
  ShotGroup& g = shot_groups[group];
  const bool owner_live = enemies[g.owner].alive == 1;
  if (!owner_live) g.state = 2;

  const Pair low = {-kCullMargin, -kCullMargin};
  const Pair high = {screen_w + kCullMargin, screen_h + kCullMargin};
  bool any_live = false;
  // The hit test looks at a text bullet's corner and at an image bullet's corner
  // moved by half the font: a reach padded by that half (and a pixel for rounding)
  // holds both.
  const double pad =
      bullet_hit_radius[BulletFontIndex(g.font)] + kShipRadius + 1 + BulletFontSize(g.font) / 2 + 1;
  NearShip& near = near_ship[group];
  near.px = player.parts[5].x;
  near.py = player.parts[5].y;
  const Pair ship = {near.px, near.py};
  const PairMask magnitude = {INT64_MAX, INT64_MAX};
  // Word by word over the live bits as they stand when the word is reached: a
  // move frees only the bullet in hand, so every bullet live at the start is
  // visited once.
  for (int w = 0; w < kLiveWords; w++) {
    Bullet* const row = g.bullets + w * 64;
    Heading* const heading = headings[group] + w * 64;
    uint64_t near_bits = 0;
    for (uint64_t bits = g.live[w]; bits != 0; bits &= bits - 1) {
      const int j = std::countr_zero(bits);
      Bullet& b = row[j];
      if (b.state <= 0) continue;
      Heading& h = heading[j];
      const uint64_t angle_bits = std::bit_cast<uint64_t>(b.angle);
      if (h.angle_bits != angle_bits) RefreshHeading(h, angle_bits, b.angle);
      Pair place, step;
      memcpy(&place, &b.x, sizeof place);
      memcpy(&step, &h.c, sizeof step);
      place += step * Pair{b.speed, b.speed};
      memcpy(&b.x, &place, sizeof place);
      b.age += 1;
      const PairMask off_field = (place < low) | (place > high);
      if ((off_field[0] | off_field[1]) != 0 && b.cull_delay < b.age) {
        FreeBullet(g, w * 64 + j);
        continue;
      }
      any_live = true;
      const double reach = std::fabs(b.speed) + pad;
      const Pair apart =
          reinterpret_cast<Pair>(reinterpret_cast<PairMask>(place - ship) & magnitude);
      const PairMask too_far = apart > Pair{reach, reach};
      // as_image is 0 or 1; any other value marks the bullet rather than trusting the pad.
      if ((too_far[0] | too_far[1]) == 0 || static_cast<uint32_t>(b.as_image) > 1) {
        near_bits |= uint64_t{1} << j;
      }
    }
    near.bits[w] = near_bits;
  }
  near.usable = true;

  if (!owner_live && !any_live) g.state = 0;
}

int ListBulletsNearShip(int group, double px, double py, int* slots) {
  const ShotGroup& g = shot_groups[group];
  NearShip& near = near_ship[group];
  if (!near.usable || near.px != px || near.py != py) return ListLiveBullets(g, slots);
  near.usable = false;
  int n = 0;
  for (int w = 0; w < kLiveWords; w++) {
    for (uint64_t bits = g.live[w] & near.bits[w]; bits != 0; bits &= bits - 1) {
      slots[n++] = w * 64 + std::countr_zero(bits);
    }
  }
  return n;
}

void SyncLiveBullets(int group) {
  ShotGroup& g = shot_groups[group];
  for (uint64_t& word : g.live) word = 0;
  for (int k = 0; k < kGroupBullets; k++) {
    if (g.bullets[k].state != 0) g.live[k >> 6] |= uint64_t{1} << (k & 63);
  }
}

double AimFromOwner(int group) {
  const ShotGroup& g = shot_groups[group];
  const Enemy& e = enemies[g.owner];
  const int size = enemy_font_size[g.owner];
  const double px = player.parts[5].x, py = player.parts[5].y;
  return std::atan2(py - (e.parts[0].y + size), px - (e.parts[0].x + size / 2));
}

double AimFromBullet(int group, int bullet) {
  const Bullet& b = shot_groups[group].bullets[bullet];
  return std::atan2(player.parts[5].y - b.y, player.parts[5].x - b.x);
}

void DrawEnemyBullets() {
  SetFilterMode(1);
  for (const ShotGroup& g : shot_groups) {
    if (g.state <= 0) continue;
    const int font = font_bullet[BulletFontIndex(g.font)];
    ForEachLiveBullet(g, [&](int k) { DrawBullet(g.bullets[k], font); });
  }
  if (boss_shots.state > 0) {
    const int font = font_bullet[BulletFontIndex(boss_shots.font)];
    for (const Bullet& b : boss_shots.bullets) {
      if (b.state != 0) DrawBullet(b, font);
    }
  }
  SetFilterMode(0);
  SetBlend(0, 0);
}
