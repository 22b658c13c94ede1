// "Indexing" with the real chain: the stand-ins Pendrax1, Brisolt_2 and Falvon2 run as children
// in a program folder of the case's own, on lines that "M" placed along the simulated cones of a
// known orientation. The orientation, turned away by 3°, comes back modulo the Laue group, and
// every line is then identified as its own reflection.
#include "workflow/line_indexing.h"

#include "app/child_process.h"
#include "model/platform_services_double.h"
#include "common/exchange_files.h"
#include "core/reflection_list.h"
#include "core/simulation_tuning.h"
#include "outside/chain/chain_files.h"
#include "tests/outside/chain_fixtures.h"
#include "tests/support/test_folder.h"
#include "workflow/line_identification.h"
#include "workspace/marked_lines.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirvo::workflow {
namespace {

namespace fs = std::filesystem;

struct ChainCase {
  const char* name;
  int laueGroup;
  core::Mat3 basis;
  core::Vec3 truth;  // Bunge angles, degrees
};

std::string PrintCase(const testing::TestParamInfo<ChainCase>& info) { return info.param.name; }

class LineIndexingChain : public test::TempFolderTest, public testing::WithParamInterface<ChainCase> {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    program = Folder() / "program folder";
    fs::create_directory(program);
    for (const char* name : {"Pendrax1", "Brisolt_2", "Falvon2"})
      fs::copy_file(test::ProgramDir() / name, program / name);
    fs::copy_file(test::ProgramDir() / kScatteringTableFile, program / kScatteringTableFile);
    SetDefaults(state);
    state.BeepOn = false;
    state.PatternSize = {1024, 1024};
    shell = std::make_unique<ModuleShell>(services, program.string());
    services.whileProcessRuns = [this](const ProcessRequest& r) {
      services.processResults.push_back(RunChildProcess(r));
    };
  }

  // The crystal of the case, its reflection list, and the lines "M" marks at the true orientation.
  void MarkAtTruth(const ChainCase& c) {
    state.LaueGroup = c.laueGroup;
    state.LatticeBasis = c.basis;
    state.ReciprocalBasis = core::MatInverse3(c.basis);
    core::ReflectionListRequest request;
    request.LatticeBasis = state.LatticeBasis;
    request.ElementCount = state.ElementCount;
    request.ElementNumbers = state.ElementNumbers;
    request.AtomCount = state.AtomCount;
    request.AtomXYZ = state.AtomXYZ;
    request.Occupancy = state.Occupancy;
    request.MaxMillerIndex = state.MaxMillerIndex;
    request.MinIntensityRatio = state.MinIntensityRatio;
    request.Wavelength = state.Wavelength;
    std::string detail;
    ASSERT_TRUE(core::BuildReflectionList(request, program, &detail)) << detail;
    state.EulerAngles = c.truth;
    core::RecordingCanvas canvas(1024, 1024);
    // "M" as the program composes it: the workspace marks the lines along the cones.
    struct Marking : core::TuningNeighbours {
      Marking(ProgramState& s, core::Canvas& c) : state(s), canvas(c) {}
      bool MarkLineAlongCone(const core::Vec3& Cone) override { return mirvo::MarkLineAlongCone(state, Cone, &canvas); }
      ProgramState& state;
      core::Canvas& canvas;
    } marking(state, canvas);
    core::SimulationTuning tuning(state, canvas, services, *shell, controls, marking);
    tuning.MarkPointsFromSimulation();
    ASSERT_GE(state.CurrentLineCount, 6);
  }

  fs::path program;
  ProgramState state;
  RecordingPlatformServices services;
  std::unique_ptr<ModuleShell> shell;
  RecordingControlPanel controls;
  LineIndexingNeighbours neighbours;
};

