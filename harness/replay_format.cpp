// The replay file: its text form and the reader that accepts only a whole,
// unchanged file.
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "harness/input_file.h"
#include "harness/replay.h"
#include "harness/replay_hasher.h"

namespace {

constexpr const char* kMagic = "mojidan-replay";

uint64_t TextChecksum(const std::string& text) {
  Hasher h;
  for (unsigned char c : text) h.Word(c);
  return h.h;
}

void AppendF(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string* out, const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0) out->append(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::stringstream ss(line);
  std::string w;
  while (ss >> w) words.push_back(w);
  return words;
}

bool ToInt64(const std::string& s, int64_t min, int64_t max, int64_t* out) {
  if (s.empty() || s.size() > 20) return false;
  char* end = nullptr;
  errno = 0;
  long long v = strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

bool ToHex64(const std::string& s, uint64_t* out) {
  if (s.size() != 16) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  *out = strtoull(s.c_str(), nullptr, 16);
  return true;
}

bool ValidState(const std::string& s) {
  if (s.size() != kReplaySlots) return false;
  for (char c : s) {
    if (c != kSlotUp && c != kSlotPressed && c != kSlotHeld) return false;
  }
  return true;
}

// The flash a run can take over from the one before: on or off, fading in and
// out (0) or out (1), over a duration the boss attacks use (up to a minute),
// an age within its course and an alpha that stays near 0..255.
bool CarryTheGameCanHold(const ReplayCarry& c) {
  constexpr int32_t kMaxDuration = 3600;
  if (c.flash_active < 0 || c.flash_active > 1 || c.flash_mode < 0 || c.flash_mode > 1)
    return false;
  if (c.flash_duration < (c.flash_active != 0 ? 1 : 0) || c.flash_duration > kMaxDuration) {
    return false;
  }
  if (c.flash_age < 0 || c.flash_age > 2 * c.flash_duration + 1) return false;
  return std::isfinite(c.flash_alpha) && c.flash_alpha >= -256.0 && c.flash_alpha <= 512.0;
}

// --- The runner's side ---

}  // namespace

std::string FormatReplay(const Replay& r) {
  std::string out;
  out.reserve(64 + r.inputs.size() * 20 + r.checkpoints.size() * 130);
  AppendF(&out, "%s %d\n", kMagic, kReplayVersion);
  AppendF(&out, "seed %" PRIu32 "\n", r.seed);
  AppendF(&out, "double_speed %" PRId32 "\n", r.double_speed);
  for (const auto& [name, values] : {std::pair{"keys", &r.keys}, std::pair{"pads", &r.pads}}) {
    out += name;
    for (int32_t v : *values) AppendF(&out, " %" PRId32, v);
    out += '\n';
  }
  AppendF(&out, "start_frame %" PRId32 "\n", r.start_frame);
  AppendF(&out, "carry flash %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %016" PRIx64 "\n",
          r.carry.flash_active, r.carry.flash_age, r.carry.flash_mode, r.carry.flash_duration,
          std::bit_cast<uint64_t>(r.carry.flash_alpha));
  out += "checkpoint";
  for (const char* name : kCheckpointPartNames) {
    out += ' ';
    out += name;
  }
  out += '\n';
  // Input and checkpoint lines in frame order; within a frame the input comes
  // first, as it is read before the checkpoint is taken.
  size_t i = 0, c = 0;
  while (i < r.inputs.size() || c < r.checkpoints.size()) {
    if (i < r.inputs.size() &&
        (c >= r.checkpoints.size() || r.inputs[i].frame <= r.checkpoints[c].frame)) {
      AppendF(&out, "i %" PRId32 " %.*s\n", r.inputs[i].frame, kReplaySlots, r.inputs[i].state);
      i++;
    } else {
      const ReplayCheckpoint& cp = r.checkpoints[c++];
      AppendF(&out, "c %" PRId32, cp.frame);
      for (uint64_t h : cp.hash) AppendF(&out, " %016" PRIx64, h);
      out += '\n';
    }
  }
  AppendF(&out, "end %" PRId32 "%s\n", r.end_frame, r.interrupted ? " interrupted" : "");
  return SealReplay(std::move(out));
}

std::string SealReplay(std::string body) {
  AppendF(&body, "sum %016" PRIx64 "\n", TextChecksum(body));
  return body;
}

// --- The reader ---

namespace {

// Each reader of a line below gives an empty string when the line reads, else
// why it does not; ParseReplay adds the line's number.

// The first pass over a file, a byte at a time and holding none of its lines:
// the first line's name and format version, the end and sum lines with a
// checksum that matches (a whole replay in this build's format), and the first
// byte that is not text. Lines are as LineReader gives them: a CR before the
// LF goes with the line's end.
class WholeReplayScan {
 public:
  WholeReplayScan() { cur_.hash_before = hash_.h; }

