#include "profiles/profile_sampling.h"

#include <algorithm>
#include <cmath>

namespace mirvo::profiles {
namespace {

// Column or row of a coordinate, 0-based; -1 when it lies outside 0 ... Size - 1.
int PixelIndex(double v, int Size) {
  const double r = std::nearbyint(v);
  if (!(r >= 0 && r < Size)) return -1;
  return static_cast<int>(r);
}

float Mix(float a, float b, double w) { return static_cast<float>((1 - w) * a + w * b); }

void SampleAt(const PixelView& Pixels, const SamplingSquare& q, double w, Profile& out, bool& outside) {
  const float q1x = Mix(q.B1.X, q.C1.X, w), q1y = Mix(q.B1.Y, q.C1.Y, w);
  const float q2x = Mix(q.B2.X, q.C2.X, w), q2y = Mix(q.B2.Y, q.C2.Y, w);
  const float dx = q2x - q1x, dy = q2y - q1y;
  for (int j = 0; j < kProfileLength; ++j) {
    const double f = j / 200.0;
    const int c = PixelIndex(q1x + f * dx, Pixels.Width);
    const int r = PixelIndex(q1y + f * dy, Pixels.Height);
    if (c < 0 || r < 0) {
      outside = true;
      continue;
    }
    out[j] += Pixels.Data[static_cast<std::size_t>(r) * Pixels.Width + c];
  }
}

}  // namespace

bool SampleProfile(const PixelView& Pixels, const SamplingSquare& Square, ProfileWidth Width, Profile& Out) {
  Out.fill(0);
  bool outside = false;
  if (!Pixels.Data) return true;
  if (Width == ProfileWidth::Wide) {
    for (int i = 0; i <= 70; ++i) SampleAt(Pixels, Square, i / 70.0, Out, outside);
  } else {
    for (int i = 90; i <= 110; ++i) SampleAt(Pixels, Square, i / 200.0, Out, outside);
  }
  return outside;
}

void NormaliseProfile(Profile& P) {
  double low = 10000000;
  float high = 0;
  for (float v : P) {
    if (v < low) low = std::nearbyint(v);
    if (v > high) high = v;
  }
  float range = static_cast<float>(high - low);
  if (range < 1) range = 1;
  for (float& v : P)
    v = static_cast<float>((v - low) * (200 - 2 * kProfileLow) / range + kProfileLow);
}

float ProfileCorrelation(const Profile& Current, const Profile& Reference, float Offset) {
  const float s = std::nearbyint(Offset - 100.0f);
  const float e = std::nearbyint(Offset + 100.0f);
  if (!std::isfinite(s) || !std::isfinite(e)) return kNoCorrelation;
  const int shift = static_cast<int>(std::clamp(s, -1000.0f, 1000.0f));
  const int first = std::max(shift, 0);
  const int last = std::min(static_cast<int>(std::clamp(e, -1000.0f, 1000.0f)), kProfileLength - 1);
  const int n = last - first + 1;
  if (n < 1) return kNoCorrelation;
  float sa = 0, sb = 0;
  for (int i = first; i <= last; ++i) {
    sa += Current[i];
    sb += Reference[i - shift];
  }
  const float ma = sa / static_cast<float>(n), mb = sb / static_cast<float>(n);
  float sab = 0, saa = 0, sbb = 0;
  for (int i = first; i <= last; ++i) {
    const float da = Current[i] - ma, db = Reference[i - shift] - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  const float D = std::sqrt(saa * sbb);
  if (!(static_cast<double>(D) > 1e-6)) return kNoCorrelation;
  return sab / D;
}

std::int32_t ProfileValueToInt(float Value) { return static_cast<std::int32_t>(std::nearbyint(Value)); }

}  // namespace mirvo::profiles
