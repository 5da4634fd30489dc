// Scenes: the 101-frame fade through which every scene change goes, the shared
// menu cursor, and the title screen with its three-item menu.
#include "app/scenes.h"

#include "app/config.h"
#include "app/frame_loop.h"
#include "app/input.h"
#include "app/resources.h"
#include "core/game_state.h"
#include "enemies/stage_script.h"
#include "platform/platform.h"
#include "play/game_run.h"

// Carries scene changes through a fade and runs the title menu. A menu sets fade.active and a
// target; StepFade, called once a frame, then darkens the screen, swaps the scene at the darkest
// point and brightens it again. The title takes no input meanwhile, so a second choice cannot
// replace the target.
TitleItem title_items[3];

void StepFade() {
  if (fade.active != 1) return;
  if (fade.count > 100) {
    fade.count = 0;
    fade.active = 0;
  } else {
    // The closing increment leaves count at 1 after a fade, while the first fade starts at 0;
    // resetting the level here gives both the same course.
    if (fade.count == 1) {
      draw_level = 255;
      ApplyBindings();
    }
    if (fade.count < 51) {
      draw_level -= 5;
    } else {
      // Fifty steps of 5 have brought the level from 255 to 5; fifty more, from here to count 100,
      // restore it.
      if (fade.count == 51) {
        SetScene(fade.target_scene);
        SelectNum = fade.target_select;
      }
      draw_level += 5;
    }
  }
  fade.count += 1;
}

void SetScene(int s) {
  scene = s;
}

void UpdateTitleMenu() {
  if (fade.active == 0) {
    if (CheckStateEith(pad_bind[ACT_DOWN]) == 1) {
      SelectNum = (SelectNum + 1) % 3;
      RequestSound(se_select);
    }
    if (CheckStateEith(pad_bind[ACT_UP]) == 1) {
      // Adding 2 steps back without going negative: from 0 to 2.
      SelectNum = (SelectNum + 2) % 3;
      RequestSound(se_select);
    }
  }
  for (int i = 0; i < 3; i++) {
    title_items[i].x = i == SelectNum ? screen_w / 2 - 70 : screen_w / 2 - 50;
  }
  if ((CheckStateKey(kKeyEnter) == 1 || CheckStateEith(pad_bind[ACT_SHOT]) == 1) &&
      fade.active == 0) {
    switch (SelectNum) {
      case 0:
        // The run and its script are set up before the fade starts, well ahead of the swap to the
        // game scene.
        StartGameRun();
        LoadStageScript();
        fade.active = 1;
        fade.target_scene = kSceneGame;
        RequestSound(se_enter3);
        break;
      case 1:
        LoadConfigText();
        fade.active = 1;
        fade.target_scene = kSceneKeyConfig;
        fade.target_select = 0;
        RequestSound(se_enter3);
        break;
      case 2:
        quit_request = 1;
        break;
      default:
        DebugPrint("不明なSelectNum\n");
        break;
    }
  }
}

void DrawTitle() {
  unsigned white = PackColor(255, 255, 255);
  DrawTextF(screen_w / 2 - 30, 20, white, "メニュー");
  for (int i = 0; i < 3; i++) {
    DrawTextF(title_items[i].x, title_items[i].y, white, title_items[i].text);
  }
}
