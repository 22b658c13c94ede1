// The settings a project file stores, declared once: the program state (model/program_state.h),
// the project value (workspace/project_file.h) and the Settings dialog's working copy
// (app/settings_model.h) hold them by deriving from these groups, and take them over group by
// group (CopySettings), so that a setting added to a group reaches every copy of it.
//
// Each group is flat (no base of its own), so that a test can name every field of it. The
// conventions are the program state's: 0-based containers (slot e of the unit cell is [e - 1]),
// rows of LatticeBasis the lattice vectors a, b, c in Å, one detector length unit, degrees,
// colours R + 256·G + 65536·B.
#pragma once

#include "model/capacities.h"
#include "model/platform_services.h"

#include <array>
#include <cstdint>

namespace mirvo {

using Matrix3 = std::array<std::array<double, 3>, 3>;  // same type as core::Mat3
using Matrix6 = std::array<std::array<double, 6>, 6>;  // same type as core::Mat6

// The crystal: the lattice, the unit cell and the Laue group.
struct CrystalSettings {
  Matrix3 LatticeBasis{};                                   // row i = lattice vector a, b, c; Å
  std::int32_t ElementCount = 0;                            // 1..16
  std::array<std::int32_t, kMaxElements> ElementNumbers{};  // 1-based entries of the element/ion list
  std::array<std::int32_t, kMaxElements> AtomCount{};       // 1..128 each
  std::array<std::array<std::array<float, 3>, kMaxAtomsPerElement>, kMaxElements> AtomXYZ{};  // fractional
  std::array<std::array<float, kMaxAtomsPerElement>, kMaxElements> Occupancy{};               // 0..1
  std::int32_t LaueGroup = 0;                                                                 // 1..11, 1 = m3m
  bool operator==(const CrystalSettings&) const = default;
};

// The elastic stiffness and its inverse (the compliance, which a project does not store: its
// reader inverts the stiffness).
struct StiffnessSettings {
  Matrix6 StiffnessTensor{};   // order 11, 22, 33, 23, 13, 12; any stress unit
  Matrix6 ComplianceTensor{};  // inverse of StiffnessTensor
  bool operator==(const StiffnessSettings&) const = default;
};

// The kinematic simulation.
struct SimulationSettings {
  std::int32_t MaxMillerIndex = 0;       // 1..999
  float MinIntensityRatio = 0;           // 0.000001..0.9999999
  std::int32_t NumberOfReflections = 0;  // 1..256
  bool operator==(const SimulationSettings&) const = default;
};

// The one detector setting that all patterns share.
struct DetectorSettings {
  double PixelSize = 0;  // detector unit, > 0
  bool operator==(const DetectorSettings&) const = default;
};

// The indexing strategy and its parameters.
struct IndexingSettings {
  std::int16_t IndexingStrategy = 0;  // 0..3 for "A".."D"
  float IndexingP1 = 0;               // degrees, 0.1..10
  float IndexingP2 = 0;               // degrees, the same range
  bool operator==(const IndexingSettings&) const = default;
};

// The odds and ends: line detection, the drawing and the sound switch.
struct MiscellanySettings {
  std::int32_t MaxDetectedLines = 0;  // kept (0); 1..100 on edit
  std::int16_t GerigKlein = 0;        // kept; check box value 0 or 1
  std::int16_t DiskSize = 0;          // marker disk radius in pixels, 1..5
  BgrColour ColorDetected = 0;
  BgrColour ColorSimulated = 0;
  BgrColour ColorMarking = 0;
  bool BeepOn = false;
  bool operator==(const MiscellanySettings&) const = default;
};

// Everything the header of a project file holds.
struct SavedSettings : CrystalSettings,
                       StiffnessSettings,
                       SimulationSettings,
                       DetectorSettings,
                       IndexingSettings,
                       MiscellanySettings {
  bool operator==(const SavedSettings&) const = default;
};

// To's Group := From's, for two holders of the group (the group is a base of both).
template <class Group, class To, class From>
void CopySettings(To& to, const From& from) {
  static_cast<Group&>(to) = static_cast<const Group&>(from);
}

}  // namespace mirvo
