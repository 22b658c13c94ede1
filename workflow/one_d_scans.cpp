#include "workflow/one_d_scans.h"

#include "common/real_text.h"
#include "common/exchange_files.h"
#include "common/text_item_reader.h"
#include "model/warnings.h"
#include "workflow/workflow_text.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <type_traits>

namespace mirvo::workflow {

namespace {

constexpr int kFileNotFound = 53;

// Opens the file as the window does: a missing or unreadable file, or an empty one, is an error
// for the user; anything else is read on.
std::optional<TextItemReader> Open(const std::filesystem::path& File, std::optional<ScanFileError>& Error) {
  std::error_code ec;
  if (!std::filesystem::exists(File, ec)) {
    Error = ScanFileError{kFileNotFound, "File not found"};
    return std::nullopt;
  }
  try {
    TextItemReader reader = TextItemReader::OpenFile(File, kSensitivityFileMaxBytes);
    if (reader.AtEnd()) {
      Error = ScanFileError{0, ""};
      return std::nullopt;
    }
    return reader;
  } catch (const TextReadError& e) {
    Error = ScanFileError{e.Number(), e.Refusal().empty() ? "File not found" : "The file " + e.Refusal() + "."};
    return std::nullopt;
  }
}

std::string TrimRight(std::string Text) {
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.pop_back();
  return Text;
}

// A file that does not hold the layout: the line (0 for the file as a whole) and what is wrong.
struct Malformed {
  int line = 0;
  std::string reason;
};

// The strict reading of the layout. The item rule alone reads a word as 0 and ends a name at a
// comma, which shifts every later item; both would give scans that were never computed.
class ScanReader {
 public:
  explicit ScanReader(TextItemReader& In) : in_(In) {}

  // n, a count.
  int Count() {
    const double n = Number("the number of scanned parameters");
    if (n != std::floor(n) || n < 0 || n > 1e6)
      Fail(in_.ItemLine(), "the number of scanned parameters (" + in_.LastItemText() + ") is not a count");
    return static_cast<int>(n);
  }

  // A name on a record of its own.
  std::string Name() {
    const std::string name = TrimRight(Guarded([&] { return in_.ReadText(); }));
    if (!in_.AtEnd() && in_.Line() == in_.ItemLine())  // the item ended at a comma
      Fail(in_.ItemLine(), "the parameter name '" + name + "' is cut at a comma; a name holds no comma");
    return name;
  }

  // The head: n, the n names and the empty record after them.
  std::vector<std::string> Head() {
    // Every record the solver writes ends with a line end; a number cut inside the last record
    // would read as another number.
    if (in_.EndsInsideLine()) Fail(0, "The file ends inside a record: it may be truncated");
    const int n = Count();
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(Name());
    if (!Guarded([&] { return in_.ReadText(); }).empty())
      Fail(in_.ItemLine(), "an empty line is expected after the " + std::to_string(n) + " parameter names");
    return names;
  }

  // The block of the parameter called Expected.
  ScanBlock Block(const std::string& Expected) {
    ScanBlock b;
    b.name = Name();
    if (b.name != Expected)
      Fail(in_.ItemLine(), "the scan '" + b.name + "' stands where the scan '" + Expected + "' belongs");
    b.halfWidth = Number("the half-width of the scan");
    for (double& v : b.values) v = Number("a value of the scan");
    return b;
  }

 private:
  template <class F>
  std::invoke_result_t<F> Guarded(F&& read) {
    try {
      return read();
    } catch (const TextReadError& e) {
      if (e.IsEndOfFile()) Fail(in_.ItemLine(), "the file ends before the scans are complete");
      Fail(in_.ItemLine(), "a number is out of range (" + in_.LastItemText() + ")");
    }
  }
  // A number (never infinite: the item rule refuses numbers beyond the range of a double).
  double Number(const std::string& what) {
    const double v = Guarded([&] { return in_.ReadDouble(); });
    if (!in_.LastItemWasNumber())
      Fail(in_.ItemLine(), in_.LastItemText().empty() ? what + " is missing"
                                                      : what + " is not a number ('" + in_.LastItemText() + "')");
    return v;
  }
  [[noreturn]] static void Fail(int line, const std::string& reason) { throw Malformed{line, reason}; }

