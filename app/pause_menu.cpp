// The pause menu: freezing the game, the 25-frame dimming and brightening,
// halting and resuming sounds, the two items, and the hit-stop count.
#include "app/pause_menu.h"

#include "app/frame_loop.h"
#include "app/input.h"
#include "app/resources.h"
#include "app/scenes.h"
#include "core/game_state.h"
#include "platform/platform.h"
#include "play/player_ship.h"

int32_t pause_fading;
int32_t pause_fade_count;
PauseItem pause_items[2];

void HaltAllSounds() {
  for (int id = 0; id < 100; id++) {
    if (IsSoundPlaying(se_handle[id]) == 1) {
      HaltSound(se_handle[id]);
      se_request[id] = 2;
    }
  }
}

void ResumeHaltedSounds() {
  for (int id = 0; id < 100; id++) {
    if (se_request[id] == 2) {
      StartSound(se_handle[id], 1, 0);
      se_request[id] = 0;
    }
  }
}

void UpdatePause() {
  // The hit-stop is counted here because this is the one game step that runs
  // while the game stands still.
  if (player.hit_stop == 1) {
    player.hit_stop_age += 1;
    if (player.hit_stop_age == 20) {
      player.hit_stop = 0;
      player.hit_stop_age = 0;
    }
  }

  if (CheckStateEith(pad_bind[ACT_PAUSE]) == 1 && pause_fading == 0 && fade.active == 0) {
    paused = 1;
    ApplyBindings();
    pause_fading = 1;
  }

  if (paused == 1 && fade.active == 0) {
    // Up and down both toggle between the two items.
    if (CheckStateEith(pad_bind[ACT_DOWN]) == 1) {
      SelectNum = (SelectNum + 1) % 2;
      RequestSound(se_select);
    }
    if (CheckStateEith(pad_bind[ACT_UP]) == 1) {
      SelectNum = (SelectNum + 1) % 2;
      RequestSound(se_select);
    }
    if ((CheckStateEith(pad_bind[ACT_SHOT]) == 1 || CheckStateKey(kKeyEnter) == 1) &&
        pause_fading == 0) {
      switch (SelectNum) {
        case 0:
          paused = 0;
          ApplyBindings();
          pause_fading = 1;
          RequestSound(se_enter3);
          break;
        case 1:
          fade.active = 1;
          fade.target_scene = kSceneTitle;
          fade.target_select = 0;
          RequestSound(se_enter3);
          break;
        default:
          DebugPrint("不明なSelectNum\n");
          break;
      }
    }
    for (int i = 0; i < 2; i++) {
      pause_items[i].x = i == SelectNum ? screen_w / 2 - 125 : screen_w / 2 - 75;
    }
  }

  if (pause_fading == 1) {
    if (pause_fade_count >= 25) {
      pause_fade_count = 0;
      pause_fading = 0;
      if (paused == 0) draw_level = 255;
    } else {
      if (paused == 1) {
        if (pause_fade_count == 0) {
          HaltAllSounds();
          RequestSound(se_enter3);  // after the halt, so the opening sound is not halted
          draw_level = 255;
        }
        draw_level -= 3;
      } else {
        if (pause_fade_count == 0) ResumeHaltedSounds();
        draw_level += 3;
      }
      pause_fade_count += 1;
    }
  }
}

void DrawPauseMenu() {
  if (scene != 1 || paused != 1) return;
  DrawRect(0, screen_h / 2 - 80, screen_w + 100, screen_h / 2 + 120, PackColor(50, 50, 50), 1);
  for (const PauseItem& item : pause_items) {
    DrawTextWithFontF(static_cast<int>(item.x), static_cast<int>(item.y), PackColor(255, 255, 255),
                      font_large[item.font], "%s", item.text);
  }
}
