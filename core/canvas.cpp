#include "core/canvas.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace mirvo::core {

void Canvas::Polyline(const std::vector<CanvasPoint>& points) {
  for (std::size_t i = 1; i < points.size(); ++i) Line(points[i - 1], points[i]);
}

bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double left, double top, double right, double bottom) {
  const double dx = x1 - x0, dy = y1 - y0;
  double enter = 0, leave = 1;
  // Each edge: p t <= q for the points x0 + t dx, y0 + t dy inside it.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;  // parallel to the edge and outside it
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0)
      enter = std::max(enter, t);
    else
      leave = std::min(leave, t);
  }
  if (enter > leave) return false;
  const double ax = x0, ay = y0;
  if (enter > 0) {
    x0 = ax + enter * dx;
    y0 = ay + enter * dy;
  }
  if (leave < 1) {
    x1 = ax + leave * dx;
    y1 = ay + leave * dy;
  }
  // Rounding of the cut points must not carry them past the edges.
  x0 = std::clamp(x0, left, right);
  x1 = std::clamp(x1, left, right);
  y0 = std::clamp(y0, top, bottom);
  y1 = std::clamp(y1, top, bottom);
  return true;
}

void Canvas::LineAt(double x0, double y0, double x1, double y1) {
  if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return;
  // An infinite end is taken as a finite one far beyond the square, in its direction; the
  // differences of such ends stay finite.
  constexpr double kBeyond = 1e300;
  for (double* v : {&x0, &y0, &x1, &y1}) *v = std::clamp(*v, -kBeyond, kBeyond);
  if (!ClipSegment(x0, y0, x1, y1, -kCanvasFar, -kCanvasFar, kCanvasFar, kCanvasFar)) return;
  Line({CanvasPixel(x0), CanvasPixel(y0)}, {CanvasPixel(x1), CanvasPixel(y1)});
}

void RecordingCanvas::Clear() {
  figures_.clear();
  ++clears_;
}

void RecordingCanvas::Line(CanvasPoint from, CanvasPoint to) { Record(Kind::Line, from, to, 0, {}); }

void RecordingCanvas::Circle(CanvasPoint centre, int radius) { Record(Kind::Circle, centre, centre, radius, {}); }

void RecordingCanvas::FilledCircle(CanvasPoint centre, int radius) {
  Record(Kind::FilledCircle, centre, centre, radius, {});
}

void RecordingCanvas::Text(CanvasPoint topLeft, const std::string& text) {
  Record(Kind::Text, topLeft, topLeft, 0, text);
}

std::vector<RecordingCanvas::Figure> RecordingCanvas::FiguresOf(Kind kind) const {
  std::vector<Figure> out;
  for (const Figure& f : figures_)
    if (f.kind == kind) out.push_back(f);
  return out;
}

void RecordingCanvas::Record(Kind kind, CanvasPoint a, CanvasPoint b, int radius, std::string text) {
  figures_.push_back(Figure{kind, a, b, radius, std::move(text), DrawColour(), FillColour(), LineWidth()});
}

}  // namespace mirvo::core
