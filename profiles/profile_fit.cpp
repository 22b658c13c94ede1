#include "profiles/profile_fit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace mirvo::profiles {
namespace {

// Objective value of a shift without correlation: worse than any correlation can give.
constexpr float kNoObjective = 2;
constexpr int kMaxGoldenSections = 200;

// Per point of a run: the measurement against the line's cone, or the run's end.
template <class PerPoint>
RunStatus ForEachPoint(std::span<const std::vector<PointF>> Lines, const ProfilesFileContent& References,
                       const DetectorGeometry& Geometry, PerPoint&& perPoint) {
  if (!ReferencesMatch(Lines, References)) return RunStatus::Mismatch;
  for (const auto& line : Lines)
    for (const PointF& p : line)
      if (!PointOnPicture(p, Geometry.PatternSize[0], Geometry.PatternSize[1])) return RunStatus::PointOutside;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    const std::optional<ConeVector> cone = ProfileLineCone(Lines[i], 0, Geometry);
    for (std::size_t j = 0; j < Lines[i].size(); ++j)
      perPoint(i, j, cone, References.Conics[i].Discs[j].Values);
  }
  return RunStatus::Complete;
}

template <class T>
std::vector<std::vector<T>> ShapedLike(std::span<const std::vector<PointF>> Lines, T value) {
  std::vector<std::vector<T>> out;
  out.reserve(Lines.size());
  for (const auto& line : Lines) out.emplace_back(line.size(), value);
  return out;
}

}  // namespace

int SteppedProfileStep(int Step, bool LeftButton) {
  return std::clamp(Step + (LeftButton ? 1 : -1), 0, kMaxProfileStep);
}

float ProfileShiftDistance(int Step) { return static_cast<float>((Step + 1) / 10.0); }

double ProfileRotationAngle(int Step, bool LeftButton) {
  const double a = (Step + 1) / 2000.0;
  return LeftButton ? -a : a;
}

int ProfileFitRange(int Step) { return 3 * Step + 20; }

int ProfileMarkDensity(int Step) { return 4 * Step; }

float ArrowShift(int Index, bool LeftButton, int Step) {
  const float d = ProfileShiftDistance(Step);
  const bool towardsLower = (Index == 0) == LeftButton;
  return towardsLower ? -d : d;
}

void ShiftPoints(MarkedLinesF& Lines, float Dx, float Dy) {
  for (auto& line : Lines)
    for (PointF& p : line) {
      p.X += Dx;
      p.Y += Dy;
    }
}

void RotatePoints(MarkedLinesF& Lines, double Angle, int Width, int Height) {
  const double cx = Width / 2.0, cy = Height / 2.0;
  const double c = std::cos(Angle), s = std::sin(Angle);
  for (auto& line : Lines)
    for (PointF& p : line) {
      const double x = p.X - cx, y = p.Y - cy;
      p.X = static_cast<float>(cx + c * x - s * y);
      p.Y = static_cast<float>(cy + c * y + s * x);
    }
}

bool PointOnPicture(PointF P, int Width, int Height) {
  return 0 <= P.X && P.X <= Width && 1 <= P.Y && P.Y <= Height;
}

PointMeasurement MeasureProfileAt(const PixelView& Pixels, const DetectorGeometry& Geometry, PointF P,
                                  const std::optional<ConeVector>& Cone, bool& OffPicture) {
  PointMeasurement m;
  float conicX = 0, conicY = 0;
  if (Cone) ClosestPointOnConic(*Cone, P.X, P.Y, Geometry, conicX, conicY, m.Tangent.X, m.Tangent.Y);
  const SamplingSquare square = SamplingSquareOf(SegmentAlongTangent(P, m.Tangent));
  if (SampleProfile(Pixels, square, ProfileWidth::Wide, m.Current)) OffPicture = true;
  NormaliseProfile(m.Current);
  return m;
}

std::optional<ShiftFound> GridSearchShift(const Profile& Current, const Profile& Reference, int Range) {
  std::optional<ShiftFound> found;
  float best = -kNoCorrelation;
  for (int k = -Range; k <= Range; ++k) {
    const float cc = ProfileCorrelation(Current, Reference, static_cast<float>(k + 100));
    if (IsNoCorrelation(cc)) continue;
    if (cc > best) {
      best = cc;
      found = ShiftFound{static_cast<float>(k), cc};
    }
  }
  return found;
}

float NegCorrelationAtShift(const Profile& Current, const Profile& Reference, float Shift) {
  const float cc = ProfileCorrelation(Current, Reference, Shift + 100);
  return IsNoCorrelation(cc) ? kNoObjective : -cc;
}

float GoldenSectionSearch(const std::function<float(float)>& Objective, float A, float B, float C) {
  for (int section = 0; section < kMaxGoldenSections; ++section) {
    if (!(std::fabs(C - A) >= 0.5f)) break;
    const bool left = B - A >= C - B;
    const float x = static_cast<float>(left ? B - 0.381966 * (B - A) : B + 0.381966 * (C - B));
    const float fB = Objective(B);
    const float fx = Objective(x);
    if (fx < fB) {
      if (left) {
        C = B;
        B = x;
      } else {
        A = B;
        B = x;
      }
    } else {
      if (left) A = x;
      else C = x;
    }
  }
  return (A + C) / 2;
}

