/*
 * Compares grey-value profiles across marked points with saved references and finds how far each
 * point should move to match. FitProfiles, AverageCorrelation and FindPoorPoints share one path:
 * PrepareRun checks the input and fits a cone per line, parallel tasks measure each point into a
 * slot of its own, and a sequential loop then gathers the slots in point order. ProfilesToSave
 * samples and normalises in the same way, so its profiles can serve as references. The small
 * functions near the top turn the step setting into distances, angles and ranges.
 */
#include "profiles/profile_fit.h"

#include "common/worker_pool.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace mirvo::profiles {
namespace {

// Objective value of a shift without correlation: worse than any correlation can give.
constexpr float kNoObjective = 2;
// Each section leaves about 0.618 of the bracket, so a width of 100 falls below 0.5 after about a
// dozen; this cap is a backstop.
constexpr int kMaxGoldenSections = 200;

// One marked point of a run with its line's cone and its reference profile.
struct RunPoint {
  // The two pointers lead into RunPoints::cones and the caller's references, so both must outlive
  // the point. Moving a RunPoints keeps its cones in place, while a copy's points would still
  // refer to the cones of the source.
  std::size_t line, point;
  const std::optional<ConeVector>* cone;
  const Profile* reference;
};

// Runs Body(k) for k = 0 ... Count - 1 on the shared worker pool; each k is independent of the
// others and writes only its own result, which the caller combines in order afterwards.
template <class Body>
void ParallelFor(std::size_t Count, Body&& body) {
  RunTasks(static_cast<int>(Count), [&](int k) { body(static_cast<std::size_t>(k)); });
}

// The points of a run, after its checks: the references must match the marked lines and every
// point must lie on the picture. Cones are fitted once per line, before any point moves.
struct RunPoints {
  RunStatus status = RunStatus::Complete;
  std::vector<std::optional<ConeVector>> cones;
  std::vector<RunPoint> points;
};

RunPoints PrepareRun(std::span<const std::vector<PointF>> Lines, const ProfilesFileContent& References,
                     const DetectorGeometry& Geometry) {
  RunPoints run;
  // Has to come first: the loop that builds the points indexes the references by the line and
  // point numbers of Lines.
  if (!ReferencesMatch(Lines, References)) {
    run.status = RunStatus::Mismatch;
    return run;
  }
  // A single point off the picture refuses the whole run, before any cone is fitted.
  for (const auto& line : Lines)
    for (const PointF& p : line)
      if (!PointOnPicture(p, Geometry.PatternSize[0], Geometry.PatternSize[1])) {
        run.status = RunStatus::PointOutside;
        return run;
      }
  // All cones are stored before their addresses are taken below; adding one later could move the
  // vector and leave the pointers dangling.
  run.cones.reserve(Lines.size());
  for (const auto& line : Lines) run.cones.push_back(ProfileLineCone(line, 0, Geometry));
  for (std::size_t i = 0; i < Lines.size(); ++i)
    for (std::size_t j = 0; j < Lines[i].size(); ++j)
      run.points.push_back({i, j, &run.cones[i], &References.Conics[i].Discs[j].Values});
  return run;
}

template <class T>
std::vector<std::vector<T>> ShapedLike(std::span<const std::vector<PointF>> Lines, T value) {
  std::vector<std::vector<T>> out;
  out.reserve(Lines.size());
  for (const auto& line : Lines) out.emplace_back(line.size(), value);
  return out;
}

}  // namespace

// At either end the step stays put: lowering 0 gives 0 again.
int SteppedProfileStep(int Step, bool LeftButton) {
  return std::clamp(Step + (LeftButton ? 1 : -1), 0, kMaxProfileStep);
}

// The added 1 keeps the lowest step from standing still: step 0 gives 0.1, step 4 gives 0.5.
float ProfileShiftDistance(int Step) { return static_cast<float>((Step + 1) / 10.0); }

