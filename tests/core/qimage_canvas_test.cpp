// Tests of the QImage canvas: figures land on the pixels the recording canvas promises.
#include "core/qimage_canvas.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace {

namespace core = mirvo::core;
using core::CanvasPoint;

// Fonts need a QGuiApplication; the tests run on the offscreen platform.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "qimage_canvas_test";
    static char* argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QGuiApplication* app_ = nullptr;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr core::CanvasColour kRed = core::CanvasRgb(255, 0, 0);
constexpr core::CanvasColour kBlue = core::CanvasRgb(0, 0, 255);

QRgb Pixel(const core::QImageCanvas& c, int x, int y) { return c.Image().pixel(x, y) & 0xFFFFFF; }

TEST(QImageCanvas, DrawsLinesInTheDrawingColourWithBothEnds) {
  core::QImageCanvas canvas(64, 32);
  canvas.SetDrawColour(kRed);
  canvas.Line({5, 7}, {20, 7});
  EXPECT_EQ(Pixel(canvas, 5, 7), 0xFF0000u);
  EXPECT_EQ(Pixel(canvas, 20, 7), 0xFF0000u);
  EXPECT_EQ(Pixel(canvas, 12, 7), 0xFF0000u);
  EXPECT_EQ(Pixel(canvas, 21, 7), 0xFFFFFFu);
  EXPECT_EQ(Pixel(canvas, 12, 8), 0xFFFFFFu);
}

TEST(QImageCanvas, PolylineEqualsItsSegments) {
  const std::vector<CanvasPoint> chain = {{3, 3}, {40, 10}, {45, 28}, {10, 20}};
  core::QImageCanvas a(64, 32), b(64, 32);
  a.SetDrawColour(kBlue);
  b.SetDrawColour(kBlue);
  a.Polyline(chain);
  for (std::size_t i = 1; i < chain.size(); ++i) b.Line(chain[i - 1], chain[i]);
  EXPECT_EQ(a.Image(), b.Image());
}

TEST(QImageCanvas, FillsDiscsAndOutlinesThem) {
  core::QImageCanvas canvas(40, 40);
  canvas.SetDrawColour(kRed);
  canvas.SetFillColour(kBlue);
  canvas.FilledCircle({20, 20}, 6);
  EXPECT_EQ(Pixel(canvas, 20, 20), 0x0000FFu);
  EXPECT_EQ(Pixel(canvas, 26, 20), 0xFF0000u);
  EXPECT_EQ(Pixel(canvas, 20, 14), 0xFF0000u);
  EXPECT_EQ(Pixel(canvas, 28, 20), 0xFFFFFFu);
  canvas.Circle({8, 8}, 3);
  EXPECT_EQ(Pixel(canvas, 11, 8), 0xFF0000u);
  EXPECT_EQ(Pixel(canvas, 8, 8), 0xFFFFFFu);  // an outline only
}

TEST(QImageCanvas, PlacesTextByItsTopLeftCorner) {
  core::QImageCanvas canvas(120, 60);
  canvas.SetDrawColour(kRed);
  canvas.Text({30, 20}, "(1 -1 2)");
  const QImage& image = canvas.Image();
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
        ++inked;
        EXPECT_GE(x, 30);
        EXPECT_GE(y, 20);
        EXPECT_LT(y, 20 + 20);
      }
  EXPECT_GT(inked, 10);
}

TEST(QImageCanvas, LinesAndTextDrawnInTurnAllStay) {
  // The simulation alternates the lines of a cone with its label.
  core::QImageCanvas canvas(100, 60);
  canvas.SetDrawColour(kRed);
  canvas.Text({2, 2}, "(1 1 1)");
  canvas.Line({0, 40}, {99, 40});
  canvas.SetDrawColour(kBlue);
  canvas.Text({50, 2}, "(2 0 0)");
  canvas.Line({0, 50}, {99, 50});
  EXPECT_EQ(Pixel(canvas, 60, 40), 0xFF0000u);
  EXPECT_EQ(Pixel(canvas, 60, 50), 0x0000FFu);
  int red = 0, blue = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) {
      const QRgb p = Pixel(canvas, x, y);
      if (p != 0xFFFFFFu && x < 50) red += qRed(p) > qBlue(p);
      if (p != 0xFFFFFFu && x >= 50) blue += qBlue(p) > qRed(p);
    }
  EXPECT_GT(red, 10);
  EXPECT_GT(blue, 10);
}

TEST(QImageCanvas, ClearBringsBackTheBackground) {
  QImage grey(30, 20, QImage::Format_Grayscale8);
  grey.fill(128);
  core::QImageCanvas canvas(grey);
  EXPECT_EQ(canvas.Width(), 30);
  canvas.SetDrawColour(kRed);
  canvas.Line({0, 0}, {29, 19});
  EXPECT_EQ(Pixel(canvas, 0, 0), 0xFF0000u);
  canvas.Clear();
  EXPECT_EQ(Pixel(canvas, 0, 0), 0x808080u);
  EXPECT_EQ(canvas.Image(), canvas.Background());
}

}  // namespace
