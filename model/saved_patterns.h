// Saved patterns as the program state holds them: the record of one saved pattern
// (CurrentPattern) and the saved line data of every pattern number (SavedLineTable). Plain data;
// "Save data", taking a pattern back and the project file's layout are the workspace's
// (workspace/pattern_record.h, workspace/project_file.h).
//
// Conventions.
// - Pattern numbers p are 1 ... 10 (data: the position of the pattern in the pattern list when
//   it was saved); lines and points are held in vectors in the order of the marked lines.
// - Saved point coordinates are detector length units from the image centre, x to the right and
//   y down: x = (XCenter - W/2) * PixelSize, y = (YCenter - H/2) * PixelSize, with the picture's
//   width W and height H in pixels (exact halves).
// - Euler angles in degrees (phi1, Phi, phi2), wavelength in Angstrom.
#pragma once

#include "model/capacities.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mirvo {

// The record of one saved pattern: a plain record, every property stored unchanged. Its block
// of the project file is written by CpMySave (workspace/project_file.h).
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
  double CpWavelength = 0;           // Angstrom
  double CpCameraLength = 0;         // detector length unit
  std::int16_t CpPatternNumber = 0;  // 1 ... 10, the index of its entries in the saved line data
  std::string CpFileName;            // picture file name without folder
  std::int16_t CpNumberOfLines = 0;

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
  // The lines of pattern number p (1 ... 10); throws std::out_of_range for any other p.
  std::vector<SavedLine>& Lines(int p);
  const std::vector<SavedLine>& Lines(int p) const;
  std::int32_t SavedLineCount(int p) const { return static_cast<std::int32_t>(Lines(p).size()); }
  bool operator==(const SavedLineTable&) const = default;

 private:
  std::array<std::vector<SavedLine>, kMaxSavedPatterns> lines_;
};

// The first record with CpPatternNumber p, or -1 (a position in SavedPatterns, 0-based).
int FindSavedPatternByNumber(const std::vector<CurrentPattern>& SavedPatterns, int p);

}  // namespace mirvo