// RotatePoints takes its angle in radians; step 4 gives 0.0025, negative for the left button.
double ProfileRotationAngle(int Step, bool LeftButton) {
  const double a = (Step + 1) / 2000.0;
  return LeftButton ? -a : a;
}

// Counted in profile samples, ten to one unit of the point coordinates: step 5 gives 35, so
// FitProfiles can move a point by up to 3.5.
int ProfileFitRange(int Step) { return 3 * Step + 20; }

int ProfileMarkDensity(int Step) { return 4 * Step; }

// The right button reverses an arrow. Index 0 with the left button and index 1 with the right one
// both give the negative distance.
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
      // Both offsets are taken before p changes, as each new coordinate needs both old ones. On a
      // 100 by 100 picture a quarter turn takes (60, 50) to (50, 60).
      const double x = p.X - cx, y = p.Y - cy;
      p.X = static_cast<float>(cx + c * x - s * y);
      p.Y = static_cast<float>(cy + c * y + s * x);
    }
}

// The limits differ by axis: X may be 0 while Y starts at 1, and both upper edges are included. A
// NaN coordinate fails.
bool PointOnPicture(PointF P, int Width, int Height) { return 0 <= P.X && P.X <= Width && 1 <= P.Y && P.Y <= Height; }

// Finds the line's direction at the point from the nearest point of the conic, then samples and
// normalises the profile there. Without a cone the tangent keeps its default, so callers test
// HasTangent before they use the profile. OffPicture is set but not cleared here and must start as
// false.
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
  const std::vector<float> correlations = ProfileCorrelations(Current, Reference, Range);
  for (int k = -Range; k <= Range; ++k) {
    // Shifts from -Range to Range map to indices from 0 to 2·Range: with a range of 20, shift -20
    // is entry 0 and shift 0 is entry 20.
    const float cc = correlations[static_cast<std::size_t>(k + Range)];
    if (IsNoCorrelation(cc)) continue;
    // The strict comparison keeps the lowest shift among equal correlations. If no shift has a
    // correlation, the result stays empty.
    if (cc > best) {
      best = cc;
      found = ShiftFound{static_cast<float>(k), cc};
    }
  }
  return found;
}

// The sign is turned because the search looks for a minimum. The offset of 100 stands for no
// shift, the value AverageCorrelation passes to compare profiles in place.
float NegCorrelationAtShift(const Profile& Current, const Profile& Reference, float Shift) {
  const float cc = ProfileCorrelation(Current, Reference, Shift + 100);
  return IsNoCorrelation(cc) ? kNoObjective : -cc;
}

// Narrows a bracket A < B < C around a minimum. It settles on a local one, so with several dips
// the result may differ from that of the grid search.
float GoldenSectionSearch(const std::function<float(float)>& Objective, float A, float B, float C) {
  for (int section = 0; section < kMaxGoldenSections; ++section) {
    if (!(std::fabs(C - A) >= 0.5f)) break;
    // Probes the longer part. From A = -20, B = -4.72, C = 20 the right part is longer and x
    // becomes 4.72; a lower value there makes the bracket -4.72 to 20 around x, otherwise it
    // shrinks to -20 to 4.72 around B.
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
      // Equal values land here too, so B stays the best point and the probe becomes the new end.
      if (left)
        A = x;
      else
        C = x;
    }
  }
  return (A + C) / 2;
}

std::optional<ShiftFound> GoldenSectionShift(const Profile& Current, const Profile& Reference, int Range) {
  const auto objective = [&](float shift) { return NegCorrelationAtShift(Current, Reference, shift); };
  const float r = static_cast<float>(Range);
  // The start value divides the bracket in the golden ratio. The result is rounded to a whole
  // shift, as in the grid search, and the correlation is then taken again at that rounded shift.
  const float c = std::nearbyint(GoldenSectionSearch(objective, -r, static_cast<float>(-0.23606798 * Range), r));
  const float cc = ProfileCorrelation(Current, Reference, c + 100);
  if (IsNoCorrelation(cc)) return std::nullopt;
  return ShiftFound{c, cc};
}

