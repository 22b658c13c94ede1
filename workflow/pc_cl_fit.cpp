/*
 * Corrects the pattern centre from the marked lines, and in one of its two variants the camera
 * length and orientation as well, by means of an external fitting library. Both click handlers
 * collect point blocks from the program state, refuse too few of them, write the exchange file and
 * call a library entry. The points reach the library through that file, so it must be written
 * before the call. The returned corrections are checked and applied to a copy of the geometry,
 * which is stored only at the end, so an early return leaves the geometry as it was. Redrawing and
 * control changes follow the store.
 */
#include "workflow/pc_cl_fit.h"

#include "common/atomic_file.h"
#include "common/exchange_files.h"
#include "common/number_text.h"
#include "core/reflection_list.h"
#include "outside/noxbrill/noxbrill.h"
#include "workflow/line_identification.h"
#include "workspace/marked_lines.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace mirvo::workflow {
namespace {

// An integer as the main program prints it: a blank (or "-") for the sign, the digits, a blank.
std::string IntegerText(long value) { return (value < 0 ? "" : " ") + std::to_string(value) + " "; }

// A real with a fixed number of decimals and "." whatever the locale (for messages).
std::string FixedText(double value, int decimals) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, end.ptr);
}

// This is only a threshold test. Blocks with fewer points are not removed, and they still go into
// the exchange file.
int CountBlocksWithPoints(const std::vector<PcClBlock>& blocks, std::size_t least) {
  int n = 0;
  for (const PcClBlock& b : blocks)
    if (b.Points.size() >= least) ++n;
  return n;
}

}  // namespace

std::string PcClFileText(const std::vector<PcClBlock>& Blocks) {
  std::string text;
  for (const PcClBlock& block : Blocks) {
    text += "     " + IntegerText(static_cast<long>(block.Points.size())) + "\r\n";
    for (const auto& p : block.Points) text += "         " + DblToSciText(p[0]) + " " + DblToSciText(p[1]) + "\r\n";
    text += "  " + DblToSciText(block.Vector[0]) + " " + DblToSciText(block.Vector[1]) + " " +
            DblToSciText(block.Vector[2]) + "\r\n";
  }
  // The -1 stands where the next block's point count would be, and since no real count is negative
  // it marks the end clearly. An empty list gives this line alone.
  text += "        -1\r\n";
  return text;
}

// The library reports its status as a double, which is cast to int for the text lookup.
// FailureText calls this only with a finite status, as the cast has no defined result for NaN or
// infinity.
NoxbrillEntries LinkedNoxbrill() {
  return {&Noxbrill, &Noxbrill0, [](double Status) { return noxbrill::StatusText(static_cast<int>(Status)); }};
}

std::vector<std::array<double, 2>> PointsFromPictureCentre(std::span<const CanvasPoint> Points, double PixelSize,
                                                           const std::array<std::int32_t, 2>& PatternSize) {
  std::vector<std::array<double, 2>> out;
  out.reserve(Points.size());
  // The camera length and centre are zero here, not those of the state, so the points do not
  // depend on the geometry being fitted. The handlers pass the current centre and camera length to
  // the library separately.
  const DetectorGeometry geometry{PixelSize, 0, {0, 0}, PatternSize};
  for (const CanvasPoint& p : Points) out.push_back(FromPictureCentre(p.X, p.Y, geometry));
  return out;
}

// The result is parallel to g with length 2 / (Wavelength |g|), which by Bragg's law is 1 /
// sin(theta). For g = (0, 0, 0.5) and wavelength 1, g2 is 0.25 and the result is (0, 0, 4).
// Neither g nor the wavelength may be zero.
core::Vec3 KosselVector(const core::Vec3& g, double Wavelength) {
  const double g2 = core::Dot(g, g);
  return {2 * g[0] / (Wavelength * g2), 2 * g[1] / (Wavelength * g2), 2 * g[2] / (Wavelength * g2)};
}

void ApplyCentreLengthOrientation(const std::array<double, 6>& Res, LiveGeometry& Geometry) {
  // The old camera length is kept because the centre shifts are fractions of it, not of the
  // corrected one. With 100, Res[0] = 0.01 and Res[2] = 0.02, the centre moves by 1 and the length
  // becomes 102.
  const double cl = Geometry.CameraLength;
  Geometry.PatternCenter[0] += cl * Res[0];
  Geometry.PatternCenter[1] += cl * Res[1];
  Geometry.CameraLength = cl * (1 + Res[2]);
  using la::kDegree;
  const core::Mat3 G = core::EulerToMatrix(Geometry.EulerAngles[0] * kDegree, Geometry.EulerAngles[1] * kDegree,
                                           Geometry.EulerAngles[2] * kDegree);
  core::Mat3 Q;
  core::RodriguesToMatrix({Res[3], Res[4], Res[5]}, Q);
  // Q multiplies from the right, so the correction acts on the microscope side of G, which takes
  // microscope components to crystal components. Swapping the factors would turn the crystal frame
  // instead.
  const core::Mat3 turned = core::MatMul(G, Q);
  double phi1 = 0, Phi = 0, phi2 = 0;
  core::MatrixToEuler(turned, phi1, Phi, phi2);
  Geometry.EulerAngles = {phi1 / kDegree, Phi / kDegree, phi2 / kDegree};
}

