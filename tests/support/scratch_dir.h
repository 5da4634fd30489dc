// Scratch folders for tests: made fresh under TMPDIR (or /tmp), kept for a look
// when a test fails and removed otherwise.
#pragma once

#include <filesystem>
#include <string>

// TMPDIR (or /tmp) / "mojidan-<name>": where a test's files of that name go.
std::string ScratchPath(const std::string& name);

// A fresh folder "mojidan-<name>-XXXXXX" under TMPDIR (or /tmp); empty when it cannot be made.
std::string MakeScratchDir(const std::string& name);

// Removes the folder when the test program ends with every test passed; for
// folders that outlive one test (a suite's shared run, a program's files).
void RemoveScratchDirAtEnd(const std::string& dir);

// A test's own scratch folder: made on construction, removed on destruction
// unless the test has failed. Enter() moves the working directory into it until then.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }
  // False when there is no folder to go into.
  bool Enter();

 private:
  std::string path_;
  std::filesystem::path old_dir_;  // set while entered
};
