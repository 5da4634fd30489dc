/*
 * Loads the whole file into memory and steps from chunk to chunk, bounds-checking each before its
 * body is read. The format fields must be found before the samples, and the first data chunk after
 * them ends the walk. Samples are decoded as 16-bit whatever the header says, so callers check
 * format and bits themselves.
 */
#include "tests/support/wav.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

uint32_t Le32(const unsigned char* p) {
  // The top byte is widened to unsigned first, as shifting it as an int could reach the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

bool ReadWav(const std::string& path, Wav* wav, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || memcmp(bytes.data(), "RIFF", 4) != 0 ||
      memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    *error = "not a RIFF WAVE file";
    return false;
  }
  bool have_fmt = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const unsigned char* chunk = bytes.data() + at;
    const size_t size = Le32(chunk + 4);
    if (at + 8 + size > bytes.size()) {
      *error = "a chunk runs past the end of the file";
      return false;
    }
    if (memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      wav->format = Le16(chunk + 8);
      wav->channels = Le16(chunk + 10);
      wav->rate = static_cast<int>(Le32(chunk + 12));
      wav->bits = Le16(chunk + 22);
      have_fmt = true;
    } else if (memcmp(chunk, "data", 4) == 0) {
      if (!have_fmt) break;
      wav->samples.resize(size / 2);
      for (size_t i = 0; i < wav->samples.size(); ++i) {
        wav->samples[i] = static_cast<int16_t>(Le16(chunk + 8 + 2 * i));
      }
      return true;
    }
    // Chunks start on even offsets: a size of 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  *error = have_fmt ? "no data chunk" : "no fmt chunk before the data";
  return false;
}
