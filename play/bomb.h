// The bomb with its beam, the boss's beams, and the bursts and effects.
#pragma once

#include <cstdint>

#include "core/field_list.h"
#include "core/glyph_part.h"

struct Bom {
  int32_t active;
  int32_t age;
  int32_t num;  // bombs left; while a bomb runs it also picks the beam's sweep
  int32_t restock;
};
template <typename V>
constexpr void VisitFields(const Bom& b, V& v) {
  v("active", b.active);
  v("age", b.age);
  v("num", b.num);
  v("restock", b.restock);
}
static_assert(ListsEveryMember<Bom>());
extern Bom bom;

struct Laser {
  int32_t on;
  int32_t age;
  int32_t reach;
  int32_t reach_max;
  int32_t width_div;  // a beam's angular width is pi / width_div
  int32_t beams;
  int32_t duration;
  int32_t sets;
  double spin;
  double angle[2];
};
template <typename V>
constexpr void VisitFields(const Laser& l, V& v) {
  v("on", l.on);
  v("age", l.age);
  v("reach", l.reach);
  v("reach_max", l.reach_max);
  v("width_div", l.width_div);
  v("beams", l.beams);
  v("duration", l.duration);
  v("sets", l.sets);
  v("spin", l.spin);
  v("angle", l.angle);
}
static_assert(ListsEveryMember<Laser>());
extern Laser lasers[2];  // 0 the bomb's beam, 1 the boss's beams

constexpr int kBursts = 30;
constexpr int kEffects = 200;

// An emitter left where an enemy was destroyed: five orbs over nine steps.
struct Burst {
  int32_t active;
  int32_t age;
  int32_t kind;  // index into orb_image
  double x, y;   // the middle of the enemy's head glyph
};
template <typename V>
constexpr void VisitFields(const Burst& b, V& v) {
  v("active", b.active);
  v("age", b.age);
  v("kind", b.kind);
  v("x", b.x);
  v("y", b.y);
}
static_assert(ListsEveryMember<Burst>());
extern Burst bursts[kBursts];

struct Effect {
  GlyphPart parts[256];  // text effects use parts[0]: text, colour, text_h
  int32_t active;
  int32_t age;
  int32_t orb;    // the burst's kind
  int32_t kind;   // 0 orb image, 1 text; also the draw layer and, for text, the font_large index
  int32_t image;  // orb_image[orb]
  int32_t blend;  // 1 additive, 2 alpha; back to 1 after every draw
  double x, y;    // orb: centre; text: top-left
  double scale;
  double rotation;
  double speed, heading;
  double alpha;  // blend parameter 0..255
};
template <typename V>
constexpr void VisitFields(const Effect& fx, V& v) {
  v("parts", fx.parts);
  v("active", fx.active);
  v("age", fx.age);
  v("orb", fx.orb);
  v("kind", fx.kind);
  v("image", fx.image);
  v("blend", fx.blend);
  v("x", fx.x);
  v("y", fx.y);
  v("scale", fx.scale);
  v("rotation", fx.rotation);
  v("speed", fx.speed);
  v("heading", fx.heading);
  v("alpha", fx.alpha);
}
static_assert(ListsEveryMember<Effect>());
extern Effect effects[kEffects];

// Once per update step while the stage is not clear, after the hit tests:
// UpdateBursts, UpdateEffects, UpdateBomb, UpdateLasers.
void UpdateBombAndEffects();
// The bomb's trigger (a fresh press of the bomb action) and its 171 steps:
// the dimming, the end, and the start of its beam.
void UpdateBomb();
// Starts a bomb: the ship's invincibility, every enemy bullet wiped, the streak and its sound.
void StartBomb();
// Turns the bomb beam by its sweep and runs the boss beams' growth, spin and retraction.
void UpdateLasers();
void UpdateBursts();
void UpdateEffects();
// A burst of orbs where the enemy's head glyph was.
void StartBurst(int enemy);
// The lowest free slot, or -1.
int FindFreeBurst();
int FindFreeEffect();
// Draws the effects of one layer: 0 the orbs (under everything), 1 the text effects.
void DrawEffects(int layer);
