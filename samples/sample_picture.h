// The sample pictures: Kossel lines as bright excess and dark deficit pairs on a smooth
// background, with counting noise, and their 8-bit BMP files.
//
// Each drawn line has the profile, across the line at signed distance d (pixels, positive towards
// the cone axis, from the true cone),
//   P(d) = exp(−d²/(2·0.85²)) − 1.4·(d/1.4)²·exp(−d²/(2·1.4²)) for d < 0 (the deficit outside),
// scaled by the line's contrast (from its I/Imax) and the local background, so that the bright
// peak lies exactly on the cone. The distance is the angular distance from the cone over its
// gradient on the picture (first order, exact on the cone). The background falls off as cos³ of
// the angle from the detector normal through the pattern centre; grey values get Gaussian noise
// of variance value / kCountsPerGrey (Poisson-like counting noise).
#pragma once

#include "samples/sample_cones.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirvo::samples {

inline constexpr double kCountsPerGrey = 1.5;

// Grey values of the picture, row after row from the top (kPictureSize² bytes).
std::vector<std::uint8_t> RenderPicture(const PatternTruth& p, const std::vector<PatternLine>& drawn);

// The signed distance in pixels of picture position (x, y) from the cone of a line (positive
// towards its axis), seen with pattern p's true geometry.
double DistanceFromCone(const PatternTruth& p, const Vec3& Axis, double x, double y);

// The line profile P(d) above.
double LineProfile(double d);

// Writes an 8-bit palette BMP (grey palette, index = grey value). Throws std::runtime_error
// when the file cannot be written.
void WriteGreyBitmap(const std::string& path, const std::vector<std::uint8_t>& grey, int width, int height);

}  // namespace mirvo::samples