  // false, with *error set, as soon as the bytes so far cannot start a replay.
  bool Feed(const char* p, size_t n, std::string* error) {
    total_ += n;
    if (total_ > static_cast<uint64_t>(kMaxReplayBytes)) {
      *error = "too large to be a replay";
      return false;
    }
    for (size_t i = 0; i < n; i++) {
      const char c = p[i];
      open_ = true;
      if (c == '\n') {
        cr_ = false;
        if (!EndLine(error)) return false;
        continue;
      }
      if (cr_) Add('\r');
      cr_ = c == '\r';
      if (!cr_) Add(c);
      // The name and version need no more than the first line's first bytes.
      if (line_ == 0 && !CheckFirstLine(false, error)) return false;
    }
    return true;
  }

  // At the end of the bytes: *n is the count of lines without the empty ones
  // after the sum line.
  bool Finish(size_t* n, std::string* error) {
    if (open_ && !EndLine(error)) return false;
    if (line_ == 0) {
      *error = kNotAReplay;
      return false;
    }
    *n = last_.index + 1;
    if (*n < 2 || !StartsWith(last_, "sum ") || !last_.after_end) {
      *error = "the file stops before its end and checksum lines (truncated?)";
      return false;
    }
    uint64_t sum = 0;
    if (!ToHex64(std::string(last_.head.substr(4)), &sum) || sum != last_.hash_before) {
      *error = "checksum mismatch: the file has been changed or damaged";
      return false;
    }
    if (bad_line_ < *n) {
      char byte[8];
      snprintf(byte, sizeof byte, "0x%02X", bad_byte_);
      *error = "line " + std::to_string(bad_line_ + 1) + ": a byte that is not text (" + byte + ")";
      return false;
    }
    return true;
  }

  // The first line's format version.
  int version() const { return version_; }

 private:
  static constexpr const char* kNotAReplay =
      "not a mojidan replay (it does not start with \"mojidan-replay\")";
  // Enough of a line for the first line's checks and the sum line.
  static constexpr size_t kHead = 64;

  struct Line {
    size_t index = 0;
    std::string head;  // its first kHead bytes
    size_t length = 0;
    uint64_t hash_before = 0;  // the checksum of the lines before it
    bool after_end = false;    // the line before it is an end line
  };

  static bool StartsWith(const Line& l, const char* prefix) { return l.head.rfind(prefix, 0) == 0; }

  void Add(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    hash_.Word(u);
    if ((u < 0x20 || u > 0x7E) && bad_line_ == SIZE_MAX) {
      bad_line_ = line_;
      bad_byte_ = u;
    }
    if (cur_.head.size() < kHead) cur_.head += c;
    cur_.length += 1;
  }

  // The first line: its name, then a version number of at most 20 characters.
  bool CheckFirstLine(bool whole, std::string* error) {
    const size_t name = strlen(kMagic) + 1;
    if (cur_.length < name && !whole) return true;
    if (cur_.length < name || cur_.head.compare(0, name, std::string(kMagic) + " ") != 0) {
      *error = kNotAReplay;
      return false;
    }
    if (cur_.length > name + 20) {
      *error = "line 1: bad format version";
      return false;
    }
    if (!whole) return true;
    int64_t version = 0;
    if (!ToInt64(cur_.head.substr(name), 1, 1000000, &version)) {
      *error = "line 1: bad format version";
      return false;
    }
    if (version > kReplayVersion) {
      *error = "replay format version " + std::to_string(version) +
               "; this build reads versions up to " + std::to_string(kReplayVersion);
      return false;
    }
    version_ = static_cast<int>(version);
    return true;
  }

  bool EndLine(std::string* error) {
    if (line_ == 0 && !CheckFirstLine(true, error)) return false;
    hash_.Word('\n');
    cur_.after_end = prev_is_end_;
    prev_is_end_ = StartsWith(cur_, "end ");
    if (cur_.length > 0) last_ = cur_;
    line_ += 1;
    cur_ = Line{};
    cur_.index = line_;
    cur_.hash_before = hash_.h;
    open_ = false;
    return true;
  }

