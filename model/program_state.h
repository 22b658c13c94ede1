// Program state: every setting and module-level variable of the main program, each under the one
// name the whole program uses, with the start values (SetDefaults) and the run flag file.
//
// The settings a project file stores are the groups of model/saved_settings.h, from which the
// state derives: State.LatticeBasis, State.BeepOn and the others are read and written like the
// state's own members.
//
// There is one instance, owned by main and passed by reference to the windows and controllers.
// They, and the helpers their operations are made of (the views of the state, its checks and its
// updates: PlanFitUpdate, HasIndexedLine, ProjectOf …), read and write it directly. The
// computational functions (the mathematics, the simulation, the fits, the readers and writers of
// files, the solver library and the console programs) take what they need as arguments and
// never reach into it.
//
// Conventions, once for the whole state:
// - Containers are 0-based: element i of a 1-based numbering is [i - 1]. Matrices are
//   std::array rows, [i][j] = row i+1, column j+1, the layout of core::Mat3 and core::Mat6.
//   Numbers that are data (element numbers, parameter numbers, pattern numbers, Laue-group
//   positions, the settings page) stay 1-based values.
// - Multi-index arrays that are not matrices are nested std::arrays in the order of their indices:
//   AtomXYZ[element][atom][coordinate]. Interfaces that need the first index varying
//   fastest marshal once, where they call the outside library.
// - Units: Å for the crystal and the wavelength; one detector length unit shared by camera
//   length, pixel size, pattern centre and point coordinates; degrees for every stored angle.
// - Colours are R + 256·G + 65536·B (BgrColour).
// - Before SetDefaults runs, everything is zero, false or empty; a variable the start-up leaves
//   alone ("kept") stays so until its owner writes it.
#pragma once

#include "model/capacities.h"
#include "model/platform_services.h"
#include "model/saved_patterns.h"
#include "model/saved_settings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvo {

// Marker disk of the canvas; the workspace's canvas code defines it.
class Disk;

// Capacities: kMaxElements, kMaxAtomsPerElement, kMaxSavedPatterns, kMaxSavedLines,
// kMaxSavedPoints (model/capacities.h), and these:
constexpr int kMaxPatterns = kMaxSavedPatterns;
constexpr int kMaxLines = kMaxSavedLines;    // marked lines of the displayed pattern
constexpr int kMaxPoints = kMaxSavedPoints;  // points per marked line
constexpr int kMaxFitParameters = 66;
constexpr int kFitListSize = 36;
constexpr int kProfileSamples = 201;  // profile samples 0..200
constexpr int kLaueGroupCount = 11;
// The range of the indexing parameters p_1 and p_2 (degrees) that the Settings dialog keeps.
constexpr double kSmallestIndexingParameter = 0.1;
constexpr double kLargestIndexingParameter = 10;

// The saved settings (SavedSettings): the crystal, the stiffness and compliance, the simulation
// settings, PixelSize, the indexing settings and the miscellany but UseMask.
struct ProgramState : SavedSettings {
  ProgramState();
  ~ProgramState();
  ProgramState(const ProgramState&) = default;
  ProgramState& operator=(const ProgramState&) = default;

  // Geometry of the displayed pattern (PixelSize, one value for all patterns, is saved).
  double Wavelength = 0;                      // Å, 0.005..400
  double CameraLength = 0;                    // detector unit, > 0
  std::array<double, 2> PatternCenter{};      // offset (x, y) from the image centre
  std::array<double, 3> EulerAngles{};        // Bunge (phi1, Phi, phi2), degrees, without MagneticRotation
  std::array<double, 3> SpecimenNormal{};     // unit vector
  double MagneticRotation = 0;                // degrees, added to phi1 for display
  std::array<std::int32_t, 2> PatternSize{};  // width, height in pixels (kept)

  // Crystal (the lattice and the unit cell are saved).
  Matrix3 ReciprocalBasis{};  // inverse of LatticeBasis: column k = reciprocal vector k, 1/Å

  // Hidden options that no project holds.
  std::int16_t UseMask = 0;      // kept; check box value 0 or 1
  std::int16_t SettingsTab = 0;  // kept; 1..6
  // Time limit of a child program started by ShellAndWait, in seconds (30 minutes from the start
  // values; no Settings page shows it).
  std::int32_t ChildTimeLimitSeconds = 0;

  // Fit settings (owned by the strain-determination workflow).
  std::int32_t StrainFitStrategy = 0;
  std::int32_t StressFitStrategy = 0;
  std::int32_t StrainFixedCount = 0;
  std::int32_t StressFixedCount = 0;
  std::array<std::int32_t, kFitListSize> StrainFixedParameters{};  // parameter numbers (1-based data)
  std::array<std::int32_t, kFitListSize> StressFixedParameters{};
  std::array<std::int32_t, kFitListSize> StrainBounds{};  // per parameter number - 1, units of 1e-4
  std::array<std::int32_t, kFitListSize> StressBounds{};
  std::int32_t ReportLevel = 0;    // 0..4
  std::int32_t OneDScanState = 0;  // 0 none, 1 scans requested, 2 scans shown
  bool PatternCentersFitted = false;
  bool CameraLengthsFitted = false;
  Matrix6 TransformationMatrix{};
  bool FitAccepted = false;          // kept
  std::int16_t FitPatternCount = 0;  // kept

