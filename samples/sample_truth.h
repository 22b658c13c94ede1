// The sample crystal and its patterns: the true strain, stress and geometry the sample pictures
// are drawn with, and the nominal values the sample projects hold.
//
// Conventions.
// - Copper, fcc, a = 3.615 Å, seen in its own Cu Kα1 radiation (λ = 1.54061 Å): Kossel cones.
// - Detector length unit mm; the picture is 1024 × 1024 pixels of 0.048 mm.
// - Orientation matrices G follow core::EulerToMatrix: v_crystal = G·v_microscope. The solver
//   applies the same G to its detector-frame rays (the microscope frame with all axes reversed;
//   tensors do not change under that inversion).
// - The specimen frame of tilts (tX, tY) is Vandrel's T = R(y, −tY)·R(x, −tX) (columns are the
//   specimen axes in microscope components, T·e3 = TiltsToNormal(tX, tY)). The crystal sits in
//   the specimen with one orientation Gs; at tilts (tX, tY) its orientation is G = Gs·Tᵀ, so the
//   solver's specimen-to-crystal matrix G·T is Gs for every pattern.
// - Strain: six tensor components in the order 11, 22, 33, 23, 13, 12 (shear not doubled), in
//   the crystal frame. The strained lattice has the rows of LatticeBasis·(I + E): the reciprocal
//   vector of (h k l) is (I + E)⁻¹·g, as the solver models it.
// - Plane stress: six components of stress / C11 in the specimen frame (33, 23, 13 zero); the
//   crystal strain is the compliance (tensor shear) applied to Gs·σ·Gsᵀ.
// - Rotation parameters q of a pattern: G_true = G_nominal·R(q) with the solver's exact-path
//   R(q) = ((1 − |q|²) I + 2 q qᵀ − 2 [q]×) / (1 + |q|²).
#pragma once

#include "core/crystal_math.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace mirvo::samples {

using core::Mat3;
using core::Mat6;
using core::Vec3;
using Six = std::array<double, 6>;

inline constexpr double kLatticeParameter = 3.615;  // Å
inline constexpr double kWavelength = 1.54061;      // Å, Cu Kα1
inline constexpr double kPixelSize = 0.048;         // mm
inline constexpr int kPictureSize = 1024;           // pixels, width and height
inline constexpr int kCopperEntry = 62;             // record of Cu in "f0_WaasKirf.dat"
// Cubic stiffness of copper in MPa (the program's unit: its default is silicon's 166000 MPa).
inline constexpr double kC11 = 168400, kC12 = 121400, kC44 = 75400;
// The reflection list of the projects (their "Number of reflections" follows from it: see
// GeneratedSet in sample_files.h).
inline constexpr int kMaxMillerIndex = 4;
inline constexpr float kMinIntensityRatio = 0.05f;
// Scatter of the marked points normal to their line, pixels.
inline constexpr double kMarkScatter = 0.3;

struct PatternTruth {
  std::string FileName;                                               // the picture, in the project's folder
  double TiltX = 0, TiltY = 0;                                        // degrees
  Vec3 Normal{0, 0, 1};                                               // TiltsToNormal(TiltX, TiltY)
  Mat3 TrueOrientation{};                                             // Gs·Tᵀ
  Mat3 NominalOrientation{};                                          // TrueOrientation·R(q)ᵀ
  Vec3 TrueEuler{}, NominalEuler{};                                   // degrees, MatrixToEuler's ranges
  Vec3 RotationParameters{};                                          // q
  std::array<double, 2> TruePatternCenter{}, NominalPatternCenter{};  // mm from the image centre
  double TrueCameraLength = 0, NominalCameraLength = 0;               // mm
  std::uint64_t PictureSeed = 0, MarkSeed = 0;

  // The solver's parameters of this pattern: pattern-centre shifts in units of the nominal
  // camera length and the relative camera-length change, (PC_true − PC_nom)/CL_nom and
  // CL_true/CL_nom − 1.
  std::array<double, 3> PatternParameters() const;
};

// One sample project and the truth of its pictures.
struct SampleSet {
  std::string Stem;     // "Sample" or "SampleStress": pictures are Stem_1.bmp ...
  Six CrystalStrain{};  // the strain the pictures are drawn with
  bool PlaneStress = false;
  Six StressOverC11{};         // specimen frame; meaningful when PlaneStress
  Mat3 SpecimenOrientation{};  // Gs
  Vec3 SpecimenEuler{};        // degrees
  Mat3 NominalLatticeBasis{};  // rows a, b, c (Å): what the projects hold
  Mat3 TrueLatticeBasis{};     // NominalLatticeBasis·(I + E)
  Mat3 TrueReciprocalBasis{};  // its inverse (columns are the reciprocal vectors)
  std::vector<PatternTruth> Patterns;
};

// The strain sample ("Sample.mcpr", "SampleMarked.mcpr") and the plane-stress sample
// ("SampleStress.mcpr"): the same crystal, specimen orientation and pattern geometry.
SampleSet StrainSample();
SampleSet StressSample();

// The cubic stiffness of copper (6 × 6 Voigt, MPa, order 11, 22, 33, 23, 13, 12).
Mat6 CopperStiffness();

// The crystal strain of a specimen-frame stress / C11 for the stiffness C: compliance with tensor
// shear (the inverse of C / C11 with its shear columns doubled) applied to Gs·σ·Gsᵀ.
Six PlaneStressStrain(const Six& stressOverC11, const Mat3& Gs, const Mat6& C);

// A deterministic random source: the 64-bit Mersenne Twister (its sequence is fixed by the C++
// standard) with our own uniform and Box–Muller normal deviates, so the sample does not depend on
// the library's distribution classes.
class SampleRandom {
 public:
  explicit SampleRandom(std::uint64_t seed) : engine_(seed) {}
  double Uniform();  // [0, 1)
  double Normal();   // mean 0, standard deviation 1

 private:
  std::mt19937_64 engine_;
  bool haveSpare_ = false;
  double spare_ = 0;
};

}  // namespace mirvo::samples
