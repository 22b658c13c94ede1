// Drawing surface of the pattern window: retained lines, circles, filled circles and text.
//
// Coordinates are whole pixels with the origin at the top-left corner of the picture, x to the
// right and y downwards; callers round to pixels themselves (the main program rounds half to
// even). Colours are 32-bit integers R + 256·G + 65536·B (255 is pure red), the layout of the
// program state and the project file. The canvas carries the current drawing colour, fill
// colour, line width and font, as a picture box does; every figure uses the values current when
// it is drawn. Drawing is retained until Clear(), which brings back the background picture.
// Figures that leave the picture are clipped.
//
// Implementations: QImageCanvas (core/qimage_canvas.h, the program's) and RecordingCanvas below
// (for tests: it keeps every call with the state it was made in).
#pragma once

#include "common/rounding.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirvo::core {

// R + 256·G + 65536·B.
using CanvasColour = std::int32_t;
inline constexpr CanvasColour kCanvasBlack = 0;
inline constexpr CanvasColour kCanvasWhite = 0xFFFFFF;

inline constexpr CanvasColour CanvasRgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }

// Computed positions are held within this distance of the origin before they become pixels: far
// outside any picture (at most 16384 pixels a side), well inside the range of an int.
inline constexpr double kCanvasFar = 16777216;  // 2^24

// The pixel of a computed position: rounded half to even and held within kCanvasFar of the
// origin (a position that is not a number goes to -kCanvasFar, off every picture).
inline int CanvasPixel(double Position) {
  constexpr int kFar = static_cast<int>(kCanvasFar);
  return RoundHalfEvenClamped(Position, -kFar, kFar);
}

struct CanvasPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const CanvasPoint&, const CanvasPoint&) = default;
};

struct CanvasFont {
  std::string family = "Arial";
  int pointSize = 8;
  bool bold = false;
  friend bool operator==(const CanvasFont&, const CanvasFont&) = default;
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual int Width() const = 0;
  virtual int Height() const = 0;

  void SetDrawColour(CanvasColour colour) { drawColour_ = colour; }
  void SetFillColour(CanvasColour colour) { fillColour_ = colour; }
  // Line width in pixels, at least 1.
  void SetLineWidth(int width) { lineWidth_ = width < 1 ? 1 : width; }
  void SetFont(const CanvasFont& font) { font_ = font; }
  CanvasColour DrawColour() const { return drawColour_; }
  CanvasColour FillColour() const { return fillColour_; }
  int LineWidth() const { return lineWidth_; }
  const CanvasFont& Font() const { return font_; }

  // Removes every drawing: the canvas shows its background picture again.
  virtual void Clear() = 0;
  // Straight line between two points, both included, in the drawing colour. Any ends are
  // accepted: the line is clipped to the picture before it is drawn, so its length outside
  // costs nothing.
  virtual void Line(CanvasPoint from, CanvasPoint to) = 0;
  // The line between two computed positions, each end rounded half to even to its pixel. The
  // segment is first cut to the square of half-side kCanvasFar (infinite ends count as very far
  // in their direction), so the rounded ends fit an int and the line keeps its direction; a line
  // with an end that is not a number is not drawn. A cut is exact to the rounding of the ends it
  // is computed from: a segment whose two ends both lie far beyond the square loses its place.
  void LineAt(double x0, double y0, double x1, double y1);
  // Lines between consecutive points. The default draws them one by one; implementations may
  // draw the whole chain at once with the same result.
  virtual void Polyline(const std::vector<CanvasPoint>& points);
  // Circle outline in the drawing colour.
  virtual void Circle(CanvasPoint centre, int radius) = 0;
  // Disc filled with the fill colour, its outline in the drawing colour.
  virtual void FilledCircle(CanvasPoint centre, int radius) = 0;
  // Text in the drawing colour and the current font, its top-left corner at the given point.
  virtual void Text(CanvasPoint topLeft, const std::string& text) = 0;

 private:
  CanvasColour drawColour_ = kCanvasBlack;
  CanvasColour fillColour_ = kCanvasBlack;
  int lineWidth_ = 1;
  CanvasFont font_;
};

// Cuts the segment (x0, y0)-(x1, y1) to the rectangle [left, right] x [top, bottom]
// (Liang-Barsky); false when no part of it lies in the rectangle. The ends must be finite.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double left, double top, double right, double bottom);

// The window that shows a canvas: told when the canvas was drawn on outside its own redraws,
// so that the screen shows the new drawing.
class CanvasView {
 public:
  virtual ~CanvasView() = default;
  virtual void CanvasChanged() = 0;
};

// A canvas that draws nothing and records every figure with the state it was drawn in.
class RecordingCanvas : public Canvas {
 public:
  enum class Kind { Line, Circle, FilledCircle, Text };
  struct Figure {
    Kind kind;
    CanvasPoint a;  // line start, circle centre, text top-left
    CanvasPoint b;  // line end
    int radius = 0;
    std::string text;
    CanvasColour drawColour;
    CanvasColour fillColour;
    int lineWidth;
  };

  RecordingCanvas(int width, int height) : width_(width), height_(height) {}

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void Clear() override;
  void Line(CanvasPoint from, CanvasPoint to) override;
  void Circle(CanvasPoint centre, int radius) override;
  void FilledCircle(CanvasPoint centre, int radius) override;
  void Text(CanvasPoint topLeft, const std::string& text) override;

  const std::vector<Figure>& Figures() const { return figures_; }
  int ClearCount() const { return clears_; }
  std::vector<Figure> FiguresOf(Kind kind) const;

 private:
  void Record(Kind kind, CanvasPoint a, CanvasPoint b, int radius, std::string text);

  int width_;
  int height_;
  int clears_ = 0;
  std::vector<Figure> figures_;
};

}  // namespace mirvo::core
