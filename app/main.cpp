// Entry point: the runner's options first, then the program itself.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/data_folder.h"
#include "app/frame_loop.h"
#include "harness/runner.h"
#include "platform/platform_runner.h"

int main(int argc, char** argv) {
  PrepareProcess();
  RunnerOptions options;
  if (!ParseRunnerOptions(argc, argv, &options)) return 2;
  if (options.help || options.version) {
    fputs(options.help ? HelpText() : VersionText(), stdout);
    if (fflush(stdout) == 0 && !ferror(stdout)) return 0;
    fprintf(stderr, "mojidan: cannot write the %s: %s\n", options.help ? "help" : "version",
            strerror(errno));
    return 2;
  }
  if (!FindDataFolder(options.data_dir.empty() ? nullptr : options.data_dir.c_str())) return 2;
  if (!StartRunner(options)) return 2;
  const int result = RunProgram();
  int status = StopRunner();
  // The sound capture is an output of the kit's own, beside the runner's.
  if (status == 0 && SoundCaptureFailed() != 0) status = 2;
  return status != 0 ? status : result;
}