  TextItemReader& in_;
};

ScanFileError MalformedError(const Malformed& m) {
  ScanFileError error;
  error.malformed = true;
  error.description = (m.line > 0 ? "Line " + std::to_string(m.line) + ": " : std::string()) + m.reason + ".";
  return error;
}

// Pixel coordinates of the plot. The values of a scan may be any finite doubles, so a scale
// factor can overflow to infinity: the range bar's ends go to the canvas as reals (LineAt), and
// every other coordinate is held far outside the picture before it becomes an integer (the
// canvas clips the figure); none is converted as it is.
double Held(double v) { return std::isnan(v) ? -core::kCanvasFar : std::clamp(v, -core::kCanvasFar, core::kCanvasFar); }
int Floor(double v) { return static_cast<int>(std::floor(Held(v))); }

}  // namespace

std::string ScanFileMessage(const ScanFileError& Error) {
  if (Error.malformed) return "Error reading file 'Sensitivity.res'\n" + Error.description;
  return "Error " + std::to_string(Error.number) + " reading file 'Sensitivity.res'\n" + Error.description;
}

std::optional<std::vector<std::string>> ReadScanNames(const std::filesystem::path& File,
                                                      std::optional<ScanFileError>& Error) {
  std::optional<TextItemReader> in = Open(File, Error);
  if (!in) return std::nullopt;
  try {
    return ScanReader(*in).Head();
  } catch (const Malformed& m) {
    Error = MalformedError(m);
    return std::nullopt;
  }
}

std::optional<ScanBlock> ReadScanBlock(const std::filesystem::path& File, int e, std::optional<ScanFileError>& Error) {
  std::optional<TextItemReader> in = Open(File, Error);
  if (!in) return std::nullopt;
  try {
    ScanReader reader(*in);
    const std::vector<std::string> names = reader.Head();
    if (e < 0 || e >= static_cast<int>(names.size())) return std::nullopt;
    for (int k = 0; k < e; ++k) reader.Block(names[k]);
    return reader.Block(names[e]);
  } catch (const Malformed& m) {
    Error = MalformedError(m);
    return std::nullopt;
  }
}

bool ScanRange(const std::filesystem::path& File, double& ScanMinimum, double& ScanMaximum,
               std::optional<ScanFileError>& Error) {
  std::optional<TextItemReader> in = Open(File, Error);
  if (!in) return false;
  try {
    ScanReader reader(*in);
    const std::vector<std::string> names = reader.Head();
    bool first = true;
    for (const std::string& name : names) {
      const ScanBlock b = reader.Block(name);
      for (double v : b.values) {
        if (first) {
          ScanMinimum = ScanMaximum = v;
          first = false;
        }
        if (v < ScanMinimum) ScanMinimum = v;
        if (v > ScanMaximum) ScanMaximum = v;
      }
    }
    return true;
  } catch (const Malformed& m) {
    Error = MalformedError(m);
    return false;
  }
}

ScanLabel DrawScan(core::Canvas& Canvas, const ScanBlock& B, double ScanMinimum, double ScanMaximum,
                   core::CanvasColour ColorDetected, core::CanvasColour ColorSimulated, char DecimalSign) {
  const auto& f = B.values;
  // The first of equal minima wins.
  double min = f[0], max = f[0];
  int m = 0;
  for (int j = 1; j < kScanValues; ++j) {
    if (f[j] > max) max = f[j];
    if (f[j] < min) {
      min = f[j];
      m = j;
    }
  }
  std::array<double, kScanValues> v{};
  if (std::fabs(max - min) > 1e-12) {
    // Values of opposite signs near the largest double have a span beyond it; halving both
    // sides of the quotient is exact and keeps it finite.
    const bool wide = !std::isfinite(max - min);
    for (int j = 0; j < kScanValues; ++j)
      v[j] = wide ? (f[j] / 2 - min / 2) / (max / 2 - min / 2) : (f[j] - min) / (max - min);
  }

  ScanLabel label;
  label.text = "Min: " + LongRealText(min, DecimalSign) + "   Max: " + LongRealText(max, DecimalSign);
  label.red = min <= ScanMinimum;

  const double h = 290.0 / 50.0;
  std::vector<core::CanvasPoint> curve(kScanValues);
  for (int j = 0; j < kScanValues; ++j) curve[j] = {core::CanvasPixel(30 + h * j), 245 - Floor(200 * v[j])};

  Canvas.Clear();
  Canvas.SetFont(core::CanvasFont{"Times New Roman", 10, false});
  const auto pen = [&](core::CanvasColour colour, int width) {
    Canvas.SetDrawColour(colour);
    Canvas.SetFillColour(colour);
    Canvas.SetLineWidth(width);
  };
  pen(core::kCanvasBlack, 1);
  Canvas.Line({175, 255}, {175, 225});  // the centre of the scan
  if (ScanMaximum > 0) {
    // The bar's scale: ScanMaximum at y = 25, zero at y = 255.
    const auto y = [&](double value) { return 25 + 230 * (1 - value / ScanMaximum); };
    pen(core::kCanvasBlack, 5);
    Canvas.Line({350, 25}, {350, 255});
    pen(ColorSimulated, 5);
    Canvas.LineAt(350, 25, 350, 25 + std::floor(230 * (1 - ScanMinimum / ScanMaximum)));
    pen(ColorDetected, 5);
    Canvas.LineAt(350, y(max), 350, y(min));
    pen(core::kCanvasBlack, 1);
    for (int capY : {23, 24, 256, 257}) Canvas.Line({345, capY}, {356, capY});
  }
  pen(core::kCanvasBlack, 1);
  Canvas.Polyline({{25, 25}, {325, 25}, {325, 255}, {25, 255}, {25, 25}});
  Canvas.Text({23, 257}, IntegerText(-B.halfWidth * 10000));
  Canvas.Text({312, 257}, IntegerText(B.halfWidth * 10000));
  pen(ColorDetected, 1);
  Canvas.Polyline(curve);
  for (const core::CanvasPoint& p : curve) Canvas.FilledCircle(p, 2);
  Canvas.Line({curve[m].x, 255}, {curve[m].x, 235});
  Canvas.FilledCircle({curve[m].x, 255}, 2);
  return label;
}

OneDScansModel::OneDScansModel(PlatformServices& Services, core::Canvas& Canvas, std::filesystem::path File,
                               core::CanvasColour ColorDetected, core::CanvasColour ColorSimulated, char DecimalSign)
    : services_(Services),
      canvas_(Canvas),
      file_(std::move(File)),
      detected_(ColorDetected),
      simulated_(ColorSimulated),
      decimal_(DecimalSign) {}

void OneDScansModel::Report(const ScanFileError& Error) {
  ShowWarning(services_, WarningSound::Beep(), ScanFileMessage(Error), kWarningTitle, MessageButtons::Ok,
              MessageIcon::None);
}

void OneDScansModel::Form_Load() {
  entries_.clear();
  selected_ = -1;
  label_ = {};
  canvas_.Clear();
  std::optional<ScanFileError> error;
  std::optional<std::vector<std::string>> names = ReadScanNames(file_, error);
  if (error) {
    Report(*error);
    return;
  }
  if (!names) return;
  entries_ = *names;
  if (!ScanRange(file_, scanMinimum_, scanMaximum_, error)) {
    if (error) Report(*error);
    entries_.clear();
    return;
  }
  if (!entries_.empty()) cmbOneDScans_Click(0);
}

void OneDScansModel::cmbOneDScans_Click(int e) {
  if (e < 0 || e >= static_cast<int>(entries_.size())) return;
  selected_ = e;
  std::optional<ScanFileError> error;
  const std::optional<ScanBlock> block = ReadScanBlock(file_, e, error);
  if (!block) {
    if (error) Report(*error);
    canvas_.Clear();
    label_ = {};
    return;
  }
  label_ = DrawScan(canvas_, *block, scanMinimum_, scanMaximum_, detected_, simulated_, decimal_);
}

}  // namespace mirvo::workflow
