/*
 * Builds synthetic converter input by sampling cones and projecting the rays onto the detector
 * plane. VisibleCone scans the full circle of azimuths through ConeRay, picks the longest stretch
 * inside the detector and hands its end angles to ConeArc, which places the points. The two text
 * functions are independent of that geometry and only format numbers. No state is kept between
 * calls.
 */
#include "tests/converter/cone_synthesis.h"

#include "common/linalg.h"
#include "common/number_text.h"

#include <cmath>

namespace mirvo::test {
namespace {

Vec3 Scaled(const Vec3& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }
Vec3 Plus(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 Unit(const Vec3& v) { return Scaled(v, 1 / std::sqrt(la::Dot(v, v))); }

// The ray of azimuth t of the cone of g: V = (|g|/2) g^ + rho (cos t u + sin t w), with u the
// direction perpendicular to g that leans most towards +z.
Vec3 ConeRay(const Vec3& g, double wavelength, double t) {
  const double length = std::sqrt(la::Dot(g, g));
  const Vec3 axis = Unit(g);
  Vec3 z{0, 0, 1};
  Vec3 u = Plus(z, Scaled(axis, -axis[2]));
  // For g along the z axis the projection of z vanishes and cannot be normalised; x is then
  // perpendicular to g and serves instead.
  if (la::Dot(u, u) < 1e-20) u = {1, 0, 0};
  u = Unit(u);
  Vec3 w{};
  solver::CROSS3(axis, u, w);
  // Keeps |V| at 1/wavelength: with wavelength 1 and |g| 1.2, rho is sqrt(1 - 0.36) = 0.8. This
  // needs |g| <= 2/wavelength, or the root is of a negative number.
  const double rho = std::sqrt(1 / (wavelength * wavelength) - length * length / 4);
  return Plus(Scaled(axis, length / 2), Plus(Scaled(u, rho * std::cos(t)), Scaled(w, rho * std::sin(t))));
}

std::string IntegerText(int n) { return (n < 0 ? "" : " ") + std::to_string(n) + " "; }

}  // namespace

std::vector<Point> ConeArc(const Vec3& g, double wavelength, double camera_length, double from, double to, int count) {
  std::vector<Point> points;
  for (int i = 0; i < count; ++i) {
    // A single point sits at the start, which avoids dividing by zero.
    const double t = count == 1 ? from : from + (to - from) * i / (count - 1);
    const Vec3 V = ConeRay(g, wavelength, t);
    if (V[2] <= 0) continue;
    points.push_back({camera_length * V[0] / V[2], camera_length * V[1] / V[2]});
  }
  return points;
}

std::vector<Point> VisibleCone(const Vec3& g, double wavelength, double camera_length, double half_width,
                               int max_points) {
  constexpr int kSamples = 3600;
  using la::kTwoPi;
  std::vector<bool> visible(kSamples);
  for (int i = 0; i < kSamples; ++i) {
    const Vec3 V = ConeRay(g, wavelength, kTwoPi * i / kSamples);
    // The V[2] test comes first because a ray pointing away would also project to a finite,
    // mirrored point.
    visible[i] = V[2] > 0 && std::fabs(camera_length * V[0] / V[2]) < half_width &&
                 std::fabs(camera_length * V[1] / V[2]) < half_width;
  }
  // The longest run of visible samples, going round the circle.
  int best_start = 0, best_length = 0;
  for (int start = 0; start < kSamples; ++start) {
    // A run is measured only from its first sample, so one crossing azimuth 0 stays whole: samples
    // 3590 to 9 give start 3590, length 20.
    if (!visible[start] || visible[(start + kSamples - 1) % kSamples]) continue;
    int length = 0;
    while (length < kSamples && visible[(start + length) % kSamples]) ++length;
    if (length > best_length) best_start = start, best_length = length;
  }
  // A fully visible circle has no first sample, so the loop above finds no run.
  if (best_length == 0 && visible[0]) best_length = kSamples;  // the whole circle is seen
  if (best_length < 2) return {};
  const double from = kTwoPi * best_start / kSamples;
  // May exceed a full turn after wrapping, which cosine and sine accept.
  const double to = kTwoPi * (best_start + best_length - 1) / kSamples;
  return ConeArc(g, wavelength, camera_length, from, to, max_points);
}

std::string BasDatText(double camera_length, double wavelength, double half_diagonal) {
  return DblToSciText(camera_length) + "     0.0\r\n" + DblToSciText(wavelength) + "\r\n" +
         DblToSciText(half_diagonal) + "    0. 0. 0. 0. \r\n" + "    3.0\r\n";
}

std::string KosselLnsText(const std::vector<std::vector<Point>>& lines) {
  std::string text = "  " + IntegerText(static_cast<int>(lines.size())) + "\r\n";
  for (const auto& line : lines) {
    text += "     " + IntegerText(static_cast<int>(line.size())) + "\r\n";
    for (const Point& p : line) text += "         " + DblToSciText(p.x) + " " + DblToSciText(p.y) + "\r\n";
  }
  return text;
}

}  // namespace mirvo::test
