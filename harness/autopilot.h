// The autopilot: a player for demonstrations and stage checks. It looks at
// what the screen shows (the ship, the enemies, the bullets with their
// directions, the boss and its beams), decides which of the eight actions to
// hold, and presses them through the kit's scripted keyboard. It reads the
// game's tables and never writes them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Switches the kit to scripted input and forgets any earlier run. Every key
// change is written to log as an input-script line ("F down key C") when log
// is not null, so that the same run can be played again through --input.
void StartAutopilot(FILE* log);

// Chooses this pass's keys and sets them. Call at the start of every pass,
// before the kit polls the keyboard. On the title it starts a run; during
// the run it holds the shot, dodges and bombs.
void AutopilotPass();

// How it plays. The expert sees every bullet as it is and follows its curve;
// the human decides from what the screen showed a reaction time earlier,
// guesses bullets' paths with errors and moves imprecisely.
enum class AutopilotSkill { kExpert, kHuman };
// Chooses the skill; StartAutopilot sets the expert again, so call this after
// it. The human's errors come from a generator of its own started from seed:
// the same seed, the same game, the same play. The game's random numbers are
// never drawn.
void SetAutopilotSkill(AutopilotSkill skill, uint32_t seed);
// "expert" or "human"; false for any other text.
bool ParseAutopilotSkill(const std::string& text, AutopilotSkill* out);

// How many runs it plays back to back, each started from the title menu.
// StartAutopilot sets it back to 1; call this after it.
void SetAutopilotRuns(int runs);

// 1 once the last of its runs has ended and the title is back.
int AutopilotFinished();

// Runs ended so far: a run has ended when the title is back after it.
int AutopilotRunsEnded();

// The game as the autopilot saw it in the last pass of the run it plays or played.
struct AutopilotRunView {
  int32_t stage_frame;
  int32_t lives;
  int32_t bombs;
  int32_t stage_clear;
};
extern AutopilotRunView autopilot_last_run;

// What the autopilot decided in its last pass, for tests and reports.
struct AutopilotView {
  int32_t frame;      // frame_count of the pass
  int32_t planned;    // 1 when it planned a move in the game this pass
  int32_t threats;    // bullets it followed
  int32_t first_hit;  // update steps until the best plan's first predicted hit; 0 if none
  int32_t bombed;     // 1 when it pressed the bomb this pass
  int32_t target;     // enemy slot it aims at, -1 none, 100 the boss
  double target_x;    // ship x it steers towards
  double target_y;
  int32_t seen_age;  // passes between the picture it decided from and this pass (0: now)
  int32_t noticed;   // the human: bullets of that picture it had noticed
  int32_t tracked;   // the human: of those, the ones it followed closely
};
extern AutopilotView autopilot_view;
