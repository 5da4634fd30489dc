// Reading files the game did not write: only regular files, never waited on,
// and no larger than the reader expects.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// Lets a failure name its cause on stderr in one line.
void SayCannot(const char* verb, const char* path, const char* why) {
  fprintf(stderr, "mojidan: cannot %s %s: %s\n", verb, path, why);
}

}  // namespace

FILE* OpenInputFile(const char* path, long long max_bytes) {
  if (path == nullptr) return nullptr;
  // Non-blocking, so that a FIFO in the file's place cannot stop the open.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    SayCannot("read", path, strerror(errno));
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    SayCannot("read", path, strerror(errno));
    close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    SayCannot("read", path, S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file");
    close(fd);
    return nullptr;
  }
  if (st.st_size > max_bytes) {
    char why[96];
    snprintf(why, sizeof why, "larger than %lld bytes", max_bytes);
    SayCannot("read", path, why);
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    SayCannot("read", path, strerror(errno));
    close(fd);
  }
  return file;
}

char* ReadInputFile(const char* path, long long max_bytes, long long* length) {
  *length = 0;
  FILE* file = OpenInputFile(path, max_bytes);
  if (file == nullptr) return nullptr;
  struct stat st;
  char* bytes = nullptr;
  size_t n = 0;
  if (fstat(fileno(file), &st) == 0) {
    bytes = static_cast<char*>(malloc(static_cast<size_t>(st.st_size) + 1));
    if (bytes != nullptr) n = fread(bytes, 1, static_cast<size_t>(st.st_size), file);
  }
  // A file that changed size since the open is not read half.
  const bool whole = bytes != nullptr && n == static_cast<size_t>(st.st_size) &&
                     getc(file) == EOF && !ferror(file);
  fclose(file);
  if (!whole) {
    SayCannot("read", path, bytes == nullptr ? "out of memory" : "it changed while being read");
    free(bytes);
    return nullptr;
  }
  bytes[n] = '\0';
  *length = static_cast<long long>(n);
  return bytes;
}
