// Enemies: spawning from the stage script, movement, layout, the start of
// their shot groups, and drawing.
#include "enemies/enemies.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "core/game_state.h"
#include "core/math.h"
#include "enemies/boss.h"
#include "enemies/move_patterns.h"
#include "enemies/stage_script.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"
#include "play/bomb.h"
#include "play/game_run.h"

// Turns rows of spawn_table into live enemies and carries each through its slot of the fixed
// enemies array. In an update, a row whose frame matches stage_frame takes a free slot, and then
// every live slot with a valid pattern number is steered, moved, laid out, aged, culled and
// perhaps fired. Spawning comes first, so a new enemy already moves in the update that creates it.
// Parts follow the head, parts[0], whose position is the one that movement changes. Drawing only
// reads this state.
Enemy enemies[kEnemies];
int32_t enemy_font_size[kEnemies];

namespace {

// The script is loaded without range tests; an index that names no table
// entry takes the nearest one, so nothing downstream reads outside a table.
int32_t ClampIndex(int32_t v, int32_t last) {
  if (v < 0) return 0;
  if (v > last) return last;
  return v;
}

// The size stays 0 if the query writes nothing.
int32_t FontSize(int font) {
  int size = 0;
  QueryFontState(font_glyph[font], &size);
  return size;
}

constexpr double kColourLimit = 2147483647.0;

// With every slot taken the row is dropped, before any random number is drawn for it.
void Spawn(const SpawnRecord& row) {
  const int slot = FindFreeEnemy();
  if (slot == -1) return;
  Enemy& e = enemies[slot];

  e.part_count = ClampIndex(row.part_count, kMaxPartCount);
  e.font = ClampIndex(row.font, static_cast<int32_t>(std::size(font_glyph)) - 1);
  e.parts[0].x = row.x;
  e.parts[0].y = row.y;
  e.bullet_red = row.bullet_red;
  e.bullet_green = row.bullet_green;
  e.bullet_blue = row.bullet_blue;
  e.burst_kind = RandomInt(4);

  const int text_length = static_cast<int>(strnlen(row.text, sizeof row.text));
  for (int j = 0; j <= e.part_count; j++) {
    GlyphPart& place = PartPlace(e, j);
    int n = 0;
    // Part j takes bytes 2j and 2j + 1 of the text: with "ABCD" and part_count 2, the parts get
    // "AB", "CD" and an empty string.
    for (; n < 2 && 2 * j + n < text_length; n++) place.text[n] = row.text[2 * j + n];
    place.text[n] = '\0';
    place.shown = 1;
    GlyphPart& colour = PartColour(e, j);
    colour.red = row.red;
    colour.green = row.green;
    colour.blue = row.blue;
  }

  // Slots are reused, so the previous enemy's breaks must go first. The row's breaks are already
  // doubled: a script item 3 arrives as 6, the element of part 3. A first item of 0 or less turns
  // the whole list off.
  for (GlyphPart& p : e.parts) p.line_break = 0;
  if (row.breaks[0] > 0) {
    const int count = ClampIndex(row.break_count, kSpawnBreaks);
    for (int k = 0; k < count; k++) {
      if (row.breaks[k] >= 0 && row.breaks[k] < kEnemyParts) e.parts[row.breaks[k]].line_break = 1;
    }
  }

  e.alive = 1;
  e.age = 0;
  e.move = row.move;
  e.shape = row.shape;
  e.speed = row.speed;
  e.fire_at = row.fire_at;
  e.shot_pattern = row.shot_pattern;
  e.bullet_kind = ClampIndex(row.bullet_kind, static_cast<int32_t>(std::size(glyph_text)) - 1);
  e.bullet_font = ClampIndex(row.bullet_font, static_cast<int32_t>(std::size(font_bullet)) - 1);
  e.turn_at = row.turn_at;
  for (int k = 0; k < 6; k++) e.extra[k] = row.extra[k];
  e.hp = row.hp;
  e.max_hp = row.hp;
  e.vx = 0;
  e.vy = 0;
  e.angle = 0;
  // Known from the start, so that a frozen or unarranged enemy has it too.
  enemy_font_size[slot] = FontSize(e.font);

  LayoutEnemyParts(slot);
}

}  // namespace

