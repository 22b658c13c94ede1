#include "core/qimage_canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPen>
#include <QPoint>
#include <QPolygon>
#include <QString>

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
  QPainter& p = Painter();
  p.drawLine(from.x, from.y, to.x, to.y);
}

void QImageCanvas::Polyline(const std::vector<CanvasPoint>& points) {
  if (points.size() < 2) return;
  QPolygon polygon(static_cast<int>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i)
    polygon.setPoint(static_cast<int>(i), points[i].x, points[i].y);
  Painter().drawPolyline(polygon);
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
