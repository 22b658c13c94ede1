/*
 * Works out the two sample sets from the constants below. MakeSet strains the lattice, tilts the
 * crystal for each pattern and turns the true orientation by a small known rotation to get the
 * nominal one. StressSample first converts its stress to a strain with PlaneStressStrain, then
 * takes the same path. SampleRandom supplies the uniform and normal numbers for the scatter and
 * noise, from seeds fixed per pattern.
 */
#include "samples/sample_truth.h"

#include "core/vandrel.h"

#include <cmath>
#include <stdexcept>

namespace mirvo::samples {

namespace {

using la::kDegree;

// The crystal in the specimen frame (Bunge, degrees): a general orientation whose patterns show
// the strong {111} and {200} lines crossing near the middle of the picture.
constexpr Vec3 kSpecimenEuler{14.0, 32.0, 38.0};

struct PatternChoice {
  double tiltX, tiltY;                      // degrees
  std::array<double, 2> pcTrue, pcNominal;  // mm
  double clTrue, clNominal;                 // mm
  Vec3 q;                                   // rotation parameters, nominal → true
};

// Three tilts; each pattern has its own pattern centre and camera length, and the nominal
// values are off by 0.1–0.2 mm, about 0.8 % and 0.37° (2|q| radians).
constexpr PatternChoice kChoices[3] = {
    {0.0, 0.0, {0.312, -0.268}, {0.180, -0.150}, 21.95, 21.77, {1.9e-3, -2.4e-3, 1.1e-3}},
    {10.0, 4.0, {-0.236, 0.405}, {-0.100, 0.250}, 22.48, 22.30, {-2.2e-3, 1.2e-3, 2.0e-3}},
    {-6.0, 12.0, {0.145, 0.187}, {0.300, 0.050}, 21.32, 21.50, {1.4e-3, 2.5e-3, -1.6e-3}},
};

constexpr Six kStrain{4.2e-4, -2.6e-4, 1.8e-4, 2.4e-4, -3.1e-4, 1.3e-4};
// In the specimen frame. Only 11, 22 and 12 are set; the zeros at 33, 23 and 13 are what makes
// this plane stress.
constexpr Six kStressOverC11{2.0e-4, -1.3e-4, 0.0, 0.0, 0.0, 0.9e-4};

Vec3 EulerDegrees(const Mat3& G) {
  double phi1 = 0, Phi = 0, phi2 = 0;
  core::MatrixToEuler(G, phi1, Phi, phi2);
  return {phi1 / kDegree, Phi / kDegree, phi2 / kDegree};
}

SampleSet MakeSet(const std::string& stem, const Six& strain, bool planeStress, const Six& stress,
                  std::uint64_t seedBase) {
  SampleSet set;
  set.Stem = stem;
  set.CrystalStrain = strain;
  set.PlaneStress = planeStress;
  set.StressOverC11 = stress;
  set.SpecimenOrientation =
      core::EulerToMatrix(kSpecimenEuler[0] * kDegree, kSpecimenEuler[1] * kDegree, kSpecimenEuler[2] * kDegree);
  set.SpecimenEuler = kSpecimenEuler;
  set.NominalLatticeBasis = Mat3{};
  for (int i = 0; i < 3; ++i) set.NominalLatticeBasis[i][i] = kLatticeParameter;
  // stretch becomes I + E, and the rows of a basis are its lattice vectors, so with kStrain the
  // first one is kLatticeParameter·(1.00042, 0.00013, −0.00031).
  Mat3 stretch = la::SymmetricFromSix(strain);
  for (int i = 0; i < 3; ++i) stretch[i][i] += 1.0;
  set.TrueLatticeBasis = core::MatMul(set.NominalLatticeBasis, stretch);
  set.TrueReciprocalBasis = core::MatInverse3(set.TrueLatticeBasis);

  double gs[9];
  la::ToColumnMajor(set.SpecimenOrientation, gs);
  int n = 0;
  for (const PatternChoice& c : kChoices) {
    ++n;
    PatternTruth p;
    p.FileName = stem + "_" + std::to_string(n) + ".bmp";
    p.TiltX = c.tiltX;
    p.TiltY = c.tiltY;
    p.Normal = core::TiltsToNormal(c.tiltX, c.tiltY);
    // The call below takes radians and column-major matrices, whereas TiltsToNormal above is given
    // degrees.
    const double rotation = 0.0, tX = c.tiltX * kDegree, tY = c.tiltY * kDegree;
    double g[9];
    subtractMagneticRotAndTilts(&rotation, &tX, &tY, gs, g);
    p.TrueOrientation = la::FromColumnMajor<3>(g);
    p.RotationParameters = c.q;
    // R(q) of the solver's exact path is the rotation of the Rodrigues vector −q.
    Mat3 R;
    core::RodriguesToMatrix({-c.q[0], -c.q[1], -c.q[2]}, R);
    // R is orthogonal, so multiplying by its transpose here gives true = nominal·R(q).
    p.NominalOrientation = core::MatMul(p.TrueOrientation, core::Transposed(R));
    p.TrueEuler = EulerDegrees(p.TrueOrientation);
    p.NominalEuler = EulerDegrees(p.NominalOrientation);
    // The projects store Euler angles, so the nominal orientation is the one they give back.
    p.NominalOrientation =
        core::EulerToMatrix(p.NominalEuler[0] * kDegree, p.NominalEuler[1] * kDegree, p.NominalEuler[2] * kDegree);
    p.TruePatternCenter = c.pcTrue;
    p.NominalPatternCenter = c.pcNominal;
    p.TrueCameraLength = c.clTrue;
    p.NominalCameraLength = c.clNominal;
    // With seed base 24000, pattern 1 gets 24011 and 24012 and pattern 3 gets 24031 and 24032; the
    // stress set starts from 24500, so no seed repeats.
    p.PictureSeed = seedBase + 10 * n + 1;
    p.MarkSeed = seedBase + 10 * n + 2;
    set.Patterns.push_back(p);
  }
  return set;
}

}  // namespace

// Offsets are relative to the nominal camera length. Pattern 1 gives (0.312 − 0.180) / 21.77 ≈
// 0.00606, (−0.268 + 0.150) / 21.77 ≈ −0.00542 and 21.95 / 21.77 − 1 ≈ 0.00827.
std::array<double, 3> PatternTruth::PatternParameters() const {
  return {(TruePatternCenter[0] - NominalPatternCenter[0]) / NominalCameraLength,
          (TruePatternCenter[1] - NominalPatternCenter[1]) / NominalCameraLength,
          TrueCameraLength / NominalCameraLength - 1.0};
}

Mat6 CopperStiffness() {
  Mat6 C{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) C[i][j] = i == j ? kC11 : kC12;
    C[i + 3][i + 3] = kC44;
  }
  return C;
}

