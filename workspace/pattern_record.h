// "Save data" and taking a saved pattern back: the Qt-free logic over the saved patterns and
// their line data (model/saved_patterns.h, whose conventions hold here too).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/saved_patterns.h"
#include "workspace/cone_fit.h"

namespace mirvo {

// What "Save data" takes from the program state and the marked lines of the displayed pattern.
struct DisplayedPattern {
  std::int16_t CurrentPatternIndex = 0;  // p, 1 ... 10
  std::string FileName;                  // element p of the pattern list
  double Wavelength = 0;
  double CameraLength = 0;
  std::array<double, 2> PatternCenter{0, 0};
  std::array<double, 3> EulerAngles{0, 0, 0};
  std::array<double, 3> SpecimenNormal{0, 0, 0};
  std::array<std::int32_t, 2> PatternSize{0, 0};
  double PixelSize = 0;
  std::vector<std::vector<CanvasPoint>> MarkedLines;  // disk centres, canvas pixels
};

// Miller indices of the reflection of a fitted line's cone vector (scale = wavelength, 1/Angstrom,
// fitting frame), or none when the reflection list holds neither it nor its negative. May throw
// (a missing or short reflection list); "Save data" then changes nothing.
using LineIdentifier = std::function<std::optional<std::array<std::int32_t, 3>>(const ConeVector&)>;

enum class SaveOutcome { Saved, Declined };

// "Save data": builds the new record and its line data completely first (each line fitted with
// scale = wavelength and identified; a line without a cone is saved with 0 0 0), and only then
// replaces an older record of the same pattern number, which moves to the end of SavedPatterns.
// When a record of that number exists, ConfirmOverwrite is asked first (the caller beeps and asks
// "  Already saved! Overwrite?    "); false gives Declined with nothing changed. Any failure
// (an identification error, a pattern number outside 1 ... 10, more than 32 lines or 64 points)
// leaves SavedPatterns and Lines as they were; WorkspaceError describes it.
SaveOutcome SaveCurrentPatternData(std::vector<CurrentPattern>& SavedPatterns, SavedLineTable& Lines,
                                   const DisplayedPattern& Shown, const LineIdentifier& Identify,
                                   const std::function<bool()>& ConfirmOverwrite);

// A saved pattern taken back: the geometry for the program state and the marker-disk centres.
struct RestoredPattern {
  double Wavelength = 0;
  double CameraLength = 0;
  std::array<double, 2> PatternCenter{0, 0};
  std::array<double, 3> EulerAngles{0, 0, 0};
  std::array<double, 3> SpecimenNormal{0, 0, 0};
  std::array<std::int32_t, 2> PatternSize{0, 0};  // the saved sizes rounded half to even
  std::vector<std::vector<CanvasPoint>> MarkedLines;
};

// The first record whose CpFileName equals FileName (case-sensitive), turned back into program
// state with the current PixelSize; none when no record has that name. Throws WorkspaceError
// when PixelSize is not positive or a saved size is not a pixel count.
std::optional<RestoredPattern> RestorePatternData(const std::vector<CurrentPattern>& SavedPatterns,
                                                  const SavedLineTable& Lines, const std::string& FileName,
                                                  double PixelSize);

}  // namespace mirvo
