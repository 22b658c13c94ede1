/*
 * Saves the displayed pattern as a record plus its marked lines and turns a saved record back into
 * display state. Saving looks a record up by pattern number, while restoring looks it up by file
 * name; the lines are stored in a separate table under the pattern number. Marked points go in as
 * positions measured from the picture centre in the detector's length unit and come back as canvas
 * pixels. A failed check throws WorkspaceError, and saving touches its two output arguments only
 * after the new data are built in local variables.
 */
#include "workspace/pattern_record.h"

#include <cmath>
#include <limits>

#include "workspace/workspace_messages.h"

namespace mirvo {

SaveOutcome SaveCurrentPatternData(std::vector<CurrentPattern>& SavedPatterns, SavedLineTable& Lines,
                                   const DisplayedPattern& Shown, const LineIdentifier& Identify,
                                   const std::function<bool()>& ConfirmOverwrite) {
  const int p = Shown.CurrentPatternIndex;
  const double lambda = Shown.Wavelength;  // taken once, at the start
  if (p < 1 || p > kMaxSavedPatterns)
    throw WorkspaceError("Save data: pattern number " + std::to_string(p) +
                         " is outside 1 to 10; open the pattern again.");
  if (Shown.MarkedLines.size() > static_cast<size_t>(kMaxSavedLines))
    throw WorkspaceError("Save data: a pattern holds at most 32 lines.");
  const int existing = FindSavedPatternByNumber(SavedPatterns, p);
  // A missing ConfirmOverwrite counts as a refusal, so an existing record is replaced only after
  // an explicit yes.
  if (existing >= 0 && !(ConfirmOverwrite && ConfirmOverwrite())) return SaveOutcome::Declined;
  // The limit applies to a new number only: overwriting removes one record and adds one, so a full
  // list can still be updated.
  if (existing < 0 && SavedPatterns.size() >= static_cast<size_t>(kMaxSavedPatterns))
    throw WorkspaceError("Save data: at most 10 patterns can be saved.");

  CurrentPattern record;
  record.CpFileName = Shown.FileName;
  record.CpPatternNumber = static_cast<std::int16_t>(p);
  record.CpWavelength = Shown.Wavelength;
  record.CpCameraLength = Shown.CameraLength;
  record.CpPatternCenter1 = Shown.PatternCenter[0];
  record.CpPatternCenter2 = Shown.PatternCenter[1];
  record.CpEulerAngle1 = Shown.EulerAngles[0];
  record.CpEulerAngle2 = Shown.EulerAngles[1];
  record.CpEulerAngle3 = Shown.EulerAngles[2];
  record.CpNormal1 = Shown.SpecimenNormal[0];
  record.CpNormal2 = Shown.SpecimenNormal[1];
  record.CpNormal3 = Shown.SpecimenNormal[2];
  record.CpPatternSize1 = Shown.PatternSize[0];
  record.CpPatternSize2 = Shown.PatternSize[1];
  record.CpNumberOfLines = static_cast<std::int16_t>(Shown.MarkedLines.size());

  DetectorGeometry geometry;
  geometry.PixelSize = Shown.PixelSize;
  geometry.CameraLength = Shown.CameraLength;
  geometry.PatternCenter = Shown.PatternCenter;
  geometry.PatternSize = Shown.PatternSize;

  std::vector<SavedLine> lines;
  for (const std::vector<CanvasPoint>& marked : Shown.MarkedLines) {
    if (marked.size() > static_cast<size_t>(kMaxSavedPoints))
      throw WorkspaceError("Save data: a line holds at most 64 points.");
    SavedLine line;
    // A line for which no cone can be fitted, or whose cone is not identified, is still saved with
    // its points; it just keeps the default indices. An exception from Identify leaves the
    // function here, before either output is touched.
    if (const std::optional<ConeVector> cone = FitLineCone(marked, 0, lambda, geometry)) {
      if (Identify) {
        if (const auto hkl = Identify(*cone)) line.Hkl = *hkl;
      }
    }
    for (const CanvasPoint& disk : marked) line.Points.push_back(FromPictureCentre(disk.X, disk.Y, geometry));
    lines.push_back(std::move(line));
  }

  // Everything is built; replace the old record (if any) and its lines in one step.
  std::vector<CurrentPattern> patterns = SavedPatterns;
  if (existing >= 0) patterns.erase(patterns.begin() + existing);
  patterns.push_back(std::move(record));
  // The two moves come last, after the steps that allocate on local copies, so lines and record
  // change together.
  Lines.Lines(p) = std::move(lines);
  SavedPatterns = std::move(patterns);
  return SaveOutcome::Saved;
}

std::optional<RestoredPattern> RestorePatternData(const std::vector<CurrentPattern>& SavedPatterns,
                                                  const SavedLineTable& Lines, const std::string& FileName,
                                                  double PixelSize) {
  const CurrentPattern* record = nullptr;
  for (const CurrentPattern& r : SavedPatterns)
    if (r.CpFileName == FileName) {
      record = &r;
      break;
    }
  if (!record) return std::nullopt;
  // Written as a negation so that NaN is refused too; the points below are divided by this value.
  if (!(PixelSize > 0) || !std::isfinite(PixelSize))
    throw WorkspaceError("The pixel size must be greater than 0 to restore the saved lines.");
  // Rounds a stored size to whole pixels, for example 512.5 to 512 and 513.5 to 514. The negated
  // range test also refuses NaN, and it runs before the cast, which is undefined for values
  // outside the integer range.
  const auto pixels = [](double size) {
    const double rounded = std::nearbyint(size);  // halves to even
    if (!(rounded >= 0 && rounded <= std::numeric_limits<std::int32_t>::max()))
      throw WorkspaceError("The saved pattern size is not a number of pixels.");
    return static_cast<std::int32_t>(rounded);
  };
  RestoredPattern out;
  out.Wavelength = record->CpWavelength;
  out.CameraLength = record->CpCameraLength;
  out.PatternCenter = {record->CpPatternCenter1, record->CpPatternCenter2};
  out.EulerAngles = {record->CpEulerAngle1, record->CpEulerAngle2, record->CpEulerAngle3};
  out.SpecimenNormal = {record->CpNormal1, record->CpNormal2, record->CpNormal3};
  out.PatternSize = {pixels(record->CpPatternSize1), pixels(record->CpPatternSize2)};
  const double W = out.PatternSize[0], H = out.PatternSize[1];
  for (const SavedLine& line : Lines.Lines(record->CpPatternNumber)) {
    std::vector<CanvasPoint> disks;
    // Example: a stored x of 5.0 with a pixel size of 0.05 on a picture 512 wide gives 5.0 / 0.05
    // + 256 = 356.
    for (const auto& point : line.Points) disks.push_back({point[0] / PixelSize + W / 2, point[1] / PixelSize + H / 2});
    out.MarkedLines.push_back(std::move(disks));
  }
  return out;
}

}  // namespace mirvo