Six PlaneStressStrain(const Six& stressOverC11, const Mat3& Gs, const Mat6& C) {
  // Dividing by C11 matches the unit of the stress. The shear columns count twice because the
  // strain holds tensor shear, half the engineering value: σ23 = 2·C44·e23.
  Mat6 tensorStiffness;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) tensorStiffness[i][j] = C[i][j] / C[0][0] * (j >= 3 ? 2.0 : 1.0);
  Mat6 compliance;
  if (!core::InvertGaussJordan(6, tensorStiffness, compliance))
    throw std::runtime_error("the sample's stiffness cannot be inverted");
  // Gs turns the stress from the specimen frame into the crystal frame, in which C and the
  // returned strain are expressed.
  const Mat3 sigma = core::MatMul(core::MatMul(Gs, la::SymmetricFromSix(stressOverC11)), core::Transposed(Gs));
  const Six s6 = la::SixFromSymmetric(sigma);
  Six e{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) e[i] += compliance[i][j] * s6[j];
  return e;
}

SampleSet StrainSample() { return MakeSet("Sample", kStrain, false, Six{}, 24000); }

SampleSet StressSample() {
  // MakeSet builds this same matrix, but the strain it is given already needs it.
  const Mat3 Gs =
      core::EulerToMatrix(kSpecimenEuler[0] * kDegree, kSpecimenEuler[1] * kDegree, kSpecimenEuler[2] * kDegree);
  return MakeSet("SampleStress", PlaneStressStrain(kStressOverC11, Gs, CopperStiffness()), true, kStressOverC11, 24500);
}

// Shifting a 64-bit draw by 11 leaves 53 bits, which a double holds exactly, so the result is a
// multiple of 2⁻⁵³ from 0 up to but not including 1.
double SampleRandom::Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

// Box–Muller method: two uniform numbers give two independent normal ones. The second is kept for
// the next call, so only every other call draws from the engine.
double SampleRandom::Normal() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  double u = 0;
  // Uniform can return 0, whose logarithm is infinite, so such a draw is repeated.
  do u = Uniform();
  while (u <= 0.0);
  const double v = Uniform();
  const double r = std::sqrt(-2.0 * std::log(u));
  spare_ = r * std::sin(la::kTwoPi * v);
  haveSpare_ = true;
  return r * std::cos(la::kTwoPi * v);
}

}  // namespace mirvo::samples
