// Pattern-centre and camera-length fitting of the displayed pattern: the main window's "PCL"
// (pattern centre, camera length and a small orientation correction from the indexed lines) and
// "PC" (the pattern centre alone), the exchange file "PC_CL.dat" they write for the fitting
// library, and the application of its corrections to the live geometry.
//
// Frames and units: points are in the detector length unit, measured from the picture centre
// (not from the pattern centre), so the file's rows do not change when the pattern centre does;
// line vectors v = 2 g / (lambda |g|^2) are in the cone fit's frame (z towards the detector), g the
// exact reciprocal-lattice vector of the line's indices in 1/Angstrom without 2 pi. Euler angles
// are Bunge, degrees; G = EulerToMatrix takes microscope components to crystal components.
#pragma once

#include "model/module_shell.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "model/warnings.h"
#include "core/crystal_math.h"
#include "workspace/cone_fit.h"
#include "model/control_panel.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mirvo::workflow {

// One line block of "PC_CL.dat".
struct PcClBlock {
  std::vector<std::array<double, 2>> Points;  // from the picture centre
  core::Vec3 Vector{0, 0, 0};
};

// The text of "PC_CL.dat" (CR LF): per block "     " and the point count as " P ", the points
// (nine blanks, x, one blank, y), "  " and the three vector components, all reals as
// DblToSciText; then "        -1".
std::string PcClFileText(const std::vector<PcClBlock>& Blocks);

// A marked line's points from the picture centre: ((Xc - W/2) PixelSize, (Yc - H/2) PixelSize).
std::vector<std::array<double, 2>> PointsFromPictureCentre(std::span<const CanvasPoint> Points, double PixelSize,
                                                           const std::array<std::int32_t, 2>& PatternSize);

// v = 2 g / (lambda |g|^2).
core::Vec3 KosselVector(const core::Vec3& g, double Wavelength);

// The geometry the corrections change.
struct LiveGeometry {
  std::array<double, 2> PatternCenter{0, 0};
  double CameraLength = 0;
  std::array<double, 3> EulerAngles{0, 0, 0};  // degrees
};

// "PCL": PC += CL Res(1..2) with CL from before, then CL *= 1 + Res(3), then
// G' = G RodriguesToMatrix(Res(4..6)) and the Euler angles of G'.
void ApplyCentreLengthOrientation(const std::array<double, 6>& Res, LiveGeometry& Geometry);
// "PC": PC += CL Res(1..2); camera length and orientation stay.
void ApplyCentreOnly(const std::array<double, 3>& Res, LiveGeometry& Geometry);

// The largest corrections applied: |dCL/CL| < 0.2 and a rotation below 0.1 rad.
inline constexpr double kMaxRelativeCameraLengthChange = 0.2;
inline constexpr double kMaxOrientationCorrection = 0.1;  // radians

// Why a result is refused, or nothing when it may be applied: every value must be finite, and
// for "PCL" Res(3) and the rotation of Res(4..6) must lie within the bounds above.
std::optional<std::string> RefuseCorrections(std::span<const double> Res);

// Messages (title kWarningTitle).
inline constexpr char kTooFewIndexedLines[] =
    "Fitting needs at least two indexed lines of three or more points each (index the lines "
    "first). Nothing was changed.";
inline constexpr char kTooFewLinesForCentre[] =
    "Fitting the pattern centre needs at least two marked lines of four or more points each. "
    "Nothing was changed.";
inline constexpr char kLibraryMissing[] = "The pattern-centre fitting library is not available. Nothing was changed.";
inline constexpr char kNoResult[] = "The fit gave no usable result. Nothing was changed.";

// The library's two entries (all arguments by reference): CL, PC (two doubles), a 32-bit zero,
// Res and Res2 (six doubles for Noxbrill, three for Noxbrill0). An entry left empty counts as
// missing. Explain, when set, turns Res2(1) into a sentence for the user.
struct NoxbrillEntries {
  using Entry = void (*)(const double* CL, const double* PC, const std::int32_t* Zero, double* Res, double* Res2);
  Entry Noxbrill = nullptr;
  Entry Noxbrill0 = nullptr;
  std::function<std::string(double Status)> Explain;
};

// The entries of the fitting library linked into the program (outside/noxbrill), with its
// status sentences.
NoxbrillEntries LinkedNoxbrill();

// What the fit calls on the simulation display and the line-marking editor.
class PcClNeighbours {
 public:
  virtual ~PcClNeighbours() = default;
  virtual void DrawSimulation(bool /*Overlay*/) {}
  virtual void SetTuningControls(bool /*TuningOn*/) {}
  virtual void CanvasRedrawAll() {}
};

// Miller indices and the exact microscope-frame vector of a line's cone vector (the reflection
// list rule of IdentifyLineReflection): none when the list holds neither the indices nor their
// negative. May throw core::ReflectionListError.
using LineIdentifier = std::function<std::optional<core::Vec3>(const core::Vec3& Cone)>;

// The blocks "PCL" writes: each marked line whose cone can be fitted and whose reflection is
// listed, with v of the exact reflection vector; other lines are left out.
std::vector<PcClBlock> IndexedLineBlocks(const ProgramState& State, const LineIdentifier& Identify);
// The blocks "PC" writes: every marked line, v = 0.
std::vector<PcClBlock> AllLineBlocks(const ProgramState& State);

class PatternCentreFit {
 public:
  PatternCentreFit(ProgramState& State, PlatformServices& Services, ModuleShell& Shell, ControlPanel& Controls,
                   PcClNeighbours& Neighbours, NoxbrillEntries Entries);

  // Replaces the reflection-list rule (by default IdentifyLineReflection with the program
  // state's orientation and lattice and "List.HKL" of the program folder).
  void SetLineIdentifier(LineIdentifier identify) { identify_ = std::move(identify); }

  // "PCL": refused with a message, the library not called and nothing changed, when fewer than
  // two indexed lines of 3 or more points exist, when the reflection list cannot be read, when
  // "PC_CL.dat" cannot be written or the entry is missing; a result that RefuseCorrections
  // refuses is shown and not applied. Otherwise PC, CL and the orientation take the
  // corrections, the simulation is drawn and tuning enabled, "Clear" and "Show" disabled.
  void cmdCorrect_PC_CL_Click();
  // "PC": the same checks with lines of 4 or more points (any line, indexed or not); the
  // pattern centre alone takes the correction, tuning is switched off and the marks redrawn.
  void cmdCorrect_PC_CL0_Click();

 private:
  void Warn(const std::string& text);
  // Writes "PC_CL.dat" into the program folder, which becomes the current folder; false with a
  // message when it cannot be written.
  bool WriteExchangeFile(const std::vector<PcClBlock>& Blocks);
  std::string FailureText(const double* Res2) const;
  LiveGeometry Geometry() const;
  void SetGeometry(const LiveGeometry& g);

  ProgramState& state_;
  PlatformServices& services_;
  ModuleShell& shell_;
  ControlPanel& controls_;
  PcClNeighbours& neighbours_;
  NoxbrillEntries entries_;
  LineIdentifier identify_;
};

}  // namespace mirvo::workflow
