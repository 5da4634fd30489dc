// What is drawn over the playfield: the stage title's letters, the screen flash
// and the stage clock.
#include "play/overlays.h"

#include "core/game_state.h"
#include "platform/platform.h"
#include "play/game_run.h"

// Runs two timed effects, a title that starts on the update where stage_frame equals show_at and a
// flash that fades by alpha, and draws them with the frame number. UpdateOverlays advances both by
// one step; the draw functions only read what it left in stage_title and flash.
StageTitle stage_title;
Flash flash;

void UpdateOverlays() {
  UpdateStageTitle();
  UpdateFlash();
}

void UpdateStageTitle() {
  if (stage_title.show_at == stage_frame) stage_title.active = 1;
  if (stage_title.active == 0) return;
  if (stage_title.age < 200) {
    for (int i = 0; i < stage_title.count && i < 256; i++) {
      stage_title.letters[i].green += 1;
      stage_title.letters[i].blue -= 1;
    }
  }
  // Ages 0 to 199 shift the letters' colour, 200 shifts in all; the update that finds age 201 ends
  // the title and zeroes age for another showing.
  if (stage_title.age > 200) {
    stage_title.age = 0;
    stage_title.active = 0;
  } else {
    stage_title.age += 1;
  }
}

void UpdateFlash() {
  if (flash.active <= 0) return;
  const double step = 255.0 / flash.duration;
  if (flash.mode == 0) {
    if (flash.age == 0) flash.alpha = 0;
    if (flash.age < flash.duration) {
      flash.alpha += step;
    } else {
      flash.alpha -= step;
    }
  } else if (flash.mode == 1) {
    if (flash.age == 0) flash.alpha = 255;
    flash.alpha -= step;
  }
  flash.age += 1;
  // With duration 10 alpha moves 25.5 a step: mode 0 peaks at 255 after 10 updates, is back to 0
  // after 20 and ends on the 21st, before its negative alpha is drawn. Unlike the title, age is
  // left as it is, so a new flash has to start with age 0.
  if ((flash.mode == 0 && flash.age > 2 * flash.duration) ||
      (flash.mode == 1 && flash.age > flash.duration)) {
    flash.active = 0;
  }
}

void DrawStageTitle() {
  if (stage_title.active <= 0) return;
  for (int i = 0; i < stage_title.count && i < 256; i++) {
    const GlyphPart& l = stage_title.letters[i];
    DrawTextWithFontF(
        static_cast<int>(l.x), static_cast<int>(l.y),
        PackColor(static_cast<int>(l.red), static_cast<int>(l.green), static_cast<int>(l.blue)),
        font_glyph[stage_title.font], "%s", l.text);
  }
}

void DrawFlash() {
  if (flash.active <= 0) return;
  SetBlend(1, static_cast<int>(flash.alpha));
  DrawImageRotatedF(screen_w / 2.0f, screen_h / 2.0f, 15.0, 0.0, block_image, 0, 0);
  SetBlend(0, 0);
}

void DrawStageFrame() {
  DrawTextF(0, 0, PackColor(255, 255, 255), "%d", stage_frame);
}
