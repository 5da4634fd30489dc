/*
 * Sets up platform and screen mode, then starts the kit and, if that succeeds, selects the draw
 * target.
 */
#include "harness/headless_kit.h"

#include "platform/platform.h"
#include "platform/platform_runner.h"

bool StartHeadlessKit() {
  ConfigureHeadlessPlatform();
  SetScreenMode(1024, 768, 32, 60);
  return KitInit() == 0 && SelectDrawTarget(-2) == 0;
}
