// The one-dimensional scans window frmOneDScans without widgets: the reader of the solver's
// "Sensitivity.res", the range of all scans (ScanRange) and the plot of one scan (DrawScan) on a
// canvas in pixels.
//
// "Sensitivity.res" is read item by item (the main program's item rule, common/text_item_reader.h):
// n, the n parameter names, one empty item, then per name a block of the name, the half-width w
// of the scanned interval and 51 values of the objective at centre + j w / 25, j = -25 .. 25.
// The file is read anew for the list, the range and every drawn scan, and closed on every path.
// A malformed file is refused whole with a message (below): no list, no range, no scan.
#pragma once

#include "model/platform_services.h"
#include "core/canvas.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvo::workflow {

inline constexpr int kScanValues = 51;
// The picture, 5655 × 4215 twips, in pixels; its background RGB(245, 245, 245).
inline constexpr int kScanPictureWidth = 377;
inline constexpr int kScanPictureHeight = 281;
inline constexpr core::CanvasColour kScanBackground = core::CanvasRgb(245, 245, 245);
inline constexpr core::CanvasColour kScanLabelRed = core::CanvasRgb(255, 0, 0);

struct ScanBlock {
  std::string name;
  double halfWidth = 0;  // w, in parameter units
  std::array<double, kScanValues> values{};
};

// Why the file could not be read: the error number and its description, as the message shows
// them ("Error " + number + " reading file 'Sensitivity.res'", a line break, the description).
// An empty file has number 0 and no description. A file that does not hold the layout is
// malformed: the message is "Error reading file 'Sensitivity.res'", a line break and
// "Line n: " with what is wrong there.
struct ScanFileError {
  int number = 0;
  std::string description;
  bool malformed = false;
};
std::string ScanFileMessage(const ScanFileError& Error);

// The file is malformed (Error set, naming the line) when a number stands where the layout has
// none (a word, an empty item, a value beyond the range of a double), a count is no whole
// number, a name is followed by a comma on its record (it would shift every later item), the
// record after the names is not empty, a block's name differs from the name at its place in
// the list, or the file ends early or inside its last record.

// The n names; none when the file cannot be opened, is refused unread (not a regular file, or
// longer than kSensitivityFileMaxBytes: error 53 with a description that says which), is empty
// or its head is malformed (Error set).
std::optional<std::vector<std::string>> ReadScanNames(const std::filesystem::path& File,
                                                      std::optional<ScanFileError>& Error);
// Block e (from 0), or none: Error set as above, unset for an e beyond the list.
std::optional<ScanBlock> ReadScanBlock(const std::filesystem::path& File, int e, std::optional<ScanFileError>& Error);

// The smallest and largest value of all scans. The comparison starts from the first value, so
// values beyond any fixed sentinel count. False, with Error set, when the file cannot be read
// or any part of it is malformed.
bool ScanRange(const std::filesystem::path& File, double& ScanMinimum, double& ScanMaximum,
               std::optional<ScanFileError>& Error);

// What DrawScan leaves beside the picture.
struct ScanLabel {
  std::string text;  // "Min: " + min + "   Max: " + max (15 significant digits)
  bool red = false;  // this scan reaches the smallest value of all scans
};

// Draws block B on the canvas (cleared first) in pixels. The range bar on the right shows the
// values from 0 at the bottom to ScanMaximum at the top; it is left out when ScanMaximum is not
// above zero, where that scale has no meaning.
ScanLabel DrawScan(core::Canvas& Canvas, const ScanBlock& B, double ScanMinimum, double ScanMaximum,
                   core::CanvasColour ColorDetected, core::CanvasColour ColorSimulated, char DecimalSign = '.');

// The window's state and handlers.
class OneDScansModel {
 public:
  OneDScansModel(PlatformServices& Services, core::Canvas& Canvas, std::filesystem::path File,
                 core::CanvasColour ColorDetected, core::CanvasColour ColorSimulated, char DecimalSign = '.');

  // Loading: the names into the list, the range, and the first scan drawn.
  void Form_Load();
  // Entry e chosen: that scan drawn.
  void cmbOneDScans_Click(int e);

  const std::vector<std::string>& Entries() const { return entries_; }
  int Selected() const { return selected_; }
  const ScanLabel& Label() const { return label_; }
  double ScanMinimum() const { return scanMinimum_; }
  double ScanMaximum() const { return scanMaximum_; }

 private:
  void Report(const ScanFileError& Error);

  PlatformServices& services_;
  core::Canvas& canvas_;
  std::filesystem::path file_;
  core::CanvasColour detected_;
  core::CanvasColour simulated_;
  char decimal_;
  std::vector<std::string> entries_;
  int selected_ = -1;
  ScanLabel label_;
  double scanMinimum_ = 0;
  double scanMaximum_ = 0;
};

}  // namespace mirvo::workflow
