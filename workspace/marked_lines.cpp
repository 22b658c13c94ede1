/*
 * Stores marker disks in the line table of ProgramState and converts between table, canvas and
 * cone-fit forms. AddMarkingDisk fills one slot without touching a count; AppendMarkedLine builds
 * a whole line from it, and MarkLineAlongCone feeds that with points computed from a cone.
 */
#include "workspace/marked_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace mirvo {

// NaN is caught first because it has no integer value to convert to.
int CanvasPixel(double v) { return std::isnan(v) ? 0 : core::CanvasPixel(v); }

void Disk::Draw(int DiskSize) const {
  if (!canvas_ || std::isnan(x_) || std::isnan(y_)) return;
  canvas_->FilledCircle({CanvasPixel(x_), CanvasPixel(y_)}, DiskSize);
}

int DiskHitRadius(int DiskSize) { return CanvasPixel(DiskSize * 0.33 + 3); }

bool Disk::Inside(int X, int Y, int DiskSize) const {
  // Compares squares, so no root is needed: with radius 4, offsets 2 and 3 hit (13 <= 16), while 3
  // and 3 miss (18).
  const double r = DiskHitRadius(DiskSize);
  const double dx = X - static_cast<double>(x_);
  const double dy = Y - static_cast<double>(y_);
  return dx * dx + dy * dy <= r * r;
}

// Clamps before the cast, since converting a double outside the float range is undefined. NaN
// passes through, and Draw skips it.
float DiskCoordinate(double v) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  return static_cast<float>(std::isnan(v) ? v : std::clamp(v, -kLargest, kLargest));
}

void AddMarkingDisk(ProgramState& State, int Line, int Point, double X, double Y, core::Canvas* Canvas) {
  if (Line < 1 || Line > kMaxLines || Point < 1 || Point > kMaxPoints)
    throw std::out_of_range("marker disk slot outside 32 lines of 64 points");
  auto disk = std::make_shared<Disk>();
  disk->SetXCenter(DiskCoordinate(X));
  disk->SetYCenter(DiskCoordinate(Y));
  disk->SetCanvas(Canvas);
  State.LineDisks[Line - 1][Point - 1] = std::move(disk);
}

std::vector<CanvasPoint> LinePoints(const ProgramState& State, int Line) {
  std::vector<CanvasPoint> points;
  if (Line < 1 || Line > kMaxLines) return points;
  const int n = State.LinePointCount[Line - 1];
  points.reserve(n);
  for (int j = 0; j < n && j < kMaxPoints; ++j) {
    const auto& disk = State.LineDisks[Line - 1][j];
    if (disk)
      points.push_back({disk->XCenter(), disk->YCenter()});
    else
      points.push_back({0.0, 0.0});
  }
  return points;
}

DetectorGeometry DisplayedGeometry(const ProgramState& State) {
  DetectorGeometry g;
  g.PixelSize = State.PixelSize;
  g.CameraLength = State.CameraLength;
  g.PatternCenter = State.PatternCenter;
  g.PatternSize = State.PatternSize;
  return g;
}

bool AppendMarkedLine(ProgramState& State, const std::vector<CanvasPoint>& Points, core::Canvas* Canvas) {
  if (State.CurrentLineCount >= kMaxLines || Points.empty()) return false;
  const int line = State.CurrentLineCount + 1;
  const int n = static_cast<int>(std::min<std::size_t>(Points.size(), kMaxPoints));
  // Disks go in before the counts change, so an exception here leaves the visible table unchanged.
  for (int j = 1; j <= n; ++j) AddMarkingDisk(State, line, j, Points[j - 1].X, Points[j - 1].Y, Canvas);
  State.LinePointCount[line - 1] = n;
  State.CurrentLineCount = line;
  return true;
}

bool MarkLineAlongCone(ProgramState& State, const ConeVector& Cone, core::Canvas* Canvas) {
  const auto points = MarkPointsAlongCone(Cone, State.Wavelength, State.MarkDensityExtra, DisplayedGeometry(State));
  return AppendMarkedLine(State, points, Canvas);
}

}  // namespace mirvo
