// The key configuration screen (scene 2). Until the screen is built the scene
// shows nothing; Escape still ends the program from it.
#include "app/key_config.h"

int32_t return_select;

void UpdateKeyConfig() {}
void UpdateConfigItems() {}
int HasDuplicate(int) {
  return 0;
}
void DrawKeyConfig() {}
