#include "tests/support/shipped_stage.h"

#include <cstring>
#include <filesystem>

#include "enemies/stage_script.h"
#include "tests/support/capture.h"

namespace fs = std::filesystem;

std::string LoadShippedStage() {
  memset(spawn_table, 0, sizeof spawn_table);
  // The loader reads its data folder from the working directory.
  const fs::path old_dir = fs::current_path();
  fs::current_path(MOJIDAN_SOURCE_DIR);
  const std::string console = CaptureStderr(LoadStageScript);
  fs::current_path(old_dir);
  return console;
}