  uint64_t total_ = 0;
  int version_ = 0;
  Hasher hash_;
  size_t line_ = 0;
  Line cur_, last_;
  bool cr_ = false;    // a CR that may go with the line's end
  bool open_ = false;  // bytes since the last LF
  bool prev_is_end_ = false;
  size_t bad_line_ = SIZE_MAX;
  unsigned char bad_byte_ = 0;
};

using Words = std::vector<std::string>;

std::string ReadSeed(const std::string&, const Words& w, Replay* out) {
  int64_t v = 0;
  if (w.size() != 2 || !ToInt64(w[1], 0, 0xFFFFFFFFLL, &v)) return "bad seed";
  out->seed = static_cast<uint32_t>(v);
  return "";
}

std::string ReadDoubleSpeed(const std::string&, const Words& w, Replay* out) {
  int64_t v = 0;
  if (w.size() != 2 || !ToInt64(w[1], INT32_MIN, kMaxReplaySpeed, &v)) {
    return "bad double_speed (at most " + std::to_string(kMaxReplaySpeed) + ")";
  }
  out->double_speed = static_cast<int32_t>(v);
  return "";
}

std::string ReadStartFrame(const std::string&, const Words& w, Replay* out) {
  int64_t v = 0;
  if (w.size() != 2 || !ToInt64(w[1], 0, kMaxReplayFrame, &v)) {
    return "bad start_frame (0 to " + std::to_string(kMaxReplayFrame) + ")";
  }
  out->start_frame = static_cast<int32_t>(v);
  return "";
}

// "keys" or "pads" and a value for each of the eight actions: whatever
// config.csv can hold, as the game reads any.
std::string ReadBindings(const Words& w, std::array<int32_t, ACT_COUNT>* out) {
  if (w.size() != 1 + ACT_COUNT) return "expected a value for each of the 8 actions";
  for (int a = 0; a < ACT_COUNT; a++) {
    int64_t v = 0;
    if (!ToInt64(w[1 + a], INT32_MIN, INT32_MAX, &v)) return "bad binding";
    (*out)[a] = static_cast<int32_t>(v);
  }
  return "";
}

std::string ReadKeys(const std::string&, const Words& w, Replay* out) {
  return ReadBindings(w, &out->keys);
}

std::string ReadPads(const std::string&, const Words& w, Replay* out) {
  return ReadBindings(w, &out->pads);
}

// "carry flash ACTIVE AGE MODE DURATION ALPHA", the alpha as its bits in hex.
std::string ReadCarry(const std::string&, const Words& w, Replay* out) {
  int64_t f[4];
  uint64_t alpha = 0;
  if (w.size() != 7 || w[1] != "flash" || !ToHex64(w[6], &alpha)) return "bad carry";
  for (int j = 0; j < 4; j++) {
    if (!ToInt64(w[2 + j], INT32_MIN, INT32_MAX, &f[j])) return "bad carry";
  }
  out->carry = {static_cast<int32_t>(f[0]), static_cast<int32_t>(f[1]), static_cast<int32_t>(f[2]),
                static_cast<int32_t>(f[3]), std::bit_cast<double>(alpha)};
  if (!CarryTheGameCanHold(out->carry)) return "a carried flash the game never makes";
  return "";
}

// The names of the checkpoint's parts, exactly as this build writes them: a
// replay of a build that hashes other parts cannot be checked by this one.
std::string ReadCheckpointParts(const std::string& line, const Words&, Replay*) {
  std::string parts_line = "checkpoint";
  for (const char* name : kCheckpointPartNames) parts_line += std::string(" ") + name;
  if (line != parts_line) {
    return "checkpoint parts differ from this build's: \"" + parts_line + "\"";
  }
  return "";
}

// The header lines after the first, in the order the writer writes them, with
// the format version that brought each.
struct HeaderLine {
  const char* name;
  std::string (*read)(const std::string& line, const Words& words, Replay* out);
  int since;
};
constexpr HeaderLine kHeader[] = {{"seed", ReadSeed, 1},
                                  {"double_speed", ReadDoubleSpeed, 1},
                                  {"keys", ReadKeys, 2},
                                  {"pads", ReadPads, 2},
                                  {"start_frame", ReadStartFrame, 1},
                                  {"carry", ReadCarry, 1},
                                  {"checkpoint", ReadCheckpointParts, 1}};

std::string ReadHeaderLine(const HeaderLine& h, const std::string& line, Replay* out) {
  const Words w = SplitWords(line);
  if (w.empty() || w[0] != h.name) return std::string("expected the \"") + h.name + "\" line";
  return h.read(line, w, out);
}

// "i FRAME STATE": the input from this frame on; frames start at 0 and ascend.
std::string ReadInputLine(const Words& w, int64_t frame, Replay* out) {
  if (w.size() != 3 || !ValidState(w[2])) {
    return "an input line is \"i FRAME\" and 9 of '.', 'p', 'h'";
  }
  if (out->inputs.empty() ? frame != 0 : frame <= out->inputs.back().frame) {
    return "input frames must start at 0 and ascend";
  }
  ReplayInput in{};
  in.frame = static_cast<int32_t>(frame);
  memcpy(in.state, w[2].data(), kReplaySlots);
  out->inputs.push_back(in);
  return "";
}

// "c FRAME HASHES": the checkpoint taken after the frame; frames ascend.
std::string ReadCheckpointLine(const Words& w, int64_t frame, Replay* out) {
  if (w.size() != 2 + kCheckpointParts) return "a checkpoint line is \"c FRAME\" and 7 hashes";
  if (!out->checkpoints.empty() && frame <= out->checkpoints.back().frame) {
    return "checkpoint frames must ascend";
  }
  ReplayCheckpoint cp{};
  cp.frame = static_cast<int32_t>(frame);
  for (int p = 0; p < kCheckpointParts; p++) {
    if (!ToHex64(w[2 + p], &cp.hash[p])) return "bad checkpoint hash";
  }
  out->checkpoints.push_back(cp);
  return "";
}

std::string ReadBodyLine(const std::string& line, Replay* out) {
  const Words w = SplitWords(line);
  int64_t frame = 0;
  if (w.size() < 2 || !ToInt64(w[1], 0, INT32_MAX, &frame)) {
    return "expected \"i FRAME STATE\" or \"c FRAME HASHES\"";
  }
  if (w[0] == "i") return ReadInputLine(w, frame, out);
  if (w[0] == "c") return ReadCheckpointLine(w, frame, out);
  return "expected \"i FRAME STATE\" or \"c FRAME HASHES\"";
}

// "end FRAME" or "end FRAME interrupted", and what the whole run must hold
// against it: inputs up to it and a checkpoint at it.
std::string ReadEndLine(const std::string& line, Replay* out) {
  const Words end = SplitWords(line);
  int64_t end_frame = 0;
  if (end.size() < 2 || end.size() > 3 || !ToInt64(end[1], 0, INT32_MAX, &end_frame) ||
      (end.size() == 3 && end[2] != "interrupted")) {
    return "expected \"end FRAME\" or \"end FRAME interrupted\"";
  }
  if (end_frame > kMaxReplayFrame - out->start_frame) {
    return "the run would end past pass " + std::to_string(kMaxReplayFrame);
  }
  out->end_frame = static_cast<int32_t>(end_frame);
  out->interrupted = end.size() == 3;
  if (out->inputs.empty()) return "no input lines";
  if (out->inputs.back().frame > out->end_frame) return "input after the end";
  if (out->checkpoints.empty() || out->checkpoints.back().frame != out->end_frame) {
    return "no checkpoint at the end frame";
  }
  return "";
}

bool FailAt(size_t k, const std::string& why, std::string* error) {
  *error = "line " + std::to_string(k + 1) + ": " + why;
  return false;
}

}  // namespace

bool ParseReplay(ByteSource* source, Replay* out, std::string* error) {
  *out = Replay{};
  WholeReplayScan scan;
  char buf[16384];
  for (size_t got; (got = source->Read(buf, sizeof buf)) > 0;) {
    if (!scan.Feed(buf, got, error)) return false;
  }
  size_t n = 0;
  if (!scan.Finish(&n, error)) return false;
  // The first line names the format; the header follows, then the body up to
  // the end and sum lines.
  const HeaderLine* header[std::size(kHeader)];
  size_t header_lines = 0;
  for (const HeaderLine& h : kHeader) {
    if (h.since <= scan.version()) header[header_lines++] = &h;
  }
  if (n < 1 + header_lines + 2) return FailAt(n - 1, "header lines missing", error);
  if (!source->Rewind()) {
    *error = "the file cannot be read a second time";
    return false;
  }
  LineReader lines(source, kMaxReplayLine);
  std::string line;
  bool cut = false;
  lines.Next(&line, &cut);
  const size_t body_end = n - 2;
  for (size_t k = 1; k <= body_end; k++) {
    if (!lines.Next(&line, &cut)) {
      *error = "the file changed while being read";
      return false;
    }
    std::string why;
    if (cut) {
      why = "longer than any line of a replay";
    } else if (k <= header_lines) {
      why = ReadHeaderLine(*header[k - 1], line, out);
    } else if (k < body_end) {
      why = ReadBodyLine(line, out);
    } else {
      why = ReadEndLine(line, out);
    }
    if (!why.empty()) return FailAt(k, why, error);
  }
  return true;
}

bool ParseReplay(const std::string& text, Replay* out, std::string* error) {
  TextSource source(text);
  return ParseReplay(&source, out, error);
}
