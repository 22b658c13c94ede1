#include "samples/sample_picture.h"

#include "common/atomic_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace mirvo::samples {

namespace {

constexpr double kExcessWidth = 0.85;  // pixels, standard deviation of the bright line
constexpr double kDeficitWidth = 1.4;  // pixels; the dark line is deepest at −√2 of it
constexpr double kDeficitDepth = 1.4;
constexpr double kProfileReach = 10.0;  // pixels beyond which a line adds nothing

// A cone prepared for the picture: unit axis (detector frame) and Bragg angle.
struct ConeShape {
  Vec3 axis;
  double sinTheta = 0;
  double theta = 0;
  double contrast = 0;
};

ConeShape ShapeOf(const Vec3& Axis) {
  const double length = core::Norm(Axis);
  const double sinTheta = kWavelength * length / 2.0;
  return {{Axis[0] / length, Axis[1] / length, Axis[2] / length}, sinTheta, std::asin(sinTheta), 0};
}

// Signed distance (pixels, positive towards the axis) of the ray e (detector frame, |e| = R).
double Distance(const ConeShape& cone, const Vec3& e, double R) {
  const Vec3 u{e[0] / R, e[1] / R, e[2] / R};
  const double s = std::clamp(core::Dot(u, cone.axis), -1.0, 1.0);
  const double gx = kPixelSize / R * (cone.axis[0] - s * u[0]);
  const double gy = kPixelSize / R * (cone.axis[1] - s * u[1]);
  const double gradient = std::hypot(gx, gy) / std::sqrt(std::max(1e-300, 1.0 - s * s));
  return (std::asin(s) - cone.theta) / gradient;
}

Vec3 Ray(const PatternTruth& p, double x, double y) { return PictureRay(x, y, TrueGeometry(p)); }

}  // namespace

double LineProfile(double d) {
  const double excess = std::exp(-d * d / (2.0 * kExcessWidth * kExcessWidth));
  if (d >= 0.0) return excess;
  const double t = d / kDeficitWidth;
  return excess - kDeficitDepth * t * t * std::exp(-t * t / 2.0);
}

double DistanceFromCone(const PatternTruth& p, const Vec3& Axis, double x, double y) {
  const Vec3 e = Ray(p, x, y);
  return Distance(ShapeOf(Axis), e, core::Norm(e));
}

std::vector<std::uint8_t> RenderPicture(const PatternTruth& p, const std::vector<PatternLine>& drawn) {
  SampleRandom random(p.PictureSeed);
  std::vector<ConeShape> cones;
  double strongest = 0;
  for (const PatternLine& line : drawn) strongest = std::max(strongest, line.Strength);
  for (const PatternLine& line : drawn) {
    ConeShape cone = ShapeOf(line.Axis);
    // Stronger reflections give more contrast; each line's own factor (absorption, the
    // specimen's surface) makes lines of one family differ a little.
    cone.contrast = (0.10 + 0.26 * line.Strength / strongest) * (0.65 + 0.35 * random.Uniform());
    cones.push_back(cone);
  }
  const int W = kPictureSize, H = kPictureSize;
  const double reachInSine = kProfileReach * kPixelSize / p.TrueCameraLength;
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(W) * H);
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      const Vec3 e = Ray(p, c, r);
      const double R = core::Norm(e);
      const double cosAngle = p.TrueCameraLength / R;
      // A smooth background: the cos³ fall-off of the emission reaching a flat detector, on a
      // weak diffuse floor with a slow modulation.
      const double background =
          30.0 + 150.0 * cosAngle * cosAngle * cosAngle + 6.0 * std::sin(0.0041 * c + 0.6) * std::cos(0.0033 * r - 0.4);
      double signal = 1.0;
      for (const ConeShape& cone : cones) {
        // A pixel subtends at most PixelSize / CameraLength radians, so rays further than the
        // profile's reach from the cone differ from its sine of the Bragg angle by more than this.
        if (std::fabs(core::Dot(e, cone.axis) / R - cone.sinTheta) > reachInSine) continue;
        const double d = Distance(cone, e, R);
        if (std::fabs(d) < kProfileReach) signal += cone.contrast * LineProfile(d);
      }
      const double mean = background * signal;
      const double value = mean + std::sqrt(std::max(mean, 0.0) / kCountsPerGrey) * random.Normal();
      grey[static_cast<std::size_t>(r) * W + c] =
          static_cast<std::uint8_t>(std::clamp(std::nearbyint(value), 0.0, 255.0));
    }
  }
  return grey;
}

void WriteGreyBitmap(const std::string& path, const std::vector<std::uint8_t>& grey, int width, int height) {
  QImage image(width, height, QImage::Format_Indexed8);
  QList<QRgb> palette;
  for (int i = 0; i < 256; ++i) palette.push_back(qRgb(i, i, i));
  image.setColorTable(palette);
  for (int r = 0; r < height; ++r)
    std::copy_n(grey.data() + static_cast<std::size_t>(r) * width, width, image.scanLine(r));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "BMP"))
    throw std::runtime_error("cannot write the picture " + path);
  try {
    WriteFileAtomically(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const std::system_error& e) {
    throw std::runtime_error("cannot write the picture " + path + ": " + e.code().message());
  }
}

}  // namespace mirvo::samples
