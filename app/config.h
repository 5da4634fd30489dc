// The configuration file mydat/load/config.csv: the start-up reader, the text
// image that the key configuration screen edits, and the writer.
#pragma once

#include <cstdint>

#include "core/field_list.h"
#include "core/input.h"

struct KeyConfigItem {
  int32_t editing;
  int32_t font;  // index into font_menu
  int32_t pad;   // items 0..7: configured pad button of the action
  int32_t key;   // items 0..7: configured key code of the action
  char label[256];
  double x, y;
  char value_text[100];
  double value_x, value_y;
  double box_x, box_y;
  double box_red, box_green, box_blue;
  int32_t box_w, box_h;
};
template <typename V>
constexpr void VisitFields(const KeyConfigItem& k, V& v) {
  v("editing", k.editing);
  v("font", k.font);
  v("pad", k.pad);
  v("key", k.key);
  v("label", k.label);
  v("x", k.x);
  v("y", k.y);
  v("value_text", k.value_text);
  v("value_x", k.value_x);
  v("value_y", k.value_y);
  v("box_x", k.box_x);
  v("box_y", k.box_y);
  v("box_red", k.box_red);
  v("box_green", k.box_green);
  v("box_blue", k.box_blue);
  v("box_w", k.box_w);
  v("box_h", k.box_h);
}
static_assert(ListsEveryMember<KeyConfigItem>());

constexpr int kKeyConfigItems = 18;
constexpr int kConfigRows = 17;
constexpr int kConfigBlocks = 18;

extern KeyConfigItem key_config_items[kKeyConfigItems];

extern char config_blocks[kConfigBlocks][1000];
extern char config_rows[kConfigRows][2][100];
extern char config_text[1000];

// The configuration in the working directory's data folder.
extern const char* const kConfigPath;
// Where the player's own configuration lives when the game runs from its
// installed data ($XDG_CONFIG_HOME/mojidan/config.csv); empty when the data
// folder is the working directory's, whose config.csv is then read and saved.
extern char config_user_path[1024];
// True when the settings belong in the player's own folder, as they do
// whenever the data is not the working directory's: the installed data is
// never written, so with config_user_path empty (no home folder known, or its
// path too long) nothing is saved.
extern bool config_per_user;
// The file the configuration is read from: the player's own once it exists,
// else the data folder's. Saves go to the player's own, or to the working
// directory's data folder when config_per_user is false; nullptr when there
// is nowhere to save.
const char* ConfigReadPath();
const char* ConfigSavePath();

// The actions' names, as config.csv labels its rows and the key configuration
// screen shows them; CP932.
extern const char* const kActionLabels[ACT_COUNT];
extern const char kDoubleSpeedLabel[];

void ReadConfig();
void LoadConfigText();
void SetConfigRow(int row, int value);
void SaveConfig();
// True while the text image stands for the whole file; when false, SaveConfig
// writes the standard file from the values in memory instead.
bool ConfigImageComplete();
