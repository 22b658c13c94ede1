// The scan window's reader of "Sensitivity.res", the range of all scans and the drawing of one
// scan, on small files written by the test in the solver's free format.
#include "workflow/one_d_scans.h"

#include "model/platform_services_double.h"
#include "core/canvas.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

namespace mirvo::workflow {
namespace {

using core::RecordingCanvas;
using Kind = core::RecordingCanvas::Kind;

struct Scan {
  std::string name;
  double w;
  std::function<double(int)> f;  // value j = 0 .. 50
};

std::string Real(double v) {
  char buffer[40];
  auto done = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 16);
  return std::string(buffer, done.ptr);
}

// The solver's layout: free records, each beginning with a blank, CR LF line ends.
std::string ScanFileText(const std::vector<Scan>& scans) {
  std::string t = " " + std::to_string(scans.size()) + "\r\n";
  for (const Scan& s : scans) t += " " + s.name + "\r\n";
  t += "\r\n";
  for (const Scan& s : scans) {
    t += " " + s.name + "\r\n " + Real(s.w) + "\r\n";
    for (int j = 0; j < kScanValues; ++j) t += " " + Real(s.f(j)) + "\r\n";
  }
  return t;
}

constexpr core::CanvasColour kDetected = 255;
constexpr core::CanvasColour kSimulated = 128;

class ScanFile : public test::TempFolderTest {
 protected:
  void Write(const std::string& text) { test::WriteFile("Sensitivity.res", text); }
  OneDScansModel& Open() {
    model = std::make_unique<OneDScansModel>(services, canvas, "Sensitivity.res", kDetected, kSimulated);
    model->Form_Load();
    return *model;
  }
  std::vector<RecordingCanvas::Figure> Lines(int width) const {
    std::vector<RecordingCanvas::Figure> out;
    for (const auto& f : canvas.FiguresOf(Kind::Line))
      if (f.lineWidth == width) out.push_back(f);
    return out;
  }
  std::vector<core::CanvasPoint> Curve() const {
    std::vector<core::CanvasPoint> points;
    for (const auto& f : canvas.FiguresOf(Kind::FilledCircle))
      if (f.drawColour == kDetected) points.push_back(f.a);
    return points;
  }

