// The hand-made field of the fire benchmarks: enemies that stand still and
// cannot die, and shot groups filled with bullets of every kind.
#pragma once

#include "app/resources.h"
#include "core/glyph_part.h"
#include "enemies/enemies.h"
#include "fire/shot_groups.h"
#include "platform/platform.h"

// 30 enemies in a row near the top, owners for the groups.
inline void FillStandingEnemies() {
  for (int i = 0; i < kEnemies; i++) {
    Enemy& e = enemies[i];
    e.alive = 1;
    e.move = 99;
    e.font = 1;
    e.shape = i % 5;
    e.hp = 1 << 30;
    e.max_hp = 1 << 30;
    e.parts[0].x = 30 + 32 * i;
    e.parts[0].y = 40 + 5 * i;
    e.bullet_kind = i % 19;
    e.bullet_font = i % 4;
    e.bullet_red = 255;
    e.bullet_green = 128;
    e.bullet_blue = 0;
    enemy_font_size[i] = 32;
  }
}

// A live bullet of a random glyph, age and heading at a random place in
// [x0, x0 + x_span) x [y0, y0 + y_span), with a speed from 1 up to
// 1 + speed_span / 100. The group's live bits are the caller's to sync.
inline void FillBullet(Bullet& b, bool as_image, int x0, int x_span, int y0, int y_span,
                       int speed_span) {
  b.state = 1;
  b.kind = RandomInt(18);
  b.as_image = as_image;
  CopyText(b.text, glyph_text[b.kind], sizeof b.text);
  b.age = 1 + RandomInt(300);
  b.mode = RandomInt(1);
  b.x = x0 + RandomInt(x_span);
  b.y = y0 + RandomInt(y_span);
  b.angle = RandomInt(62831) / 10000.0;
  b.speed = 1 + RandomInt(speed_span) / 100.0;
  b.red = b.green = b.blue = 255;
}
