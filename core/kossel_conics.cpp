#include "core/kossel_conics.h"

#include "core/reflection_list.h"

#include <algorithm>
#include <cmath>

namespace mirvo::core {

namespace {

constexpr int kSteps = 721;              // azimuth steps of half a degree, both ends included
constexpr double kSkipRay = 0.02;        // |r₃| below this: the ray runs along the detector
constexpr double kStartRayLimit = 0.05;  // |r₃| below this at phi = 0: start at phi = 0.01
constexpr double kFirstBestDistance = 90000000.0;

// cos and sin of the azimuth steps phi = i·pi/360, computed once.
struct AzimuthTable {
  double c[kSteps], s[kSteps];
  AzimuthTable() {
    for (int i = 0; i < kSteps; ++i) {
      c[i] = std::cos(i * Pi / 360.0);
      s[i] = std::sin(i * Pi / 360.0);
    }
  }
};
const AzimuthTable& Azimuths() {
  static const AzimuthTable table;
  return table;
}

// A point relative to the picture centre, pixels.
struct Projected {
  double X, Y;
};

// Where a detector-side ray (r3 < 0) meets the picture, relative to the picture centre.
Projected Project(const ConeGeometry& g, const Vec3& r) {
  const std::array<double, 2> p = PictureOffset(r, g);
  return Projected{p[0], p[1]};
}

}  // namespace

std::string ReflectionLabel(const Hkl& hkl) {
  return "(" + std::to_string(hkl[0]) + " " + std::to_string(hkl[1]) + " " + std::to_string(hkl[2]) + ")";
}

ConeTrace TraceReflectionCone(const ConeGeometry& geometry, const Vec3& G, const Hkl& hkl) {
  ConeTrace trace;
  trace.hkl = hkl;
  // A reflection beyond the Bragg limit (Wavelength·|g|/2 > 1), or g = 0, has no cone.
  const std::optional<ConeFrame> frame = ConeFrameOf(G, geometry.Wavelength);
  if (!frame) return trace;
  const ConeFrame& cone = *frame;

  auto ray = [&](double phi) { return cone.RayAt(std::cos(phi), std::sin(phi)); };
  const AzimuthTable& azimuth = Azimuths();
  auto project = [&](const Vec3& r) { return Project(geometry, r); };
  const double W = geometry.PatternSize[0], H = geometry.PatternSize[1];
  const double halfW = W / 2.0, halfH = H / 2.0;
  // The window a line is drawn in: the picture and a margin of 5 %, never beyond kCanvasFar, so
  // that a point inside it is a pixel without being held (the loop below rounds it plainly).
  const double left = std::max(-0.05 * W, -kCanvasFar), right = std::min(1.05 * W, kCanvasFar);
  const double top = std::max(-0.05 * H, -kCanvasFar), bottom = std::min(1.05 * H, kCanvasFar);
  auto inWindow = [&](double x, double y) { return left < x && x < right && top < y && y < bottom; };
  auto pixel = [](double v) { return static_cast<int>(std::nearbyint(v)); };  // halves to even

  Vec3 r = ray(0.0);
  if (std::fabs(r[2]) < kStartRayLimit) r = ray(0.01);
  // The pen is down only on a detector-side point.
  bool penDown = r[2] < 0.0;
  Projected P = penDown ? project(r) : Projected{0, 0};
  double best = kFirstBestDistance;
  Projected labelPoint{-100000.0, -100000.0};
  std::vector<CanvasPoint>* chain = nullptr;

  for (int i = 0; i < kSteps; ++i) {
    r = cone.RayAt(azimuth.c[i], azimuth.s[i]);
    if (std::fabs(r[2]) < kSkipRay) continue;
    if (r[2] >= 0.0) {
      penDown = false;
      chain = nullptr;
      continue;
    }
    const Projected Q = project(r);
    if (penDown) {
      const double x1 = halfW + P.X, y1 = halfH + P.Y, x2 = halfW + Q.X, y2 = halfH + Q.Y;
      if (inWindow(x1, y1) && inWindow(x2, y2)) {
        const CanvasPoint to{pixel(x2), pixel(y2)};
        if (!chain) {
          trace.chains.emplace_back();
          chain = &trace.chains.back();
          chain->push_back({pixel(x1), pixel(y1)});
        }
        chain->push_back(to);
        trace.drawn = true;
        const double d = Q.X * Q.X + Q.Y * Q.Y;
        if (d < best) {
          best = d;
          labelPoint = Q;
        }
      } else {
        chain = nullptr;
      }
    }
    P = Q;
    penDown = true;
  }
  if (trace.drawn) {
    trace.label = ReflectionLabel(hkl);
    trace.labelTopLeft = {CanvasPixel(halfW + labelPoint.X), CanvasPixel(halfH + labelPoint.Y)};
  }
  return trace;
}

std::optional<std::array<double, 2>> ConePointAt(const ConeGeometry& geometry, const Vec3& G, double phi) {
  const std::optional<ConeFrame> cone = ConeFrameOf(G, geometry.Wavelength);
  if (!cone) return std::nullopt;
  const Vec3 r = cone->RayAt(std::cos(phi), std::sin(phi));
  if (!(r[2] < 0.0)) return std::nullopt;
  const Projected P = Project(geometry, r);
  return std::array<double, 2>{geometry.PatternSize[0] / 2.0 + P.X, geometry.PatternSize[1] / 2.0 + P.Y};
}

void DrawConeTrace(Canvas& canvas, const ConeTrace& trace) {
  if (!trace.drawn) return;
  for (const auto& chain : trace.chains) canvas.Polyline(chain);
  canvas.Text(trace.labelTopLeft, trace.label);
}

void TraceReflectionCone(Canvas& canvas, const ConeGeometry& geometry, const Vec3& G, const Hkl& hkl, int& DrawnCount) {
  const ConeTrace trace = TraceReflectionCone(geometry, G, hkl);
  if (!trace.drawn) return;
  DrawConeTrace(canvas, trace);
  ++DrawnCount;
}

namespace {

void ComputeInto(const SimulationSettings& settings, ReflectionListReader& list, SimulatedPattern& pattern) {
  const Mat3 M = EulerToMatrix(settings.EulerAngles[0] * Pi / 180.0, settings.EulerAngles[1] * Pi / 180.0,
                               settings.EulerAngles[2] * Pi / 180.0);
  int drawnCount = 0;
  Hkl hkl;
  while (drawnCount <= settings.NumberOfReflections && list.Next(hkl)) {
    if (hkl[0] == 0 && hkl[1] == 0 && hkl[2] == 0) continue;
    Vec3 G;
    MillerToReciprocal(settings.ReciprocalBasis, hkl, G);
    RotateVector(G, M);
    for (int sign : {1, -1}) {
      const Vec3 g = {sign * G[0], sign * G[1], sign * G[2]};
      const Hkl h = {sign * hkl[0], sign * hkl[1], sign * hkl[2]};
      ConeTrace trace = TraceReflectionCone(settings.geometry, g, h);
      if (!trace.drawn) continue;
      pattern.cones.push_back(std::move(trace));
      ++drawnCount;
    }
  }
}

void PlaceCentreDisc(const SimulationSettings& settings, SimulatedPattern& pattern) {
  const ConeGeometry& g = settings.geometry;
  pattern.centre = {CanvasPixel(g.PatternCenter[0] / g.PixelSize + g.PatternSize[0] / 2.0),
                    CanvasPixel(g.PatternCenter[1] / g.PixelSize + g.PatternSize[1] / 2.0)};
  pattern.centreRadius = settings.DiskSize + 2;
}

}  // namespace

SimulatedPattern ComputeSimulatedCones(const SimulationSettings& settings, ReflectionListReader& list) {
  SimulatedPattern pattern;
  PlaceCentreDisc(settings, pattern);
  ComputeInto(settings, list, pattern);
  return pattern;
}

void DrawSimulatedPattern(Canvas& canvas, const SimulatedPattern& pattern) {
  canvas.SetLineWidth(1);  // the simulated lines are always one pixel wide
  for (const ConeTrace& trace : pattern.cones) DrawConeTrace(canvas, trace);
  canvas.FilledCircle(pattern.centre, pattern.centreRadius);
}

void DrawSimulatedCones(Canvas& canvas, const SimulationSettings& settings,
                        const std::filesystem::path& programFolder) {
  SimulatedPattern pattern;
  PlaceCentreDisc(settings, pattern);
  try {
    ReflectionListReader list = OpenReflectionList(programFolder);
    ComputeInto(settings, list, pattern);
  } catch (const ReflectionListError&) {
    // What was read before the failure is shown; the caller tells the user why the rest is not.
    DrawSimulatedPattern(canvas, pattern);
    throw;
  }
  DrawSimulatedPattern(canvas, pattern);
}

}  // namespace mirvo::core
