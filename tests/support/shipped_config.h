// The settings file as the game ships it, held by the tests themselves: the
// working tree's mydat/load/config.csv may hold a player's bindings, and must
// not decide what a test expects.
#pragma once

#include <string>

// The 17 rows' values in file order: the keys of left, up, right, down, shot,
// bomb, slow and pause, their pad buttons, then double speed.
extern const int kShippedConfigValues[17];

// The shipped config.csv byte for byte: CP932, CR LF line ends, none after the last row.
std::string ShippedConfigBytes();

// A copy of the source's data folder (mydat/load) as folder, with the shipped
// config.csv in it whatever the working tree's holds.
void CopyGameDataFolder(const std::string& folder);

// The same as dir/mydat/load: a folder the game started in dir plays from.
void CopyGameData(const std::string& dir);
