// Input: hold counters for keys and pad buttons, the key/pad merge per action,
// the binding set in force, and the key-name table.
#include "app/input.h"

#include "app/config.h"
#include "app/frame_loop.h"
#include "app/pause_menu.h"
#include "app/scenes.h"
#include "core/game_state.h"
#include "core/glyph_part.h"
#include "platform/platform.h"
#include "play/game_run.h"

// Turns raw key and pad readings into counts of how many polls in a row a button has been down: 0
// is up, 1 is newly pressed. PollPad merges both devices into state_eith, indexed by pad button,
// finding an action's key through key_bind. PollKeys has to run first in a frame, or the merge
// sees the previous frame's keys. ApplyBindings picks the set in force from the scene, the fade
// and the pause.
KeyName key_names[kKeyNameCount];

namespace {

// The menu set: arrows, Z shot, X bomb, LShift slow, no pause key.
constexpr int32_t kDefaultKeys[ACT_COUNT] = {kKeyLeft, kKeyUp, kKeyRight,     kKeyDown,
                                             kKeyZ,    kKeyX,  kKeyLeftShift, 0};
// No button repeats, so in this set every action has a state_eith slot to itself.
constexpr int32_t kDefaultPads[ACT_COUNT] = {1, 3, 2, 0, 5, 4, 11, 13};

const KeyName kKeyNameTable[kKeyNameCount] = {
    {2, "1"},           {3, "2"},
    {4, "3"},           {5, "4"},
    {6, "5"},           {7, "6"},
    {8, "7"},           {9, "8"},
    {10, "9"},          {11, "0"},
    {12, "＝"},         {144, "^"},
    {125, "￥"},        {14, "BackSpace"},
    {15, "Tab"},        {16, "Q"},
    {17, "W"},          {18, "E"},
    {19, "R"},          {20, "T"},
    {21, "Y"},          {22, "U"},
    {23, "I"},          {24, "O"},
    {25, "P"},          {145, "@"},
    {26, "["},          {30, "A"},
    {31, "S"},          {32, "D"},
    {33, "F"},          {34, "G"},
    {35, "H"},          {36, "J"},
    {37, "K"},          {38, "L"},
    {39, ";"},          {146, ":"},
    {27, "]"},          {42, "LShift"},
    {44, "Z"},          {45, "X"},
    {46, "C"},          {47, "V"},
    {48, "B"},          {49, "N"},
    {50, "M"},          {51, ","},
    {52, "."},          {53, "/"},
    {43, "＼"},         {54, "RShift"},
    {29, "LCtrl"},      {56, "LAlt"},
    {123, "無変換"},    {57, "Space"},
    {121, "変換"},      {184, "RAlt"},
    {221, "APPS"},      {157, "RCtrl"},
    {210, "Insert"},    {199, "Home"},
    {201, "PageUP"},    {211, "Delete"},
    {207, "End"},       {209, "PageDown"},
    {200, "↑"},         {203, "←"},
    {208, "↓"},         {205, "→"},
    {181, "Ten key:/"}, {55, "Ten key:*"},
    {74, "Ten key:-"},  {71, "Ten key:7"},
    {72, "Ten key:8"},  {73, "Ten key:9"},
    {78, "Ten key:+"},  {75, "Ten key:4"},
    {76, "Ten key:5"},  {77, "Ten key:6"},
    {79, "Ten key:1"},  {80, "Ten key:2"},
    {81, "Ten key:3"},  {82, "Ten key:0"},
    {83, "Ten key:."},  {59, "F1"},
    {60, "F2"},         {61, "F3"},
    {62, "F4"},         {63, "F5"},
    {64, "F6"},         {65, "F7"},
    {66, "F8"},         {67, "F9"},
    {68, "F10"},        {87, "F11"},
    {88, "F12"},        {183, "PrintScreen"},
    {70, "ScrollLock"}, {197, "PauseBreak"},
};

void SetDefaultBindings() {
  for (int a = 0; a < ACT_COUNT; a++) {
    key_bind[a] = kDefaultKeys[a];
    pad_bind[a] = kDefaultPads[a];
  }
}

// Reads the items as they stand, so a key captured on the configuration screen counts even before
// it is saved.
void SetConfiguredBindings() {
  for (int a = 0; a < ACT_COUNT; a++) {
    key_bind[a] = key_config_items[a].key;
    pad_bind[a] = key_config_items[a].pad;
  }
}

}  // namespace

// Down for three polls and then up gives 1, 2, 3, 0. A second call within a frame would carry a
// new press past 1, the value the menus test for.
void PollKeys() {
  char keys[256] = {};
  GetHitKeyStateAll(keys);
  for (int code = 0; code < 256; code++) {
    if (keys[code] == 1) {
      state_key[code] += 1;
    } else {
      state_key[code] = 0;
    }
  }
}

void PollPad() {
  int bits = ReadPadBits(1);
  for (int b = 0; b < 16; b++) {
    if (bits & (1 << b)) {
      state_pad[b] += 1;
    } else {
      state_pad[b] = 0;
    }
  }
  for (int a = 0; a < ACT_COUNT; a++) {
    // A pad binding outside 0..15 (only possible from the configuration file)
    // leaves the action to nothing rather than writing outside the tables.
    uint32_t p = static_cast<uint32_t>(pad_bind[a]);
    // As unsigned, -1 becomes 4294967295, so one comparison turns away negative values too.
    if (p >= 16) continue;
    int32_t key = CheckStateKey(key_bind[a]);
    // The longer hold wins: with the key at 12 and the pad at 1 the result is 12, not a new press.
    state_eith[p] = state_pad[p] > key ? state_pad[p] : key;
  }
}

void ApplyBindings() {
  switch (scene) {
    case kSceneTitle:
      // StepFade calls this at count 1, while scene is still the title, so the game's set has to
      // be chosen by the fade's target.
      if (fade.active == 1 && fade.target_scene == kSceneGame) {
        SetConfiguredBindings();
      } else {
        SetDefaultBindings();
      }
      break;
    case kSceneGame:
      // Callers must change paused before the call, as UpdatePause does; the pause menu then
      // answers to the menu set.
      if (stage_clear == 1 || paused == 1) {
        SetDefaultBindings();
      } else {
        SetConfiguredBindings();
      }
      break;
    // Keeps the menu set that the fade from the title put in force.
    case kSceneKeyConfig:
      break;
    default:
      DebugPrint("シーンの値が不正です\n");
      break;
  }
}

// Must run before BuildMenuItems, which looks up the bound keys' names here.
void BuildKeyNames() {
  for (int i = 0; i < kKeyNameCount; i++) {
    key_names[i].code = kKeyNameTable[i].code;
    CopyText(key_names[i].name, kKeyNameTable[i].name, sizeof key_names[i].name);
  }
}
