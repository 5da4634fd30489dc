// Reading files the game did not write, and replacing files without ever
// leaving a half-written or lost one behind.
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

namespace {

bool WriteAll(int fd, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = write(fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The file a save must replace: the end of a chain of symbolic links, so that
// a linked settings file keeps being the link's target. Follows at most 40
// links, as the kernel does; false when the chain does not end.
bool ResolveLinks(const char* path, char* out, size_t size) {
  if (strlen(path) >= size) return false;
  strcpy(out, path);
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char target[PATH_MAX];
    const ssize_t n = readlink(out, target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    if (target[0] == '/') {
      if (static_cast<size_t>(n) >= size) return false;
      strcpy(out, target);
    } else {
      // Relative to the folder holding the link.
      char* slash = strrchr(out, '/');
      const size_t keep = slash == nullptr ? 0 : static_cast<size_t>(slash - out) + 1;
      if (keep + static_cast<size_t>(n) >= size) return false;
      memmove(out + keep, target, static_cast<size_t>(n) + 1);
    }
  }
  return false;
}

void FsyncFolderOf(const char* path) {
  char folder[PATH_MAX];
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    strcpy(folder, ".");
  } else if (slash == path) {
    strcpy(folder, "/");
  } else {
    snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash - path), path);
  }
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The old file's owner and group where the system lets us change them (the
// owner only as root); otherwise the new file is ours, as any file we write.
bool KeepOwner(int fd, const struct stat& old) {
  if (old.st_uid == geteuid() && old.st_gid == getegid()) return true;
  if (fchown(fd, old.st_uid, old.st_gid) == 0) return true;
  return fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
}

// Replaces target (no link followed) with the bytes through a fresh file
// beside it, made exclusively (never a link someone left there) so that the
// rename stays within one file system. like, when given, is the old file whose
// mode and owner the new one keeps.
int WriteReplacing(const char* target, const void* data, size_t length, const struct stat* like) {
  char temp[PATH_MAX + 16];
  const char* slash = strrchr(target, '/');
  const int folder_length = slash == nullptr ? 0 : static_cast<int>(slash - target) + 1;
  snprintf(temp, sizeof temp, "%.*s.%s.XXXXXX", folder_length, target, target + folder_length);
  const int fd = mkostemp(temp, O_CLOEXEC);
  if (fd < 0) {
    SayCannot("write", target, strerror(errno));
    return -1;
  }
  mode_t mode = 0;
  if (like != nullptr) {
    mode = like->st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = WriteAll(fd, data, length);
  int error = errno;
  if (ok && like != nullptr) KeepOwner(fd, *like);
  if (ok && fchmod(fd, mode) != 0) ok = false, error = errno;
  if (ok && fsync(fd) != 0) ok = false, error = errno;
  if (close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && rename(temp, target) != 0) ok = false, error = errno;
  if (!ok) {
    unlink(temp);
    SayCannot("write", target, strerror(error));
    return -1;
  }
  FsyncFolderOf(target);
  return 0;
}

// The file that path stands for (links followed) and its status; false, with
// the reason on stderr, when it is there but no regular file.
bool FindTarget(const char* path, char* target, size_t size, struct stat* st, bool* exists) {
  if (path == nullptr || !ResolveLinks(path, target, size)) {
    SayCannot("write", path == nullptr ? "(no path)" : path, "too many symbolic links");
    return false;
  }
  *exists = stat(target, st) == 0;
  if (*exists && !S_ISREG(st->st_mode)) {
    SayCannot("write", target, "not a regular file");
    return false;
  }
  return true;
}

}  // namespace

int SaveFileSafely(const char* path, const void* data, size_t length) {
  char target[PATH_MAX];
  struct stat old;
  bool existed = false;
  if (!FindTarget(path, target, sizeof target, &old, &existed)) return -1;
  return WriteReplacing(target, data, length, existed ? &old : nullptr);
}

int KeepBackupCopy(const char* path) {
  char target[PATH_MAX];
  struct stat old;
  bool existed = false;
  if (!FindTarget(path, target, sizeof target, &old, &existed)) return -1;
  if (!existed) return 0;
  char backup[PATH_MAX + 8];
  snprintf(backup, sizeof backup, "%s.bak", target);
  // Settings files are a few hundred bytes.
  long long length = 0;
  char* bytes = ReadInputFile(target, 16ll << 20, &length);
  if (bytes == nullptr) return -1;
  const int result = WriteReplacing(backup, bytes, static_cast<size_t>(length), &old);
  free(bytes);
  return result == 0 ? 1 : -1;
}