std::optional<ShiftFound> GoldenSectionShift(const Profile& Current, const Profile& Reference, int Range) {
  const auto objective = [&](float shift) { return NegCorrelationAtShift(Current, Reference, shift); };
  const float r = static_cast<float>(Range);
  const float c = std::nearbyint(GoldenSectionSearch(objective, -r, static_cast<float>(-0.23606798 * Range), r));
  const float cc = ProfileCorrelation(Current, Reference, c + 100);
  if (IsNoCorrelation(cc)) return std::nullopt;
  return ShiftFound{c, cc};
}

bool ReferencesMatch(std::span<const std::vector<PointF>> Lines, const ProfilesFileContent& References) {
  if (References.Conics.size() != Lines.size()) return false;
  for (std::size_t i = 0; i < Lines.size(); ++i)
    if (References.Conics[i].Discs.size() != Lines[i].size()) return false;
  return true;
}

FitRun FitProfiles(std::span<const std::vector<PointF>> Lines, const ProfilesFileContent& References,
                   const PixelView& Pixels, const DetectorGeometry& Geometry, int Step, FitMethod Method) {
  FitRun run;
  run.Moved.assign(Lines.begin(), Lines.end());
  run.Shift = ShapedLike(Lines, 0.0f);
  const int range = ProfileFitRange(Step);
  run.Status = ForEachPoint(
      Lines, References, Geometry,
      [&](std::size_t i, std::size_t j, const std::optional<ConeVector>& cone, const Profile& reference) {
        const PointMeasurement m = MeasureProfileAt(Pixels, Geometry, Lines[i][j], cone, run.OffPicture);
        if (!m.HasTangent()) return;
        const std::optional<ShiftFound> found = Method == FitMethod::GridSearch
                                                    ? GridSearchShift(m.Current, reference, range)
                                                    : GoldenSectionShift(m.Current, reference, range);
        if (!found) return;
        run.Sum += found->Correlation;
        run.Count += 1;
        run.Shift[i][j] = found->Shift;
        PointF& p = run.Moved[i][j];
        const double move = found->Shift / 10.0;
        p.X = static_cast<float>(p.X + move * m.Tangent.Y);
        p.Y = static_cast<float>(p.Y - move * m.Tangent.X);
      });
  if (run.Status != RunStatus::Complete) run.Moved.assign(Lines.begin(), Lines.end());
  return run;
}

AverageRun AverageCorrelation(std::span<const std::vector<PointF>> Lines, const ProfilesFileContent& References,
                              const PixelView& Pixels, const DetectorGeometry& Geometry) {
  AverageRun run;
  run.Correlation = ShapedLike(Lines, kNoCorrelation);
  bool offPicture = false;
  run.Status = ForEachPoint(
      Lines, References, Geometry,
      [&](std::size_t i, std::size_t j, const std::optional<ConeVector>& cone, const Profile& reference) {
        const PointMeasurement m = MeasureProfileAt(Pixels, Geometry, Lines[i][j], cone, offPicture);
        if (!m.HasTangent()) return;
        const float cc = ProfileCorrelation(m.Current, reference, 100);
        run.Correlation[i][j] = cc;
        if (IsNoCorrelation(cc)) return;
        run.Sum += cc;
        run.Count += 1;
      });
  return run;
}

bool IsPoorPoint(float Correlation, double Deviation) {
  return IsNoCorrelation(Correlation) || static_cast<double>(Correlation) <= 0.9 || Deviation >= 6;
}

PoorPointsRun FindPoorPoints(std::span<const std::vector<PointF>> Lines, const ProfilesFileContent& References,
                             const PixelView& Pixels, const DetectorGeometry& Geometry) {
  PoorPointsRun run;
  run.Deviation = ShapedLike(Lines, 0.0);
  run.Delete = ShapedLike(Lines, false);
  bool offPicture = false;
  run.Status = ForEachPoint(
      Lines, References, Geometry,
      [&](std::size_t i, std::size_t j, const std::optional<ConeVector>& cone, const Profile& reference) {
        const PointF p = Lines[i][j];
        const double deviation = cone ? PointConeDeviation({p.X, p.Y}, 1.0, *cone, Geometry) : 0.0;
        run.Deviation[i][j] = deviation;
        const PointMeasurement m = MeasureProfileAt(Pixels, Geometry, p, cone, offPicture);
        const float cc = m.HasTangent() ? ProfileCorrelation(m.Current, reference, 100) : kNoCorrelation;
        run.Delete[i][j] = IsPoorPoint(cc, deviation);
      });
  return run;
}

std::vector<std::vector<SavedProfilePoint>> ProfilesToSave(std::span<const std::vector<PointF>> Lines,
                                                          const PixelView& Pixels,
                                                          const DetectorGeometry& Geometry) {
  std::vector<std::vector<SavedProfilePoint>> saved;
  saved.reserve(Lines.size());
  bool offPicture = false;  // Save measures what lies on the picture and says nothing
  for (const auto& line : Lines) {
    const std::optional<ConeVector> cone = ProfileLineCone(line, 0, Geometry);
    auto& out = saved.emplace_back();
    for (const PointF& p : line) out.push_back({p.X, p.Y, MeasureProfileAt(Pixels, Geometry, p, cone, offPicture).Current});
  }
  return saved;
}

std::string AverageText(double Sum, int Count) {
  const float average = static_cast<float>(Sum / Count);
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, average, std::chars_format::general, 7);
  std::string text(buffer, r.ptr);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

}  // namespace mirvo::profiles
