// Shifting, turning and fitting the marked points against their reference profiles: the step
// size and what it sets, the shifts and the rotation of all points, measuring one point's
// profile, the grid and golden-section searches on the correlation, the fit run, the average
// correlation and the choice of poor points.
//
// Conventions.
// - Canvas pixels (x right, y down); marked lines are given as their points' centres in single
//   precision, line and point numbers 1-based. Cones are fitted with scale 1 from all points of
//   a line, once per run, before any point moves.
// - Shifts are in samples (0.1 pixel). A point whose best shift is c moves c/10 pixel along its
//   profile direction m = (ty, -tx).
// - The reference profiles are the blocks of the working profile file, one conic per marked
//   line and one disc per point, in the same order. A run checks that the blocks match the
//   marked lines and stops with a message on the first mismatch.
// - A correlation of kNoCorrelation (a flat profile, or a point without tangent) counts as
//   missing: the point does not move, is left out of every average and is poor.
// - Runs never change the caller's points; the caller applies a run's result only when the run
//   was complete, so an aborted run leaves every point where it was.
#pragma once

#include "profiles/profile_geometry.h"
#include "profiles/profile_sampling.h"
#include "profiles/profiles_file.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace mirvo::profiles {

using MarkedLinesF = std::vector<std::vector<PointF>>;

// ----- Step size and the moves it sets -------------------------------------------------------

inline constexpr int kMaxProfileStep = 10;
inline constexpr int kDefaultProfileStep = 5;

// The left button adds 1, any other button subtracts 1; clamped to 0 ... 10.
int SteppedProfileStep(int Step, bool LeftButton);
// Shift of one arrow press, (step + 1)/10 pixel.
float ProfileShiftDistance(int Step);
// Angle of one rotation press, (step + 1)/2000 radian, negative for the left button (counter-
// clockwise on the screen, y pointing down).
double ProfileRotationAngle(int Step, bool LeftButton);
// Half-width of the fit's search, 20 + 3 step samples.
int ProfileFitRange(int Step);
// Extra points per cone of the profile tools' "M": 4 step.
int ProfileMarkDensity(int Step);

// Shift of an arrow button: index 0 (left, up) gives -d for the left button, index 1 (right,
// down) +d; any other button the opposite.
float ArrowShift(int Index, bool LeftButton, int Step);

// Adds (dx, dy) to every point.
void ShiftPoints(MarkedLinesF& Lines, float Dx, float Dy);
// Turns every point by Angle about (W/2, H/2): x' = W/2 + cos a (x - W/2) - sin a (y - H/2),
// y' = H/2 + cos a (y - H/2) + sin a (x - W/2), both from the old coordinates.
void RotatePoints(MarkedLinesF& Lines, double Angle, int Width, int Height);

// ----- One point -----------------------------------------------------------------------------

// A point lies on the picture when 0 <= x <= W and 1 <= y <= H.
bool PointOnPicture(PointF P, int Width, int Height);

// MeasureProfileAt: the wide, normalised profile of point P against Cone and the unit tangent
// there ((0, 0) when the cone has no conic or no tangent at P). OffPicture becomes true when a
// sample fell outside the picture (it is never reset here). The caller checks PointOnPicture
// first.
struct PointMeasurement {
  Profile Current{};
  PointF Tangent;
  bool HasTangent() const { return Tangent.X != 0 || Tangent.Y != 0; }
};
PointMeasurement MeasureProfileAt(const PixelView& Pixels, const DetectorGeometry& Geometry, PointF P,
                                  const std::optional<ConeVector>& Cone, bool& OffPicture);

// ----- Searches ------------------------------------------------------------------------------

enum class FitMethod { GridSearch, GoldenSection };

// The grid search: shifts -Range ... Range in increasing order, the first maximum wins; shifts
// without correlation are passed over. Nothing when no shift has a correlation.
struct ShiftFound {
  float Shift = 0;        // samples
  float Correlation = 0;  // at that shift
};
std::optional<ShiftFound> GridSearchShift(const Profile& Current, const Profile& Reference, int Range);

// Minimises Objective over the bracket A < B < C by golden sections: the trial point lies in the
// larger part (0.381966 of it from B); a lower value moves the middle there, a tie keeps B. Ends
// when the bracket is narrower than half a sample, or after 200 sections, with (A + C)/2.
float GoldenSectionSearch(const std::function<float(float)>& Objective, float A, float B, float C);

