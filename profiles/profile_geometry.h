// Where an intensity profile of a marked point lies: the closest point of its line's conic, the
// tangent there, the tangent segment, the sampling square and the nearest marked point.
//
// Conventions.
// - Canvas pixels: x to the right, y down, origin at the top-left corner of the picture; W and H
//   are the picture's width and height and W/2, H/2 exact halves.
// - Cone vectors are in the fitting frame, as FitLineCone (workspace/cone_fit.h) returns them with
//   scale 1: |c| = 2 cos(half-opening). The conic of c is the trace of the unit rays rho with
//   rho . c/|c| = +|c|/2 (first nappe) or -|c|/2 (second nappe) that have rho_z < 0, projected as
//   px = W/2 + (CL rho_x/rho_z + PC1)/pix. A line's own trace lies on the second nappe.
// - A point's tangent t is a unit vector; its profile direction is m = (ty, -tx). The profile
//   segment is (P - 10t, P + 10t), stored as x1, y1, x2, y2.
// - Single precision where the profile state is single precision; the searches round squared
//   distances to float and compare them exactly as documented below, because which ray wins a
//   tie decides the closest point.
// - Line and point numbers are 1-based.
#pragma once

#include "workspace/cone_fit.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mirvo::profiles {

struct PointF {
  float X = 0;
  float Y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

// x1, y1, x2, y2 of a tangent segment; length 20 pixels, or 0 when there is no tangent.
using ProfileSegment = std::array<float, 4>;

inline constexpr float kSegmentHalfLength = 10;  // pixels, also the offset of the square's sides

// The closest point of the conic of Cone to (X, Y) and the unit tangent there.
// Coarse search over whole degrees 0 ... 360 on the first, then the second nappe (a strictly
// smaller squared distance wins, so ties keep the earlier ray; no counted ray at all gives the
// second nappe at 0 degrees), then a fine search over +-1 degree in steps of 0.01 degree on that
// nappe (a ray at most 1.0000001 times the best wins, so later rays win ties). Counted rays have
// |rho_z| >= 0.05, rho_z < 0 and land strictly inside the picture. The tangent is the difference
// of the projections at +-0.1 degree around the winning angle, normalised.
// Returns false and leaves all four outputs unchanged when |c|/2 > 1 (no conic) or c is zero.
// ConicX, ConicY stay unchanged when the fine search takes no ray. A tangent of zero length (both
// projections equal or not finite) is returned as (0, 0): nothing can move along it.
bool ClosestPointOnConic(const ConeVector& Cone, float X, float Y, const DetectorGeometry& Geometry, float& ConicX,
                         float& ConicY, float& TangentX, float& TangentY);

// The segment (P - 10t, P + 10t).
ProfileSegment SegmentAlongTangent(PointF P, PointF Tangent);

// Length of a segment as a float.
float SegmentLength(const ProfileSegment& Segment);

// The points 10 pixels from (X, Y) along the normal of Segment: (X, Y) - 10m and (X, Y) + 10m.
// Outputs unchanged when the segment is shorter than 0.0001 pixel.
void OffsetSegmentEnds(const ProfileSegment& Segment, float X, float Y, float& X1, float& Y1, float& X2, float& Y2);

// The 20 x 20 sampling square around the point of a segment: B on the side of -t, C on the
// side of +t, index 1 on the side of sample 0. A segment of length 0 gives a square shrunk to
// the segment's first end (every sample then reads one pixel).
struct SamplingSquare {
  PointF B1, B2, C1, C2;
};
SamplingSquare SamplingSquareOf(const ProfileSegment& Segment);

// The tangent segment of the point P against its line's cone, and the signed distance
// m . (C - P) from the point to the closest conic point C. Without a conic (or without a cone)
// the tangent is zero, the segment has length 0 and the distance is 0; Conic then stays at the
// origin.
struct PointProfileGeometry {
  PointF Point;
  PointF Conic;
  PointF Tangent;
  ProfileSegment Segment{};
  float PointConicDistance = 0;
};
PointProfileGeometry ProfileGeometryAt(PointF P, const std::optional<ConeVector>& Cone,
                                       const DetectorGeometry& Geometry);

// The marked point nearest to (X, Y) over lines 1 ... n and their points, in order: a distance
// (a float) strictly below the best so far, which starts at 100000 pixels, wins. Returns the
// line and point, or nothing when no point is that close.
struct LinePoint {
  int Line = 0;
  int Point = 0;
  friend bool operator==(const LinePoint&, const LinePoint&) = default;
};
std::optional<LinePoint> NearestMarkedPoint(std::span<const std::vector<PointF>> Lines, float X, float Y);

// Whether a point's line can give the popup a cone: 3 or more points, 4 or more when its point
// is to be left out (a three-point cone passes through all of them and measures nothing).
bool LineCanShowProfile(int PointCount, bool LeaveOneOut);

// FindNearestMarkedPoint: selects the nearest marked point into ProfilePoint (kept when none is
// close enough) and measures its profile geometry against its line's cone, fitted with scale 1
// and without the point when LeaveOneOut is set. Cone is empty when the line cannot give one
// (too few points, or rays that determine no cone); the geometry then has no tangent.
struct NearestProfilePoint {
  LinePoint ProfilePoint;
  std::optional<ConeVector> Cone;
  PointProfileGeometry Geometry;
};
std::optional<NearestProfilePoint> FindNearestMarkedPoint(std::span<const std::vector<PointF>> Lines, float X, float Y,
                                                          LinePoint ProfilePoint, bool LeaveOneOut,
                                                          const DetectorGeometry& Geometry);

// The cone of a marked line as the profile tools fit it (scale 1, LeftOutPoint 0 = none), or
// nothing when the line cannot give one.
std::optional<ConeVector> ProfileLineCone(std::span<const PointF> Points, int LeftOutPoint,
                                          const DetectorGeometry& Geometry);

}  // namespace mirvo::profiles
