// Brings the kit up once for in-process tests.
#include "tests/support/kit.h"

#include <cstdlib>

#include "app/resources.h"
#include "platform/platform.h"
#include "platform/platform_runner.h"

bool StartTestKit() {
  static const bool up = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ConfigurePlatform({1, 0});
    SetScreenMode(1024, 768, 32, 60);
    return KitInit() == 0 && SelectDrawTarget(-2) == 0;
  }();
  return up;
}

bool StartTestGame() {
  static const bool up = [] {
    if (!StartTestKit()) return false;
    BuildResources();
    return true;
  }();
  return up;
}