// Compares the numbers of lines and points alone, not their positions, since the points may have
// moved after the references were saved.
bool ReferencesMatch(std::span<const std::vector<PointF>> Lines, const ProfilesFileContent& References) {
  if (References.Conics.size() != Lines.size()) return false;
  for (std::size_t i = 0; i < Lines.size(); ++i)
    if (References.Conics[i].Discs.size() != Lines[i].size()) return false;
  return true;
}

FitRun FitProfiles(std::span<const std::vector<PointF>> Lines, const ProfilesFileContent& References,
                   const PixelView& Pixels, const DetectorGeometry& Geometry, int Step, FitMethod Method) {
  FitRun run;
  // Filled before the checks, so a refused run returns the points unmoved, with zero shifts in the
  // shape of Lines.
  run.Moved.assign(Lines.begin(), Lines.end());
  run.Shift = ShapedLike(Lines, 0.0f);
  const RunPoints points = PrepareRun(Lines, References, Geometry);
  run.Status = points.status;
  if (run.Status != RunStatus::Complete) return run;
  const int range = ProfileFitRange(Step);
  struct Result {
    std::optional<ShiftFound> found;
    PointF tangent;
    bool offPicture = false;
  };
  std::vector<Result> results(points.points.size());
  ParallelFor(results.size(), [&](std::size_t k) {
    const RunPoint& q = points.points[k];
    Result& r = results[k];
    const PointMeasurement m = MeasureProfileAt(Pixels, Geometry, Lines[q.line][q.point], *q.cone, r.offPicture);
    // The point keeps an empty result and stays where it is, though its off-picture flag still
    // counts.
    if (!m.HasTangent()) return;
    r.tangent = m.Tangent;
    r.found = Method == FitMethod::GridSearch ? GridSearchShift(m.Current, *q.reference, range)
                                              : GoldenSectionShift(m.Current, *q.reference, range);
  });
  // Adding up in point order makes the sum independent of the order in which the tasks finished.
  for (std::size_t k = 0; k < results.size(); ++k) {
    const RunPoint& q = points.points[k];
    const Result& r = results[k];
    if (r.offPicture) run.OffPicture = true;
    if (!r.found) continue;
    run.Sum += r.found->Correlation;
    run.Count += 1;
    run.Shift[q.line][q.point] = r.found->Shift;
    PointF& p = run.Moved[q.line][q.point];
    // Moves at right angles to the tangent. For tangent (1, 0) and shift 15 the move is 1.5 and Y
    // falls by 1.5; for tangent (0, 1) X grows by 1.5.
    const double move = r.found->Shift / 10.0;
    p.X = static_cast<float>(p.X + move * r.tangent.Y);
    p.Y = static_cast<float>(p.Y - move * r.tangent.X);
  }
  return run;
}

AverageRun AverageCorrelation(std::span<const std::vector<PointF>> Lines, const ProfilesFileContent& References,
                              const PixelView& Pixels, const DetectorGeometry& Geometry) {
  AverageRun run;
  run.Correlation = ShapedLike(Lines, kNoCorrelation);
  const RunPoints points = PrepareRun(Lines, References, Geometry);
  run.Status = points.status;
  if (run.Status != RunStatus::Complete) return run;
  std::vector<float> correlation(points.points.size(), kNoCorrelation);
  ParallelFor(correlation.size(), [&](std::size_t k) {
    const RunPoint& q = points.points[k];
    bool offPicture = false;  // not used by the average
    const PointMeasurement m = MeasureProfileAt(Pixels, Geometry, Lines[q.line][q.point], *q.cone, offPicture);
    // A point without a tangent keeps the marker, which the loop below copies to the result but
    // leaves out of Sum and Count.
    if (m.HasTangent()) correlation[k] = ProfileCorrelation(m.Current, *q.reference, 100);
  });
  for (std::size_t k = 0; k < correlation.size(); ++k) {
    const RunPoint& q = points.points[k];
    run.Correlation[q.line][q.point] = correlation[k];
    if (IsNoCorrelation(correlation[k])) continue;
    run.Sum += correlation[k];
    run.Count += 1;
  }
  return run;
}

