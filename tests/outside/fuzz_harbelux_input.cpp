// libFuzzer target: Harbelux's reader of "Harbel.dat" on arbitrary bytes. An input it refuses
// gives a DetectionInputError and nothing else; an input it takes holds a pattern of as many grey
// values as its size, each in 0 … kMaxGrey, and at most kMaxHalfAngles half-angles strictly
// between 0 and π/2.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/linalg.h"
#include "outside/harbelux/cone_detector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  harbelux::DetectionInput input;
  try {
    input = harbelux::ParseDetectionInput(std::string(reinterpret_cast<const char*>(Data), Size));
  } catch (const harbelux::DetectionInputError&) {
    return 0;
  }
  const harbelux::Pattern& p = input.Image;
  if (p.Width < 1 || p.Height < 1) std::abort();
  if (p.Grey.size() != static_cast<std::size_t>(p.Width) * static_cast<std::size_t>(p.Height)) std::abort();
  for (float g : p.Grey)
    if (!(g >= 0 && g <= harbelux::kMaxGrey)) std::abort();
  if (input.HalfAngles.size() > static_cast<std::size_t>(harbelux::kMaxHalfAngles)) std::abort();
  for (double a : input.HalfAngles)
    if (!(a > 0 && a < mirvo::la::kPi / 2)) std::abort();
  for (double v : {p.CameraLength, p.PatternCenterX, p.PatternCenterY, p.PixelSize})
    if (!std::isfinite(v)) std::abort();
  if (input.MaxCones < 0) std::abort();
  return 0;
}
