// The shipped sound effects, read as they are on disk: every WAV in mydat/load/se/ is
// 44.1 kHz mono 16-bit, centred (no DC offset, which eats headroom and clicks), below
// -1 dBFS, not silent, and as long as tools/make_sounds.sh makes it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/wav.h"

namespace fs = std::filesystem;

namespace {

const char kSoundDir[] = MOJIDAN_SOURCE_DIR "/mydat/load/se";

// Lengths in milliseconds, as tools/make_sounds.sh writes them.
const std::map<std::string, double> kLengthsMs = {
    {"se_decision.wav", 500},    {"se_enter3.wav", 180},       {"se_eshot1.wav", 120},
    {"se_eshot2.wav", 100},      {"se_eshot3.wav", 150},       {"se_eshot4.wav", 160},
    {"se_eshot5.wav", 100},      {"se_eshot6.wav", 200},       {"se_eshot7.wav", 180},
    {"se_eshot8curve.wav", 260}, {"se_eshot9turn.wav", 160},   {"se_laser.wav", 1300},
    {"se_laser_boss.wav", 1400}, {"se_laser_boss2.wav", 1200}, {"se_out_boss.wav", 2400},
    {"se_out_enemy.wav", 600},   {"se_out_player.wav", 500},   {"se_pshot_nomal.wav", 35},
    {"se_pshot_slow.wav", 40},   {"se_select.wav", 40},
};
const double kLengthToleranceMs = 1.0;
const double kMaxDcOffset = 0.01;  // of full scale
const double kMaxPeakDb = -1.0;    // dBFS
const double kMinAcRmsDb = -30.0;  // dBFS, of the signal less its mean

TEST(ShippedSounds, EveryEffectIsCentredBelowFullScaleAudibleAndOfItsLength) {
  std::set<std::string> seen;
  for (const fs::directory_entry& entry : fs::directory_iterator(kSoundDir)) {
    if (entry.path().extension() != ".wav") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    seen.insert(name);
    const auto expected = kLengthsMs.find(name);
    EXPECT_TRUE(expected != kLengthsMs.end()) << "a sound with no expected length";

    Wav wav;
    std::string error;
    ASSERT_TRUE(ReadWav(entry.path().string(), &wav, &error)) << error;
    // 1 is integer PCM; "extensible" (0xFFFE) would need its subformat read.
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.bits, 16);
    ASSERT_FALSE(wav.samples.empty());

    double sum = 0, sum_sq = 0, peak = 0;
    for (int16_t s : wav.samples) {
      const double v = s / 32768.0;
      sum += v;
      sum_sq += v * v;
      peak = std::max(peak, std::fabs(v));
    }
    const double n = static_cast<double>(wav.samples.size());
    const double dc = sum / n;
    const double ac_rms = std::sqrt(std::max(0.0, sum_sq / n - dc * dc));
    EXPECT_LT(std::fabs(dc), kMaxDcOffset) << "DC offset " << dc;
    EXPECT_LT(20 * std::log10(peak), kMaxPeakDb) << "peak " << peak;
    EXPECT_GT(20 * std::log10(std::max(ac_rms, 1e-9)), kMinAcRmsDb) << "RMS less DC " << ac_rms;
    if (expected != kLengthsMs.end() && wav.rate > 0) {
      EXPECT_NEAR(1000.0 * n / wav.rate, expected->second, kLengthToleranceMs);
    }
  }
  for (const auto& [name, ms] : kLengthsMs) {
    EXPECT_TRUE(seen.count(name)) << name << " (" << ms << " ms) is not shipped";
  }
}

}  // namespace