TEST_P(LineIndexingChain, FindsTheOrientationOfMarkedLinesBackAndIdentifiesThem) {
  const ChainCase& c = GetParam();
  MarkAtTruth(c);
  const int lines = state.CurrentLineCount;
  state.EulerAngles = {c.truth[0] + 3, c.truth[1], c.truth[2]};
  LineIndexing indexing(state, nullptr, services, *shell, controls, neighbours);
  indexing.cmdIndexLines_Click();
  ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;

  const double d = core::Pi / 180;
  const core::Mat3 found =
      core::EulerToMatrix(state.EulerAngles[0] * d, state.EulerAngles[1] * d, state.EulerAngles[2] * d);
  const core::Mat3 truth = core::EulerToMatrix(c.truth[0] * d, c.truth[1] * d, c.truth[2] * d);
  const std::vector<core::Mat3> operations = outside::ReadSymmetryFile(program / kSymmetryPrp);
  EXPECT_LT(test::MisorientationDegrees(found, truth, operations), 0.05);
  EXPECT_EQ(state.CurrentLineCount, lines);

  // Each line is now identified as the reflection "M" drew it from (up to its sign).
  for (int line = 1; line <= lines; ++line) {
    const std::optional<ConeVector> cone =
        FitLineCone(LinePoints(state, line), 0, state.Wavelength, DisplayedGeometry(state));
    ASSERT_TRUE(cone);
    core::Vec3 G{};
    bool identified = false;
    core::Hkl hkl{};
    IdentifyLineReflection(*cone, G, identified, hkl, state.EulerAngles, state.LatticeBasis, state.ReciprocalBasis,
                           program);
    EXPECT_TRUE(identified) << "line " << line;
    EXPECT_LT(core::Norm({G[0] - (*cone)[0], G[1] - (*cone)[1], G[2] - (*cone)[2]}), 1e-3 * core::Norm(G)) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Crystals, LineIndexingChain,
    testing::Values(ChainCase{"copper_m3m", 1, {{{3.62, 0, 0}, {0, 3.62, 0}, {0, 0, 3.62}}}, {30, 40, 50}},
                    ChainCase{
                        "copper_m3m_near_a_zone", 1, {{{3.62, 0, 0}, {0, 3.62, 0}, {0, 0, 3.62}}}, {123.4, 3.5, 271.9}},
                    ChainCase{"tetragonal_4_mmm", 7, {{{3.62, 0, 0}, {0, 3.62, 0}, {0, 0, 4.1}}}, {200, 65, 15}}),
    PrintCase);

// The consistency check with the real library over the real chain: the crystal is fixed in the
// specimen, seen now at an x-tilt of 8° and saved at −5°, the saved orientation written in
// another symmetry-equivalent description. The tilts come from the specimen normals, the
// prediction G_saved·R_x(8° − (−5°)) picks the description of the orientation found that agrees
// with the saved one, and it is applied without a warning. A saved orientation 7° off the
// crystal's gives the warning, and the orientation found is applied all the same.
class SavedPatternConsistency : public LineIndexingChain {
 protected:
  struct Checked : LineIndexingNeighbours {
    bool OrientConsistencyChecked() const override { return true; }
  } checked;
};

TEST_F(SavedPatternConsistency, TakesTheDescriptionThatTheTiltPredictsAndWarnsWhenItIsFarOff) {
  const double d = core::Pi / 180;
  const core::Mat3 specimen = core::EulerToMatrix(35 * d, 48 * d, 12 * d);  // G·T of the crystal
  const auto seenAt = [&](double tiltDegrees) {
    return core::MatMul(specimen, test::AxisRotation({1, 0, 0}, tiltDegrees * d));
  };
  const auto angles = [](const core::Mat3& G) {
    double a = 0, b = 0, c = 0;
    core::MatrixToEuler(G, a, b, c);
    return core::Vec3{a * 180 / core::Pi, b * 180 / core::Pi, c * 180 / core::Pi};
  };
  const core::Mat3 current = seenAt(8);
  const ChainCase copper{"copper", 1, {{{3.62, 0, 0}, {0, 3.62, 0}, {0, 0, 3.62}}}, angles(current)};
  MarkAtTruth(copper);
  state.SpecimenNormal = core::TiltsToNormal(8, 0);
  const core::Mat3 fourfold = test::AxisRotation({0, 1, 0}, 90 * d);  // a rotation of the cube

  for (const double off : {0.0, 7.0}) {
    services.messages.clear();
    state.SavedPatterns.clear();
    CurrentPattern saved;
    const core::Mat3 savedG =
        core::MatMul(fourfold, core::MatMul(seenAt(-5), test::AxisRotation({0.6, 0, 0.8}, off * d)));
    const core::Vec3 savedAngles = angles(savedG);
    saved.CpEulerAngle1 = savedAngles[0];
    saved.CpEulerAngle2 = savedAngles[1];
    saved.CpEulerAngle3 = savedAngles[2];
    saved.CpNormal2 = core::TiltsToNormal(-5, 0)[1];
    state.SavedPatterns.push_back(saved);
    state.EulerAngles = {copper.truth[0] + 3, copper.truth[1], copper.truth[2]};
    LineIndexing indexing(state, nullptr, services, *shell, controls, checked);
    indexing.cmdIndexLines_Click();

    const core::Mat3 found =
        core::EulerToMatrix(state.EulerAngles[0] * d, state.EulerAngles[1] * d, state.EulerAngles[2] * d);
    if (off == 0) {
      EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
      // Not merely the orientation modulo symmetry: the saved pattern's description of it.
      EXPECT_LT(test::MisorientationDegrees(found, core::MatMul(fourfold, current), {core::Identity<3>()}), 0.05);
    } else {
      ASSERT_EQ(services.messages.size(), 1u);
      EXPECT_EQ(services.messages[0].text, kInconsistentMessage);
      EXPECT_LT(test::MisorientationDegrees(found, current, outside::ReadSymmetryFile(program / kSymmetryPrp)), 0.05);
    }
  }
}

}  // namespace
}  // namespace mirvo::workflow
