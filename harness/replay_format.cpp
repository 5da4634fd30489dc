// The replay file: its text form and the reader that accepts only a whole,
// unchanged file.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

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

// Lines without their ends; a CR before the LF is dropped, so that a copy with
// Windows line ends still reads.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = nl + 1;
  }
  return lines;
}

// The first line's name and format version, and the end and sum lines with a
// checksum that matches: a whole replay in this build's format. *n is the
// count of lines without the empty ones after the sum line.
bool CheckWholeReplay(const std::vector<std::string>& lines, size_t* n, std::string* error) {
  if (lines.empty() || lines[0].rfind(std::string(kMagic) + " ", 0) != 0) {
    *error = "not a mojidan replay (it does not start with \"mojidan-replay\")";
    return false;
  }
  int64_t version = 0;
  if (!ToInt64(lines[0].substr(strlen(kMagic) + 1), 1, 1000000, &version)) {
    *error = "line 1: bad format version";
    return false;
  }
  if (version != kReplayVersion) {
    *error = "replay format version " + std::to_string(version) + "; this build reads version " +
             std::to_string(kReplayVersion);
    return false;
  }
  *n = lines.size();
  while (*n > 0 && lines[*n - 1].empty()) --*n;
  const size_t last = *n;
  if (last < 2 || lines[last - 1].rfind("sum ", 0) != 0 || lines[last - 2].rfind("end ", 0) != 0) {
    *error = "the file stops before its end and checksum lines (truncated?)";
    return false;
  }
  std::string body;
  for (size_t k = 0; k + 1 < last; k++) {
    body += lines[k];
    body += '\n';
  }
  uint64_t sum = 0;
  if (!ToHex64(lines[last - 1].substr(4), &sum) || sum != TextChecksum(body)) {
    *error = "checksum mismatch: the file has been changed or damaged";
    return false;
  }
  return true;
}

// The writer writes printable ASCII only; a NUL would end a number early.
std::string CheckText(const std::string& line) {
  for (unsigned char c : line) {
    if (c < 0x20 || c > 0x7E) {
      char byte[8];
      snprintf(byte, sizeof byte, "0x%02X", c);
      return std::string("a byte that is not text (") + byte + ")";
    }
  }
  return "";
}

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

// The header lines after the first, in the order the writer writes them.
struct HeaderLine {
  const char* name;
  std::string (*read)(const std::string& line, const Words& words, Replay* out);
};
constexpr HeaderLine kHeader[] = {{"seed", ReadSeed},
                                  {"double_speed", ReadDoubleSpeed},
                                  {"start_frame", ReadStartFrame},
                                  {"carry", ReadCarry},
                                  {"checkpoint", ReadCheckpointParts}};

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

bool ParseReplay(const std::string& text, Replay* out, std::string* error) {
  *out = Replay{};
  if (text.size() > static_cast<size_t>(kMaxReplayBytes)) {
    *error = "too large to be a replay";
    return false;
  }
  const std::vector<std::string> lines = SplitLines(text);
  size_t n = 0;
  if (!CheckWholeReplay(lines, &n, error)) return false;
  for (size_t k = 0; k < n; k++) {
    if (std::string why = CheckText(lines[k]); !why.empty()) return FailAt(k, why, error);
  }
  // The first line names the format; the header follows, then the body up to
  // the end and sum lines.
  if (n < 1 + std::size(kHeader) + 2) return FailAt(n - 1, "header lines missing", error);
  for (size_t h = 0; h < std::size(kHeader); h++) {
    const size_t k = 1 + h;
    if (std::string why = ReadHeaderLine(kHeader[h], lines[k], out); !why.empty()) {
      return FailAt(k, why, error);
    }
  }
  const size_t body_end = n - 2;
  for (size_t k = 1 + std::size(kHeader); k < body_end; k++) {
    if (std::string why = ReadBodyLine(lines[k], out); !why.empty()) return FailAt(k, why, error);
  }
  if (std::string why = ReadEndLine(lines[body_end], out); !why.empty()) {
    return FailAt(body_end, why, error);
  }
  return true;
}
