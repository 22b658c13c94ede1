#include "profiles/profile_sampling.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>

namespace mirvo::profiles {
namespace {

// Round half to even, as std::nearbyint does under the default rounding mode, to an integer.
// cvtsd2si rounds by the current mode, which is the default (nearest, halves to even) here;
// anything else takes the library's nearbyint.
inline int RoundToInt(double v) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(v));
#else
  return static_cast<int>(std::nearbyint(v));
#endif
}

// j / 200 for the 201 samples, computed once.
const std::array<double, kProfileLength>& SampleFractions() {
  static const std::array<double, kProfileLength> f = [] {
    std::array<double, kProfileLength> t{};
    for (int j = 0; j < kProfileLength; ++j) t[j] = j / 200.0;
    return t;
  }();
  return f;
}

float Mix(float a, float b, double w) { return static_cast<float>((1 - w) * a + w * b); }

// Whether a coordinate rounds to a pixel 0 ... Size - 1; NaN does not.
inline bool OnAxis(double v, int Size) { return v > -1 && v < Size && RoundToInt(v) >= 0 && RoundToInt(v) < Size; }

// Adds the samples of one tangent position. Sums are exact in integers (grey values are at most
// 15 bits and 71 of them stay far below 2^24), so they equal the same sums in single precision.
void SampleAt(const PixelView& Pixels, const SamplingSquare& q, double w, std::array<std::int32_t, kProfileLength>& out,
              bool& outside) {
  const float q1x = Mix(q.B1.X, q.C1.X, w), q1y = Mix(q.B1.Y, q.C1.Y, w);
  const float q2x = Mix(q.B2.X, q.C2.X, w), q2y = Mix(q.B2.Y, q.C2.Y, w);
  const float dx = q2x - q1x, dy = q2y - q1y;
  const auto& fraction = SampleFractions();
  const std::int16_t* grey = Pixels.Data;
  const std::ptrdiff_t width = Pixels.Width;
  // The samples lie on the segment Q1-Q2: when both ends lie well inside the picture, so does
  // every sample, and the tests can be left out.
  const double W1 = Pixels.Width - 1, H1 = Pixels.Height - 1;
  if (q1x >= 0 && q1x <= W1 && q2x >= 0 && q2x <= W1 && q1y >= 0 && q1y <= H1 && q2y >= 0 && q2y <= H1) {
    for (int j = 0; j < kProfileLength; ++j) {
      const double f = fraction[j];
      const int c = RoundToInt(q1x + f * dx), r = RoundToInt(q1y + f * dy);
      out[j] += grey[r * width + c];
    }
    return;
  }
  for (int j = 0; j < kProfileLength; ++j) {
    const double f = fraction[j];
    const double x = q1x + f * dx, y = q1y + f * dy;
    if (!OnAxis(x, Pixels.Width) || !OnAxis(y, Pixels.Height)) {
      outside = true;
      continue;
    }
    out[j] += grey[RoundToInt(y) * width + RoundToInt(x)];
  }
}

}  // namespace

bool SampleProfile(const PixelView& Pixels, const SamplingSquare& Square, ProfileWidth Width, Profile& Out) {
  Out.fill(0);
  if (!Pixels.Data) return true;
  std::array<std::int32_t, kProfileLength> sums{};
  bool outside = false;
  if (Width == ProfileWidth::Wide) {
    for (int i = 0; i <= 70; ++i) SampleAt(Pixels, Square, i / 70.0, sums, outside);
  } else {
    for (int i = 90; i <= 110; ++i) SampleAt(Pixels, Square, i / 200.0, sums, outside);
  }
  for (int j = 0; j < kProfileLength; ++j) Out[j] = static_cast<float>(sums[j]);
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
  for (float& v : P) v = static_cast<float>((v - low) * (200 - 2 * kProfileLow) / range + kProfileLow);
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

namespace {

// Correlations of Lanes consecutive shifts First, First + 1, ..., all >= 0 or all <= 0, into out.
// Every lane adds its own pairs in increasing index order, exactly as ProfileCorrelation does:
// the indices that only some lanes cover come before (shifts >= 0) or after (shifts <= 0) the
// range they share, so interleaving the lanes changes no sum.
template <int Lanes>
void CorrelationLanes(const Profile& C, const Profile& R, int First, float* out) {
  int first[Lanes], last[Lanes];
  for (int L = 0; L < Lanes; ++L) {
    const int s = First + L;
    first[L] = std::max(s, 0);
    last[L] = std::min(s + 200, kProfileLength - 1);
  }
  const int commonFirst = first[Lanes - 1] > first[0] ? first[Lanes - 1] : first[0];
  const int commonLast = last[0] < last[Lanes - 1] ? last[0] : last[Lanes - 1];
  float sa[Lanes] = {}, sb[Lanes] = {};
  for (int L = 0; L < Lanes; ++L)
    for (int i = first[L]; i < commonFirst; ++i) {
      sa[L] += C[i];
      sb[L] += R[i - First - L];
    }
  for (int i = commonFirst; i <= commonLast; ++i)
    for (int L = 0; L < Lanes; ++L) {
      sa[L] += C[i];
      sb[L] += R[i - First - L];
    }
  for (int L = 0; L < Lanes; ++L)
    for (int i = commonLast + 1; i <= last[L]; ++i) {
      sa[L] += C[i];
      sb[L] += R[i - First - L];
    }
  float ma[Lanes], mb[Lanes];
  for (int L = 0; L < Lanes; ++L) {
    const float n = static_cast<float>(last[L] - first[L] + 1);
    ma[L] = sa[L] / n;
    mb[L] = sb[L] / n;
  }
  float sab[Lanes] = {}, saa[Lanes] = {}, sbb[Lanes] = {};
  const auto add = [&](int L, int i) {
    const float da = C[i] - ma[L], db = R[i - First - L] - mb[L];
    sab[L] += da * db;
    saa[L] += da * da;
    sbb[L] += db * db;
  };
  for (int L = 0; L < Lanes; ++L)
    for (int i = first[L]; i < commonFirst; ++i) add(L, i);
  for (int i = commonFirst; i <= commonLast; ++i)
    for (int L = 0; L < Lanes; ++L) add(L, i);
  for (int L = 0; L < Lanes; ++L)
    for (int i = commonLast + 1; i <= last[L]; ++i) add(L, i);
  for (int L = 0; L < Lanes; ++L) {
    const float D = std::sqrt(saa[L] * sbb[L]);
    out[L] = static_cast<double>(D) > 1e-6 ? sab[L] / D : kNoCorrelation;
  }
}

}  // namespace

std::vector<float> ProfileCorrelations(const Profile& Current, const Profile& Reference, int Range) {
  constexpr int kLanes = 8;
  Range = std::clamp(Range, 0, 200);
  std::vector<float> out(static_cast<std::size_t>(2 * Range + 1));
  // Shifts -Range ... 0 and 1 ... Range, each side in groups of kLanes; the rest one at a time.
  const auto side = [&](int from, int to) {
    int s = from;
    for (; s + kLanes - 1 <= to; s += kLanes) CorrelationLanes<kLanes>(Current, Reference, s, &out[s + Range]);
    for (; s <= to; ++s) out[s + Range] = ProfileCorrelation(Current, Reference, static_cast<float>(s + 100));
  };
  side(-Range, 0);
  side(1, Range);
  return out;
}

std::int32_t ProfileValueToInt(float Value) { return static_cast<std::int32_t>(std::nearbyint(Value)); }

}  // namespace mirvo::profiles