  // Fit results (kept).
  std::array<double, kMaxFitParameters> FittedParameters{};
  std::array<double, kMaxFitParameters> ParameterErrors{};
  std::array<double, 6> StressOverC11{};
  std::int32_t FitMode = 0;  // 1 strain, 2 plane stress
  std::array<std::array<double, 2>, kMaxSavedPatterns> ResultPatternCenters{};
  std::array<double, kMaxSavedPatterns> ResultCameraLengths{};
  bool UpdateRequested = false;

  // Calculator inputs and the ab-initio choice (kept).
  Matrix3 CalcStrain{};
  Matrix3 CalcLattice{};
  std::int32_t ChosenBasis = 0;  // 0..10, 0 = none
  bool RunLePage = false;

  // Tuning step.
  double TuneStepFactor = 0;          // 1.00001..1.5
  std::int16_t TuneStepExponent = 0;  // -20..6; the step button shows it plus 21

  // Pattern workspace (workspace/: patterns, marked lines, saved patterns).
  std::vector<std::string> PatternList;  // [0] folder, [1..n] bitmap names, n <= 10
  std::int16_t CurrentPatternIndex = 0;
  std::vector<CurrentPattern> SavedPatterns;  // in the order of saving, at most 10
  std::vector<std::int16_t> PixelBuffer;      // grey values, top row first, x fastest
  std::int32_t PatternBitDepth = 0;           // 8 or 24
  // SavedLineCount, SavedPointCount, SavedLineHkl and SavedPoints, by pattern number.
  SavedLineTable SavedLineData;
  std::array<std::array<std::shared_ptr<Disk>, kMaxSavedPoints>, kMaxSavedLines> LineDisks{};
  std::array<std::int32_t, kMaxSavedLines> LinePointCount{};
  std::int32_t CurrentLineCount = 0;  // 0..32
  bool LastLineClosed = false;
  bool PointGrabbed = false;
  std::int32_t SelectedLine = 0;
  std::int32_t SelectedPoint = 0;
  std::array<std::array<double, kMaxSavedPoints>, kMaxSavedLines> PointDeviation{};
  bool ShowDeviations = false;
  bool LeaveOneOut = false;
  std::int16_t CanvasFontStep = 0;  // 0, 3 or 6
  std::int32_t MarkDensityExtra = 0;

  // Profile state (owned by profile matching; kept).
  bool ProfilesLoaded = false;
  std::string ProfileWorkFile;  // "FileWithProfiles.txt" once profiles were loaded
  std::int32_t ProfileWheelShift = 0;
  std::int32_t ProfileMouseShift = 0;
  float ProfileDragStartX = 0;
  float ProfileDragStartY = 0;
  float ProfileOffset = 0;  // 100 = none, one unit = 0.1 pixel
  std::array<float, kProfileSamples> CurrentProfile{};
  std::array<float, kProfileSamples> NarrowProfile{};
  std::array<float, kProfileSamples> ReferenceProfile{};
  std::array<std::int16_t, 2> ProfilePoint{};  // line, point
  std::array<float, 4> ProfileSegment{};
  float PointConicDistance = 0;
};

// Assigns every start value in the start-up order; ReciprocalBasis and ComplianceTensor become
// the inverses of the start lattice and stiffness. Leaves the "kept" variables, BeepOn (the run
// flag decides it) and the workspace collections alone.
void SetDefaults(ProgramState& State);

// The reciprocal basis of a lattice basis, its inverse by MatInverse3; none when it cannot be
// inverted (a singular basis, or a determinant or inverse beyond the range of double:
// NoReciprocalBasisReason says which).
std::optional<Matrix3> ReciprocalBasisOf(const Matrix3& Lattice);
// Why Lattice has no reciprocal basis, as the end of a sentence whose subject names the lattice
// ("the lattice basis" + it): " is singular (its basis vectors lie in one plane)", or, for a
// basis that is not singular, that its volume (the determinant) or its reciprocal basis cannot be
// computed within the range of double-precision numbers (rows of 1e308, of 1e-320); empty when
// it has one (la::InverseFailureOf).
std::string NoReciprocalBasisReason(const Matrix3& Lattice);
// Makes Lattice the lattice basis together with its reciprocal basis (ReciprocalBasisOf), so
// that the two never disagree: every writer of LatticeBasis goes through here, the start values
// included. A lattice without a reciprocal basis changes neither and gives false; the caller
// says so.
[[nodiscard]] bool SetLatticeBasis(ProgramState& State, const Matrix3& Lattice);

// The nine start stiffness values: C11 = C22 = C33 = 166000, C44 = C55 = C66 = 79600, the
// off-diagonal normal terms 64000.
Matrix6 DefaultStiffness();

// Run flag file: one line " -1" while a copy runs, " 1" after a normal end with sounds on,
// " 0" after one with sounds off, CR LF ended.
struct RunFlag {
  bool present = false;  // the file exists and its first item is an integer (or it is empty)
  int value = 0;         // the integer; 0 for an empty file
};
constexpr int kRunFlagRunning = -1;
constexpr int kRunFlagSoundsOn = 1;
constexpr int kRunFlagSoundsOff = 0;

// Reads the flag file at Path. A missing file, one that is no regular file or longer than
// kRunFlagMaxBytes, and one whose first item is not an integer or does not fit into 16 bits count
// as not present.
RunFlag ReadRunFlag(const std::string& Path);
// Writes the one line, whole, through the one writer of whole files (common/atomic_file.h): a
// copy reading the flag meanwhile sees the old line or the new one. False when the file cannot
// be written (the callers stay silent).
bool WriteRunFlag(const std::string& Path, int Value);

}  // namespace mirvo
