#include "outside/harbelux/cone_detector.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <string_view>

#include "common/linalg.h"

namespace harbelux {

namespace {

using Vec = mirvo::la::Vec3;
using mirvo::la::Cross;
using mirvo::la::Dot;
using mirvo::la::kPi;

Vec Unit(const Vec& a) {
  const double n = std::sqrt(Dot(a, a));
  return {a[0] / n, a[1] / n, a[2] / n};
}

// A float image, x fastest.
struct Image {
  int w = 0, h = 0;
  std::vector<float> v;
  float At(int x, int y) const { return v[static_cast<std::size_t>(y) * w + x]; }
  double Bilinear(double x, double y) const {
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const double fx = x - x0, fy = y - y0;
    const float* r0 = &v[static_cast<std::size_t>(y0) * w + x0];
    const float* r1 = r0 + w;
    return (1 - fy) * ((1 - fx) * r0[0] + fx * r0[1]) + fy * ((1 - fx) * r1[0] + fx * r1[1]);
  }
};

// Separable Gaussian blur with the edges clamped.
Image Blur(const Image& in, double sigma) {
  const int r = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<float> k(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[i + r] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
  for (float& x : k) x = static_cast<float>(x / sum);
  Image tmp{in.w, in.h, std::vector<float>(in.v.size())};
  Image out = tmp;
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i) s += k[i + r] * in.At(std::clamp(x + i, 0, in.w - 1), y);
      tmp.v[static_cast<std::size_t>(y) * in.w + x] = static_cast<float>(s);
    }
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i) s += k[i + r] * tmp.At(x, std::clamp(y + i, 0, in.h - 1));
      out.v[static_cast<std::size_t>(y) * in.w + x] = static_cast<float>(s);
    }
  return out;
}

// Ridge response: positive on lines brighter than their surroundings.
Image Ridge(const Image& grey, double sigma) {
  Image narrow = Blur(grey, sigma);
  const Image wide = Blur(grey, 4 * sigma);
  for (std::size_t i = 0; i < narrow.v.size(); ++i) narrow.v[i] -= wide.v[i];
  return narrow;
}

struct Geometry {
  int w, h;
  double cl, pcx, pcy, ps;
};

// Mean ridge response along the projected cone of axis a (unit) and cosine c, sampled every
// step radians of azimuth and thinned to samples at least minStep pixels apart. length: the
// number of samples kept times minStep (pixels of trace inside the picture).
double TraceScore(const Image& r, const Geometry& g, const Vec& a, double c, int samples, double minStep,
                  const std::vector<double>& cosT, const std::vector<double>& sinT, double& length) {
  const double b = std::sqrt(std::max(0.0, 1 - c * c));
  Vec e1 = Cross(a, {0, 0, 1});
  if (Dot(e1, e1) < 1e-10)
    e1 = {1, 0, 0};
  else
    e1 = Unit(e1);
  const Vec e2 = Unit(Cross(a, e1));
  double sum = 0;
  int n = 0;
  double lx = -1e9, ly = -1e9;
  const double min2 = minStep * minStep;
  const double xmax = g.w - 2.001, ymax = g.h - 2.001;
  for (int t = 0; t < samples; ++t) {
    const double cp = cosT[t], sp = sinT[t];
    const double p3 = b * (cp * e1[2] + sp * e2[2]) + c * a[2];
    if (p3 > -0.05) continue;
    const double p1 = b * (cp * e1[0] + sp * e2[0]) + c * a[0];
    const double p2 = b * (cp * e1[1] + sp * e2[1]) + c * a[1];
    const double x = g.w / 2.0 + (g.cl * p1 / p3 + g.pcx) / g.ps;
    const double y = g.h / 2.0 + (g.cl * p2 / p3 + g.pcy) / g.ps;
    if (!(x > 1 && x < xmax && y > 1 && y < ymax)) continue;
    const double dx = x - lx, dy = y - ly;
    if (dx * dx + dy * dy < min2) continue;
    lx = x;
    ly = y;
    sum += r.Bilinear(x, y);
    ++n;
  }
  length = n * minStep;
  return n > 0 ? sum / n : 0.0;
}

struct Sampling {
  int samples;
  double minStep;
  std::vector<double> cosT, sinT;
  explicit Sampling(int count, double step) : samples(count), minStep(step) {
    for (int t = 0; t < count; ++t) {
      const double phi = 2 * kPi * t / count;
      cosT.push_back(std::cos(phi));
      sinT.push_back(std::sin(phi));
    }
  }
};

