// Where the runner's outputs go, and the checks that keep them off each other
// and off the files the game reads.
#include "harness/output_files.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/data_folder.h"
#include "harness/replay.h"

namespace fs = std::filesystem;

namespace {

// A path of slashes alone keeps one, so the root folder stays "/" and does not become empty.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Which file a path stands for: its device and inode when it is there, and in any
// case its absolute path with the folders and the links at its end followed (a
// link that leads to a file not made yet included).
struct FileIdentity {
  bool exists = false;
  bool null_device = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
};

std::string FollowedPath(const std::string& path) {
  std::error_code ec;
  fs::path p = path;
  // The limit ends the walk when links lead round in a circle.
  for (int hops = 0; hops < 40; hops++) {
    if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    // A relative target counts from the link's own folder: /a/b leading to c.txt gives /a/c.txt.
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  // Follows the part of the path that exists and tidies up the rest, so a file not made yet still
  // gets a comparable path. If that fails, the path is tidied as text only.
  const fs::path whole = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? fs::absolute(p).lexically_normal().string() : whole.string();
}

// stat follows links, so device and inode are those of the file a link leads to. When stat fails,
// exists stays false and SameFile falls back on the path.
FileIdentity IdentityOf(const std::string& path) {
  FileIdentity id;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    static struct stat null_device;
    static const bool have_null = stat("/dev/null", &null_device) == 0;
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.device = st.st_dev;
    id.inode = st.st_ino;
    // Compares the device a node stands for, not where the node lies, so another node for the null
    // device counts too.
    id.null_device = have_null && S_ISCHR(st.st_mode) && st.st_rdev == null_device.st_rdev;
  }
  id.path = FollowedPath(path);
  return id;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  // Finds hard links as well, which share an inode under different paths.
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return a.path == b.path;
}

// ask.png or frame-F.png.
bool IsPictureName(const std::string& name) {
  if (name == "ask.png") return true;
  const std::string head = "frame-", tail = ".png";
  // At least one character must stand between head and tail: "frame-.png" has just their 10 and is
  // refused, "frame-7.png" goes on to the digit check.
  if (name.size() <= head.size() + tail.size() || name.rfind(head, 0) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  for (size_t i = head.size(); i < name.size() - tail.size(); i++) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// "--dump a.jsonl", "MOJIDAN_SOUND_CAPTURE=a.wav".
std::string Named(const NamedFile& file) {
  return file.what + (file.what.back() == '=' ? "" : " ") + file.path;
}

}  // namespace

std::string DefaultReplayFolder() {
  const char* xdg = getenv("XDG_DATA_HOME");
  std::string base;
  // A relative value is no place at all: it would move with the working folder.
  if (xdg != nullptr && xdg[0] == '/') {
    base = WithoutTrailingSlashes(xdg);
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return "";
    base = WithoutTrailingSlashes(home) + "/.local/share";
  }
  // With a base of "/", the path would otherwise begin with two slashes.
  return (base == "/" ? "" : base) + "/mojidan/replays";
}

std::string FreeReplayName(const std::string& folder, time_t now) {
  tm local{};
  localtime_r(&now, &local);
  char name[64];
  strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S.replay", &local);
  const std::string dir = WithoutTrailingSlashes(folder);
  const std::string first = (dir == "/" ? "" : dir) + "/" + name;
  for (int n = 1; n < 1000; n++) {
    const std::string path = ReplayPathForRun(first, n);
    struct stat st;
    // Only ENOENT counts as free; any other failure, such as a folder that may not be searched,
    // moves on to the next number and in the end gives an empty name. lstat makes a link that
    // leads nowhere count as taken. In a folder not made yet, the first name is free.
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return path;
  }
  return "";
}

bool ChooseReplayFile(const std::string& value, time_t now, ReplayTarget* out) {
  *out = ReplayTarget{};
  // A trailing slash means a folder even when none is there yet; without it, only an existing
  // folder counts as one.
  if (!value.empty() && value.back() != '/' && !IsFolder(value)) {
    out->file = value;
    // Empty for a bare file name: "a.replay" has no folder part, "runs/a.replay" gives "runs".
    out->folder = fs::path(value).parent_path().string();
    return true;
  }
  if (value.empty()) {
    out->folder = DefaultReplayFolder();
    out->private_folder = true;
    if (out->folder.empty()) {
      fprintf(stderr,
              "mojidan: --record: no home folder is known to keep the replays in; name a file "
              "or a folder for them (--record FILE)\n");
      return false;
    }
  } else {
    out->folder = WithoutTrailingSlashes(value);
  }
  out->file = FreeReplayName(out->folder, now);
  if (out->file.empty()) {
    fprintf(stderr, "mojidan: --record: no free name for a replay in %s\n", out->folder.c_str());
    return false;
  }
  return true;
}

bool CheckNewReplayFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return true;
  // The lstat above saw the path itself; this stat follows it. A link that leads nowhere fails
  // here and gets the "already there" message.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fprintf(stderr, "mojidan: --record %s: not a regular file; name a new file or a folder\n",
            path.c_str());
  } else {
    fprintf(stderr,
            "mojidan: --record %s: the file is already there, and a replay never replaces "
            "one; to keep it, name another file (or a folder), or move it away first\n",
            path.c_str());
  }
  return false;
}

