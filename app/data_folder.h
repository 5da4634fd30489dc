// Where the game's data and the player's settings are: the data folder
// (configuration, stage script, sounds) is mydat/load/ under the working
// directory when there is one, else the installed data; the settings then go
// to the player's own configuration folder.
#pragma once

// Chooses data_folder and config_user_path. named: a folder given with
// --data, or null to search. Says on stderr which folder is used when it is
// not the working directory's, and where it looked when none is found (the
// game then runs without its data, as with each file missing). false, with
// the reason on stderr, when the named folder is not a folder or a folder's
// path is too long to be used whole.
bool FindDataFolder(const char* named);
