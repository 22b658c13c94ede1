// The program's canvas: draws into a retained QImage at pixel scale (QtGui only, no widgets).
//
// The image is RGB32 and starts as a copy of the background picture (white when none was
// given); Clear() copies the background back. Drawing is aliased, one device pixel per canvas
// pixel, so what the tests record is what the user sees. One-pixel lines are rasterised here
// (Bresenham, both ends included); wider lines, circles and text go through QPainter. Text
// needs a QGuiApplication (fonts).
#pragma once

#include "core/canvas.h"

#include <QImage>
#include <QPainter>

#include <memory>

namespace mirvo::core {

class QImageCanvas : public Canvas {
 public:
  QImageCanvas(int width, int height);
  explicit QImageCanvas(const QImage& background);
  ~QImageCanvas() override;

  int Width() const override { return image_.width(); }
  int Height() const override { return image_.height(); }

  // Replaces the background picture (converted to RGB32) and clears the canvas to it; the canvas
  // takes the picture's size.
  void SetBackground(const QImage& background);
  const QImage& Background() const { return background_; }

  void Clear() override;
  void Line(CanvasPoint from, CanvasPoint to) override;
  void Polyline(const std::vector<CanvasPoint>& points) override;
  void Circle(CanvasPoint centre, int radius) override;
  void FilledCircle(CanvasPoint centre, int radius) override;
  void Text(CanvasPoint topLeft, const std::string& text) override;

  // The picture with everything drawn so far.
  const QImage& Image() const;

 private:
  // The painter stays open between figures (opening one per figure costs more than the figure);
  // Image() and Clear() close it.
  QPainter& Painter();
  void EndPainting() const;
  void ApplyPen(QPainter& painter) const;
  void ThinLine(CanvasPoint from, CanvasPoint to);

  QImage background_;
  mutable QImage image_;
  mutable std::unique_ptr<QPainter> painter_;
};

QColor ToQColor(CanvasColour colour);

}  // namespace mirvo::core