bool MakePrivateFolder(const std::string& dir) {
  std::string made;
  size_t at = 0;
  while (at != std::string::npos) {
    // Each turn makes one folder more: "/a/b" gives "/a", then, with no slash left, the whole
    // path. Starting at at + 1 passes over the leading slash.
    at = dir.find('/', at + 1);
    made = dir.substr(0, at);
    // Doubled or trailing slashes would name the folder just handled a second time.
    if (made.empty() || made.back() == '/') continue;
    // EEXIST is no failure, and a folder already there keeps its mode. A file of that name gives
    // EEXIST too, which the IsFolder check at the end catches.
    if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      fprintf(stderr, "mojidan: cannot create the folder %s: %s\n", made.c_str(), strerror(errno));
      return false;
    }
  }
  if (!IsFolder(dir)) {
    fprintf(stderr, "mojidan: cannot create the folder %s: a file is in the way\n", dir.c_str());
    return false;
  }
  return true;
}

// Compares the outputs with each other, then with the files read, and last looks for picture
// names. It stops at the first clash, so one message is printed.
bool CheckOutputFiles(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& read,
                      const std::string& picture_folder) {
  std::vector<FileIdentity> out_ids;
  for (const NamedFile& f : outputs) out_ids.push_back(IdentityOf(f.path));
  for (size_t i = 0; i < outputs.size(); i++) {
    const FileIdentity& a = out_ids[i];
    for (size_t j = i + 1; j < outputs.size(); j++) {
      const FileIdentity& b = out_ids[j];
      // Whatever goes to /dev/null is gone; nothing can mix there.
      if (a.null_device && b.null_device) continue;
      if (SameFile(a, b)) {
        fprintf(stderr,
                "mojidan: %s and %s are the same file; each output needs a file of its own\n",
                Named(outputs[i]).c_str(), Named(outputs[j]).c_str());
        return false;
      }
    }
    for (const NamedFile& r : read) {
      if (!a.null_device && SameFile(a, IdentityOf(r.path))) {
        // The second path is shown only when it differs from the one given for the output, as when
        // a link leads there.
        const std::string also = r.path == outputs[i].path ? "" : " (" + r.path + ")";
        fprintf(stderr, "mojidan: %s is %s%s; an output never goes over a file the game reads\n",
                Named(outputs[i]).c_str(), r.what.c_str(), also.c_str());
        return false;
      }
    }
  }
  if (picture_folder.empty()) return true;
  const std::string pictures = FollowedPath(picture_folder);
  // The pictures are known only by the names they may get, so this goes by folder and name. Both
  // paths are followed first, so a link elsewhere that leads to a frame-12.png in the picture
  // folder clashes too; a file in a folder below it does not.
  auto clashes = [&](const NamedFile& f) {
    const fs::path p = FollowedPath(f.path);
    if (p.parent_path() != pictures || !IsPictureName(p.filename().string())) return false;
    fprintf(stderr,
            "mojidan: --shot-dir %s would write its pictures over %s; each output needs a file "
            "of its own\n",
            picture_folder.c_str(), Named(f).c_str());
    return true;
  };
  for (const NamedFile& f : outputs) {
    if (clashes(f)) return false;
  }
  for (const NamedFile& f : read) {
    if (clashes(f)) return false;
  }
  return true;
}
