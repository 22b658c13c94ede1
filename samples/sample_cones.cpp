/*
 * Computes which diffraction cones cross a simulated picture and places scattered marks along some
 * of them. Reflections read from a list are turned by a pattern's true orientation and traced
 * round their cones; for each cone the longest stretch inside the picture is kept and ranked by
 * strength. DrawnLines cuts that ranking to a count, and MarkLines expects its result, strongest
 * first, to trim, choose and mark. Lines carry the negated indices and axis of the vector that was
 * traced, so the sign has to be turned back before a cone is computed again.
 */
#include "samples/sample_cones.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace mirvo::samples {

namespace {

constexpr int kAzimuthSteps = 7200;  // trace samples per cone, 0.05° apart

// The whole item must be a number: an empty item, a leading plus sign or trailing characters all
// throw. Fields missing from a short entry line arrive here as empty strings and are refused that
// way.
double ParseNumber(const std::string& item, const std::filesystem::path& list) {
  double v = 0;
  const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
  if (ec != std::errc() || end != item.data() + item.size())
    throw std::runtime_error("damaged reflection list " + list.string() + ": '" + item + "'");
  return v;
}

// The simulated cone's vector of a line (microscope frame, the tracer's sign).
Vec3 SimulatedVector(const PatternLine& line) { return {-line.Axis[0], -line.Axis[1], -line.Axis[2]}; }

double Distance(const PicturePoint& a, const PicturePoint& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

}  // namespace

// The count is the first item of the second line and the entries start at the fourth; the first
// and third lines are skipped unread. A count of 5 therefore needs at least 8 lines. The fourth
// field, d, is read only to reach the ratio behind it and is not checked.
std::vector<ListedReflection> ReadListedReflections(const std::filesystem::path& list) {
  std::ifstream in(list, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open the reflection list " + list.string());
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (lines.size() < 3) throw std::runtime_error("the reflection list " + list.string() + " is too short");
  std::istringstream head(lines[1]);
  std::string countText;
  head >> countText;
  const int count = static_cast<int>(ParseNumber(countText, list));
  if (count < 1 || lines.size() < static_cast<std::size_t>(3 + count))
    throw std::runtime_error("the reflection list " + list.string() + " ends before its entries");
  std::vector<ListedReflection> entries;
  for (int e = 0; e < count; ++e) {
    std::istringstream fields(lines[3 + e]);
    std::string h, k, l, d, ratio;
    fields >> h >> k >> l >> d >> ratio;
    ListedReflection r;
    r.hkl = {static_cast<std::int32_t>(ParseNumber(h, list)), static_cast<std::int32_t>(ParseNumber(k, list)),
             static_cast<std::int32_t>(ParseNumber(l, list))};
    r.Intensity = ParseNumber(ratio, list);
    entries.push_back(r);
  }
  return entries;
}

// Tracing and marking both take their geometry from here, so a mark recomputed from an azimuth
// lies on the same cone as the traced run.
core::ConeGeometry TrueGeometry(const PatternTruth& p) {
  core::ConeGeometry g;
  g.Wavelength = kWavelength;
  g.CameraLength = p.TrueCameraLength;
  g.PixelSize = kPixelSize;
  g.PatternCenter = p.TruePatternCenter;
  g.PatternSize = {kPictureSize, kPictureSize};
  return g;
}

std::vector<PatternLine> VisibleLines(const SampleSet& set, const PatternTruth& p,
                                      const std::vector<ListedReflection>& list, double Margin, double MinRunLength) {
  const core::ConeGeometry geometry = TrueGeometry(p);
  // Pixel coordinates run from 0 to the size minus 1, so the margin is taken from the last pixel,
  // not from the width.
  const double last = kPictureSize - 1 - Margin;
  auto inside = [&](const std::optional<PicturePoint>& q) {
    return q && (*q)[0] >= Margin && (*q)[0] <= last && (*q)[1] >= Margin && (*q)[1] <= last;
  };
  std::vector<PatternLine> lines;
  for (const ListedReflection& entry : list) {
    // The two signs give separate cones, so one entry can yield two lines, one or none.
    for (int sign : {1, -1}) {
      const core::Hkl simulated{sign * entry.hkl[0], sign * entry.hkl[1], sign * entry.hkl[2]};
      Vec3 G;
      core::MillerToReciprocal(set.TrueReciprocalBasis, simulated, G);
      core::RotateVector(G, p.TrueOrientation);

      std::vector<std::optional<PicturePoint>> trace(kAzimuthSteps);
      std::vector<bool> in(kAzimuthSteps);
      for (int i = 0; i < kAzimuthSteps; ++i) {
        trace[i] = core::ConePointAt(geometry, G, la::kTwoPi * i / kAzimuthSteps);
        in[i] = inside(trace[i]);
      }
      // Runs of consecutive inside samples, followed round the cone from a sample outside.
      const auto outside = std::find(in.begin(), in.end(), false);
      // Starting at an outside sample keeps a run that crosses azimuth 0 in one piece. A cone
      // wholly inside has no such sample; it starts at 0 and counts as a single run, without the
      // step that would join its end to its start.
      const int start = outside == in.end() ? 0 : static_cast<int>(outside - in.begin());
      PatternLine best;
      PatternLine run;
      // Only a strictly longer run replaces the best, so the first of equal runs stays.
      auto close = [&] {
        if (run.RunLength > best.RunLength) best = run;
        run = PatternLine{};
      };
      for (int step = 0; step < kAzimuthSteps; ++step) {
        const int i = (start + step) % kAzimuthSteps;
        if (!in[i]) {
          close();
          continue;
        }
        // The azimuth uses the unwrapped step so that it keeps rising along a run. With start 7000
        // and step 300 the sample is 100 but the azimuth 365°, not 5°; MarkLines interpolates
        // between neighbours and would go wrong at a jump back.
        const double phi = la::kTwoPi * (start + step) / kAzimuthSteps;
        if (!run.RunPoints.empty()) run.RunLength += Distance(run.RunPoints.back(), *trace[i]);
        run.RunAzimuths.push_back(phi);
        run.RunPoints.push_back(*trace[i]);
      }
      // The walk can end on an inside sample, and that last run would otherwise be lost.
      close();
      if (best.RunLength < MinRunLength) continue;
      best.hkl = {-simulated[0], -simulated[1], -simulated[2]};
      best.Intensity = entry.Intensity;
      // Bragg's law with |G| = 1/d: sin θ = λ|G|/2.
      best.BraggAngle = std::asin(kWavelength * core::Norm(G) / 2.0);
      const double twoTheta = 2.0 * best.BraggAngle;
      // Intensity times the Lorentz-polarisation factor: at 2θ = 30° it is 1.75 / 1 = 1.75, at 90°
      // it is 1 / 2 = 0.5.
      best.Strength = entry.Intensity * (1.0 + std::cos(twoTheta) * std::cos(twoTheta)) / (2.0 * std::sin(twoTheta));
      best.Axis = {-G[0], -G[1], -G[2]};
      lines.push_back(std::move(best));
    }
  }
  // Both signs of an entry share intensity and Bragg angle, so run length decides between them.
  std::stable_sort(lines.begin(), lines.end(), [](const PatternLine& a, const PatternLine& b) {
    if (a.Strength != b.Strength) return a.Strength > b.Strength;
    return a.RunLength > b.RunLength;
  });
  return lines;
}

std::vector<PatternLine> DrawnLines(const SampleSet& set, const PatternTruth& p,
                                    const std::vector<ListedReflection>& list, int Count) {
  std::vector<PatternLine> lines = VisibleLines(set, p, list, 0.0, 30.0);
  if (static_cast<int>(lines.size()) > Count) lines.resize(Count);
  return lines;
}

// Up to FromStrongestFamily lines of the first drawn line's family go first, longest first; the
// remaining places go by weight. Fewer than Count lines come back when too few runs are long
// enough.
std::vector<MarkedLine> MarkLines(const PatternTruth& p, const std::vector<PatternLine>& drawn, int Count,
                                  int FromStrongestFamily) {
  const core::ConeGeometry geometry = TrueGeometry(p);
  // Runs again, now kept 2 % of the picture from its edges (as points placed along a cone are).
  const double margin = 0.02 * kPictureSize;
  const double last = kPictureSize - 1 - margin;
  std::vector<std::pair<double, const PatternLine*>> candidates;
  std::vector<PatternLine> runs;
  // Later lists hold pointers into runs, so it must not grow or be reordered once they are taken.
  runs.reserve(drawn.size());
  for (const PatternLine& line : drawn) {
    PatternLine run = line;
    run.RunAzimuths.clear();
    run.RunPoints.clear();
    run.RunLength = 0;
    // The drawn run, trimmed to the margin: its longest stretch inside it.
    PatternLine piece = run;
    auto close = [&] {
      if (piece.RunLength > run.RunLength) {
        run.RunAzimuths = piece.RunAzimuths;
        run.RunPoints = piece.RunPoints;
        run.RunLength = piece.RunLength;
      }
      piece.RunAzimuths.clear();
      piece.RunPoints.clear();
      piece.RunLength = 0;
    };
    for (std::size_t i = 0; i < line.RunPoints.size(); ++i) {
      const PicturePoint& q = line.RunPoints[i];
      if (q[0] < margin || q[0] > last || q[1] < margin || q[1] > last) {
        close();
        continue;
      }
      if (!piece.RunPoints.empty()) piece.RunLength += Distance(piece.RunPoints.back(), q);
      piece.RunAzimuths.push_back(line.RunAzimuths[i]);
      piece.RunPoints.push_back(q);
    }
    close();
    runs.push_back(std::move(run));
  }
  // A family: the indices' magnitudes, sorted.
  const auto family = [](const core::Hkl& h) {
    // For example (-3 1 1) and (1 1 3) both give {1, 1, 3}.
    std::array<int, 3> f{std::abs(h[0]), std::abs(h[1]), std::abs(h[2])};
    std::sort(f.begin(), f.end());
    return f;
  };
  std::vector<std::pair<double, const PatternLine*>> strongest;
  for (const PatternLine& run : runs) {
    // This also guarantees at least two points per run, which the interpolation below relies on.
    if (run.RunLength < 150.0) continue;
    if (!drawn.empty() && family(run.hkl) == family(drawn.front().hkl))
      strongest.emplace_back(run.RunLength, &run);
    else
      candidates.emplace_back(run.RunLength * std::tan(run.BraggAngle), &run);
  }
  const auto larger = [](const auto& a, const auto& b) { return a.first > b.first; };
  std::stable_sort(strongest.begin(), strongest.end(), larger);
  if (static_cast<int>(strongest.size()) > FromStrongestFamily) {
    // The strongest family's lines not taken first compete with the others.
    for (std::size_t i = static_cast<std::size_t>(std::max(FromStrongestFamily, 0)); i < strongest.size(); ++i)
      candidates.emplace_back(strongest[i].second->RunLength * std::tan(strongest[i].second->BraggAngle),
                              strongest[i].second);
    strongest.resize(static_cast<std::size_t>(std::max(FromStrongestFamily, 0)));
  }
  std::stable_sort(candidates.begin(), candidates.end(), larger);
  // The family's lines stand in front because the cut to Count drops from the back.
  candidates.insert(candidates.begin(), strongest.begin(), strongest.end());
  if (static_cast<int>(candidates.size()) > Count) candidates.resize(static_cast<std::size_t>(Count));

  // One random sequence serves all lines in turn, so a change in the selection or in a point count
  // alters the scatter of every later mark.
  SampleRandom random(p.MarkSeed);
  std::vector<MarkedLine> marked;
  for (const auto& [weight, run] : candidates) {
    const Vec3 G = SimulatedVector(*run);
    const double length = run->RunLength;
    // About one mark per 12 pixels: 150 pixels give 13, raised to 16; 600 give 50; from 768 on it
    // stays 64, also the most discs a profile file takes per conic.
    const int n = std::clamp(static_cast<int>(std::lround(length / 12.0)), 16, 64);
    // Cumulative length along the run's samples.
    std::vector<double> along(run->RunPoints.size(), 0.0);
    for (std::size_t i = 1; i < along.size(); ++i)
      along[i] = along[i - 1] + Distance(run->RunPoints[i - 1], run->RunPoints[i]);
    MarkedLine line;
    line.hkl = run->hkl;
    std::size_t i = 0;
    for (int k = 0; k < n; ++k) {
      // Targets are the middles of n equal stretches: 160 pixels with 16 marks give 5, 15, ...
      // 155. They only rise, so i carries on from the previous mark.
      const double target = length * (k + 0.5) / n;
      while (i + 2 < along.size() && along[i + 1] < target) ++i;
      const double t = (target - along[i]) / (along[i + 1] - along[i]);
      const double phi = run->RunAzimuths[i] + t * (run->RunAzimuths[i + 1] - run->RunAzimuths[i]);
      // The point is computed anew on the cone, since interpolating between samples would put it
      // on the chord. Its neighbours 1e-5 rad either side give the tangent.
      const auto exact = core::ConePointAt(geometry, G, phi);
      const auto ahead = core::ConePointAt(geometry, G, phi + 1e-5);
      const auto behind = core::ConePointAt(geometry, G, phi - 1e-5);
      if (!exact || !ahead || !behind) throw std::logic_error("a marked point left the detector");
      const double tx = (*ahead)[0] - (*behind)[0], ty = (*ahead)[1] - (*behind)[1];
      const double norm = std::hypot(tx, ty);
      const double shift = kMarkScatter * random.Normal();
      line.Exact.push_back(*exact);
      // (-ty, tx) / norm is the unit normal, so the scatter moves a mark across the line and not
      // along it.
      line.Marked.push_back({(*exact)[0] - ty / norm * shift, (*exact)[1] + tx / norm * shift});
    }
    marked.push_back(std::move(line));
  }
  return marked;
}

}  // namespace mirvo::samples
