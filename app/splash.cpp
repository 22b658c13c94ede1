#include "app/splash.h"

#include "common/linalg.h"

#include <cmath>

namespace mirvo {

SplashFrame SplashFrameAt(int k) {
  constexpr double pi = la::kPi;
  // The arcs' own value of pi, not la::kPi: their centres, radii and aspects are computed with
  // 3.14159, and tests/app/splash_test.cpp checks them with the same value.
  constexpr double literalPi = 3.14159;
  constexpr std::array<double, 7> phase = {5.2438, 0, 0, 0, 0.1256, 0, 5.3694};
  const double s = 2.0 * k / 255.0;
  const double t = k / 127.0;
  SplashFrame f{};
  f.background = static_cast<int>(std::nearbyint(200 * s));
  f.lines = static_cast<int>(std::nearbyint(std::fabs(std::sin(1.5 * pi * s)) * 194 * s));
  for (int i = 0; i < 9; ++i) {
    const int l = std::abs(720 - 70 * i - 2 * f.lines);
    const int m = l <= 511 ? l : std::abs(l - 511);
    f.line[i] = {0, static_cast<double>(320 - 3 * (i + 2) * (i + 2)), 512, static_cast<double>(m)};
  }
  f.arcs = static_cast<int>(std::nearbyint(255 * std::sin(0.8 * pi * s)));
  for (int i = 0; i < 7; ++i) {
    const double a = 2 * literalPi * t + i * i + phase[i];
    const double cx = 30 * (i - 3) * std::sin(a) + 80 * (i - 3) + 256;
    const double cy = (20 * (i - 3) + 15) * std::cos(a) + 20 * (i - 2) + 170;
    const double r = 60 * std::sin(literalPi * t) + 220 - 20 * (i - 3);
    const double aspect = 1 - 0.6 * std::sin(literalPi * i / 6) + 0.2 * std::sin(2 * literalPi * t);
    // The radius is the longer half axis: horizontal when the aspect is below 1.
    const double rx = aspect < 1 ? r : r / aspect;
    const double ry = aspect < 1 ? r * aspect : r;
    f.arc[i] = {cx, cy, rx, ry, 0, 6.275};
  }
  f.text = static_cast<int>(std::nearbyint(255 * std::sin(pi * s)));
  return f;
}

}  // namespace mirvo
