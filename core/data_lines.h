// Helpers shared by the readers of the game's CSV data files.
#pragma once

// Skips `count` lines of an open data file, byte by byte up to each line feed.
// false when the file ends first.
bool SkipDataLines(int handle, int count);
