// The folder the game's data is read from: mydat/load/ under the working
// directory, which holds the configuration, the stage script and the sounds.
#pragma once

// When the data folder is missing, says on stderr where it was looked for and
// how to start the game; the game then runs without its data, as it would
// with each file missing.
void CheckDataFolder();
