// The game run: what starting a run resets, the run-wide counters, and the
// order of the update step.
#include "play/game_run.h"

#include <cstring>

#include "app/config.h"
#include "app/pause_menu.h"
#include "app/resources.h"
#include "app/scenes.h"

Player player;
int32_t stage_frame;
int32_t stage;
int32_t stage_title_frames[1];
int32_t stage_clear;
int32_t clear_age;

void StartGameRun() {
  stage_frame = 1;
  stage = 0;
  draw_level = 0;
  fade = Fade{};
  stage_clear = 0;
  clear_age = 0;
  stage_title_frames[0] = 100;
  paused = 0;
  for (GlyphPart& part : player.parts) {
    part.red = 255;
    part.green = 255;
    part.blue = 255;
  }
  player.state = 1;
  player.power = 600;
  player.lives = 3;
  player.parts[5].x = screen_w / 2;
  player.parts[5].y = screen_h / 2;
  draw_level = 255;
}

void UpdateClearTimer() {
  if (stage_clear != 1) return;
  if (clear_age == 1) draw_level = 255;
  if (clear_age == 300) {
    fade.active = 1;
    fade.target_scene = 0;
    fade.target_select = 0;
  }
  clear_age += 1;
}

void UpdateGame() {
  if (paused != 0) return;
  if (player.hit_stop == 0) {
    UpdateClearTimer();
    for (int step = 0; step < double_speed + 1; step++) {
      stage_frame += 1;
    }
  } else {
    stage_frame += 1;
  }
}
