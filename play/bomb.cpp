// The bomb with its beam, the boss's beams, and the bursts and effects.
#include "play/bomb.h"

Bom bom;
Laser lasers[2];

// The bomb's trigger, sweep and effects land with the background grid.
void UpdateBombAndEffects() {}
void DrawEffects(int) {}
void StartBurst(int) {}
