// Brings the kit up once for in-process tests.
#include "tests/support/kit.h"

#include "app/resources.h"
#include "harness/headless_kit.h"

bool StartTestKit() {
  static const bool up = StartHeadlessKit();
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