// Axes spread nearly evenly over the sphere (Fibonacci lattice).
std::vector<Vec> SphereGrid(int n) {
  std::vector<Vec> axes;
  axes.reserve(n);
  const double golden = kPi * (3 - std::sqrt(5.0));
  for (int i = 0; i < n; ++i) {
    const double z = 1 - 2 * (i + 0.5) / n;
    const double rho = std::sqrt(1 - z * z);
    axes.push_back({rho * std::cos(golden * i), rho * std::sin(golden * i), z});
  }
  return axes;
}

double AngleBetween(const Vec& a, const Vec& b) { return std::acos(std::clamp(Dot(a, b), -1.0, 1.0)); }

// Shrinking pattern search on the axis direction in its tangent plane.
Vec Refine(const Image& r, const Geometry& g, Vec a, double c, double polarity, const Sampling& s, double step,
           double finalStep, double minLength, double& best) {
  double length = 0;
  best = polarity * TraceScore(r, g, a, c, s.samples, s.minStep, s.cosT, s.sinT, length);
  if (length < minLength) best = -1e30;
  while (step >= finalStep) {
    Vec t1 = Cross(a, {0, 0, 1});
    if (Dot(t1, t1) < 1e-10) t1 = {1, 0, 0};
    t1 = Unit(t1);
    const Vec t2 = Unit(Cross(a, t1));
    bool moved = false;
    Vec bestAxis = a;
    for (int k = 0; k < 8; ++k) {
      const double ang = k * kPi / 4;
      const double u = step * std::cos(ang), v = step * std::sin(ang);
      const Vec trial =
          Unit({a[0] + u * t1[0] + v * t2[0], a[1] + u * t1[1] + v * t2[1], a[2] + u * t1[2] + v * t2[2]});
      double len = 0;
      const double sc = polarity * TraceScore(r, g, trial, c, s.samples, s.minStep, s.cosT, s.sinT, len);
      if (len >= minLength && sc > best) {
        best = sc;
        bestAxis = trial;
        moved = true;
      }
    }
    if (moved)
      a = bestAxis;
    else
      step /= 2;
  }
  return a;
}

}  // namespace

