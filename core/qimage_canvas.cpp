#include "core/qimage_canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPen>
#include <QPoint>
#include <QLine>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace mirvo::core {

QColor ToQColor(CanvasColour colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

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

namespace {

// Wide enough for the products of two differences of int coordinates.
using Wide = __int128;

Wide FloorDiv(Wide n, Wide d) {  // d > 0
  const Wide q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}
Wide CeilDiv(Wide n, Wide d) { return -FloorDiv(-n, d); }

// The steps t in [0, length] for which start + sign * t lies in [0, size - 1].
void StepsInside(std::int64_t start, int sign, std::int64_t size, std::int64_t length, Wide& low, Wide& high) {
  low = sign > 0 ? -start : start - (size - 1);
  high = sign > 0 ? size - 1 - start : start;
  low = std::max<Wide>(low, 0);
  high = std::min<Wide>(high, length);
}

// Wide pens go through the painter, which must not be handed ends far outside the picture. They
// are cut to the picture widened by a margin well beyond the pen, so the pixels in the picture
// are those of the whole line.
bool ClipWide(CanvasPoint& from, CanvasPoint& to, int width, int height, int pen) {
  const bool inside = from.x >= 0 && from.x < width && from.y >= 0 && from.y < height && to.x >= 0 && to.x < width &&
                      to.y >= 0 && to.y < height;
  if (inside) return true;
  const double margin = 64.0 + 2.0 * pen;
  double x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
  if (!ClipSegment(x0, y0, x1, y1, -margin, -margin, width + margin, height + margin)) return false;
  from = {CanvasPixel(x0), CanvasPixel(y0)};
  to = {CanvasPixel(x1), CanvasPixel(y1)};
  return true;
}

}  // namespace

void QImageCanvas::Line(CanvasPoint from, CanvasPoint to) {
  if (LineWidth() <= 1) {
    ThinLine(from, to);
    return;
  }
  if (!ClipWide(from, to, image_.width(), image_.height(), LineWidth())) return;
  Painter().drawLine(from.x, from.y, to.x, to.y);
}

void QImageCanvas::ThinLine(CanvasPoint from, CanvasPoint to) {
  // Bresenham's line, both ends included. The simulation draws hundreds of thousands of short
  // segments per redraw; this is several times faster than the painter's cosmetic pen. The
  // painter (if open) draws into the same pixel memory.
  //
  // A line that leaves the picture is walked only where it is inside: with u and v the steps
  // taken along x and y (A = |dx|, B = |dy|), the walk below visits, for A >= B, the points
  // v = floor((2 B u + A) / (2 A)) for u = 0 ... A, and with the roles of x and y exchanged for
  // B > A; its error term is A (v + 1) - B (u + 1). The visible part is a range of the major
  // step, found from these forms, and the walk starts there with the error it would have had.
  const int width = image_.width(), height = image_.height();
  if (width <= 0 || height <= 0) return;
  const QRgb colour = 0xFF000000u | ToQColor(DrawColour()).rgb();
  uchar* bits = image_.bits();
  const qsizetype stride = image_.bytesPerLine();
  const std::int64_t x0 = from.x, y0 = from.y;
  const std::int64_t A = std::abs(static_cast<std::int64_t>(to.x) - x0);
  const std::int64_t B = std::abs(static_cast<std::int64_t>(to.y) - y0);
  const int sx = x0 < to.x ? 1 : -1, sy = y0 < to.y ? 1 : -1;

  const bool xMajor = A >= B;
  const Wide major = xMajor ? A : B, minor = xMajor ? B : A;
  Wide low = 0, high = major, u = 0, v = 0;
  const bool inside =
      x0 >= 0 && x0 < width && y0 >= 0 && y0 < height && to.x >= 0 && to.x < width && to.y >= 0 && to.y < height;
  if (!inside) {
    Wide uLow, uHigh, vLow, vHigh;
    StepsInside(x0, sx, width, A, uLow, uHigh);
    StepsInside(y0, sy, height, B, vLow, vHigh);
    if (uLow > uHigh || vLow > vHigh) return;
    low = xMajor ? uLow : vLow;
    high = xMajor ? uHigh : vHigh;
    const Wide minorLow = xMajor ? vLow : uLow, minorHigh = xMajor ? vHigh : uHigh;
    // The minor step at major step t is floor((2 minor t + major) / (2 major)); keep the t whose
    // minor step lies in [minorLow, minorHigh].
    if (minor == 0) {
      if (minorLow > 0) return;
    } else {
      low = std::max(low, CeilDiv(2 * major * minorLow - major, 2 * minor));
      high = std::min(high, CeilDiv(2 * major * (minorHigh + 1) - major, 2 * minor) - 1);
    }
    if (low > high) return;
    const Wide minorAtLow = major == 0 ? Wide(0) : FloorDiv(2 * minor * low + major, 2 * major);
    u = xMajor ? low : minorAtLow;
    v = xMajor ? minorAtLow : low;
  }
  std::int64_t x = static_cast<std::int64_t>(x0 + sx * u), y = static_cast<std::int64_t>(y0 + sy * v);
  std::int64_t error = static_cast<std::int64_t>(A * (v + 1) - B * (u + 1));
  const std::int64_t dx = A, dy = -B;
  for (Wide steps = high - low;; --steps) {
    if (x >= 0 && x < width && y >= 0 && y < height) reinterpret_cast<QRgb*>(bits + y * stride)[x] = colour;
    if (steps == 0) break;
    const std::int64_t e2 = 2 * error;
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
  for (std::size_t i = 1; i < points.size(); ++i) {
    CanvasPoint a = points[i - 1], b = points[i];
    if (ClipWide(a, b, image_.width(), image_.height(), LineWidth())) lines.emplace_back(a.x, a.y, b.x, b.y);
  }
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
