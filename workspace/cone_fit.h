// Cone vectors of marked Kossel lines: least-squares fit, point deviations, points along a cone
// and the trace of a fitted cone on the canvas.
//
// Frames, units and cone vectors are those of common/cone_geometry.h, which also holds the rays,
// the least-squares axis, the rule that tells whether a line's rays determine a cone, the cone's
// frame and its projection (and ConeVector, DetectorGeometry, CanvasPoint). FitLineCone and
// PointConeDeviation work in the fitting frame; MarkPointsAlongCone and FittedConicSegments take
// simulation-frame vectors. Point numbers (LeftOutPoint) are 1-based as the user sees them; 0
// means "none".
#pragma once

#include "common/cone_geometry.h"

#include <optional>
#include <span>
#include <vector>

namespace mirvo {

// Least-squares cone vector of one marked line, in the fitting frame. Every ray u of the line
// satisfies (u / s) . q = 1/2 with q = K / |K|^2; M = sum w w^T and S = sum w with w = u / s
// give q = M^-1 S / 2 and K = q / (q . q) (the main program's determinant, Det3). With
// LeftOutPoint = j (1-based) point j is left out, but only when the line has 4 or more points.
// Returns no cone (std::nullopt) when the rays used do not determine one (RaysDetermineCone):
// fewer than three points, coincident points, points on one straight line of the detector (their
// rays lie in one plane), an arc so short and so nearly straight that rounding would decide its
// cone, or a scale that is not positive and finite.
std::optional<ConeVector> FitLineCone(std::span<const CanvasPoint> Points, int LeftOutPoint, double Scale,
                                      const DetectorGeometry& Geometry);

// Distance of one marked point from the cone of K (fitting frame, scale s), in tenths of a pixel:
// |R^2 * 10 / (CameraLength * PixelSize) * (pi/2 - theta - phi)|, theta = asin(|K| s / 2),
// phi = the angle between the point's ray and the cone axis, R = the ray's length. Never negative.
double PointConeDeviation(CanvasPoint Point, double Scale, const ConeVector& Cone, const DetectorGeometry& Geometry);

// Fit and deviations of one marked line as the editor's redraw computes them (scale 1).
struct LineConeFit {
  std::optional<ConeVector> Cone;      // the fit of all points; none for fewer than 3 points
  std::vector<double> PointDeviation;  // per point, tenths of a pixel; 0 where no cone exists
};
// Without LeaveOneOut every deviation is measured from the fit of all points. With LeaveOneOut
// the deviation of point j is measured from the fit without point j (lines of 4 or more points;
// a 3-point line leaves nothing out). Lines of fewer than 3 points get no cone and zeros.
LineConeFit FitLineWithDeviations(std::span<const CanvasPoint> Points, bool LeaveOneOut,
                                  const DetectorGeometry& Geometry);

// The points of a new marked line along the trace of K (simulation frame, scale s): n =
// round(b * 64 + MarkDensityExtra) samples (at most 64, b the sine of the half-opening) at
// phi = l * 2 pi / n, l = 1 .. n, kept when they lie on the detector side and inside a margin of
// 2 % of the picture height on all four sides. Returns the kept points in order of phi, or an
// empty list when no line is to be added: |c| > 1, a zero vector, n < 1, or fewer than 4 points.
// The caller appends the line (it must hold fewer than 32 lines) and redraws.
std::vector<CanvasPoint> MarkPointsAlongCone(const ConeVector& Cone, double Scale, int MarkDensityExtra,
                                             const DetectorGeometry& Geometry);

// One straight piece of a drawn trace, canvas pixels, rounded half to even.
struct CanvasSegment {
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// The trace of K (simulation frame, form s = 1) as the canvas draws it: 1441 samples a quarter
// degree apart, samples with |p3| < 0.05 skipped, segments on the detector side whose ends both
// lie strictly inside (-W/4, 5W/4) x (-H/4, 5H/4). Empty when |K| / 2 > 1 or K is zero.
std::vector<CanvasSegment> FittedConicSegments(const ConeVector& Cone, const DetectorGeometry& Geometry);

}  // namespace mirvo
