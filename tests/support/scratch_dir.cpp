/*
 * Makes uniquely named folders and decides at two moments whether they go. A ScratchDir asks in
 * its destructor whether the current test failed; paths queued by RemoveScratchDirAtEnd wait in
 * one shared list until the global environment's TearDown, which looks at the whole program's
 * failures. Removal errors are dropped.
 */
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ScratchCleaner : public ::testing::Environment {
 public:
  void TearDown() override {
    if (::testing::UnitTest::GetInstance()->failed_test_count() != 0) return;
    std::error_code ignored;
    for (const std::string& dir : dirs) fs::remove_all(dir, ignored);
  }
  std::vector<std::string> dirs;
};

ScratchCleaner& Cleaner() {
  // The function static registers the environment once; googletest owns and deletes it, so only a
  // plain pointer is kept.
  static ScratchCleaner* cleaner =
      static_cast<ScratchCleaner*>(::testing::AddGlobalTestEnvironment(new ScratchCleaner));
  return *cleaner;
}

}  // namespace

std::string ScratchPath(const std::string& name) {
  std::error_code ec;
  fs::path root = fs::temp_directory_path(ec);  // TMPDIR when set
  if (ec) root = "/tmp";
  return (root / ("mojidan-" + name)).string();
}

std::string MakeScratchDir(const std::string& name) {
  std::string pattern = ScratchPath(name + "-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

void RemoveScratchDirAtEnd(const std::string& dir) {
  if (!dir.empty()) Cleaner().dirs.push_back(dir);
}

ScratchDir::ScratchDir(const std::string& name) : path_(MakeScratchDir(name)) {}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!old_dir_.empty()) fs::current_path(old_dir_, ignored);
  if (!path_.empty() && !::testing::Test::HasFailure()) fs::remove_all(path_, ignored);
}

bool ScratchDir::Enter() {
  if (path_.empty()) return false;
  std::error_code ec;
  const fs::path old_dir = fs::current_path(ec);
  if (ec) return false;
  fs::current_path(path_, ec);
  if (ec) return false;
  // Only the first Enter records the folder: a second would record the scratch folder itself as
  // the one to return to.
  if (old_dir_.empty()) old_dir_ = old_dir;
  return true;
}