// Both limits count as poor: a correlation of 0.95 passes with a deviation of 5.9 but not with 6.
bool IsPoorPoint(float Correlation, double Deviation) {
  return IsNoCorrelation(Correlation) || static_cast<double>(Correlation) <= 0.9 || Deviation >= 6;
}

PoorPointsRun FindPoorPoints(std::span<const std::vector<PointF>> Lines, const ProfilesFileContent& References,
                             const PixelView& Pixels, const DetectorGeometry& Geometry) {
  PoorPointsRun run;
  run.Deviation = ShapedLike(Lines, 0.0);
  // Rows of bool pack several flags into one word, so they are written in the sequential loop and
  // not by the parallel tasks.
  run.Delete = ShapedLike(Lines, false);
  const RunPoints points = PrepareRun(Lines, References, Geometry);
  run.Status = points.status;
  if (run.Status != RunStatus::Complete) return run;
  std::vector<float> correlation(points.points.size(), kNoCorrelation);
  ParallelFor(correlation.size(), [&](std::size_t k) {
    const RunPoint& q = points.points[k];
    bool offPicture = false;
    const PointMeasurement m = MeasureProfileAt(Pixels, Geometry, Lines[q.line][q.point], *q.cone, offPicture);
    if (m.HasTangent()) correlation[k] = ProfileCorrelation(m.Current, *q.reference, 100);
  });
  for (std::size_t k = 0; k < correlation.size(); ++k) {
    const RunPoint& q = points.points[k];
    const PointF p = Lines[q.line][q.point];
    // Without a cone the deviation is 0 and the verdict rests on the correlation alone.
    const double deviation = *q.cone ? PointConeDeviation({p.X, p.Y}, 1.0, **q.cone, Geometry) : 0.0;
    run.Deviation[q.line][q.point] = deviation;
    run.Delete[q.line][q.point] = IsPoorPoint(correlation[k], deviation);
  }
  return run;
}

// Takes the tangent in the same way as MeasureProfileAt, so saved and later measured profiles cut
// the line in the same direction.
ProfileSegment SetProfileSegment(PointF P, const std::optional<ConeVector>& Cone, const DetectorGeometry& Geometry) {
  PointF tangent;
  float conicX = 0, conicY = 0;
  if (Cone) ClosestPointOnConic(*Cone, P.X, P.Y, Geometry, conicX, conicY, tangent.X, tangent.Y);
  return SegmentAlongTangent(P, tangent);
}

Profile WriteProfile(const PixelView& Pixels, const SamplingSquare& Square) {
  Profile profile{};
  SampleProfile(Pixels, Square, ProfileWidth::Wide, profile);  // Save says nothing of samples off the picture
  NormaliseProfile(profile);
  return profile;
}

std::vector<std::vector<SavedProfilePoint>> ProfilesToSave(std::span<const std::vector<PointF>> Lines,
                                                           const PixelView& Pixels, const DetectorGeometry& Geometry) {
  std::vector<std::vector<SavedProfilePoint>> saved;
  saved.reserve(Lines.size());
  for (const auto& line : Lines) {
    const std::optional<ConeVector> cone = ProfileLineCone(line, 0, Geometry);
    auto& out = saved.emplace_back();
    // Each point gets an entry, even when its line has no cone, so the saved counts agree with the
    // marked lines as ReferencesMatch demands.
    for (const PointF& p : line)
      out.push_back({p.X, p.Y, WriteProfile(Pixels, SamplingSquareOf(SetProfileSegment(p, cone, Geometry)))});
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