  RecordingPlatformServices services;
  RecordingCanvas canvas{kScanPictureWidth, kScanPictureHeight};
  std::unique_ptr<OneDScansModel> model;
};

// A parabola with its minimum at j = 25 (the centre) of depth d above zero.
Scan Parabola(std::string name, double w, double d, double scale) {
  return {std::move(name), w, [d, scale](int j) { return d + scale * (j - 25) * (j - 25); }};
}

TEST_F(ScanFile, ListsTheNamesAndDrawsTheFirstScan) {
  Write(ScanFileText({Parabola("epsilon11 ", 0.002, 1.0, 0.01), Parabola("PC x  1", 0.02, 3.0, 0.002)}));
  Open();
  EXPECT_EQ(model->Entries(), (std::vector<std::string>{"epsilon11", "PC x  1"}));
  EXPECT_EQ(model->Selected(), 0);
  EXPECT_DOUBLE_EQ(model->ScanMinimum(), 1.0);
  EXPECT_DOUBLE_EQ(model->ScanMaximum(), 1.0 + 0.01 * 625);
  EXPECT_EQ(model->Label().text, "Min: 1   Max: 7.25");
  EXPECT_TRUE(model->Label().red);  // the first scan holds the lowest value of all
  EXPECT_TRUE(services.messages.empty());

  // The curve: x(j) = 30 + 5.8 j rounded half to even, y(j) = 245 - int(200 v(j)).
  const auto curve = Curve();
  ASSERT_EQ(curve.size(), 52u);  // 51 points and the minimum tick's disc
  EXPECT_EQ(curve[0], (core::CanvasPoint{30, 45}));
  EXPECT_EQ(curve[25], (core::CanvasPoint{175, 245}));
  EXPECT_EQ(curve[1], (core::CanvasPoint{36, 61}));  // v = 576 / 625, 200 v = 184.32
  EXPECT_EQ(curve[50], (core::CanvasPoint{320, 45}));
  const auto texts = canvas.FiguresOf(Kind::Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "-20");
  EXPECT_EQ(texts[0].a, (core::CanvasPoint{23, 257}));
  EXPECT_EQ(texts[1].text, "20");
  EXPECT_EQ(texts[1].a, (core::CanvasPoint{312, 257}));

  model->cmbOneDScans_Click(1);
  EXPECT_EQ(model->Label().text, "Min: 3   Max: 4.25");
  EXPECT_FALSE(model->Label().red);
}

TEST_F(ScanFile, TheRangeBarShowsAllScansAndThisOne) {
  Write(ScanFileText({{"a", 0.001, [](int j) { return 2.0 + 8.0 * j / 50; }}, {"b", 0.001, [](int) { return 1.0; }}}));
  Open();
  // ScanMaximum 10, ScanMinimum 1: 0 .. 10 on y = 255 .. 25.
  const auto wide = Lines(5);
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(wide[0].a, (core::CanvasPoint{350, 25}));
  EXPECT_EQ(wide[0].b, (core::CanvasPoint{350, 255}));
  EXPECT_EQ(wide[0].drawColour, 0);
  EXPECT_EQ(wide[1].b, (core::CanvasPoint{350, 25 + 207}));  // 230 (1 - 1/10)
  EXPECT_EQ(wide[1].drawColour, kSimulated);
  EXPECT_EQ(wide[2].a, (core::CanvasPoint{350, 25}));   // this scan's maximum, 10
  EXPECT_EQ(wide[2].b, (core::CanvasPoint{350, 209}));  // and minimum, 2
  EXPECT_EQ(wide[2].drawColour, kDetected);
  EXPECT_FALSE(model->Label().red);
}

TEST_F(ScanFile, AFlatScanLiesOnTheBottomLineWithItsMinimumAtTheStart) {
  Write(ScanFileText({{"flat", 0.001, [](int) { return 0.5; }}}));
  Open();
  for (const auto& p : Curve()) EXPECT_EQ(p.y == 245 || p.y == 255, true) << p.x;
  const auto lines = canvas.FiguresOf(Kind::Line);
  const auto tick = std::find_if(lines.begin(), lines.end(), [](const auto& f) {
    return f.drawColour == kDetected && f.lineWidth == 1 && f.a.y == 255 && f.b.y == 235;
  });
  ASSERT_NE(tick, lines.end());
  EXPECT_EQ(tick->a.x, 30);
}

TEST_F(ScanFile, TheFirstOfEqualMinimaWins) {
  Write(ScanFileText({{"twin", 0.001, [](int j) { return (j == 10 || j == 40) ? 1.0 : 2.0; }}}));
  Open();
  const auto discs = canvas.FiguresOf(Kind::FilledCircle);
  EXPECT_EQ(discs.back().a, (core::CanvasPoint{88, 255}));  // x(10) = 30 + 58
}

TEST_F(ScanFile, ValuesAboveAMillionAreCompared) {
  Write(ScanFileText({{"large", 0.001, [](int j) { return 2e6 + std::abs(j - 30); }}}));
  Open();
  EXPECT_DOUBLE_EQ(model->ScanMinimum(), 2e6);
  EXPECT_EQ(model->Label().text, "Min: 2000000   Max: 2000030");
  EXPECT_TRUE(model->Label().red);
  const auto discs = canvas.FiguresOf(Kind::FilledCircle);
  EXPECT_EQ(discs.back().a.x, 204);  // x(30) = 30 + 174
}

TEST_F(ScanFile, NoRangeBarWhenNoValueIsAboveZero) {
  Write(ScanFileText({{"zero", 0.001, [](int) { return 0.0; }}, {"negative", 0.001, [](int j) { return -1.0 * j; }}}));
  Open();
  EXPECT_TRUE(Lines(5).empty());
  EXPECT_EQ(Curve().size(), 52u);  // the curve is drawn all the same
  model->cmbOneDScans_Click(1);
  EXPECT_TRUE(Lines(5).empty());
  EXPECT_TRUE(model->Label().red);
}

struct BadFile {
  const char* name;
  std::function<std::string()> text;  // empty function: no file at all
  std::string message;                // empty: no message
  std::size_t entries;
};

class BadScanFile : public ScanFile, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadScanFile, LeavesTheListEmptyWithTheMessageItDeserves) {
  if (GetParam().text) Write(GetParam().text());
  Open();
  EXPECT_EQ(model->Entries().size(), GetParam().entries);
  EXPECT_EQ(model->Selected(), -1);
  EXPECT_TRUE(canvas.FiguresOf(Kind::Line).empty());
  if (GetParam().message.empty()) {
    EXPECT_TRUE(services.messages.empty());
  } else {
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, GetParam().message);
    EXPECT_EQ(services.messages[0].title, "MirvoCalc warning!");
    EXPECT_EQ(services.beeps, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadScanFile,
    ::testing::Values(
        BadFile{"Missing", {}, "Error 53 reading file 'Sensitivity.res'\nFile not found", 0},
        BadFile{"Empty", [] { return std::string(); }, "Error 0 reading file 'Sensitivity.res'\n", 0},
        BadFile{"NoScans", [] { return std::string(" 0\r\n\r\n"); }, "", 0},
        BadFile{"Truncated",
                [] {
                  std::string t = ScanFileText({Parabola("a", 0.001, 1, 1), Parabola("b", 0.001, 1, 1)});
                  return t.substr(0, t.size() - 200);
                },
                "", 0},
        BadFile{"NotACount", [] { return std::string(" -2\r\n a\r\n"); }, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvo::workflow