void ApplyCentreOnly(const std::array<double, 3>& Res, LiveGeometry& Geometry) {
  Geometry.PatternCenter[0] += Geometry.CameraLength * Res[0];
  Geometry.PatternCenter[1] += Geometry.CameraLength * Res[1];
}

// Returns the message for a refusal, or nothing when the corrections may be applied. The number of
// values chooses the tests: three are only checked for being finite, while six must also keep
// within the camera-length and rotation limits. The limits quoted in the messages are written out
// as text, so they must be changed together with the constants.
std::optional<std::string> RefuseCorrections(std::span<const double> Res) {
  for (double x : Res)
    if (!std::isfinite(x)) return std::string(kNoResult);
  if (Res.size() >= 6) {
    if (!(std::fabs(Res[2]) < kMaxRelativeCameraLengthChange))
      return "The fitted camera-length change of " + FixedText(Res[2] * 100, 1) +
             " % is beyond the 20 % the fit may apply. Nothing was changed.";
    // The length of a Rodrigues vector is the tangent of half the rotation angle. A length of 0.01
    // therefore means about 0.02 radians, or 1.15 degrees.
    const double rotation = 2 * std::atan(std::sqrt(Res[3] * Res[3] + Res[4] * Res[4] + Res[5] * Res[5]));
    if (!(rotation < kMaxOrientationCorrection))
      return "The fitted orientation correction of " + FixedText(rotation * la::kDegreesPerRadian, 2) +
             " degrees is beyond the 5.7 degrees the fit may apply. Nothing was changed.";
  }
  return std::nullopt;
}

std::vector<PcClBlock> IndexedLineBlocks(const ProgramState& State, const LineIdentifier& Identify) {
  const DetectorGeometry geometry = DisplayedGeometry(State);
  std::vector<PcClBlock> blocks;
  for (int i = 1; i <= State.CurrentLineCount; ++i) {
    const std::vector<CanvasPoint> points = LinePoints(State, i);
    const std::optional<ConeVector> cone = FitLineCone(points, 0, State.Wavelength, geometry);
    if (!cone) continue;  // fewer than three usable points: no cone, no indices
    const std::optional<core::Vec3> g = Identify(*cone);
    // Lines without a matching reflection are left out, so a block's place in the list need not
    // equal its line number.
    if (!g) continue;
    blocks.push_back(
        {PointsFromPictureCentre(points, State.PixelSize, State.PatternSize), KosselVector(*g, State.Wavelength)});
  }
  return blocks;
}

std::vector<PcClBlock> AllLineBlocks(const ProgramState& State) {
  std::vector<PcClBlock> blocks;
  // Lines are numbered from 1. Each gets a block, even with few or no points, and its vector stays
  // zero because no reflection is looked up here.
  for (int i = 1; i <= State.CurrentLineCount; ++i)
    blocks.push_back({PointsFromPictureCentre(LinePoints(State, i), State.PixelSize, State.PatternSize), {0, 0, 0}});
  return blocks;
}

PatternCentreFit::PatternCentreFit(ProgramState& State, PlatformServices& Services, ModuleShell& Shell,
                                   ControlPanel& Controls, PcClNeighbours& Neighbours, NoxbrillEntries Entries)
    : state_(State),
      services_(Services),
      shell_(Shell),
      controls_(Controls),
      neighbours_(Neighbours),
      entries_(std::move(Entries)) {
  // The lambda reads the state when it is called, so it uses the orientation and bases of that
  // moment, not those at construction. It holds this, so a copied or moved object would carry a
  // lambda that still points to the old one.
  identify_ = [this](const core::Vec3& cone) -> std::optional<core::Vec3> {
    core::Vec3 g{0, 0, 0};
    bool found = false;
    core::Hkl hkl{};
    IdentifyLineReflection(cone, g, found, hkl, state_.EulerAngles, state_.LatticeBasis, state_.ReciprocalBasis,
                           shell_.ProgramFolder());
    if (!found) return std::nullopt;
    return g;
  };
}

void PatternCentreFit::Warn(const std::string& text) {
  ShowWarning(services_, WarningSound::None(), text, kWarningTitle, MessageButtons::Ok, MessageIcon::None);
}

