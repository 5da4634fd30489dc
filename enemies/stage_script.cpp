// The stage script reader. The spawn table arrives with the enemies; until then
// a run has no script rows.
#include "enemies/stage_script.h"

void LoadStageScript() {}
