// Ab-initio indexing end to end with the real converter, indexing program and lattice-symmetry
// program: lines marked along the simulated cones of a known crystal in a known orientation come
// back as its conventional cell and orientation (modulo the crystal's symmetry); a run whose
// indexing fails shows a message, offers no earlier results and changes nothing.
#include "workflow/abinitio_indexing.h"

#include "app/child_process.h"
#include "model/platform_services_double.h"
#include "core/lattice_calculator.h"
#include "tests/support/test_folder.h"
#include "tests/workflow/marked_pattern.h"
#include "workspace/marked_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

using mirvo::Matrix3;
using mirvo::core::Mat3;
using mirvo::test::DetectorSetup;
using mirvo::test::SimulatedCrystal;
using mirvo::workflow::CandidateChoice;
namespace fs = std::filesystem;

// The recording double, but children really run.
struct RunningServices : mirvo::RecordingPlatformServices {
  mirvo::ProcessResult RunProcess(const mirvo::ProcessRequest& request) override {
    RecordingPlatformServices::RunProcess(request);
    return mirvo::RunChildProcess(request);
  }
};

struct Dialog : mirvo::workflow::AbInitioNeighbours {
  std::vector<std::vector<std::string>> shown;
  std::optional<Matrix3> lattice;
  std::array<double, 3> euler{};
  CandidateChoice ShowCandidates(const std::vector<std::string>& captions) override {
    shown.push_back(captions);
    return {captions.empty() ? 0 : 1, true};  // the best candidate, with its conventional cell
  }
  void SetWorkingSolution(const Matrix3& l, const std::array<double, 3>& e) override {
    lattice = l;
    euler = e;
  }
};

class AbInitioChain : public mirvo::test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // A program folder of its own: the exchange files are written beside the programs.
    for (const char* program : {"Grenlap", "Tessal", "LePage"})
      fs::create_symlink(mirvo::test::ProgramDir() / program, Folder() / program);
    mirvo::SetDefaults(state);
    shell.emplace(services, Folder().string());
    services.messageAnswers = {mirvo::MessageAnswer::Ok};  // the "Cells" box
  }
  void Run() {
    mirvo::workflow::AbInitioIndexing step(state, services, *shell, dialog);
    step.cmdAbInitioIndexing_Click();
  }
  std::string Messages() const {
    std::string all;
    for (const auto& m : services.messages) all += m.title + ": " + m.text + "\n";
    return all;
  }

  mirvo::ProgramState state;
  RunningServices services;
  std::optional<mirvo::ModuleShell> shell;
  Dialog dialog;
};

std::string ResultsOfAnEarlierRun() {
  return "  Direct basis vectors (in rows) = inverse of UB matrix;\r\n x\r\n 3 0 0\r\n 0 3 0\r\n 0 0 3\r\n";
}

Mat3 Basis(const mirvo::core::LatticeParameters& p) {
  Mat3 A;
  EXPECT_EQ(mirvo::core::ParamToAbas(p, A), mirvo::core::CellStatus::Ok);
  return A;
}

struct CrystalCase {
  const char* name;
  mirvo::core::LatticeParameters cell;  // conventional
  std::array<double, 3> euler;
  bool faceCentred;
  bool hexagonal;
};

class AbInitioCrystal : public AbInitioChain, public ::testing::WithParamInterface<CrystalCase> {};

