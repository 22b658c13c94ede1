/*
 * Prepares the text input of the cone-detection program and reads its answer back. ListConeAngles
 * reduces a reflection list to at most 20 half-angles, the form in which HarbelInput holds them;
 * HarbelDatText turns that structure and the grey values into one string, using LocaleRealText for
 * its reals. ReadDetectedCones parses the result file and reports bad content as DetectionError.
 * The functions share no state, and running the program between writing and reading is left to the
 * caller.
 */
#include "workspace/line_detection.h"

#include "common/exchange_files.h"
#include "common/text_item_reader.h"

#include <charconv>
#include <cmath>
#include <filesystem>

namespace mirvo {

std::vector<float> ListConeAngles(core::ReflectionListReader& List, const core::Mat3& ReciprocalBasis,
                                  double Wavelength, double PixelSize, double CameraLength) {
  std::vector<float> angles;
  const double tolerance = PixelSize / CameraLength;
  core::Hkl hkl{};
  while (List.Next(hkl)) {
    core::Vec3 g{};
    core::MillerToReciprocal(ReciprocalBasis, hkl, g);
    // By Bragg's law this is the sine of the diffraction angle, so its arc cosine is the cone's
    // half-angle: wavelength 0.07 and |g| = 10 give x = 0.35 and 1.2132 rad. The limit below also
    // keeps the argument inside the domain of the arc cosine.
    const double x = Wavelength * core::Norm(g) / 2;
    if (std::fabs(x) > kFlattestCone) continue;
    const double a = core::ArcCos(x);
    bool close = false;
    // Only kept angles count, so list order matters: with tolerance 0.001, the angles 1.0, 1.0008
    // and 1.0016 leave 1.0 and 1.0016.
    for (float kept : angles)
      if (std::fabs(a - static_cast<double>(kept)) < tolerance) {
        close = true;
        break;
      }
    if (!close && static_cast<int>(angles.size()) < kMaxConeAngles) angles.push_back(static_cast<float>(a));
  }
  return angles;
}

std::string LocaleRealText(double Value, int Digits, char DecimalSign) {
  // Catches negative zero too, which to_chars would write as "-0".
  if (Value == 0) return "0";
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::general, Digits);
  std::string text(buffer, r.ptr);
  if (text.rfind("0.", 0) == 0)
    text.erase(0, 1);
  else if (text.rfind("-0.", 0) == 0)
    text.erase(1, 1);
  // Comes last because the prefix tests above look for a point: -0.5 becomes "-0.5", "-.5", then
  // "-,5" for a comma.
  for (char& c : text)
    if (c == '.') c = DecimalSign;
  return text;
}

namespace {

void Line(std::string& out, const std::string& number) {
  if (number.empty() || number[0] != '-') out += ' ';
  out += number;
  out += " \r\n";
}

std::string Single(float v, char sign) { return LocaleRealText(v, 7, sign); }

}  // namespace

std::string HarbelDatText(const HarbelInput& In, const PixelBuffer& Pixels, char DecimalSign) {
  const double w = In.Width, h = In.Height;
  // Written as a negation so that a NaN size, for which every comparison fails, is refused as
  // well.
  if (!(w >= 0 && h >= 0) || w != std::floor(w) || h != std::floor(h) || w != Pixels.Width() || h != Pixels.Height())
    throw std::invalid_argument("The pattern size " + LocaleRealText(w, 7, '.') + " x " + LocaleRealText(h, 7, '.') +
                                " differs from the picture's pixels; open the pattern again.");
  std::string out;
  out.reserve(static_cast<std::size_t>(Pixels.Width()) * Pixels.Height() * 6 + 512);
  for (int c : {0, 1, 2, 0, 8, 32}) Line(out, std::to_string(c));
  Line(out, LocaleRealText(0.35, 15, DecimalSign));
  Line(out, "0");
  Line(out, "0");
  for (float v : {In.Width, In.Height, In.CameraLength, In.PatternCenterX, In.PatternCenterY, In.PixelSize})
    Line(out, Single(v, DecimalSign));
  // The count line and the loop share this clamped number, so the announced count matches the
  // angles that follow.
  const std::size_t m = std::min<std::size_t>(In.Angles.size(), kMaxConeAngles);
  Line(out, std::to_string(m));
  for (std::size_t i = 0; i < m; ++i) Line(out, Single(In.Angles[i], DecimalSign));
  out += " \r\n";
  for (int x = 0; x < Pixels.Width(); ++x)
    for (int y = 0; y < Pixels.Height(); ++y) Line(out, std::to_string(Pixels.At(x, y)));
  return out;
}

std::vector<ConeVector> ReadDetectedCones(const std::string& Path) {
  std::error_code ec;
  if (!std::filesystem::exists(Path, ec))
    throw DetectionError("The line detection gave no result: \"" + std::string(kDetectedCones) + "\" is missing.");
  const auto malformed = [&](const std::string& why) {
    return DetectionError("The result of the line detection \"" + std::string(kDetectedCones) +
                          "\" is damaged: " + why);
  };
  std::vector<ConeVector> cones;
  try {
    TextItemReader file = TextItemReader::OpenFile(Path, kDetectedConesMaxBytes);
    const std::int32_t n = file.ReadInt32();
    // Checked before the loop, so a damaged count never drives the reading.
    if (n < 0 || n > kMaxDetectedCones) throw malformed("it announces " + std::to_string(n) + " cones.");
    for (std::int32_t i = 0; i < n; ++i) {
      ConeVector k{};
      for (double& c : k) c = file.ReadSingle();
      // The length is twice a cosine, hence at most 2; the small margin absorbs the rounding of
      // single-precision components.
      const double length = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
      if (!std::isfinite(length) || length > 2.0 + 1e-6)
        throw malformed("cone " + std::to_string(i + 1) + " is not a cone vector.");
      cones.push_back(k);
    }
  } catch (const TextReadError& e) {
    if (!e.Refusal().empty())
      throw DetectionError("The result of the line detection \"" + std::string(kDetectedCones) +
                           "\" cannot be read: it " + e.Refusal() + ".");
    throw malformed(e.IsEndOfFile() ? "it ends before its last cone." : std::string(e.what()));
  }
  return cones;
}

}  // namespace mirvo