// NegCorrelationAtShift as the golden-section search minimises it: minus the correlation at
// Shift, and 2 (worse than any correlation) where there is none.
float NegCorrelationAtShift(const Profile& Current, const Profile& Reference, float Shift);

// The golden-section search on (-Range, -0.23606798 Range, Range), its result rounded to a whole
// sample (halves to even), and the correlation there. Nothing when that has no correlation.
std::optional<ShiftFound> GoldenSectionShift(const Profile& Current, const Profile& Reference, int Range);

// ----- Runs over all points ------------------------------------------------------------------

enum class RunStatus {
  Complete,
  PointOutside,  // a marked point lies outside the picture: the run was abandoned
  Mismatch,      // the reference blocks do not match the marked lines
};

// Messages of the runs.
inline constexpr char kPointsBeyondScreenMessage[] =
    "Some marking spots are beyond the screen. Fitting of profiles will be abandoned.";
inline constexpr char kProfilesBeyondScreenMessage[] =
    "Parts of profiles are beyond the screen. Average correlation coefficient: ";
inline constexpr char kProfilesMismatchMessage[] =
    "The loaded profiles no longer match the marked points. Load the profiles again.";
inline constexpr char kNoAverageMessage[] =
    "No marked point has a profile that can be compared with its reference, so there is no average "
    "correlation coefficient.";

// Whether the references hold one block per marked line with as many discs as the line has points.
bool ReferencesMatch(std::span<const std::vector<PointF>> Lines, const ProfilesFileContent& References);

struct FitRun {
  RunStatus Status = RunStatus::Complete;
  MarkedLinesF Moved;                     // every point at its fitted position (Complete only)
  std::vector<std::vector<float>> Shift;  // per point, samples; 0 where missing
  double Sum = 0;                         // of the correlations found
  int Count = 0;                          // points with a correlation
  bool OffPicture = false;                // some sample fell outside the picture
};

// FitProfiles: every point's shift by the chosen search within +-ProfileFitRange(Step).
FitRun FitProfiles(std::span<const std::vector<PointF>> Lines, const ProfilesFileContent& References,
                   const PixelView& Pixels, const DetectorGeometry& Geometry, int Step, FitMethod Method);

// The correlation of every point at no shift (ShowAverageCorrelation); the off-picture flag is
// measured but not used by the caller.
struct AverageRun {
  RunStatus Status = RunStatus::Complete;
  double Sum = 0;
  int Count = 0;
  std::vector<std::vector<float>> Correlation;  // per point; kNoCorrelation where missing
};
AverageRun AverageCorrelation(std::span<const std::vector<PointF>> Lines, const ProfilesFileContent& References,
                              const PixelView& Pixels, const DetectorGeometry& Geometry);

// A point is poor when its correlation at no shift is missing or at most 0.9, or its deviation
// from its line's cone is 6 tenths of a pixel or more.
bool IsPoorPoint(float Correlation, double Deviation);

// The points to erase (ErasePoorPoints): per point its deviation (tenths of a pixel, from the
// cone of all points of its line) and whether it is poor.
struct PoorPointsRun {
  RunStatus Status = RunStatus::Complete;
  std::vector<std::vector<double>> Deviation;
  std::vector<std::vector<bool>> Delete;
};
PoorPointsRun FindPoorPoints(std::span<const std::vector<PointF>> Lines, const ProfilesFileContent& References,
                             const PixelView& Pixels, const DetectorGeometry& Geometry);

// SetProfileSegment: the tangent segment (P - 10t, P + 10t) of point P against the cone of all
// points of its line, t the unit tangent at the closest point of the cone's conic; length 0
// without a cone, a conic or a tangent.
ProfileSegment SetProfileSegment(PointF P, const std::optional<ConeVector>& Cone, const DetectorGeometry& Geometry);
// WriteProfile: the profile Save writes for a sampling square, sampled over the 71 tangent
// positions (samples off the picture add nothing) and normalised; rounded half to even when the
// file is written.
Profile WriteProfile(const PixelView& Pixels, const SamplingSquare& Square);

// The profiles Save writes: for every point its segment (SetProfileSegment), the square beside
// it and the profile there (WriteProfile), the same as MeasureProfileAt measures.
std::vector<std::vector<SavedProfilePoint>> ProfilesToSave(std::span<const std::vector<PointF>> Lines,
                                                           const PixelView& Pixels, const DetectorGeometry& Geometry);

// The average as the label shows it: sum/count in single precision with up to seven significant
// digits. Count must be positive.
std::string AverageText(double Sum, int Count);

}  // namespace mirvo::profiles