std::vector<DetectedCone> DetectCones(const Pattern& In, const std::vector<double>& HalfAngles,
                                      const DetectorSettings& S) {
  if (In.Width < 8 || In.Height < 8 || In.Grey.size() != static_cast<std::size_t>(In.Width) * In.Height)
    throw DetectionInputError("The pattern is too small or its grey values do not match its size.");
  if (!(In.PixelSize > 0) || !(In.CameraLength > 0))
    throw DetectionInputError("The pixel size and the camera length must be greater than 0.");
  const Geometry g{In.Width, In.Height, In.CameraLength, In.PatternCenterX, In.PatternCenterY, In.PixelSize};
  const Image grey{In.Width, In.Height, In.Grey};
  const Image coarse = Ridge(grey, 3.0);
  const Image middle = Ridge(grey, 1.5);
  const Image fine = Ridge(grey, 0.8);
  const std::vector<Vec> axes = SphereGrid(S.AxisGrid);
  const Sampling coarseSampling(360, 3.0), fineSampling(2880, 1.0);

  // Coarse scores of every axis for every half-angle.
  struct Scored {
    int angle;
    int axis;
    double score;
  };
  std::vector<Scored> all;
  for (int ai = 0; ai < static_cast<int>(HalfAngles.size()); ++ai) {
    const double c = std::cos(HalfAngles[ai]);
    if (!(std::fabs(c) <= 1)) continue;
    const Sampling quick(24, 0.0);
    for (int k = 0; k < static_cast<int>(axes.size()); ++k) {
      double length = 0;
      TraceScore(coarse, g, axes[k], c, quick.samples, 1e-6, quick.cosT, quick.sinT, length);
      if (length <= 0 && std::fabs(axes[k][2]) < 0.999) {
        // None of 24 samples fell on the picture; a trace that still crosses it is short and
        // would not be kept (its length is below the minimum at this sampling).
        continue;
      }
      const double sc = TraceScore(coarse, g, axes[k], c, coarseSampling.samples, coarseSampling.minStep,
                                   coarseSampling.cosT, coarseSampling.sinT, length);
      if (length >= S.MinTracePixels) all.push_back({ai, k, sc});
    }
  }
  if (all.empty()) return {};

  // Bright or dark lines: whichever gives the stronger extreme response.
  double maxScore = -1e30, minScore = 1e30;
  for (const auto& s : all) {
    maxScore = std::max(maxScore, s.score);
    minScore = std::min(minScore, s.score);
  }
  const double polarity = maxScore >= -minScore ? 1.0 : -1.0;

  // Robust spread of the coarse scores: candidates stand out of it.
  std::vector<double> values;
  for (const auto& s : all) values.push_back(polarity * s.score);
  std::vector<double> sorted = values;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  for (double& v : sorted) v = std::fabs(v - median);
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double spread = std::max(1.4826 * sorted[sorted.size() / 2], 1e-6);

  std::vector<std::size_t> order(all.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (values[a] != values[b]) return values[a] > values[b];
    return a < b;
  });

  const double suppress = 3.0 * kPi / 180;
  const int maxCandidates = 4 * std::max(1, S.MaxCones);
  std::vector<Scored> candidates;
  for (std::size_t idx : order) {
    if ((values[idx] - median) / spread < 5.0 || static_cast<int>(candidates.size()) >= maxCandidates) break;
    const Scored& s = all[idx];
    bool near = false;
    for (const auto& c : candidates)
      if (c.angle == s.angle && AngleBetween(axes[c.axis], axes[s.axis]) < suppress) {
        near = true;
        break;
      }
    if (!near) candidates.push_back(s);
  }

  struct Found {
    int angle;
    Vec axis;
    double score;
  };
  std::vector<Found> found;
  const double deg = kPi / 180;
  for (const auto& cand : candidates) {
    const double c = std::cos(HalfAngles[cand.angle]);
    double score = 0;
    Vec a =
        Refine(coarse, g, axes[cand.axis], c, polarity, coarseSampling, 0.5 * deg, 0.1 * deg, S.MinTracePixels, score);
    a = Refine(middle, g, a, c, polarity, fineSampling, 0.15 * deg, 0.02 * deg, S.MinTracePixels, score);
    a = Refine(fine, g, a, c, polarity, fineSampling, 0.04 * deg, 0.002 * deg, S.MinTracePixels, score);
    bool duplicate = false;
    for (auto& f : found)
      if (f.angle == cand.angle && AngleBetween(f.axis, a) < 0.5 * deg) {
        duplicate = true;
        if (score > f.score) {
          f.axis = a;
          f.score = score;
        }
      }
    if (!duplicate && score > 0) found.push_back({cand.angle, a, score});
  }
  if (found.empty()) return {};

  // Significance at the fine scale: a found cone must stand far out of the scores of axes taken
  // at random from the grid (the refinement alone lifts a noise trace by a few of their spreads).
  std::vector<double> null;
  for (std::size_t k = 0; k < all.size(); k += std::max<std::size_t>(1, all.size() / 400)) {
    double length = 0;
    const double c = std::cos(HalfAngles[all[k].angle]);
    null.push_back(polarity * TraceScore(fine, g, axes[all[k].axis], c, fineSampling.samples, fineSampling.minStep,
                                         fineSampling.cosT, fineSampling.sinT, length));
  }
  std::nth_element(null.begin(), null.begin() + null.size() / 2, null.end());
  const double nullMedian = null[null.size() / 2];
  for (double& v : null) v = std::fabs(v - nullMedian);
  std::nth_element(null.begin(), null.begin() + null.size() / 2, null.end());
  const double nullSpread = std::max(1.4826 * null[null.size() / 2], 1e-6);
  found.erase(std::remove_if(found.begin(), found.end(),
                             [&](const Found& f) { return (f.score - nullMedian) / nullSpread < S.MinSignificance; }),
              found.end());
  if (found.empty()) return {};
  double best = 0;
  for (const auto& f : found) best = std::max(best, f.score);
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.score > b.score; });

  std::vector<DetectedCone> out;
  for (const auto& f : found) {
    if (f.score < S.RelativeThreshold * best || static_cast<int>(out.size()) >= S.MaxCones) continue;
    const double length = 2 * std::cos(HalfAngles[f.angle]);
    out.push_back({{f.axis[0] * length, f.axis[1] * length, f.axis[2] * length}, polarity * f.score});
  }
  return out;
}

