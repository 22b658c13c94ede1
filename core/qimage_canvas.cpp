#include "core/qimage_canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPen>
#include <QPoint>
#include <QLine>
#include <QString>

#include <cstdlib>

namespace mirvo::core {

QColor ToQColor(CanvasColour colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

QImageCanvas::QImageCanvas(int width, int height) {
  QImage white(width, height, QImage::Format_RGB32);
  white.fill(Qt::white);
  SetBackground(white);
}

QImageCanvas::QImageCanvas(const QImage& background) { SetBackground(background); }

QImageCanvas::~QImageCanvas() { EndPainting(); }

void QImageCanvas::SetBackground(const QImage& background) {
  EndPainting();
  background_ = background.convertToFormat(QImage::Format_RGB32);
  image_ = background_.copy();
}

void QImageCanvas::Clear() {
  EndPainting();
  image_ = background_.copy();
}

const QImage& QImageCanvas::Image() const {
  EndPainting();
  return image_;
}

void QImageCanvas::EndPainting() const {
  if (painter_) {
    painter_->end();
    painter_.reset();
  }
}

QPainter& QImageCanvas::Painter() {
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(&image_);
    painter_->setRenderHint(QPainter::Antialiasing, false);
  }
  ApplyPen(*painter_);
  return *painter_;
}

void QImageCanvas::ApplyPen(QPainter& painter) const {
  // Width 1 is a cosmetic one-pixel pen; wider pens are square-ended like a picture box's.
  QPen pen(ToQColor(DrawColour()));
  pen.setWidth(LineWidth() <= 1 ? 0 : LineWidth());
  pen.setCapStyle(Qt::SquareCap);
  if (painter.pen() != pen) painter.setPen(pen);
}

void QImageCanvas::Line(CanvasPoint from, CanvasPoint to) {
  if (LineWidth() <= 1) {
    ThinLine(from, to);
    return;
  }
  Painter().drawLine(from.x, from.y, to.x, to.y);
}

void QImageCanvas::ThinLine(CanvasPoint from, CanvasPoint to) {
  // Bresenham's line, both ends included, clipped to the picture. The simulation draws hundreds
  // of thousands of short segments per redraw; this is several times faster than the painter's
  // cosmetic pen. The painter (if open) draws into the same pixel memory.
  const int width = image_.width(), height = image_.height();
  const QRgb colour = 0xFF000000u | ToQColor(DrawColour()).rgb();
  uchar* bits = image_.bits();
  const qsizetype stride = image_.bytesPerLine();
  int x = from.x, y = from.y;
  const int dx = std::abs(to.x - x), dy = -std::abs(to.y - y);
  const int sx = x < to.x ? 1 : -1, sy = y < to.y ? 1 : -1;
  const bool inside = x >= 0 && x < width && y >= 0 && y < height && to.x >= 0 && to.x < width && to.y >= 0 &&
                      to.y < height;
  int error = dx + dy;
  for (;;) {
    if (inside || (x >= 0 && x < width && y >= 0 && y < height))
      reinterpret_cast<QRgb*>(bits + y * stride)[x] = colour;
    if (x == to.x && y == to.y) break;
    const int e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      x += sx;
    }
    if (e2 <= dx) {
      error += dx;
      y += sy;
    }
  }
}

void QImageCanvas::Polyline(const std::vector<CanvasPoint>& points) {
  if (points.size() < 2) return;
  if (LineWidth() <= 1) {
    for (std::size_t i = 1; i < points.size(); ++i) ThinLine(points[i - 1], points[i]);
    return;
  }
  // Separate segments in one call: a polyline's joins rasterise differently from its segments.
  std::vector<QLine> lines;
  lines.reserve(points.size() - 1);
  for (std::size_t i = 1; i < points.size(); ++i)
    lines.emplace_back(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
  Painter().drawLines(lines.data(), static_cast<int>(lines.size()));
}

void QImageCanvas::Circle(CanvasPoint centre, int radius) {
  QPainter& p = Painter();
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPoint(centre.x, centre.y), radius, radius);
}

void QImageCanvas::FilledCircle(CanvasPoint centre, int radius) {
  QPainter& p = Painter();
  p.setBrush(ToQColor(FillColour()));
  p.drawEllipse(QPoint(centre.x, centre.y), radius, radius);
  p.setBrush(Qt::NoBrush);
}

void QImageCanvas::Text(CanvasPoint topLeft, const std::string& text) {
  QPainter& p = Painter();
  QFont font(QString::fromStdString(Font().family));
  font.setPointSize(Font().pointSize);
  font.setBold(Font().bold);
  if (p.font() != font) p.setFont(font);
  const QFontMetrics metrics(p.font());
  p.drawText(QPoint(topLeft.x, topLeft.y + metrics.ascent()), QString::fromLatin1(text.c_str()));
}

}  // namespace mirvo::core
