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
#include <string>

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

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool OursOrRoots(uid_t owner) {
  return owner == geteuid() || owner == 0;
}

// The file a save must replace: the end of a chain of symbolic links, so that
// a linked settings file keeps being the link's target. A link is followed
// only when it and the folder holding it are the player's or root's: anyone
// else could have put it there (in a shared or sticky folder) to have the save
// write over a file of the player's choosing. Follows at most 40 links, as the
// kernel does. false, with *why set, when the chain cannot be followed.
bool ResolveLinks(const char* path, std::string* out, std::string* why) {
  *out = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(out->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (!OursOrRoots(st.st_uid)) {
      *why = *out + " is a symbolic link owned by someone else";
      return false;
    }
    struct stat folder;
    if (stat(FolderOf(*out).c_str(), &folder) != 0) {
      *why = strerror(errno);
      return false;
    }
    if (!OursOrRoots(folder.st_uid)) {
      *why = *out + " is a symbolic link in a folder owned by someone else";
      return false;
    }
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = readlink(out->c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) {
      *why = n < 0 ? strerror(errno) : "the symbolic link changed while being read";
      return false;
    }
    target.resize(static_cast<size_t>(n));
    if (target[0] == '/') {
      *out = target;
    } else {
      // Relative to the folder holding the link.
      const size_t slash = out->rfind('/');
      *out = (slash == std::string::npos ? "" : out->substr(0, slash + 1)) + target;
    }
  }
  *why = "too many symbolic links";
  return false;
}

void FsyncFolderOf(const std::string& path) {
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// A file that no one may write, or that we may not, is read-only: a save
// leaves it as it is, though a rename over it would pass (even as root, whom
// the file's mode does not stop).
bool ReadOnly(const std::string& file, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return true;
  return geteuid() != 0 && faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0;
}

FileStamp StampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

// Writes the bytes to a fresh file beside target, made exclusively (never a
// link someone left there) so that the rename stays within one file system,
// then puts it at target: over the old file when replace is true, else only
// where there is none yet. like, when given, is the old file whose mode and
// owner the new one keeps. 0, or the errno of the step that failed (EEXIST:
// target was taken); the temporary file is never left behind.
int WriteFresh(const std::string& target, const void* data, size_t length, const struct stat* like,
               bool replace, FileStamp* written) {
  const size_t slash = target.rfind('/');
  const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  std::string temp = target.substr(0, name_at) + "." + target.substr(name_at) + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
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
  struct stat st;
  if (ok && written != nullptr && fstat(fd, &st) == 0) *written = StampOf(st);
  if (close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && replace && rename(temp.c_str(), target.c_str()) != 0) ok = false, error = errno;
  if (ok && !replace) {
    // A name that someone else takes meanwhile is never written over.
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      error = errno;
      if (error == EINVAL || error == ENOSYS) {
        // A file system without that rename: a hard link fails just the same on a taken name.
        error = link(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
        unlink(temp.c_str());
      }
      ok = error == 0;
    }
  }
  if (!ok) {
    unlink(temp.c_str());
    return error;
  }
  FsyncFolderOf(target);
  return 0;
}

// The file that path stands for (links followed, as ResolveLinks allows) and
// its status; false, with the reason on stderr, when it is there but no
// regular file, or cannot be looked at, or (for a replace) is read-only.
bool FindTarget(const char* path, bool replace, std::string* target, struct stat* st,
                bool* exists) {
  std::string why;
  if (path == nullptr || !ResolveLinks(path, target, &why)) {
    SayCannot("write", path == nullptr ? "(no path)" : path, why.c_str());
    return false;
  }
  *exists = stat(target->c_str(), st) == 0;
  if (!*exists && errno != ENOENT) {
    SayCannot("write", target->c_str(), strerror(errno));
    return false;
  }
  if (*exists && !S_ISREG(st->st_mode)) {
    SayCannot("write", target->c_str(), "not a regular file");
    return false;
  }
  if (*exists && replace && ReadOnly(*target, *st)) {
    SayCannot("write", target->c_str(), "the file is read-only");
    return false;
  }
  return true;
}

// True when the regular file at path (no link followed) holds exactly the bytes.
bool HoldsBytes(const std::string& path, const void* bytes, size_t length) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<unsigned long long>(st.st_size) == length;
  const char* expected = static_cast<const char*>(bytes);
  char chunk[4096];
  size_t at = 0;
  while (same && at < length) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    same = n > 0 && static_cast<size_t>(n) <= length - at && memcmp(chunk, expected + at, n) == 0;
    at += n > 0 ? static_cast<size_t>(n) : 0;
  }
  close(fd);
  return same;
}

}  // namespace

FileStamp StampOpenFile(FILE* file) {
  struct stat st;
  if (file == nullptr || fstat(fileno(file), &st) != 0) return FileStamp{};
  return StampOf(st);
}

FileStamp StampFile(const char* path) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return FileStamp{};
  return StampOf(st);
}

bool CanSaveFile(const char* path) {
  std::string target;
  struct stat old;
  bool existed = false;
  return FindTarget(path, true, &target, &old, &existed);
}

int SaveFileSafely(const char* path, const void* data, size_t length, FileStamp* written) {
  std::string target;
  struct stat old;
  bool existed = false;
  if (!FindTarget(path, true, &target, &old, &existed)) return -1;
  const int error = WriteFresh(target, data, length, existed ? &old : nullptr, true, written);
  if (error != 0) {
    SayCannot("write", target.c_str(), strerror(error));
    return -1;
  }
  return 0;
}

int SaveNewFile(const char* path, const void* data, size_t length) {
  const int error = WriteFresh(path, data, length, nullptr, false, nullptr);
  if (error == EEXIST) return 1;
  if (error != 0) {
    SayCannot("write", path, strerror(error));
    return -1;
  }
  return 0;
}

const char* KeepBackupCopy(const char* path, const void* bytes, size_t length) {
  static std::string kept;
  std::string target;
  struct stat old;
  bool existed = false;
  if (!FindTarget(path, false, &target, &old, &existed)) return nullptr;
  // NAME.bak, then NAME.bak.1 ... NAME.bak.99: a backup is never replaced.
  for (int n = 0, tries = 0; n < 100 && tries < 200; tries++) {
    kept = target + ".bak";
    if (n > 0) kept += '.' + std::to_string(n);
    struct stat st;
    if (lstat(kept.c_str(), &st) == 0) {
      // The same original kept before (by an earlier save, or another instance).
      if (HoldsBytes(kept, bytes, length)) return kept.c_str();
      n++;
      continue;
    }
    if (errno != ENOENT) {
      SayCannot("keep a copy in", kept.c_str(), strerror(errno));
      return nullptr;
    }
    const int error = WriteFresh(kept, bytes, length, existed ? &old : nullptr, false, nullptr);
    if (error == 0) return kept.c_str();
    // Taken meanwhile: that name is looked at again.
    if (error != EEXIST) {
      SayCannot("keep a copy in", kept.c_str(), strerror(error));
      return nullptr;
    }
  }
  SayCannot("keep a copy of", target.c_str(), "no free backup name up to .bak.99");
  return nullptr;
}
