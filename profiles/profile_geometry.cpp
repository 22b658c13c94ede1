/*
 * Finds where the conic of a line's cone passes closest to a marked point and builds from the
 * tangent there the segment and square that a profile is sampled over. ClosestPointOnConic scans
 * the rays of both nappes in two passes, coarse then fine. ProfileGeometryAt turns its result into
 * a segment and a signed distance, and FindNearestMarkedPoint chooses the point, has the cone
 * fitted and then calls ProfileGeometryAt. A missing cone or conic is carried on as a zero
 * tangent, which makes the segment's length zero. The only shared state is a table of cosines and
 * sines that does not change once built.
 */
#include "profiles/profile_geometry.h"

#include "common/linalg.h"
#include "core/crystal_math.h"

#include <cmath>

namespace mirvo::profiles {
namespace {

using core::Vec3;

using la::kDegree;

// Cosine and sine of the whole degrees 0 ... 360 of the coarse search, computed once.
struct DegreeTable {
  std::array<double, 361> cos{}, sin{};
  DegreeTable() {
    for (int a = 0; a <= 360; ++a) {
      cos[a] = std::cos(a * kDegree);
      sin[a] = std::sin(a * kDegree);
    }
  }
};
// The table is built on the first call, which C++ makes safe between threads, and is only read
// afterwards.
const DegreeTable& Degrees() {
  static const DegreeTable table;
  return table;
}

struct Projected {
  double x = 0, y = 0;
};

// The picture position of the ray rho (rho_z != 0).
Projected Project(const Vec3& rho, const DetectorGeometry& g) {
  const std::array<double, 2> at = PictureOffset(rho, g);
  return {g.PatternSize[0] / 2.0 + at[0], g.PatternSize[1] / 2.0 + at[1]};
}

// A counted ray: on the detector side, not grazing, landing strictly inside the picture.
bool Counted(const Vec3& rho, const DetectorGeometry& g, Projected& at) {
  // Tested before Project, which divides by rho_z. Written as a negated condition so that a NaN
  // component is rejected too.
  if (!(std::fabs(rho[2]) >= 0.05 && rho[2] < 0)) return false;
  at = Project(rho, g);
  return 0 < at.x && at.x < g.PatternSize[0] && 0 < at.y && at.y < g.PatternSize[1];
}

// The differences are taken in double and only the sum is rounded to float, since the searches
// compare floats.
float SquaredDistance(const Projected& at, float X, float Y) {
  const double dx = at.x - X, dy = at.y - Y;
  return static_cast<float>(dx * dx + dy * dy);
}

}  // namespace

bool ClosestPointOnConic(const ConeVector& Cone, float X, float Y, const DetectorGeometry& Geometry, float& ConicX,
                         float& ConicY, float& TangentX, float& TangentY) {
  // The two nappes: the cones of c and of -c, both of half-opening arccos(|c|/2).
  const std::optional<ConeFrame> first = ConeFrameOf(Cone, 1.0);
  if (!first) return false;
  // The second frame is dereferenced unchecked, which relies on -c having a frame whenever c has
  // one.
  const ConeFrame nappes[2] = {*first, *ConeFrameOf({-Cone[0], -Cone[1], -Cone[2]}, 1.0)};

  // Coarse search: the best value carries over from the first nappe to the second.
  float best = 2e8f;
  // These values stand when no counted ray lies nearer than about 14142 pixels, the root of the
  // starting value of best.
  int nappe = 1;
  int degree = 0;
  const DegreeTable& degrees = Degrees();
  for (int k = 0; k < 2; ++k) {
    for (int a = 0; a <= 360; ++a) {
      Projected at;
      if (!Counted(nappes[k].RayAt(degrees.cos[a], degrees.sin[a]), Geometry, at)) continue;
      const float d2 = SquaredDistance(at, X, Y);
      if (d2 < best) {
        best = d2;
        nappe = k;
        degree = a;
      }
    }
  }

  // Fine search around the whole degree on that nappe; later rays win near-ties.
  const ConeFrame& chosen = nappes[nappe];
  // Stays 0 when the fine search takes no ray; the tangent is then formed at angle 0.
  double phiStar = 0;
  for (int i = -100; i <= 100; ++i) {
    // Degree 90 with i = -37 gives 89.63 degrees. At degree 0 the angles start at -1 degree, which
    // needs no wrapping because the rays are periodic.
    const double phi = (degree + i / 100.0) * kDegree;
    Projected at;
    if (!Counted(chosen.RayAt(phi), Geometry, at)) continue;
    const float d2 = SquaredDistance(at, X, Y);
    // In float the factor is a single step above 1, so it admits only rounding differences. Since
    // best takes the new value, it can rise slightly on such a tie.
    if (d2 <= 1.0000001f * best) {
      best = d2;
      ConicX = static_cast<float>(at.x);
      ConicY = static_cast<float>(at.y);
      phiStar = phi;
    }
  }

  // These two rays do not pass through Counted, so they may land off the picture or lie almost
  // parallel to it; a length that is not finite is caught below.
  const Projected ahead = Project(chosen.RayAt(phiStar + 0.1 * kDegree), Geometry);
  const Projected behind = Project(chosen.RayAt(phiStar - 0.1 * kDegree), Geometry);
  const double dx = ahead.x - behind.x, dy = ahead.y - behind.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (length > 0 && std::isfinite(length)) {
    TangentX = static_cast<float>(dx / length);
    TangentY = static_cast<float>(dy / length);
  } else {
    TangentX = 0;
    TangentY = 0;
  }
  return true;
}

ProfileSegment SegmentAlongTangent(PointF P, PointF T) {
  return {P.X - kSegmentHalfLength * T.X, P.Y - kSegmentHalfLength * T.Y, P.X + kSegmentHalfLength * T.X,
          P.Y + kSegmentHalfLength * T.Y};
}

float SegmentLength(const ProfileSegment& S) {
  const double dx = static_cast<double>(S[2]) - S[0], dy = static_cast<double>(S[3]) - S[1];
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

void OffsetSegmentEnds(const ProfileSegment& Segment, float X, float Y, float& X1, float& Y1, float& X2, float& Y2) {
  const float L = SegmentLength(Segment);
  // The negated test also turns away a NaN length, and it keeps L out of the divisions below.
  if (!(L >= 0.0001f)) return;
  // The difference runs from the second end to the first, along -t. For the segment (90, 50, 110,
  // 50), dx = -20, dy = 0 and L = 20, so end 1 is (X, Y + 10) and end 2 is (X, Y - 10).
  const double dx = static_cast<double>(Segment[0]) - Segment[2];
  const double dy = static_cast<double>(Segment[1]) - Segment[3];
  X1 = static_cast<float>(X + 10 * dy / L);
  Y1 = static_cast<float>(Y - 10 * dx / L);
  X2 = static_cast<float>(X - 10 * dy / L);
  Y2 = static_cast<float>(Y + 10 * dx / L);
}

SamplingSquare SamplingSquareOf(const ProfileSegment& S) {
  SamplingSquare q;
  // All corners need a value beforehand, because OffsetSegmentEnds writes nothing for a segment
  // that is too short.
  q.B1 = q.B2 = q.C1 = q.C2 = {S[0], S[1]};
  OffsetSegmentEnds(S, S[0], S[1], q.B1.X, q.B1.Y, q.B2.X, q.B2.Y);
  OffsetSegmentEnds(S, S[2], S[3], q.C1.X, q.C1.Y, q.C2.X, q.C2.Y);
  return q;
}

PointProfileGeometry ProfileGeometryAt(PointF P, const std::optional<ConeVector>& Cone,
                                       const DetectorGeometry& Geometry) {
  PointProfileGeometry g;
  g.Point = P;
  // The result can be ignored: on failure the outputs keep the zeros that g began with.
  if (Cone) ClosestPointOnConic(*Cone, P.X, P.Y, Geometry, g.Conic.X, g.Conic.Y, g.Tangent.X, g.Tangent.Y);
  g.Segment = SegmentAlongTangent(P, g.Tangent);
  // With P = (100, 50), C = (103, 50) and t = (0, 1) this gives 1 * 3 - 0 * 0 = 3. A zero tangent
  // gives 0 even though Conic is then not a real conic point.
  g.PointConicDistance = static_cast<float>(static_cast<double>(g.Tangent.Y) * (g.Conic.X - P.X) -
                                            static_cast<double>(g.Tangent.X) * (g.Conic.Y - P.Y));
  return g;
}

std::optional<LinePoint> NearestMarkedPoint(std::span<const std::vector<PointF>> Lines, float X, float Y) {
  float best = 100000;
  std::optional<LinePoint> nearest;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    for (std::size_t j = 0; j < Lines[i].size(); ++j) {
      const double dx = static_cast<double>(X) - Lines[i][j].X, dy = static_cast<double>(Y) - Lines[i][j].Y;
      const float d = static_cast<float>(std::sqrt(dx * dx + dy * dy));
      if (d < best) {
        best = d;
        nearest = LinePoint{static_cast<int>(i) + 1, static_cast<int>(j) + 1};
      }
    }
  }
  return nearest;
}

bool LineCanShowProfile(int PointCount, bool LeaveOneOut) { return PointCount >= (LeaveOneOut ? 4 : 3); }

std::optional<ConeVector> ProfileLineCone(std::span<const PointF> Points, int LeftOutPoint,
                                          const DetectorGeometry& Geometry) {
  // The left-out point is counted here too, so a caller that leaves one out must ask
  // LineCanShowProfile first, as FindNearestMarkedPoint does.
  if (Points.size() < 3) return std::nullopt;
  std::vector<CanvasPoint> rays;
  rays.reserve(Points.size());
  for (const PointF& p : Points) rays.push_back({p.X, p.Y});
  return FitLineCone(rays, LeftOutPoint, 1.0, Geometry);
}

std::optional<NearestProfilePoint> FindNearestMarkedPoint(std::span<const std::vector<PointF>> Lines, float X, float Y,
                                                          LinePoint ProfilePoint, bool LeaveOneOut,
                                                          const DetectorGeometry& Geometry) {
  if (const auto nearest = NearestMarkedPoint(Lines, X, Y)) ProfilePoint = *nearest;
  const int line = ProfilePoint.Line, point = ProfilePoint.Point;
  // A point kept from an earlier call may have gone since, and its initial value may be 0/0, so
  // the numbers are checked before they index Lines.
  if (line < 1 || line > static_cast<int>(Lines.size()) || point < 1 ||
      point > static_cast<int>(Lines[line - 1].size()))
    return std::nullopt;
  const std::vector<PointF>& points = Lines[line - 1];
  NearestProfilePoint result;
  result.ProfilePoint = ProfilePoint;
  const int count = static_cast<int>(points.size());
  if (LineCanShowProfile(count, LeaveOneOut)) result.Cone = ProfileLineCone(points, LeaveOneOut ? point : 0, Geometry);
  result.Geometry = ProfileGeometryAt(points[point - 1], result.Cone, Geometry);
  return result;
}

}  // namespace mirvo::profiles
