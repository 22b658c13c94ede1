// The Settings dialog's working copy and its commit rules, without widgets: what the dialog
// copies in when it opens, what Apply commits for each page, what OK commits, and the lattice
// and specimen-normal checks.
//
// The working copy holds the values as the dialog shows them: phi1 includes MagneticRotation,
// angles are degrees, containers are 0-based like the program state (model/program_state.h).
#pragma once

#include "core/reflection_list.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "model/warnings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mirvo {

// The six pages, numbered like SettingsTab.
enum class SettingsPage { Orientation = 1, Microscope = 2, Lattice = 3, UnitCell = 4, Simulation = 5, Miscellany = 6 };

// The crystal (LatticeBasis, the unit cell, LaueGroup), the simulation, indexing and miscellany
// settings are the saved settings' groups (model/saved_settings.h). The stiffness is not here:
// the stiffness dialog edits the program state's stiffness directly.
struct SettingsWorkingCopy : CrystalSettings, SimulationSettings, IndexingSettings, MiscellanySettings {
  // Geometry.
  double CameraLength = 0;
  double PixelSize = 0;
  double Wavelength = 0;
  std::array<double, 2> PatternCenter{};
  double MagneticRotation = 0;
  std::array<double, 3> SpecimenNormal{};
  double TiltX = 0;
  double TiltY = 0;
  // Orientation: phi1 as shown (stored phi1 + MagneticRotation), Phi, phi2; the beam direction.
  std::array<double, 3> EulerAngles{};
  std::array<double, 3> DirectBeam{};
  // The hidden mask option, which no project holds.
  std::int16_t UseMask = 0;
  // Editor state: the element slot and atom shown on the Unit cell page (1-based).
  std::int32_t SelectedElement = 1;
  std::int32_t SelectedAtom = 1;
  // The option buttons: beam-direction mode (optOrient(1)) and normal mode (optFoilNormal(1)).
  bool BeamMode = false;
  bool NormalMode = false;
  // A lattice and an orientation found together (ab-initio indexing): every Apply or OK that
  // commits one of them commits both, so that they never disagree.
  bool LatticeWithOrientation = false;
};

// The outside orientation conversions the dialog uses (the conversion library): the beam
// direction [u v w] of the Euler angles (degrees) for a lattice, and Phi, phi2 of a beam
// direction (phi1 stays).
struct OrientationConversions {
  std::function<std::array<double, 3>(const std::array<double, 3>& Euler, const Matrix3& Basis)> EulerToBeam;
  std::function<void(const std::array<double, 3>& Beam, const Matrix3& Basis, double& Phi, double& phi2)> BeamToEuler;
};

// The conversions of the orientation conversion library (ConvEToZ, ConvZToE).
OrientationConversions LibraryConversions();

inline constexpr char kWrongLatticeMessage[] = "Wrong lattice parameters!";
inline constexpr char kZeroNormalMessage[] = "The normal to the specimen cannot be zero; the previous normal is kept.";

// Copies the program state into the working copy (the dialog's load step). Atom coordinates
// of slots beyond the stored counts keep what the working copy held.
void CopySettingsIn(const ProgramState& State, SettingsWorkingCopy& W);

// phi1 as shown: MagneticRotation + stored phi1, brought into 0..360 by one correction each way.
double ShownPhi1(double StoredPhi1, double MagneticRotation);
// Stored phi1 from the shown one: shown − MagneticRotation, then − 360 once when above 360 and
// + 360 once when below 0.
double StoredPhi1(double ShownPhi1, double MagneticRotation);

// The lattice check: |det| of the working basis (rounded to single) below 1 Å³ shows "Wrong
// lattice parameters!" and gives true.
bool LatticeIsSingular(const Matrix3& Basis, PlatformServices& Services);

// The specimen-normal check of normal mode: a third component below 0.16 times the length of the
// first two is raised (with a beep) to max(1, that bound); then the normal is made a unit
// vector. Returns false, leaving N as it was, for a zero normal.
bool CheckSpecimenNormal(std::array<double, 3>& N, bool& Beeped);

// Apply on a page: commits the page's part of the working copy (every field the page shows);
// with LatticeWithOrientation, Apply on any page that commits the orientation (Orientation,
// Microscope) or the lattice commits the lattice and the Euler angles (not the beam direction)
// together. Returns false when the page's values were refused (a lattice the lattice check or
// SetLatticeBasis refuses), nothing committed.
bool ApplyPage(SettingsPage Page, SettingsWorkingCopy& W, ProgramState& State, PlatformServices& Services,
               const OrientationConversions& Conversions);

// OK: commits everything (orientation from the Euler angles, normal from the tilts). Returns
// false when the lattice is refused; then nothing is committed and the dialog stays open.
bool CommitAll(SettingsWorkingCopy& W, ProgramState& State, PlatformServices& Services);

// The reflection list of the program state's crystal, wavelength and simulation settings.
core::ReflectionListRequest ReflectionListRequestOf(const ProgramState& State);
// The reflection list of the state that Apply on Page, or OK when Page is empty, would leave.
core::ReflectionListRequest ReflectionListRequestAfter(std::optional<SettingsPage> Page, const SettingsWorkingCopy& W,
                                                       const ProgramState& State);

// Why a list of that size cannot be built, naming the capacity it exceeds and what to change;
// empty when it fits or could not be measured (its build then reports the cause).
std::string ReflectionListCapacityMessage(const core::ReflectionListSize& Size, std::int32_t MaxMillerIndex);

// The tilts of a normal (degrees); a normal whose tilts are undefined gives 0, 0.
void NormalToTiltsOrZero(const std::array<double, 3>& N, double& TiltX, double& TiltY);

}  // namespace mirvo
