// Test helper: a displayed pattern whose marked lines lie on the simulated cones of a known
// crystal, orientation and detector geometry, marked as the simulation's "M" marks them (each
// listed reflection's cone and its negative, at most 32 lines), with the reflection list
// "List.HKL" written for the same reflections.
#pragma once

#include "model/program_state.h"
#include "core/crystal_math.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace mirvo::test {

struct SimulatedCrystal {
  core::Mat3 Lattice{};                     // rows a, b, c, angstrom
  std::array<double, 3> Euler{30, 40, 50};  // Bunge, degrees
  std::vector<core::Hkl> Reflections;       // the listed reflections, one of each +- pair
};

struct DetectorSetup {
  double Wavelength = 1.54;  // angstrom
  double CameraLength = 20;  // mm
  double PixelSize = 0.05;   // mm
  std::array<double, 2> PatternCenter{0.8, -0.6};
  std::array<std::int32_t, 2> PatternSize{1024, 1024};
};

// (h k l) with 0 < h^2 + k^2 + l^2 <= maxSquare, one of each +- pair (the first non-zero index
// positive), that the rule allows, ordered by h^2 + k^2 + l^2.
std::vector<core::Hkl> LowIndexReflections(int maxSquare, const std::function<bool(const core::Hkl&)>& allowed);
bool FaceCentredAllowed(const core::Hkl& hkl);  // h, k, l all even or all odd

// The text of "List.HKL" listing the reflections.
std::string ListHklText(const std::vector<core::Hkl>& reflections);

// Puts crystal and geometry into the state (lattice, reciprocal basis, orientation, wavelength,
// camera length, pixel size, pattern centre, pattern size), writes "List.HKL" into folder and
// marks the lines, replacing any marked before. With noisePx > 0 every point moves by a normal
// deviate of that standard deviation in x and in y (pixels). With bothCones false only the
// first cone of each reflection that reaches the picture is marked (one line per reflection).
// Returns the number of lines.
int MarkSimulatedPattern(ProgramState& state, const SimulatedCrystal& crystal, const DetectorSetup& setup,
                         const std::filesystem::path& folder, int maxLines = 32, double noisePx = 0,
                         std::mt19937_64* random = nullptr, bool bothCones = true);

// The misorientation angle (degrees) between two orientations given as Bunge angles in degrees.
double MisorientationDegrees(const std::array<double, 3>& a, const std::array<double, 3>& b);

// The proper rotations of the cube (24) and of the hexagonal prism (622, 12) in the Cartesian
// crystal frame of ParamToAbas (a along x, c along z).
std::vector<core::Mat3> CubicRotations();
std::vector<core::Mat3> HexagonalRotations();
// The smallest misorientation (degrees) between S G(a) and G(b) over the rotations S.
double MisorientationDegrees(const std::array<double, 3>& a, const std::array<double, 3>& b,
                             const std::vector<core::Mat3>& symmetry);

}  // namespace mirvo::test
