// Reading the runner's input files (scripts, replays) a piece at a time, so
// that no file, however large or oddly shaped, takes more memory than its
// readers keep of it: only regular files, never waiting on a FIFO, and no
// more than their size limit.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Bytes read in pieces, from a file or from text in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to n bytes into buf; 0 at the end (or after a read error).
  virtual size_t Read(char* buf, size_t n) = 0;
  // Back to the first byte; false when that cannot be done.
  virtual bool Rewind() = 0;
};

class TextSource : public ByteSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  size_t Read(char* buf, size_t n) override;
  bool Rewind() override;

 private:
  std::string_view text_;
  size_t at_ = 0;
};

class FileSource : public ByteSource {
 public:
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;
  // false, with the reason on stderr, when the file is not a regular file, is
  // larger than max_bytes or cannot be opened.
  bool Open(const std::string& path, long long max_bytes);
  size_t Read(char* buf, size_t n) override;
  bool Rewind() override;
  // After the end: false, with the reason on stderr, when a read failed.
  bool CheckRead();

 private:
  FILE* file_ = nullptr;
  std::string path_;
};

// A source's lines one at a time, without their LF and the CR before it. A
// line longer than max_length keeps its first max_length bytes and is marked
// cut; the rest of it is skipped, never held.
class LineReader {
 public:
  LineReader(ByteSource* source, size_t max_length) : source_(source), max_(max_length) {}
  // false at the end.
  bool Next(std::string* line, bool* cut);

 private:
  bool Fill();
  ByteSource* source_;
  size_t max_;
  char buf_[16384];
  size_t at_ = 0, end_ = 0;
  bool done_ = false;
};
