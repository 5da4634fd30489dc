// Shared by the fuzz targets: a private working folder holding mydat/load/,
// failure reports that get past libFuzzer's silenced stderr, and the kit.
#include "fuzz/scratch_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "app/resources.h"
#include "harness/headless_kit.h"

namespace {

char scratch[] = "/tmp/mojidan-fuzz-XXXXXX";
int report_fd = -1;  // stderr as it was before libFuzzer silenced it

// The folder holds only what the targets write there.
void RemoveScratchDir() {
  const char* files[] = {"mydat/load/storyH0.csv", "mydat/load/config.csv",
                         "mydat/load/config.csv.tmp", "run.replay"};
  if (chdir(scratch) != 0) return;
  for (const char* f : files) unlink(f);
  rmdir("mydat/load");
  rmdir("mydat");
  rmdir(scratch);
}

}  // namespace

void EnterScratchDir() {
  char* dir = scratch;
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0 || mkdir("mydat", 0755) != 0 ||
      mkdir("mydat/load", 0755) != 0) {
    perror("fuzz scratch folder");
    abort();
  }
  atexit(RemoveScratchDir);
  KeepReportStream();
}

void KeepReportStream() {
  if (report_fd < 0) report_fd = dup(2);
}

void FuzzFail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vdprintf(report_fd >= 0 ? report_fd : 2, format, args);
  va_end(args);
  dprintf(report_fd >= 0 ? report_fd : 2, "\n");
  abort();
}

void WriteInput(const char* path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path, "wb");
  if (file == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, file) != size) abort();
  if (fclose(file) != 0) abort();
}

void StartHeadlessGame() {
  if (!StartHeadlessKit()) {
    fprintf(stderr, "fuzz: the kit did not start\n");
    abort();
  }
  BuildResources();
}
