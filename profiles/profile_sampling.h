// Intensity profiles across a marked line: sampling the pattern's grey values over the sampling
// square, normalising a profile to 17 ... 183, and the correlation of a profile with a shifted
// reference profile.
//
// Conventions.
// - A profile has 201 samples, index 0 ... 200, 0.1 pixel apart along the profile direction m;
//   sample 100 is the point itself. Values are single precision, as the profile state keeps them.
// - Sampling takes the nearest pixel (coordinates rounded half to even), with no interpolation;
//   a sample outside the picture adds nothing. The pixel buffer holds the grey value of column c,
//   row r (both from 0) at Data[r * Width + c].
// - A shift of s samples pairs sample i of the current profile with sample i - s of the
//   reference: a feature that lies s samples further along m in the current pattern than in the
//   reference gives its best correlation at s.
// - The correlation accumulates in index order in single precision and reports 10 ("no
//   correlation", outside -1 ... 1) when its denominator is at most 1e-6, as for a flat profile.
#pragma once

#include "profiles/profile_geometry.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mirvo::profiles {

inline constexpr int kProfileLength = 201;
using Profile = std::array<float, kProfileLength>;

inline constexpr float kNoCorrelation = 10;
// True for the value the correlation reports when it cannot be computed.
inline bool IsNoCorrelation(float Correlation) { return !(Correlation >= -1.5f && Correlation <= 1.5f); }

// The normalised range: the lowest sum maps to 17, the highest to 183.
inline constexpr int kProfileLow = 17;
inline constexpr int kProfileHigh = 183;

// Read-only view on the pattern's grey values.
struct PixelView {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  const std::int16_t* Data = nullptr;
};

// Tangent positions summed into one sample: 71 weights i/70 (i = 0 ... 70, every 2/7 pixel over
// +-10 pixels) for the profile that is stored and matched, or 21 weights i/200 (i = 90 ... 110,
// every 0.1 pixel over +-1 pixel) for the narrow profile the popup shows without references.
enum class ProfileWidth { Wide, Narrow };

// Sums the grey values of the 201 samples over the tangent positions. For weight w the sample j
// lies at Q1 + (j/200)(Q2 - Q1) with Q1 = (1 - w) B1 + w C1, Q2 = (1 - w) B2 + w C2 (both rounded
// to float). Returns true when some sample fell outside the picture.
bool SampleProfile(const PixelView& Pixels, const SamplingSquare& Square, ProfileWidth Width, Profile& Out);

// Maps the lowest value (rounded half to even when it is taken) to 17 and the highest to 183;
// a range below 1 counts as 1, so a flat profile becomes 17 everywhere.
void NormaliseProfile(Profile& P);

// Pearson correlation of Current with Reference shifted by round(Offset - 100) samples (halves to
// even) over the samples both cover; Offset 100 means no shift. kNoCorrelation when the
// denominator is at most 1e-6 or no sample pairs.
float ProfileCorrelation(const Profile& Current, const Profile& Reference, float Offset);

// ProfileCorrelation at every whole shift -Range ... Range (element k + Range for shift k), the
// same values bit for bit, computed several shifts at a time for the grid search.
std::vector<float> ProfileCorrelations(const Profile& Current, const Profile& Reference, int Range);

// The stored form of a profile value: rounded half to even.
std::int32_t ProfileValueToInt(float Value);

}  // namespace mirvo::profiles
