// Reading the runner's input files (scripts, replays): only regular files,
// never waiting on a FIFO, and no more than their size limit.
#pragma once

#include <string>

// The whole file into *text; false, with the reason on stderr, when it is not a
// regular file, is larger than max_bytes or cannot be read.
bool ReadInputText(const std::string& path, long long max_bytes, std::string* text);
