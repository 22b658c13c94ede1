// Synthetic patterns for the profile tests: a detector geometry, cones given by axis and
// half-opening, the signed distance of a pixel from a cone's trace (an oracle of its own,
// from the angle between the pixel's ray and the cone axis), pictures of bright traces that
// can be moved along their normals by a known distance, and marked points on the traces.
#pragma once

#include "profiles/profile_fit.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace mirvo::profiles::test {

// 512 x 512 pixels, camera length / pixel size = 453.5 pixels, pattern centre slightly off.
DetectorGeometry Pattern512();

// A simulation-frame cone vector with scale 1 (|K| = 2 cos alpha) whose axis points to the
// detector at canvas position (X, Y): its trace surrounds that position.
ConeVector ConeAround(const DetectorGeometry& G, double X, double Y, double AlphaDeg);
// The fitting-frame form of a simulation-frame cone vector (FitLineCone's frame).
ConeVector FittingFrame(const ConeVector& Simulation);

// Signed distance in pixels of (X, Y) from the trace of the simulation-frame cone K: positive
// outside the cone (farther from its axis), found by two Newton steps of the angular misfit
// along its gradient. Only meaningful within some 15 pixels of the trace.
double SignedTraceDistance(const ConeVector& K, double X, double Y, const DetectorGeometry& G);

// A picture with the grey values kept as the pixel buffer keeps them.
struct Picture {
  int Width = 0;
  int Height = 0;
  std::vector<std::int16_t> Grey;  // row by row, x fastest
  PixelView View() const { return {Width, Height, Grey.data()}; }
};

// Background 60 plus, for each cone, a Gaussian ridge of height 150 and sigma Sigma pixels
// centred where the signed distance equals Shift (the traces moved outwards by Shift pixels),
// rounded to whole grey values.
Picture TracePicture(const DetectorGeometry& G, std::span<const ConeVector> Cones, double Shift, double Sigma = 2.0);

// The points MarkPointsAlongCone places on each cone's trace, one line per cone.
MarkedLinesF TracePoints(const DetectorGeometry& G, std::span<const ConeVector> Cones, int MarkDensityExtra);

// Four non-intersecting elliptical traces, one per quadrant.
std::vector<ConeVector> FourEllipses(const DetectorGeometry& G);

// The pattern of the four ellipses, the same traces moved outwards by MovedBy pixels along their
// normals, and the points MarkPointsAlongCone places on the unmoved traces (14 extra per cone).
struct TwoPatterns {
  static constexpr double MovedBy = 1.2;
  DetectorGeometry geometry;
  std::vector<ConeVector> cones;
  Picture reference;
  Picture shifted;
  MarkedLinesF points;
};
// Built once per test program (rendering takes a while).
const TwoPatterns& FourEllipsesMovedOutwards();

// How far a fitted point may lie from the moved trace: the fit moves by whole samples, so
// "within 0.1 pixel" admits the neighbouring sample on each side; 1e-4 more for the direction of
// the move (the tangent of the fine search) against the oracle's normal and the oracle's own
// accuracy.
inline constexpr double kWithinOneSample = 0.1 + 1e-4;

}  // namespace mirvo::profiles::test
