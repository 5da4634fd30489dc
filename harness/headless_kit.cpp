#include "harness/headless_kit.h"

#include <cstdlib>

#include "platform/platform.h"
#include "platform/platform_runner.h"

bool StartHeadlessKit() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ConfigurePlatform({1, 0});
  SetScreenMode(1024, 768, 32, 60);
  return KitInit() == 0 && SelectDrawTarget(-2) == 0;
}
