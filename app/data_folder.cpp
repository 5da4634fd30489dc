#include "app/data_folder.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

void CheckDataFolder() {
  if (IsDataFolder("mydat/load") == 1) return;
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  fprintf(stderr,
          "mojidan: the game's data was not found: looked for mydat/load/ in %s\n"
          "mojidan: start the game from the folder that holds mydat/ (from the source "
          "folder, make run does this)\n",
          ec ? "the working directory" : here.c_str());
}
