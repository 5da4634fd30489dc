// The shipped stage as the game reads it, for the tests that check its rows.
#pragma once

#include <string>

// Fills spawn_table and spawn_rows from the source's mydat/load/storyH0.csv
// with the game's own loader; returns what the loader wrote to stderr.
std::string LoadShippedStage();
