// Writes the game's tables as one JSON object (one line) for the headless runner.
#pragma once

#include <string>

void AppendStateJson(std::string* out);
