#include "app/settings_model.h"

#include "core/crystal_math.h"
#include "core/orientation_conversion.h"

#include <algorithm>
#include <cmath>

namespace mirvo {

OrientationConversions LibraryConversions() {
  OrientationConversions c;
  // The statuses are not examined: a conversion that fails leaves its outputs as they were.
  c.EulerToBeam = [](const std::array<double, 3>& e, const Matrix3& basis) {
    core::Vec3 zone{0, 0, 0};
    std::int32_t status = 0;
    core::ConvEToZ(e[0], e[1], e[2], basis, zone, status);
    return zone;
  };
  c.BeamToEuler = [](const std::array<double, 3>& beam, const Matrix3& basis, double& Phi, double& phi2) {
    std::int32_t status = 0;
    core::ConvZToE(beam, basis, Phi, phi2, status);
  };
  return c;
}

double ShownPhi1(double StoredPhi1, double MagneticRotation) {
  double phi1 = MagneticRotation + StoredPhi1;
  if (phi1 < 0) phi1 += 360;
  if (phi1 > 360) phi1 -= 360;
  return phi1;
}

double StoredPhi1(double ShownPhi1, double MagneticRotation) {
  double phi1 = ShownPhi1 - MagneticRotation;
  if (phi1 > 360) phi1 -= 360;
  if (phi1 < 0) phi1 += 360;
  return phi1;
}

void CopySettingsIn(const ProgramState& S, SettingsWorkingCopy& W) {
  W.CameraLength = S.CameraLength;
  W.PixelSize = S.PixelSize;
  W.Wavelength = S.Wavelength;
  W.PatternCenter = S.PatternCenter;
  W.EulerAngles = {ShownPhi1(S.EulerAngles[0], S.MagneticRotation), S.EulerAngles[1], S.EulerAngles[2]};
  W.LatticeBasis = S.LatticeBasis;

  const int elements = std::clamp<int>(S.ElementCount, 0, kMaxElements);
  W.ElementCount = S.ElementCount;
  W.Occupancy = S.Occupancy;
  for (int e = 0; e < kMaxElements; ++e) {
    if (e < elements) {
      W.ElementNumbers[e] = S.ElementNumbers[e];
      W.AtomCount[e] = S.AtomCount[e];
      const int atoms = std::clamp<int>(S.AtomCount[e], 0, kMaxAtomsPerElement);
      for (int a = 0; a < atoms; ++a) W.AtomXYZ[e][a] = S.AtomXYZ[e][a];
    } else {
      W.ElementNumbers[e] = 1;  // an unused slot starts with the first element/ion and one atom
      W.AtomCount[e] = 1;
    }
  }
  W.SelectedElement = 1;
  W.SelectedAtom = 1;
  W.LaueGroup = S.LaueGroup;

  W.SpecimenNormal = S.SpecimenNormal;
  W.MagneticRotation = S.MagneticRotation;
  CopySettings<SimulationSettings>(W, S);
  CopySettings<IndexingSettings>(W, S);
  CopySettings<MiscellanySettings>(W, S);
  W.UseMask = S.UseMask;
  W.BeamMode = false;
  W.NormalMode = false;
  W.LatticeWithOrientation = false;
}

bool LatticeIsSingular(const Matrix3& Basis, PlatformServices& Services) {
  const float det = static_cast<float>(core::Det3(Basis));
  if (std::fabs(det) < 1.0f || !std::isfinite(det)) {
    ShowWarning(Services, WarningSound::None(), kWrongLatticeMessage, kWarningTitle, MessageButtons::Ok,
                MessageIcon::None);
    return true;
  }
  return false;
}

bool CheckSpecimenNormal(std::array<double, 3>& N, bool& Beeped) {
  Beeped = false;
  if (N[0] == 0 && N[1] == 0 && N[2] == 0) return false;
  std::array<double, 3> n = N;
  // Components whose squares would overflow or vanish are scaled first. The tilt limit below
  // depends on the length (n3 becomes at least 1), so they are scaled to a length on the same
  // side of 1, where the outcome is that of exact arithmetic.
  const double largest = std::max({std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])});
  const double scale = largest > 1e150 ? 1e100 / largest : largest < 1e-150 ? 1e-100 / largest : 1;
  if (scale != 1)
    for (double& c : n) c *= scale;
  const double a = 0.16 * std::sqrt(n[0] * n[0] + n[1] * n[1]);
  if (!(n[2] >= a)) {
    Beeped = true;
    n[2] = std::max(1.0, a);
  }
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(length > 0) || !std::isfinite(length)) return false;
  for (double& c : n) c /= length;
  N = n;
  return true;
}

