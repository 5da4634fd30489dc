// The configuration start-up reader on arbitrary bytes, then the bindings it
// read put in force and polled, as the first frames of play do.
#include <cstdint>
#include <cstring>

#include "app/config.h"
#include "app/frame_loop.h"
#include "app/input.h"
#include "app/pause_menu.h"
#include "core/game_state.h"
#include "fuzz/scratch_dir.h"
#include "play/game_run.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  EnterScratchDir();
  StartHeadlessGame();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInput(kConfigPath, data, size);
  for (KeyConfigItem& item : key_config_items) item.key = item.pad = 0;
  double_speed = 0;
  ReadConfig();
  if (csv_separator == nullptr || strcmp(csv_separator, ",") != 0 ||
      csv_list_separator == nullptr || strcmp(csv_list_separator, ":") != 0) {
    FuzzFail("fuzz_config_reader: separators not set");
  }

  // The configured set in force during play, whatever the file said.
  scene = 1;
  stage_clear = 0;
  paused = 0;
  ApplyBindings();
  for (int a = 0; a < ACT_COUNT; a++) {
    if (key_bind[a] != key_config_items[a].key || pad_bind[a] != key_config_items[a].pad) {
      FuzzFail("fuzz_config_reader: action %d not bound as read", a);
    }
  }
  for (int pass = 0; pass < 2; pass++) {
    PollKeys();
    PollPad();
    for (int a = 0; a < ACT_COUNT; a++) CheckStateEith(pad_bind[a]);
  }
  return 0;
}
