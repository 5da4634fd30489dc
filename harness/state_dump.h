// Writes the game's tables as one JSON object (one line) for the headless runner.
#pragma once

#include <string>

void AppendStateJson(std::string* out);
// Set by the runner's --dump-grid: every grid cell's colour goes into the dump.
extern bool dump_grid_colours;
// Set by the runner's --dump-all: the dump carries every field of the game's state
// (the resources once, in the first dump).
extern bool dump_all_fields;