void UpdateEnemies() {
  SpawnEnemies();
  MoveEnemies();
}

// Frames are compared for equality, so a row whose frame passes during a boss is not made up for
// afterwards.
void SpawnEnemies() {
  if (boss.active != 0) return;
  for (const SpawnRecord& row : spawn_table) {
    if (row.frame == stage_frame) Spawn(row);
  }
}

// Only alive == 0 frees a slot; moving and drawing ask for exactly 1.
int FindFreeEnemy() {
  for (int i = 0; i < kEnemies; i++) {
    if (enemies[i].alive == 0) return i;
  }
  return -1;
}

void MoveEnemies() {
  for (int slot = 0; slot < kEnemies; slot++) {
    Enemy& e = enemies[slot];
    if (e.alive != 1 || e.move < 0 || e.move >= kMovePatterns) continue;
    move_patterns[e.move](slot);
    GlyphPart& head = e.parts[0];
    // Two motions add up: speed along angle, and the plain vx, vy. The pattern has just set them,
    // and the layout must follow so that the parts keep up with the head.
    head.x += std::cos(e.angle) * e.speed;
    head.y += std::sin(e.angle) * e.speed;
    head.x += e.vx;
    head.y += e.vy;
    LayoutEnemyParts(slot);
    // Age rises before the firing test, so fire_at 1 fires in the first update and fire_at 0 does
    // not fire.
    e.age += 1;
    // The margin below the screen is twice the others.
    if (head.x < -300 || head.x > screen_w + 300 || head.y < -300 || head.y > screen_h + 600) {
      e.alive = 0;
    }
    // Not gated on the cull above: an enemy leaving in its firing update still fires.
    if (e.fire_at == e.age) StartEnemyShot(slot);
    enemy_font_size[slot] = FontSize(e.font);
  }
}

void LayoutEnemyParts(int slot) {
  Enemy& e = enemies[slot];
  if (e.shape != 0) return;
  const int32_t s = FontSize(e.font);
  enemy_font_size[slot] = s;
  // Ascending order matters, since each part is placed from the one before. With size 32 and the
  // head at (100, 50), part 1 lands at (132, 50); a break on part 2 puts it at (100, 82).
  for (int k = 1; k <= e.part_count; k++) {
    GlyphPart& part = PartPlace(e, k);
    const GlyphPart& before = PartPlace(e, k - 1);
    if (part.line_break == 1) {
      part.x = e.parts[0].x;
      part.y = before.y + s;
    } else {
      part.x = before.x + s;
      part.y = before.y;
    }
  }
}

// Age meets fire_at once, so a shot refused because of a bomb or a lack of free groups is not
// retried.
void StartEnemyShot(int slot) {
  if (bom.active != 0) return;
  for (ShotGroup& g : shot_groups) {
    if (g.state != 0) continue;
    memset(static_cast<void*>(&g), 0, sizeof g);
    g.state = 1;
    g.pattern = enemies[slot].shot_pattern;
    g.owner = slot;
    g.frame = 0;
    g.font = enemies[slot].bullet_font;
    return;
  }
}

void DrawEnemies() {
  for (const Enemy& e : enemies) {
    if (e.alive != 1) continue;
    // Stops before part part_count, which is filled and laid out but not drawn; a part_count of 0
    // draws nothing.
    for (int j = 0; j < e.part_count; j++) {
      const GlyphPart& place = PartPlace(e, j);
      if (place.shown != 1) continue;
      const GlyphPart& colour = PartColour(e, j);
      DrawTextWithFontF(
          ToInt(place.x, kPlaceLimit), ToInt(place.y, kPlaceLimit),
          PackColor(ToInt(colour.red, kColourLimit), ToInt(colour.green, kColourLimit),
                    ToInt(colour.blue, kColourLimit)),
          font_glyph[e.font], "%s", place.text);
    }
  }
}