void NormalToTiltsOrZero(const std::array<double, 3>& N, double& TiltX, double& TiltY) {
  try {
    core::NormalToTilts(N, TiltX, TiltY);
  } catch (const core::MathError&) {
    TiltX = 0;
    TiltY = 0;
  }
}

namespace {

void CommitGeometry(const SettingsWorkingCopy& W, ProgramState& S) {
  S.CameraLength = W.CameraLength;
  S.PixelSize = W.PixelSize;
  S.Wavelength = W.Wavelength;
  S.PatternCenter = W.PatternCenter;
}

void CommitOrientation(const SettingsWorkingCopy& W, ProgramState& S, double MagneticRotation) {
  S.EulerAngles = {StoredPhi1(W.EulerAngles[0], MagneticRotation), W.EulerAngles[1], W.EulerAngles[2]};
}

// The lattice check, then the lattice with its reciprocal basis. The check passes some bases
// whose inverse still overflows (a determinant above 1 next to entries of 1e160); such a basis is
// refused with the check's message. False: both matrices as they were.
bool CommitLattice(const SettingsWorkingCopy& W, ProgramState& S, PlatformServices& Services) {
  if (LatticeIsSingular(W.LatticeBasis, Services)) return false;
  if (SetLatticeBasis(S, W.LatticeBasis)) return true;
  ShowWarning(Services, WarningSound::None(), kWrongLatticeMessage, kWarningTitle, MessageButtons::Ok,
              MessageIcon::None);
  return false;
}

// The unit cell the working copy commits, into the program state or a reflection-list request
// (both hold it under the same names).
template <class Cell>
void CopyUnitCell(const SettingsWorkingCopy& W, Cell& S) {
  const int elements = std::clamp<int>(W.ElementCount, 1, kMaxElements);
  S.ElementCount = elements;
  for (int e = 0; e < elements; ++e) {
    S.ElementNumbers[e] = W.ElementNumbers[e];
    const int atoms = std::clamp<int>(W.AtomCount[e], 1, kMaxAtomsPerElement);
    S.AtomCount[e] = atoms;
    for (int a = 0; a < atoms; ++a) {
      S.AtomXYZ[e][a] = W.AtomXYZ[e][a];
      S.Occupancy[e][a] = std::fabs(W.Occupancy[e][a]);
    }
  }
}

void CommitUnitCell(const SettingsWorkingCopy& W, ProgramState& S) {
  CopyUnitCell(W, S);
  S.LaueGroup = W.LaueGroup;
}

void CommitMiscellany(const SettingsWorkingCopy& W, ProgramState& S) {
  CopySettings<MiscellanySettings>(S, W);
  CopySettings<IndexingSettings>(S, W);
  S.UseMask = W.UseMask;
}

}  // namespace

core::ReflectionListRequest ReflectionListRequestOf(const ProgramState& S) {
  core::ReflectionListRequest r;
  r.LatticeBasis = S.LatticeBasis;
  r.ElementCount = S.ElementCount;
  r.ElementNumbers = S.ElementNumbers;
  r.AtomCount = S.AtomCount;
  r.AtomXYZ = S.AtomXYZ;
  r.Occupancy = S.Occupancy;
  r.MaxMillerIndex = S.MaxMillerIndex;
  r.MinIntensityRatio = S.MinIntensityRatio;
  r.Wavelength = S.Wavelength;
  return r;
}

core::ReflectionListRequest ReflectionListRequestAfter(std::optional<SettingsPage> Page, const SettingsWorkingCopy& W,
                                                       const ProgramState& S) {
  core::ReflectionListRequest r = ReflectionListRequestOf(S);
  const auto commits = [&](SettingsPage p) { return !Page || *Page == p; };
  // A found lattice goes with the orientation that the first two pages commit.
  const bool foundLattice =
      W.LatticeWithOrientation && (commits(SettingsPage::Orientation) || commits(SettingsPage::Microscope));
  if (commits(SettingsPage::Microscope)) r.Wavelength = W.Wavelength;
  if (commits(SettingsPage::Lattice) || foundLattice) r.LatticeBasis = W.LatticeBasis;
  if (commits(SettingsPage::UnitCell)) CopyUnitCell(W, r);
  if (commits(SettingsPage::Simulation)) {
    r.MaxMillerIndex = W.MaxMillerIndex;
    r.MinIntensityRatio = W.MinIntensityRatio;
  }
  return r;
}

