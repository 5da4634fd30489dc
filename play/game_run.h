// The game run: what starting a run resets, the run-wide counters and the
// order of the update step.
#pragma once

#include <cstdint>

// The ship's record, for the files that still reach it through this header.
#include "play/player_ship.h"

// The stage clock: 1 at a run's start, +1 per update step while no boss is on.
extern int32_t stage_frame;
extern int32_t stage;                  // the stage number, always 0
extern int32_t stage_title_frames[1];  // per stage, the stage_frame its title shows at
extern int32_t stage_clear;            // 1 once the last boss's defeat wave has ended
extern int32_t clear_age;              // frames since stage_clear became 1

void StartGameRun();
// Rasterises, in the loading passes, the glyphs a run draws: the grid, the stage
// script's enemies, the bosses, bullets, shots and effects, the stage clock.
void PrepareRunGlyphs();
// Brings the run's tables into memory without changing them (PrefaultMemory), in the
// loading passes, so that the first run's start does not pay for their first touch.
void PrefaultRunTables();
void UpdateGame();
// The most update steps a frame runs: what the game can play in real time at its
// busiest (README, Configuration file). A larger double_speed plays as this one.
constexpr int64_t kMaxUpdateSteps = 15;
// The update steps UpdateGame runs in this frame: none while paused or in a
// hit-stop, else double_speed + 1 (none for a negative speed), up to kMaxUpdateSteps.
int64_t UpdateStepsThisFrame();
void UpdateClearTimer();
