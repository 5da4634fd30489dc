// Where the game's data and the player's settings are: the data folder
// (configuration, stage script, sounds) is the installed data beside the
// program, with the settings in the player's own configuration folder; a game
// with no data beside it (run from its build tree) plays mydat/load/ under the
// working directory, settings and all.
#pragma once

#include <string>

// Chooses data_folder and config_user_path. named: a folder given with
// --data, or null to search. Says on stderr which folder is used, and where
// it looked when none is found (the game then runs without its data, as with
// each file missing). false, with the reason on stderr, when the named folder
// is not a folder or a folder's path is too long to be used whole.
bool FindDataFolder(const char* named);

// The player's home folder: $HOME when it is an absolute path, else the one the
// password database gives; empty when neither is known.
std::string HomeFolder();