bool PatternCentreFit::WriteExchangeFile(const std::vector<PcClBlock>& Blocks) {
  const std::filesystem::path folder = shell_.ProgramFolder();
  std::error_code ec;
  std::filesystem::current_path(folder, ec);  // the library reads the file from the current folder
  const std::filesystem::path path = folder / kPcClDat;
  // If the folder could not be changed, the write is skipped and reported as failed, because the
  // library would look for the file elsewhere. On success the folder is not put back, as the
  // library call comes after this method returns.
  bool written = !ec;
  if (written) {
    try {
      WriteFileAtomically(path, PcClFileText(Blocks));
    } catch (const std::system_error&) {
      written = false;
    }
  }
  if (!written)
    Warn("The file '" + std::string(kPcClDat) + "' could not be written in the program folder " + folder.string() +
         ". Nothing was changed.");
  return written;
}

std::string PatternCentreFit::FailureText(const double* Res2) const {
  // The first value of Res2 is taken as the library's status. Zero, a non-finite value or a
  // missing Explain entry leads to the general message.
  if (entries_.Explain && std::isfinite(Res2[0]) && Res2[0] != 0)
    return entries_.Explain(Res2[0]) + " Nothing was changed.";
  return kNoResult;
}

LiveGeometry PatternCentreFit::Geometry() const {
  return {state_.PatternCenter, state_.CameraLength, state_.EulerAngles};
}

void PatternCentreFit::SetGeometry(const LiveGeometry& g) {
  state_.PatternCenter = g.PatternCenter;
  state_.CameraLength = g.CameraLength;
  state_.EulerAngles = g.EulerAngles;
}

void PatternCentreFit::cmdCorrect_PC_CL_Click() {
  std::vector<PcClBlock> blocks;
  try {
    // Looking up reflections can throw a ReflectionListError. It is caught before the exchange
    // file is written, so the user only sees its text.
    blocks = IndexedLineBlocks(state_, identify_);
  } catch (const core::ReflectionListError& e) {
    Warn(e.what());
    return;
  }
  if (CountBlocksWithPoints(blocks, 3) < 2) {
    Warn(kTooFewIndexedLines);
    return;
  }
  if (!entries_.Noxbrill) {
    Warn(kLibraryMissing);
    return;
  }
  if (!WriteExchangeFile(blocks)) return;

  // The library gets pointers to these local copies, so the program state is not exposed to it.
  const double cl = state_.CameraLength;
  const double pc[2] = {state_.PatternCenter[0], state_.PatternCenter[1]};
  const std::int32_t zero = 0;
  std::array<double, 6> res{}, res2{};
  entries_.Noxbrill(&cl, pc, &zero, res.data(), res2.data());
  // This test comes before RefuseCorrections, which would answer a non-finite value with the
  // general text and lose the reason held in res2.
  for (double x : res)
    if (!std::isfinite(x)) {
      Warn(FailureText(res2.data()));
      return;
    }
  if (const auto refusal = RefuseCorrections(res)) {
    Warn(*refusal);
    return;
  }
  LiveGeometry g = Geometry();
  ApplyCentreLengthOrientation(res, g);
  SetGeometry(g);
  neighbours_.DrawSimulation(false);
  neighbours_.SetTuningControls(true);
  // Only this handler disables these two controls; the centre-only correction leaves them as they
  // are.
  controls_.SetEnabled(Control::cmdClear, false);
  controls_.SetEnabled(Control::cmdShowHide, false);
}

void PatternCentreFit::cmdCorrect_PC_CL0_Click() {
  const std::vector<PcClBlock> blocks = AllLineBlocks(state_);
  // No reflections are needed on this path, but at least two lines must have four points each,
  // against three for the indexed fit.
  if (CountBlocksWithPoints(blocks, 4) < 2) {
    Warn(kTooFewLinesForCentre);
    return;
  }
  if (!entries_.Noxbrill0) {
    Warn(kLibraryMissing);
    return;
  }
  if (!WriteExchangeFile(blocks)) return;

  const double cl = state_.CameraLength;
  const double pc[2] = {state_.PatternCenter[0], state_.PatternCenter[1]};
  const std::int32_t zero = 0;
  std::array<double, 3> res{}, res2{};
  entries_.Noxbrill0(&cl, pc, &zero, res.data(), res2.data());
  if (const auto refusal = RefuseCorrections(res)) {
    // With three corrections a refusal means that one of them is not finite, so the message is
    // taken from the library's status in res2.
    Warn(std::isfinite(res[0]) && std::isfinite(res[1]) && std::isfinite(res[2]) ? *refusal : FailureText(res2.data()));
    return;
  }
  LiveGeometry g = Geometry();
  ApplyCentreOnly(res, g);
  SetGeometry(g);
  neighbours_.SetTuningControls(false);
  neighbours_.CanvasRedrawAll();
}

}  // namespace mirvo::workflow
