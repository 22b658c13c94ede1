#include "workflow/one_d_scans.h"

#include "common/real_text.h"
#include "common/text_item_reader.h"
#include "workflow/workflow_text.h"

#include <cmath>
#include <system_error>

namespace mirvo::workflow {

namespace {

constexpr char kWarningTitle[] = "MirvoCalc warning!";
constexpr int kFileNotFound = 53;

// Opens the file as the window does: a missing or unreadable file, or an empty one, is an error
// for the user; anything else is read on.
std::optional<TextItemReader> Open(const std::filesystem::path& File, std::optional<ScanFileError>& Error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(File, ec)) {
    Error = ScanFileError{kFileNotFound, "File not found"};
    return std::nullopt;
  }
  try {
    TextItemReader reader = TextItemReader::OpenFile(File);
    if (reader.AtEnd()) {
      Error = ScanFileError{0, ""};
      return std::nullopt;
    }
    return reader;
  } catch (const TextReadError& e) {
    Error = ScanFileError{e.Number(), "File not found"};
    return std::nullopt;
  }
}

std::string TrimRight(std::string Text) {
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.pop_back();
  return Text;
}

// n, checked to be a count.
int ReadCount(TextItemReader& In) {
  const double n = In.ReadDouble();
  if (!(n >= 0) || n != std::floor(n) || n > 1e6) throw TextReadError(TextReadError::Reason::Overflow, "bad count");
  return static_cast<int>(n);
}

// Skips n, the names and the empty item; returns n.
int SkipHead(TextItemReader& In) {
  const int n = ReadCount(In);
  In.SkipItems(n + 1);
  return n;
}

ScanBlock ReadBlock(TextItemReader& In) {
  ScanBlock b;
  b.name = TrimRight(In.ReadText());
  b.halfWidth = In.ReadDouble();
  for (double& v : b.values) v = In.ReadDouble();
  return b;
}

int Floor(double v) { return static_cast<int>(std::floor(v)); }
int Round(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

std::string ScanFileMessage(const ScanFileError& Error) {
  return "Error " + std::to_string(Error.number) + " reading file 'Sensitivity.res'\n" + Error.description;
}

std::optional<std::vector<std::string>> ReadScanNames(const std::filesystem::path& File,
                                                      std::optional<ScanFileError>& Error) {
  std::optional<TextItemReader> in = Open(File, Error);
  if (!in) return std::nullopt;
  try {
    const int n = ReadCount(*in);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(TrimRight(in->ReadText()));
    return names;
  } catch (const TextReadError&) {
    return std::nullopt;
  }
}

std::optional<ScanBlock> ReadScanBlock(const std::filesystem::path& File, int e, std::optional<ScanFileError>& Error) {
  std::optional<TextItemReader> in = Open(File, Error);
  if (!in) return std::nullopt;
  try {
    const int n = SkipHead(*in);
    if (e < 0 || e >= n) return std::nullopt;
    for (int k = 0; k < e; ++k) in->SkipItems(2 + kScanValues);
    return ReadBlock(*in);
  } catch (const TextReadError&) {
    return std::nullopt;
  }
}

bool ScanRange(const std::filesystem::path& File, double& ScanMinimum, double& ScanMaximum,
               std::optional<ScanFileError>& Error) {
  std::optional<TextItemReader> in = Open(File, Error);
  if (!in) return false;
  try {
    const int n = SkipHead(*in);
    bool first = true;
    for (int k = 0; k < n; ++k) {
      const ScanBlock b = ReadBlock(*in);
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
  } catch (const TextReadError&) {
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
  if (std::fabs(max - min) > 1e-12)
    for (int j = 0; j < kScanValues; ++j) v[j] = (f[j] - min) / (max - min);

  ScanLabel label;
  label.text = "Min: " + LongRealText(min, DecimalSign) + "   Max: " + LongRealText(max, DecimalSign);
  label.red = min <= ScanMinimum;

  const double h = 290.0 / 50.0;
  std::vector<core::CanvasPoint> curve(kScanValues);
  for (int j = 0; j < kScanValues; ++j) curve[j] = {Round(30 + h * j), 245 - Floor(200 * v[j])};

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
    Canvas.Line({350, 25}, {350, 25 + Floor(230 * (1 - ScanMinimum / ScanMaximum))});
    pen(ColorDetected, 5);
    Canvas.Line({350, Round(y(max))}, {350, Round(y(min))});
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
  services_.Beep();
  AskUser(services_, ScanFileMessage(Error), kWarningTitle, MessageButtons::Ok, MessageIcon::Exclamation);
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
  if (!names) return;  // malformed: the list stays empty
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
