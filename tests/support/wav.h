// A small RIFF WAVE reader for 16-bit PCM files: the shipped effects and sound captures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Wav {
  int format = 0;  // 1: integer PCM
  int channels = 0;
  int rate = 0;
  int bits = 0;
  std::vector<int16_t> samples;  // interleaved
};

// Walks the chunks for "fmt " and "data"; false with a reason when the file does not fit.
bool ReadWav(const std::string& path, Wav* wav, std::string* error);
