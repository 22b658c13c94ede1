// Test helper: marked lines of a known geometry for the pattern-centre fit, in the library's own
// terms (points from the picture centre, line vectors v = 2 g / (lambda |g|^2), fitting frame),
// and "PC_CL.dat" written from them as the main program writes it.
#pragma once

#include "core/crystal_math.h"
#include "outside/noxbrill/noxbrill.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace mirvo::test {

struct PcClScene {
  double CameraLength = 20;                        // detector length unit (mm)
  std::array<double, 2> PatternCenter{0.7, -1.1};  // from the picture centre
  double HalfWidth = 25;                           // the detector is a square of this half-width
  double Wavelength = 1.54;                        // angstrom
  double Lattice = 3.6;                            // cubic lattice parameter, angstrom
};

// Up to lineCount lines of up to pointCount points each, exactly on the cones of low-index
// reflections of a cubic crystal at a random orientation (drawn from random), seen from the
// scene's centre and camera length, spread evenly over the part of each cone on the detector
// square; cones with fewer than max(8, pointCount) such points are not used. Vectors are in the
// fitting frame.
std::vector<noxbrill::PcClLine> SyntheticPcClLines(const PcClScene& scene, int lineCount, int pointCount,
                                                   std::mt19937_64& random);

// "PC_CL.dat" text of the lines (numbers as DblToSciText, CR LF).
std::string PcClText(const std::vector<noxbrill::PcClLine>& lines);

}  // namespace mirvo::test
