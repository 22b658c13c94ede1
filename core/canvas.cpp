#include "core/canvas.h"

#include <utility>

namespace mirvo::core {

void Canvas::Polyline(const std::vector<CanvasPoint>& points) {
  for (std::size_t i = 1; i < points.size(); ++i) Line(points[i - 1], points[i]);
}

void RecordingCanvas::Clear() {
  figures_.clear();
  ++clears_;
}

void RecordingCanvas::Line(CanvasPoint from, CanvasPoint to) { Record(Kind::Line, from, to, 0, {}); }

void RecordingCanvas::Circle(CanvasPoint centre, int radius) {
  Record(Kind::Circle, centre, centre, radius, {});
}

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
