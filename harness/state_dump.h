// Writes the game's tables as one JSON object (one line) for the headless runner.
#pragma once

#include <string>

void AppendStateJson(std::string* out);
// Set by the runner's --dump-grid: every grid cell's colour goes into the dump.
extern bool dump_grid_colours;
