// Marked lines of the displayed pattern: the marker disk of one point and the helpers that keep
// the marked-line table of the program state (LineDisks, LinePointCount, CurrentLineCount,
// LastLineClosed) consistent.
//
// Conventions: disk centres are canvas pixels from the top-left corner of the picture, x to the
// right, y down, unrounded (mouse positions arrive as floats). Line and point numbers are 1-based
// as the user sees them; the program state's arrays are 0-based, so line i lives in slot i - 1.
// Disks are shared by reference (std::shared_ptr): moving a line or a point copies references,
// and a second reference to one disk only ever lies beyond a count.
#pragma once

#include "model/program_state.h"
#include "core/canvas.h"

#include <memory>
#include <vector>

#include "workspace/cone_fit.h"

namespace mirvo {

class Disk {
 public:
  Disk() = default;  // centre (0, 0), Delete false, no canvas

  bool Delete() const { return delete_; }
  void SetDelete(bool value) { delete_ = value; }
  float XCenter() const { return x_; }
  void SetXCenter(float value) { x_ = value; }
  float YCenter() const { return y_; }
  void SetYCenter(float value) { y_ = value; }
  core::Canvas* Canvas() const { return canvas_; }
  void SetCanvas(core::Canvas* canvas) { canvas_ = canvas; }

  // One circle of radius DiskSize pixels around the centre rounded half to even, outline in the
  // canvas's drawing colour and filled with its fill colour. Nothing without a canvas.
  void Draw(int DiskSize) const;
  // True when (X, Y) lies within the hit radius round(DiskSize * 0.33 + 3), boundary included.
  bool Inside(int X, int Y, int DiskSize) const;

 private:
  bool delete_ = false;
  float x_ = 0;
  float y_ = 0;
  core::Canvas* canvas_ = nullptr;
};

// A canvas position rounded half to even to its pixel, for drawing. A marked point may lie far
// off its picture (restored with a smaller pixel size than it was saved with): beyond
// kCanvasFar it is drawn at that distance, where it is as invisible, so that the pixel fits an
// int. Not a number gives 0.
int CanvasPixel(double v);

// The hit radius of a marker disk for a DiskSize (1 ... 5 gives 3, 4, 4, 4, 5).
int DiskHitRadius(int DiskSize);

// A canvas position as a disk holds it: in single precision. A saved point restored with a much
// smaller pixel size than it was saved with may lie beyond the range of a single; it is held at
// the largest single of its sign, as far off the picture and as unseen, so that no infinity
// reaches the cone fit or the files.
float DiskCoordinate(double v);

// A new disk at (X, Y) (as DiskCoordinate holds them) on Canvas, stored at point Point of line
// Line (1-based), replacing whatever was there. Changes no count and draws nothing. Line and
// Point outside 1 ... 32 and 1 ... 64 are refused with std::out_of_range.
void AddMarkingDisk(ProgramState& State, int Line, int Point, double X, double Y, core::Canvas* Canvas);

// The disk centres of line Line (1-based), as the cone fit takes them.
std::vector<CanvasPoint> LinePoints(const ProgramState& State, int Line);

// The geometry of the displayed pattern, as the cone operations take it.
DetectorGeometry DisplayedGeometry(const ProgramState& State);

// Appends a line with the given points (at most 64) to the marked lines; false, with nothing
// changed, when 32 lines exist or there are no points.
bool AppendMarkedLine(ProgramState& State, const std::vector<CanvasPoint>& Points, core::Canvas* Canvas);

// "M" and the profile tools: the points along the trace of Cone (simulation frame, scale =
// Wavelength, MarkDensityExtra of the state; see MarkPointsAlongCone) appended as a new marked
// line on Canvas. False, with nothing changed, when the trace gives no line or 32 lines exist.
bool MarkLineAlongCone(ProgramState& State, const ConeVector& Cone, core::Canvas* Canvas);

}  // namespace mirvo
