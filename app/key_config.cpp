// The key configuration screen (scene 2): two columns of the eight actions
// (keyboard keys and pad buttons), the double-speed switch and the return item.
// A change goes into the items at once and into the file on Enter.
#include "app/key_config.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/config.h"
#include "app/input.h"
#include "app/resources.h"
#include "app/scenes.h"
#include "core/game_state.h"
#include "platform/platform.h"

int32_t return_select;

namespace {

constexpr int kReturnItem = 17;
constexpr int kSpeedItem = 16;

// Down and up repeat while held: at once, then after 40 frames, then every 8.
bool PressedOrRepeating(int32_t count) {
  return count == 1 || (count >= 40 && count % 8 == 0);
}

int32_t ParseRowValue(const char* text) {
  long value = strtol(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The value a save will write for a row: the text image's while it stands
// for the file, else the one in memory (the save then writes those).
int32_t RowValue(int row) {
  if (ConfigImageComplete()) return ParseRowValue(config_rows[row][1]);
  if (row < 8) return key_config_items[row].key;
  if (row < 16) return key_config_items[row - 8].pad;
  return double_speed;
}

void CaptureKey(int s) {
  KeyConfigItem& item = key_config_items[s];
  for (const KeyName& entry : key_names) {
    // Enter confirms on this screen, so it can never become a binding.
    if (entry.code == kKeyEnter || CheckStateKey(entry.code) != 1) continue;
    item.key = entry.code;
    SetConfigRow(s, entry.code);
    snprintf(item.value_text, sizeof item.value_text, "%s", entry.name);
  }
}

void CapturePadButton(int s) {
  for (int j = 0; j < 16; j++) {
    if (CheckStatePad(j) != 1) continue;
    key_config_items[s - 8].pad = j;
    SetConfigRow(s, j);
    snprintf(key_config_items[s].value_text, sizeof key_config_items[s].value_text, "%d", j);
  }
}

void CaptureSpeedSwitch() {
  if (CheckStateEith(pad_bind[ACT_LEFT]) == 1 || CheckStateEith(pad_bind[ACT_RIGHT]) == 1) {
    double_speed = static_cast<int32_t>((int64_t{double_speed} + 1) % 2);
    SetConfigRow(kSpeedItem, double_speed);
  }
}

void Navigate() {
  int s = SelectNum;
  if (key_config_items[s].editing == 0 && PressedOrRepeating(CheckStateEith(pad_bind[ACT_DOWN]))) {
    SelectNum = (s + 1) % kKeyConfigItems;
    RequestSound(se_select);
  }
  s = SelectNum;
  if (key_config_items[s].editing == 0 && PressedOrRepeating(CheckStateEith(pad_bind[ACT_UP]))) {
    SelectNum = (s + kKeyConfigItems - 1) % kKeyConfigItems;
    RequestSound(se_select);
  }
  s = SelectNum;
  if (CheckStateEith(pad_bind[ACT_LEFT]) == 1) {
    if (s < kReturnItem) {
      key_config_items[s].editing = 1;
    } else {
      SelectNum = return_select;
      RequestSound(se_select);
    }
  }
  s = SelectNum;
  if (CheckStateEith(pad_bind[ACT_RIGHT]) == 1 && s < kReturnItem &&
      key_config_items[s].editing != 1) {
    return_select = s;
    SelectNum = kReturnItem;
    RequestSound(se_select);
  }
}

void Confirm() {
  int s = SelectNum;
  KeyConfigItem& item = key_config_items[s];
  if (s == kReturnItem) {
    fade.active = 1;
    fade.target_scene = kSceneTitle;
    fade.target_select = 1;  // the title cursor on its settings item
    RequestSound(se_enter3);
  } else if ((item.editing == 1 && HasDuplicate(RowValue(s)) == 0) || s == kSpeedItem) {
    SaveConfig();
    item.editing = 0;
    RequestSound(se_decision);
  }
  // A duplicate keeps the item in edit mode, without a word.
}

}  // namespace

void UpdateKeyConfig() {
  // A cursor outside the items (never set by the game) is brought back
  // rather than used as an index.
  if (SelectNum < 0 || SelectNum >= kKeyConfigItems) SelectNum = 0;
  int s = SelectNum;
  if (key_config_items[s].editing == 1) {
    if (s < 8) {
      CaptureKey(s);
    } else if (s < 16) {
      CapturePadButton(s);
    } else if (s == kSpeedItem) {
      CaptureSpeedSwitch();
    }
  }
  if (fade.active == 0) Navigate();
  UpdateConfigItems();
  if (CheckStateKey(kKeyEnter) == 1) Confirm();
}

void UpdateConfigItems() {
  const int w = screen_w;
  for (int i = 0; i < kKeyConfigItems; i++) {
    KeyConfigItem& item = key_config_items[i];
    if (i != SelectNum) {
      item.box_red = item.box_green = item.box_blue = 0;
      continue;
    }
    double shade = item.editing == 1 ? 150 : 100;
    item.box_red = item.box_green = item.box_blue = shade;
    // The label steps left while it waits for a key.
    int step = item.editing == 1 ? 20 : 0;
    if (i < 8) {
      item.x = w / 4 - 180 - step;
    } else if (i < 16) {
      item.x = w / 4 + 350 - step;
    } else if (i == kSpeedItem) {
      item.box_x = item.value_x + 53 - 63.0 * double_speed;  // any value the file held
    } else {
      item.x = w / 2 - 70;
    }
  }
}

int HasDuplicate(int value) {
  int s = SelectNum;
  int first = s < 8 ? 0 : 8;
  int count = 0;
  for (int j = first; j < first + 8; j++) {
    if (j != s && RowValue(j) == value) count++;
  }
  return count > 0 ? 1 : 0;
}

namespace {

// A box placed from a hand-edited double_speed can lie far off screen; the
// kit takes ints.
int ToPixel(double v) {
  constexpr double kLimit = 1 << 30;
  if (!(v > -kLimit)) return -(1 << 30);
  if (v > kLimit) return 1 << 30;
  return static_cast<int>(v);
}

}  // namespace

void DrawKeyConfig() {
  const unsigned white = PackColor(255, 255, 255);
  DrawTextWithFontF(screen_w / 2 - 30, 20, white, font_menu[0], "設定");
  DrawTextWithFontF(50, 100, white, font_menu[0], "キーボード");
  DrawTextWithFontF(580, 100, white, font_menu[0], "ゲームパッド");
  for (const KeyConfigItem& item : key_config_items) {
    // Unselected boxes are black on black: only the cursor's box shows.
    unsigned box = PackColor(static_cast<int>(item.box_red), static_cast<int>(item.box_green),
                             static_cast<int>(item.box_blue));
    DrawRect(ToPixel(item.box_x), ToPixel(item.box_y), ToPixel(item.box_x + item.box_w - 1),
             ToPixel(item.box_y + item.box_h - 1), box, 1);
    int font = font_menu[item.font == 0 ? 0 : 1];
    DrawTextWithFontF(static_cast<int>(item.x), static_cast<int>(item.y), white, font, "%s",
                      item.label);
    DrawTextWithFontF(static_cast<int>(item.value_x), static_cast<int>(item.value_y), white, font,
                      "%s", item.value_text);
  }
}
