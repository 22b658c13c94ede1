// Saved patterns: the record of one saved pattern, the saved line data of every pattern, and the
// Qt-free logic of "Save data" and of taking a saved pattern back.
//
// Conventions.
// - Pattern numbers p are 1 ... 10 (data: the position of the pattern in the pattern list when
//   it was saved); lines and points are held in vectors in the order of the marked lines.
// - Saved point coordinates are detector length units from the image centre, x to the right and
//   y down: x = (XCenter - W/2) * PixelSize, y = (YCenter - H/2) * PixelSize, with the picture's
//   width W and height H in pixels (exact halves).
// - Euler angles in degrees (phi1, Phi, phi2), wavelength in Angstrom.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workspace/cone_fit.h"

namespace mirvo {

inline constexpr int kMaxSavedPatterns = 10;
inline constexpr int kMaxSavedLines = 32;
inline constexpr int kMaxSavedPoints = 64;

// The record of one saved pattern: a plain record, every property stored unchanged.
class CurrentPattern {
 public:
  double CpPatternSize1 = 0;    // picture width, pixels
  double CpPatternSize2 = 0;    // picture height, pixels
  double CpPatternCenter1 = 0;  // pattern centre x, offset from the image centre
  double CpPatternCenter2 = 0;  // pattern centre y
  double CpEulerAngle3 = 0;     // phi2, degrees
  double CpEulerAngle2 = 0;     // Phi
  double CpEulerAngle1 = 0;     // phi1
  double CpNormal1 = 0;         // specimen normal
  double CpNormal2 = 0;
  double CpNormal3 = 0;
  double CpWavelength = 0;      // Angstrom
  double CpCameraLength = 0;    // detector length unit
  std::int16_t CpPatternNumber = 0;  // 1 ... 10, the index of its entries in the saved line data
  std::string CpFileName;            // picture file name without folder
  std::int16_t CpNumberOfLines = 0;

  // Appends the record's block of the project file (the 80-dash line through the empty line
  // after the line count, 25 lines, each ended by CR LF) to File. Throws WorkspaceError when a
  // value has no number text (NaN or infinity) or the name cannot be read back (see
  // ProjectFileText).
  void CpMySave(std::string& File) const;

  bool operator==(const CurrentPattern&) const = default;
};

// One saved line: the Miller indices of its reflection (0 0 0 when not identified) and its points.
struct SavedLine {
  std::array<std::int32_t, 3> Hkl{0, 0, 0};
  std::vector<std::array<double, 2>> Points;  // (x, y) per point
  bool operator==(const SavedLine&) const = default;
};

// The saved line data of every pattern number (SavedLineCount, SavedPointCount, SavedLineHkl and
// SavedPoints), indexed by pattern number, not by position among the saved patterns. Entries of
// numbers without a record may hold an earlier pattern's lines; nothing reads them.
class SavedLineTable {
 public:
  // The lines of pattern number p (1 ... 10); throws WorkspaceError for any other p.
  std::vector<SavedLine>& Lines(int p);
  const std::vector<SavedLine>& Lines(int p) const;
  std::int32_t SavedLineCount(int p) const { return static_cast<std::int32_t>(Lines(p).size()); }
  bool operator==(const SavedLineTable&) const = default;

 private:
  std::array<std::vector<SavedLine>, kMaxSavedPatterns> lines_;
};

// The first record with CpPatternNumber p, or -1 (a position in SavedPatterns, 0-based).
int FindSavedPatternByNumber(const std::vector<CurrentPattern>& SavedPatterns, int p);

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
SaveOutcome SaveCurrentPatternData(std::vector<CurrentPattern>& SavedPatterns,
                                   SavedLineTable& Lines, const DisplayedPattern& Shown,
                                   const LineIdentifier& Identify,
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
                                                  const SavedLineTable& Lines,
                                                  const std::string& FileName, double PixelSize);

}  // namespace mirvo