std::string ReflectionListCapacityMessage(const core::ReflectionListSize& Size, std::int32_t MaxMillerIndex) {
  if (!Size.Measured || Size.FitsCapacity()) return {};
  if (Size.WithinReach > core::kReflectionListMaxWithinReach)
    return "Miller indices up to " + std::to_string(MaxMillerIndex) + " put more than " +
           std::to_string(core::kReflectionListMaxWithinReach) +
           " reflections within reach of this wavelength and lattice, more than the reflection list can weigh. "
           "Decrease 'Maximal Miller index' to " +
           std::to_string(Size.LargestIndex) + " or less.";
  return "The reflection list would hold " + std::to_string(Size.Entries) + " reflections, more than the " +
         std::to_string(core::kReflectionListMaxEntries) +
         " it can hold. Decrease 'Maximal Miller index' or increase 'Minimal intensity ratio'.";
}

bool ApplyPage(SettingsPage Page, SettingsWorkingCopy& W, ProgramState& S, PlatformServices& Services,
               const OrientationConversions& Conversions) {
  switch (Page) {
    case SettingsPage::Orientation: {
      // A found solution's Euler angles hold, whatever mode the page is in.
      const bool solution = W.LatticeWithOrientation;
      if (solution) {
        // First, so that the beam direction is that of the new lattice.
        if (!CommitLattice(W, S, Services)) return false;
        W.LatticeWithOrientation = false;
      }
      if (!W.BeamMode || solution) {
        if (Conversions.EulerToBeam) W.DirectBeam = Conversions.EulerToBeam(W.EulerAngles, S.LatticeBasis);
      } else {
        const auto& b = W.DirectBeam;
        if (b[0] * b[0] + b[1] * b[1] + b[2] * b[2] > 1e-22) {
          if (Conversions.BeamToEuler)
            Conversions.BeamToEuler(W.DirectBeam, S.LatticeBasis, W.EulerAngles[1], W.EulerAngles[2]);
        } else {
          W.EulerAngles[1] = 0;
          W.EulerAngles[2] = 0;
        }
      }
      CommitOrientation(W, S, S.MagneticRotation);
      return true;
    }
    case SettingsPage::Microscope:
      // This page commits the orientation too (below), so a found lattice goes with it; it is
      // committed first, so that a refused one leaves the page uncommitted.
      if (W.LatticeWithOrientation) {
        if (!CommitLattice(W, S, Services)) return false;
        W.LatticeWithOrientation = false;
      }
      if (!W.NormalMode) {
        W.SpecimenNormal = core::TiltsToNormal(W.TiltX, W.TiltY);
      } else {
        bool beeped = false;
        if (!CheckSpecimenNormal(W.SpecimenNormal, beeped)) {
          ShowWarning(Services, WarningSound::Beep(), kZeroNormalMessage, kWarningTitle, MessageButtons::Ok,
                      MessageIcon::None);
          W.SpecimenNormal = S.SpecimenNormal;
        } else if (beeped) {
          Services.Beep();
        }
        NormalToTiltsOrZero(W.SpecimenNormal, W.TiltX, W.TiltY);
      }
      S.SpecimenNormal = W.SpecimenNormal;
      CommitGeometry(W, S);
      S.MagneticRotation = W.MagneticRotation;
      // The whole orientation, so that a new magnetic rotation never leaves a phi1 of one
      // orientation with the Phi and phi2 of another.
      CommitOrientation(W, S, S.MagneticRotation);
      return true;
    case SettingsPage::Lattice:
      if (!CommitLattice(W, S, Services)) return false;
      if (W.LatticeWithOrientation) {
        CommitOrientation(W, S, S.MagneticRotation);
        W.LatticeWithOrientation = false;
      }
      return true;
    case SettingsPage::UnitCell:
      CommitUnitCell(W, S);
      return true;
    case SettingsPage::Simulation:
      CopySettings<SimulationSettings>(S, W);
      CopySettings<IndexingSettings>(S, W);  // shown on this page, so committed with it
      return true;
    case SettingsPage::Miscellany:
      CommitMiscellany(W, S);
      return true;
  }
  return false;
}

bool CommitAll(SettingsWorkingCopy& W, ProgramState& S, PlatformServices& Services) {
  if (!CommitLattice(W, S, Services)) return false;  // first: a refused lattice commits nothing
  CommitGeometry(W, S);
  CommitOrientation(W, S, W.MagneticRotation);
  CommitUnitCell(W, S);
  W.SpecimenNormal = core::TiltsToNormal(W.TiltX, W.TiltY);
  S.SpecimenNormal = W.SpecimenNormal;
  S.MagneticRotation = W.MagneticRotation;
  CopySettings<SimulationSettings>(S, W);
  CommitMiscellany(W, S);
  W.LatticeWithOrientation = false;
  return true;
}

}  // namespace mirvo
