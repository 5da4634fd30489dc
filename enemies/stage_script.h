// The stage script mydat/load/storyH0.csv and the spawn table it fills.
#pragma once

void LoadStageScript();
