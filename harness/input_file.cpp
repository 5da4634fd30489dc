/*
 * Feeds bytes from a file or a string to a reader that cuts them into lines. LineReader asks its
 * source for another piece only when its buffer is used up, and takes a read of 0 bytes as the
 * end. A failed read looks the same to it, so CheckRead is what tells the two apart after the last
 * line.
 */
#include "harness/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"

size_t TextSource::Read(char* buf, size_t n) {
  const size_t k = std::min(n, text_.size() - at_);
  memcpy(buf, text_.data() + at_, k);
  at_ += k;
  return k;
}

bool TextSource::Rewind() {
  at_ = 0;
  return true;
}

FileSource::~FileSource() {
  if (file_ != nullptr) fclose(file_);
}

bool FileSource::Open(const std::string& path, long long max_bytes) {
  if (file_ != nullptr) fclose(file_);
  path_ = path;
  file_ = OpenInputFile(path.c_str(), max_bytes);
  return file_ != nullptr;
}

size_t FileSource::Read(char* buf, size_t n) {
  return file_ == nullptr ? 0 : fread(buf, 1, n, file_);
}

bool FileSource::Rewind() {
  if (file_ == nullptr || fseek(file_, 0, SEEK_SET) != 0) return false;
  clearerr(file_);
  return true;
}

bool FileSource::CheckRead() {
  if (file_ != nullptr && !ferror(file_)) return true;
  fprintf(stderr, "mojidan: cannot read %s: %s\n", path_.c_str(),
          errno != 0 ? strerror(errno) : "a read failed");
  return false;
}

bool LineReader::Fill() {
  if (at_ < end_) return true;
  if (done_) return false;
  at_ = 0;
  end_ = source_->Read(buf_, sizeof buf_);
  if (end_ == 0) done_ = true;
  return end_ > 0;
}

bool LineReader::Next(std::string* line, bool* cut) {
  line->clear();
  if (!Fill()) return false;
  size_t length = 0;  // the whole line's, with what was not kept
  char last = '\0';
  while (Fill()) {
    const char* start = buf_ + at_;
    const char* lf = static_cast<const char*>(memchr(start, '\n', end_ - at_));
    const size_t n = lf != nullptr ? static_cast<size_t>(lf - start) : end_ - at_;
    if (n > 0) {
      // Keeps one byte beyond max_, so that a CR there can still be taken off: with max_ 5,
      // "hello" and its CR are held as 6 bytes, and the line comes out whole and not cut.
      if (line->size() <= max_) line->append(start, std::min(n, max_ + 1 - line->size()));
      length += n;
      // Stays as it was when n is 0, so a CR that ended one piece is still known when the LF opens
      // the next.
      last = start[n - 1];
    }
    at_ += n;
    if (lf != nullptr) {
      at_ += 1;
      break;
    }
  }
  // One CR before the line's end goes with the end (Windows line ends).
  if (last == '\r') {
    length -= 1;
    if (line->size() > length) line->pop_back();
  }
  *cut = length > max_;
  if (*cut) line->resize(max_);
  return true;
}
