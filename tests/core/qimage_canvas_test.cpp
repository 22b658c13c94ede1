// Tests of the QImage canvas: figures land on the pixels the recording canvas promises.
#include "core/qimage_canvas.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <functional>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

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

// Every pixel of the canvas that is not white, as a set of (x, y).
std::set<std::pair<int, int>> Inked(const core::QImageCanvas& c) {
  std::set<std::pair<int, int>> inked;
  const QImage& image = c.Image();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) inked.insert({x, y});
  return inked;
}

// A line that leaves the picture draws, inside it, exactly the pixels of the whole line: the
// oracle is the same line on a canvas large enough to hold both of its ends, cropped.
TEST(QImageCanvas, ALineLeavingThePictureDrawsThePixelsOfTheWholeLine) {
  constexpr int kOffset = 120, kBig = 400;
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> coordinate(-kOffset, kBig - kOffset - 1);
  int partly = 0;
  for (int k = 0; k < 600; ++k) {
    const CanvasPoint a{coordinate(random), coordinate(random)}, b{coordinate(random), coordinate(random)};
    core::QImageCanvas small(64, 48), big(kBig, kBig);
    small.SetDrawColour(kRed);
    big.SetDrawColour(kRed);
    small.Line(a, b);
    big.Line({a.x + kOffset, a.y + kOffset}, {b.x + kOffset, b.y + kOffset});
    std::set<std::pair<int, int>> expected;
    for (const auto& [x, y] : Inked(big))
      if (x - kOffset >= 0 && x - kOffset < 64 && y - kOffset >= 0 && y - kOffset < 48)
        expected.insert({x - kOffset, y - kOffset});
    ASSERT_EQ(Inked(small), expected) << "(" << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y << ")";
    partly += !expected.empty();
  }
  EXPECT_GT(partly, 50);  // enough of them cross the picture
}

// Lines with ends far outside the picture (as far as an int reaches) are clipped before they are
// walked: they end at once and draw the pixels of the line equation.
TEST(QImageCanvas, LinesWithFarEndsAreClippedBeforeTheyAreWalked) {
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  const struct {
    const char* name;
    CanvasPoint from, to;
    int width;
    std::function<bool(int, int)> inked;  // the expected pixels of a 64 x 48 canvas
  } cases[] = {
      {"horizontal", {-1000000000, 10}, {1000000000, 10}, 1, [](int, int y) { return y == 10; }},
      {"vertical", {7, 1000000000}, {7, -1000000000}, 1, [](int x, int) { return x == 7; }},
      {"diagonal over the whole int range", {kMin, kMin}, {kMax, kMax}, 1, [](int x, int y) { return x == y; }},
      // 2 columns over 2e9 rows: the middle column from y = -5e8 to 5e8.
      {"steep", {10, -1000000000}, {12, 1000000000}, 1, [](int x, int) { return x == 11; }},
      {"outside, along the top", {-1000000000, -1}, {1000000000, -1}, 1, [](int, int) { return false; }},
      {"outside, past a corner", {-1000000000, 999999999}, {999999999, -1000000000}, 1, [](int, int) { return false; }},
      {"wide, horizontal", {kMin, 20}, {kMax, 20}, 5, [](int, int y) { return y >= 18 && y <= 22; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::QImageCanvas canvas(64, 48);
    canvas.SetDrawColour(kRed);
    canvas.SetLineWidth(c.width);
    canvas.Line(c.from, c.to);
    std::set<std::pair<int, int>> expected;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        if (c.inked(x, y)) expected.insert({x, y});
    EXPECT_EQ(Inked(canvas), expected);
  }
}

// Computed ends: rounded half to even, cut to the far square where they lie beyond it, and no
// line at all where an end is not a number.
TEST(Canvas, LinesAtComputedEndsKeepTheirDirectionAndSkipNaN) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr int kFar = static_cast<int>(core::kCanvasFar);
  const struct {
    const char* name;
    double x0, y0, x1, y1;
    std::vector<std::pair<CanvasPoint, CanvasPoint>> drawn;
  } cases[] = {
      {"inside, halves to even", 2.5, 3.5, 10.49, 20.5, {{{2, 4}, {10, 20}}}},
      {"far ends", -1e12, 20, 1e12, 20, {{{-kFar, 20}, {kFar, 20}}}},
      {"far end keeps the slope", 0, 0, 4e9, 2e9, {{{0, 0}, {kFar, kFar / 2}}}},
      {"infinite end", 10, 10, kInf, 10, {{{10, 10}, {kFar, 10}}}},
      {"infinite downwards", 350, 25, 350, kInf, {{{350, 25}, {350, kFar}}}},
      {"NaN start", kNaN, 5, 10, 10, {}},
      {"NaN end", 5, 5, 10, kNaN, {}},
      {"beyond the square", 3e7, 0, 3e7, 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::RecordingCanvas recording(64, 48);
    recording.LineAt(c.x0, c.y0, c.x1, c.y1);
    std::vector<std::pair<CanvasPoint, CanvasPoint>> drawn;
    for (const auto& f : recording.FiguresOf(core::RecordingCanvas::Kind::Line)) drawn.push_back({f.a, f.b});
    EXPECT_EQ(drawn, c.drawn);
  }
  // On the picture: a line towards an infinite end fills its row from the start on.
  core::QImageCanvas canvas(64, 48);
  canvas.SetDrawColour(kBlue);
  canvas.LineAt(10, 30, kInf, 30);
  canvas.LineAt(kNaN, 0, 63, 47);
  std::set<std::pair<int, int>> expected;
  for (int x = 10; x < 64; ++x) expected.insert({x, 30});
  EXPECT_EQ(Inked(canvas), expected);
}

}  // namespace
