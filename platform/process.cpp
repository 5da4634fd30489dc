// The process around the game: its standard descriptors and the signals that
// end it. A quit signal only sets a flag; the loop sees it at its next pass and
// the program ends as when the window is closed, saving what it has to save.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/platform_internal.h"

volatile sig_atomic_t quit_signal = 0;

namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The quit signals the kit caught when it started, to be given back when it stops.
bool kit_caught[NSIG] = {};

void OnQuitSignal(int signal) {
  // The first one is the one that ended the game; later ones change nothing.
  if (quit_signal == 0) quit_signal = signal;
}

// Catches signal when it is at its default: one set to be ignored (nohup, a
// background job) stays ignored. True when the catcher was installed.
bool CatchIfDefault(int signal) {
  struct sigaction old = {};
  if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return false;
  struct sigaction catcher = {};
  catcher.sa_handler = OnQuitSignal;
  sigemptyset(&catcher.sa_mask);
  // A blocking write to a pipe is not cut short by the signal and taken for a failed one.
  catcher.sa_flags = SA_RESTART;
  return sigaction(signal, &catcher, nullptr) == 0;
}

}  // namespace

void PrepareProcess() {
  // A descriptor that is closed would go to the first file the program opens, and
  // its messages into that file: /dev/null holds the place instead.
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
  // A write to a pipe nobody reads, or past the file size limit, then fails with
  // EPIPE or EFBIG like any failed write: named on stderr, status 2, and what the
  // program still has to save is saved.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // For the life of the process, up to the last write after the kit has stopped.
  for (int s : kQuitSignals) CatchIfDefault(s);
}

void CatchQuitSignals() {
  for (int s : kQuitSignals) kit_caught[s] = CatchIfDefault(s);
}

void ReleaseQuitSignals() {
  for (int s : kQuitSignals) {
    if (!kit_caught[s]) continue;
    kit_caught[s] = false;
    struct sigaction now = {};
    if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == OnQuitSignal) signal(s, SIG_DFL);
  }
}
