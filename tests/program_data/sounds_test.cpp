// The generated sounds: valid 16-bit mono PCM WAV files, short, audible and each of its own pitch.
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Little-endian. Each byte passes through uint8_t so that a char above 0x7F is not sign-extended
// over the others, and the top byte is widened to 32 bits before its shift, which could otherwise
// reach the sign bit of int. The bytes 44 AC 00 00 give 0xAC44 = 44100. The caller must ensure
// that at + 3 lies inside b.
std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

struct Sound {
  std::uint32_t rate = 0;
  std::vector<std::int16_t> samples;
};

// Parses a canonical RIFF/WAVE file, walking its chunks.
Sound ReadWav(int number) {
  Sound sound;
  const std::string file = "Sounds/sound" + std::to_string(number) + ".wav";
  const std::string b = mirvo::test::ReadFile(mirvo::test::ProgramDir() / file);
  EXPECT_GE(b.size(), 44u) << file;
  // EXPECT only records the failure and carries on, so this return is what keeps the fixed offsets
  // below inside the string.
  if (b.size() < 44) return sound;
  EXPECT_EQ(b.substr(0, 4), "RIFF") << file;
  // The RIFF size leaves out the 8 bytes of its own id and size field.
  EXPECT_EQ(U32(b, 4), b.size() - 8) << file;
  EXPECT_EQ(b.substr(8, 4), "WAVE") << file;
  bool haveFormat = false;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const std::uint32_t size = U32(b, at + 4);
    EXPECT_LE(at + 8 + size, b.size()) << file << " chunk " << id;
    if (id == "fmt ") {
      haveFormat = true;
      EXPECT_EQ(U16(b, at + 8), 1) << file << ": not PCM";
      EXPECT_EQ(U16(b, at + 10), 1) << file << ": not mono";
      sound.rate = U32(b, at + 12);
      EXPECT_EQ(U32(b, at + 16), sound.rate * 2) << file << ": byte rate";
      EXPECT_EQ(U16(b, at + 20), 2) << file << ": block align";
      EXPECT_EQ(U16(b, at + 22), 16) << file << ": bits per sample";
    } else if (id == "data") {
      EXPECT_TRUE(haveFormat) << file << ": data before format";
      EXPECT_EQ(size % 2, 0u);
      sound.samples.resize(size / 2);
      // Halving and doubling drops an odd last byte, so the copy fits the resized vector: size 5
      // gives 2 samples and 4 bytes.
      std::memcpy(sound.samples.data(), b.data() + at + 8, size / 2 * 2);
    }
    // Chunks start at even offsets, and the pad byte is not part of size: a chunk of 5 bytes
    // advances by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return sound;
}

TEST(Sounds, AreShortDistinctTones) {
  std::vector<double> pitches;
  for (int n = 1; n <= 9; ++n) {
    const Sound sound = ReadWav(n);
    // Also stops the test before a rate of 0, left by a file without a format chunk, becomes a
    // divisor.
    ASSERT_GT(sound.rate, 8000u) << n;
    const double seconds = static_cast<double>(sound.samples.size()) / sound.rate;
    EXPECT_GE(seconds, 0.05) << n;
    EXPECT_LE(seconds, 1.0) << n;
    int peak = 0;
    for (std::int16_t s : sound.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 3000) << "sound " << n << " is nearly silent";
    // No click: the tone starts and ends close to silence.
    EXPECT_LT(std::abs(sound.samples.front()), 500) << n;
    EXPECT_LT(std::abs(sound.samples.back()), 500) << n;
    // The pitch from the zero crossings of the tone.
    int crossings = 0;
    for (std::size_t i = 1; i < sound.samples.size(); ++i) {
      // Zero counts as positive, so -5, 0, 5 is one crossing, not two.
      if ((sound.samples[i - 1] < 0) != (sound.samples[i] < 0)) ++crossings;
    }
    // A tone crosses zero twice per period: 440 crossings in 0.5 s make 440 Hz.
    pitches.push_back(crossings / (2.0 * seconds));
  }
  std::vector<double> sorted = pitches;
  // Once sorted, the closest two pitches are neighbours, so comparing neighbours covers every
  // pair.
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    // At least a semitone (6 %) apart, less the slack of counting crossings.
    EXPECT_GT(sorted[i] / sorted[i - 1], 1.04) << "two sounds share a pitch near " << sorted[i];
  }
}

}  // namespace