TEST_P(AbInitioCrystal, FindsTheConventionalCellAndTheOrientation) {
  const CrystalCase& c = GetParam();
  SimulatedCrystal crystal;
  crystal.Lattice = Basis(c.cell);
  crystal.Euler = c.euler;
  crystal.Reflections = mirvo::test::LowIndexReflections(
      12, c.faceCentred ? mirvo::test::FaceCentredAllowed : [](const mirvo::core::Hkl&) { return true; });
  // Twelve lines of twelve reflections, one cone each.
  ASSERT_EQ(mirvo::test::MarkSimulatedPattern(state, crystal, DetectorSetup{}, Folder(), 12, 0, nullptr, false), 12);
  const Matrix3 before = state.LatticeBasis;
  Run();
  ASSERT_EQ(dialog.shown.size(), 1u) << Messages();
  ASSERT_FALSE(dialog.shown[0].empty()) << "no candidates";
  ASSERT_TRUE(dialog.lattice) << Messages();
  EXPECT_EQ(state.LatticeBasis, before) << "the step fills the working copy only";

  mirvo::core::LatticeParameters found{};
  ASSERT_TRUE(mirvo::core::AbasToParam(*dialog.lattice, found));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(found[i], c.cell[i], 0.005 * c.cell[i]) << "length " << i;
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(found[i], c.cell[i], 0.1) << "angle " << i;
  const auto symmetry = c.hexagonal ? mirvo::test::HexagonalRotations() : mirvo::test::CubicRotations();
  const double misorientation = mirvo::test::MisorientationDegrees(dialog.euler, c.euler, symmetry);
  EXPECT_LT(misorientation, 0.5);
  RecordProperty("a_error_percent", std::to_string(100 * (found[0] / c.cell[0] - 1)));
  RecordProperty("c_error_percent", std::to_string(100 * (found[2] / c.cell[2] - 1)));
  RecordProperty("misorientation_degrees", std::to_string(misorientation));
  EXPECT_EQ(state.ChosenBasis, 1);
  EXPECT_TRUE(state.RunLePage);
  for (const char* name : {"RLV.idx", "LePage.inp", "LePage.lis"}) EXPECT_FALSE(fs::exists(Folder() / name)) << name;
  EXPECT_TRUE(fs::exists(Folder() / "RLV_idx.res"));
}

INSTANTIATE_TEST_SUITE_P(
    Crystals, AbInitioCrystal,
    ::testing::Values(CrystalCase{"FaceCentredCubic", {3.615, 3.615, 3.615, 90, 90, 90}, {17, 63, 124}, true, false},
                      CrystalCase{"Hexagonal", {2.95, 2.95, 4.68, 90, 90, 120}, {48, 35, 12}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AbInitioChain, AFailedIndexingRunShowsAMessageAndChangesNothing) {
  // The indexing program stops with an error status and writes nothing (a program that only
  // fails stands in for it: valid marks never make the real one fail, as the converter refuses
  // fewer than four vectors). Results of an earlier run must not be offered.
  fs::remove(Folder() / "Tessal");
  fs::create_symlink("/bin/false", Folder() / "Tessal");
  mirvo::test::WriteFile(Folder() / "RLV_idx.res", ResultsOfAnEarlierRun());
  mirvo::test::WriteFile(Folder() / "LePage.inp",
                         "  NOSCREEN\r\n  METR      0.3\r\n  CELL      3.000000    3.000000    3.000000      "
                         "90.0000   90.0000   90.0000  P\r\n  CALC\r\n  QUIT\r\n");
  SimulatedCrystal crystal;
  crystal.Lattice = Basis({3.615, 3.615, 3.615, 90, 90, 90});
  crystal.Reflections = mirvo::test::LowIndexReflections(12, mirvo::test::FaceCentredAllowed);
  ASSERT_EQ(mirvo::test::MarkSimulatedPattern(state, crystal, DetectorSetup{}, Folder(), 12, 0, nullptr, false), 12);
  const Matrix3 before = state.LatticeBasis;
  Run();
  ASSERT_EQ(services.messages.size(), 1u) << Messages();
  EXPECT_NE(services.messages[0].text.find("The indexing program Tessal ended with exit status 1"), std::string::npos)
      << Messages();
  EXPECT_TRUE(dialog.shown.empty());
  EXPECT_FALSE(dialog.lattice);
  EXPECT_EQ(state.LatticeBasis, before);
  EXPECT_EQ(state.ChosenBasis, 0);
  EXPECT_FALSE(fs::exists(Folder() / "RLV_idx.res"));
  EXPECT_FALSE(fs::exists(Folder() / "LePage.inp"));
  EXPECT_TRUE(fs::exists(Folder() / "RLV.idx")) << "the converter did run";
}

}  // namespace
