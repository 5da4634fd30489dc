// Where the runner's outputs go, and the checks that keep them off each other
// and off the files the game reads.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// $XDG_DATA_HOME/mojidan/replays, with ~/.local/share when XDG_DATA_HOME is unset,
// empty or relative; empty when no home folder is known.
std::string DefaultReplayFolder();
// The first free name in folder for a replay begun at the local time now:
// "2026-12-18_02-53-01.replay", then "2026-12-18_02-53-01-2.replay", -3, ...;
// empty when none up to -999 is free.
std::string FreeReplayName(const std::string& folder, time_t now);

// Where --record's first replay goes.
struct ReplayTarget {
  std::string file;
  std::string folder;           // made when missing
  bool private_folder = false;  // the default folder: made for the player alone (0700)
};
// From --record's value: none (empty) is a free dated name in the default folder, a
// folder (one that exists, or a value ending in '/') a free dated name in it, anything
// else the file itself. false, with the reason on stderr, when no home folder is known.
bool ChooseReplayFile(const std::string& value, time_t now, ReplayTarget* out);
// A replay never replaces a file: false, with the reason and what to do on stderr, when
// something is at path already.
bool CheckNewReplayFile(const std::string& path);
// Makes the folder and its missing parents, each for the player alone; false, with
// the reason on stderr, when that cannot be done.
bool MakePrivateFolder(const std::string& dir);

// A file the program writes or reads, and how messages name what it is
// ("--dump", "MOJIDAN_SOUND_CAPTURE=", "the game's settings file").
struct NamedFile {
  std::string what;
  std::string path;
};
// false, with the reason on stderr, when two outputs are the same file, or an output is
// one of the files read: the same device and inode, or, for files not made yet, the
// same path once its folders and links are followed. The pictures ask.png and
// frame-F.png in picture_folder (empty: none) are outputs too. Any number of outputs
// may go to /dev/null.
bool CheckOutputFiles(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& read,
                      const std::string& picture_folder);
