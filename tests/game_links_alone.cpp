// The game without its harness: built only to show that it links.
#include "app/frame_loop.h"

int main() {
  return RunProgram();
}
