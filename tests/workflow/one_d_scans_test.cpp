// The scan window's reader of "Sensitivity.res", the range of all scans and the drawing of one
// scan, on small files written by the test in the solver's free format.
#include "workflow/one_d_scans.h"

#include "model/platform_services_double.h"
#include "core/canvas.h"
#include "tests/support/refused_files.h"
#include "common/exchange_files.h"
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

const std::string kMalformed = "Error reading file 'Sensitivity.res'\n";

// Two scans "a" and "b" of 53 records each after the 4 records of the head.
std::string TwoScans() { return ScanFileText({Parabola("a", 0.001, 1, 1), Parabola("b", 0.002, 2, 1)}); }

// Text with its 1-based line N replaced.
std::string WithLine(const std::string& text, int n, const std::string& line) {
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) start = text.find("\r\n", start) + 2;
  return text.substr(0, start) + line + text.substr(text.find("\r\n", start));
}

// Values near the largest double: the span of a scan, or the scale of the range bar, overflows.
// Every figure still lands on defined pixels: the curve inside the plot, an end of the bar that
// lies beyond the picture held far outside it.
TEST_F(ScanFile, ValuesNearTheLargestDoubleStillGiveDefinedPixels) {
  const struct {
    const char* name;
    std::function<double(int)> f;  // the minimum at j = 40
    int barEnd;                    // y of this scan's minimum on the bar
  } cases[] = {
      {"span beyond a double", [](int j) { return j == 40 ? -1.7e308 : (j % 2 ? 1.7e308 : 1e-300); }, 25 + 460},
      {"bar scale beyond a double", [](int j) { return j == 40 ? -1.7e308 : 1e-300; },
       static_cast<int>(core::kCanvasFar)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.Clear();
    services.messages.clear();
    Write(ScanFileText({{"wild", 1e308, c.f}, {"tiny", 0.001, [](int) { return 1e-300; }}}));
    Open();
    ASSERT_EQ(model->Entries().size(), 2u);
    EXPECT_TRUE(services.messages.empty());
    const auto curve = Curve();
    ASSERT_EQ(curve.size(), 52u);
    for (std::size_t j = 0; j < 51; ++j) {
      EXPECT_GE(curve[j].y, 45) << j;
      EXPECT_LE(curve[j].y, 245) << j;
      EXPECT_EQ(curve[j].x, static_cast<int>(std::nearbyint(30 + 5.8 * static_cast<double>(j)))) << j;
    }
    EXPECT_EQ(curve[40].y, 245);             // the minimum on the bottom line
    EXPECT_EQ(curve.back().x, curve[40].x);  // the minimum tick
    for (const auto& f : canvas.Figures())
      for (const core::CanvasPoint& p : {f.a, f.b}) {
        EXPECT_LE(std::abs(p.x), core::kCanvasFar);
        EXPECT_LE(std::abs(p.y), core::kCanvasFar);
      }
    const auto wide = Lines(5);
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[2].b, (core::CanvasPoint{350, c.barEnd}));
    for (const auto& text : canvas.FiguresOf(Kind::Text)) EXPECT_EQ(text.text, "");  // w x 10000 has no integer
    model->cmbOneDScans_Click(1);
    EXPECT_EQ(Curve().size(), 52u);
  }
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
    EXPECT_EQ(services.messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(services.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(services.messages[0].soundBefore, "Beep");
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
                  return t.substr(0, t.size() - 200);  // eight whole records
                },
                kMalformed + "Line 103: the file ends before the scans are complete.", 0},
        BadFile{"CutInsideARecord",
                [] {
                  std::string t = ScanFileText({Parabola("a", 0.001, 1, 1), Parabola("b", 0.001, 1, 1)});
                  return t.substr(0, t.size() - 7);  // the last value loses its exponent
                },
                kMalformed + "The file ends inside a record: it may be truncated.", 0},
        BadFile{"EndsAfterARecord",
                [] {
                  const std::string t = ScanFileText({Parabola("a", 0.001, 1, 1), Parabola("b", 0.001, 1, 1)});
                  return t.substr(0, t.rfind("\r\n", t.size() - 3) + 2);  // the last value left out
                },
                kMalformed + "Line 110: the file ends before the scans are complete.", 0},
        BadFile{"NotACount", [] { return std::string(" -2\r\n a\r\n"); },
                kMalformed + "Line 1: the number of scanned parameters (-2) is not a count.", 0},
        // Words, and numbers beyond a double, where the solver writes a value: line 1 is the
        // count, 2 and 3 the names, 4 the empty record, 5 the name of block a, 6 its half-width.
        BadFile{"WordAsValue", [] { return WithLine(TwoScans(), 9, " abc"); },
                kMalformed + "Line 9: a value of the scan is not a number ('abc').", 0},
        BadFile{"InfinityAsValue", [] { return WithLine(TwoScans(), 30, " Infinity"); },
                kMalformed + "Line 30: a value of the scan is not a number ('Infinity').", 0},
        BadFile{"NaNAsHalfWidth", [] { return WithLine(TwoScans(), 6, " NaN"); },
                kMalformed + "Line 6: the half-width of the scan is not a number ('NaN').", 0},
        BadFile{"BeyondADouble", [] { return WithLine(TwoScans(), 7, " 1E+400"); },
                kMalformed + "Line 7: a number is out of range (1E+400).", 0},
        BadFile{"EmptyValue", [] { return WithLine(TwoScans(), 12, ""); },
                kMalformed + "Line 12: a value of the scan is missing.", 0},
        BadFile{"WordAsCount", [] { return WithLine(TwoScans(), 1, " two"); },
                kMalformed + "Line 1: the number of scanned parameters is not a number ('two').", 0},
        // A comma in a name would make two items of it and shift every later one.
        BadFile{"CommaInAName", [] { return WithLine(TwoScans(), 3, " PC1,1"); },
                kMalformed + "Line 3: the parameter name 'PC1' is cut at a comma; a name holds no comma.", 0},
        BadFile{"CountTooSmall", [] { return WithLine(TwoScans(), 1, " 1"); },
                kMalformed + "Line 3: an empty line is expected after the 1 parameter names.", 0},
        BadFile{"BlockOutOfPlace", [] { return WithLine(TwoScans(), 5, " b"); },
                kMalformed + "Line 5: the scan 'b' stands where the scan 'a' belongs.", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A sensitivity file that is a named pipe, a link to a device, a folder or longer than any such
// file: error 53 at once, with the reason, and no names.
class SpecialScanFiles : public test::TempFolderTest, public ::testing::WithParamInterface<test::SpecialFile> {};

TEST_P(SpecialScanFiles, AreRefusedUnread) {
  test::ExpectRefusedUnread({"ScanNames", "Sensitivity.res", kSensitivityFileMaxBytes,
                             [] {
                               std::optional<ScanFileError> error;
                               if (ReadScanNames("Sensitivity.res", error)) return std::string();
                               if (!error || error->number != 53) return std::string("not error 53");
                               return ScanFileMessage(*error);
                             }},
                            GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialScanFiles, ::testing::ValuesIn(test::kSpecialFiles), test::KindName);

}  // namespace
}  // namespace mirvo::workflow