namespace {

double ParseNumber(std::string_view text, int line) {
  std::string t(text);
  for (char& ch : t)
    if (ch == ',') ch = '.';
  const char* begin = t.data();
  const char* end = t.data() + t.size();
  double v = 0;
  auto r = std::from_chars(begin, end, v);
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
    throw DetectionInputError("Line " + std::to_string(line) + " of \"Harbel.dat\" is not a number: \"" + t + "\".");
  return v;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

DetectionInput ParseDetectionInput(const std::string& Text) {
  // The workspace ends every record with a line end: a last value without one may be cut short
  // ("255" read as "25").
  if (!Text.empty() && Text.back() != '\n')
    throw DetectionInputError("\"Harbel.dat\" ends inside a record: it may be truncated.");
  std::vector<std::string_view> lines;
  std::string_view rest(Text);
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    lines.push_back(Trim(rest.substr(0, nl)));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  std::size_t at = 0;
  const auto next = [&]() -> double {
    if (at >= lines.size())
      throw DetectionInputError("\"Harbel.dat\" ends early, at line " + std::to_string(at + 1) + ".");
    const double v = ParseNumber(lines[at], static_cast<int>(at + 1));
    ++at;
    return v;
  };
  DetectionInput in;
  for (int k = 1; k <= 9; ++k) {
    const double v = next();
    if (k == 6) in.MaxCones = static_cast<int>(std::clamp(v, 0.0, 1000.0));
  }
  const double w = next(), h = next();
  if (w < 1 || h < 1 || w != std::floor(w) || h != std::floor(h) || w * h > 67108864.0)
    throw DetectionInputError("\"Harbel.dat\" gives an impossible pattern size.");
  in.Image.Width = static_cast<int>(w);
  in.Image.Height = static_cast<int>(h);
  in.Image.CameraLength = next();
  in.Image.PatternCenterX = next();
  in.Image.PatternCenterY = next();
  in.Image.PixelSize = next();
  const double m = next();
  if (m < 0 || m != std::floor(m)) throw DetectionInputError("\"Harbel.dat\" gives an impossible angle count.");
  if (m > kMaxHalfAngles)
    throw DetectionInputError("\"Harbel.dat\" lists " + std::string(lines[at - 1]) + " half-angles; at most " +
                              std::to_string(kMaxHalfAngles) + " can be searched.");
  for (int i = 0; i < static_cast<int>(m); ++i) {
    const double alpha = next();
    // The workspace lists acos(lambda |g| / 2) of reflections; any other angle (720.5, -1, 0)
    // would be searched all the same and give cones of no reflection.
    if (!(alpha > 0 && alpha < kPi / 2))
      throw DetectionInputError("Line " + std::to_string(at) + " of \"Harbel.dat\" holds the half-angle " +
                                std::string(lines[at - 1]) + ", which is not between 0 and pi/2.");
    in.HalfAngles.push_back(alpha);
  }
  if (at >= lines.size() || !lines[at].empty())
    throw DetectionInputError("\"Harbel.dat\" lacks the blank line before the grey values.");
  ++at;
  const std::size_t count = static_cast<std::size_t>(in.Image.Width) * in.Image.Height;
  // One line a value: a file too short for its pattern is refused before the pattern is made (a
  // size of 8192 x 8192 in a file of a few lines would take 256 MB).
  if (lines.size() - at < count)
    throw DetectionInputError("\"Harbel.dat\" ends early, at line " + std::to_string(lines.size() + 1) + ".");
  in.Image.Grey.assign(count, 0.0f);
  // Grey values of 8- and 16-bit pictures; anything else (1e39 does not even fit a float) is
  // not a picture the workspace wrote.
  for (int x = 0; x < in.Image.Width; ++x)
    for (int y = 0; y < in.Image.Height; ++y) {
      const double v = next();
      if (!(v >= 0 && v <= kMaxGrey))
        throw DetectionInputError("Line " + std::to_string(at) + " of \"Harbel.dat\" holds the grey value " +
                                  std::string(lines[at - 1]) + ", outside 0 ... 65535.");
      in.Image.Grey[static_cast<std::size_t>(y) * in.Image.Width + x] = static_cast<float>(v);
    }
  return in;
}

std::string DetectedConesText(const std::vector<DetectedCone>& Cones) {
  std::string out = " " + std::to_string(Cones.size()) + " \r\n";
  for (const auto& c : Cones) {
    for (double v : c.Vector) {
      char buffer[40];
      auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(v));
      out += ' ';
      out.append(buffer, r.ptr);
    }
    out += " \r\n";
  }
  return out;
}

}  // namespace harbelux
