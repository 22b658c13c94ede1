// The Settings dialog's working copy: what each page's Apply commits, OK, the phi1 bookkeeping,
// the specimen-normal check, the lattice refusal, and the stiffness dialog.
#include "app/settings_model.h"

#include "model/platform_services_double.h"
#include "app/stiffness_model.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace mirvo {
namespace {

// The tests below count on what SetDefaults puts into the fresh state: Euler angles of 10, 20 and
// 30 degrees, a specimen normal of (0, 0, 1), and one element with four atoms. A change to those
// defaults shows up as failures in tests that never name them.
std::unique_ptr<ProgramState> Defaults() {
  auto s = std::make_unique<ProgramState>();
  SetDefaults(*s);
  return s;
}

// Conversions that mark what they produced, so that a test sees where a value came from.
OrientationConversions MarkingConversions() {
  // Both functions ignore their matrix argument, so the results depend on the numbers handed in
  // and nothing else.
  OrientationConversions c;
  c.EulerToBeam = [](const std::array<double, 3>& e, const Matrix3&) {
    return std::array<double, 3>{e[0] / 1000, e[1] / 1000, e[2] / 1000};
  };
  // There is no output for phi1, because a beam direction fixes just the other two angles. The
  // beam (0.1, 0.2, 0.3) gives Phi 10 and phi2 20, and its third component is not used.
  c.BeamToEuler = [](const std::array<double, 3>& b, const Matrix3&, double& Phi, double& phi2) {
    Phi = 100 * b[0];
    phi2 = 100 * b[1];
  };
  return c;
}

// One committed setting: how to change it in the working copy, how to read it in the state,
// and the pages whose Apply commits it.
struct Field {
  const char* name;
  // Must set a value that differs from the default. Otherwise the setting looks uncommitted even
  // on the page that commits it.
  std::function<void(SettingsWorkingCopy&)> change;
  // Integer, float and bool settings are all widened to double, so one comparison serves the whole
  // table; BeepOn reads as 0 or 1.
  std::function<double(const ProgramState&)> read;
  // Numbers as in SettingsPage, from 1 to 6. A setting with two pages must be committed by the
  // Apply of either one.
  std::set<int> pages;
};

std::vector<Field> Fields() {
  // Some rows read a derived value instead of the one they change. The tilt of 30 degrees is seen
  // as the y component of the stored normal, sin 30 = 0.5 instead of 0. The two lattice rows make
  // the same edit, but the second reads the reciprocal basis, so it fails if a commit forgets to
  // recompute it. A new setting needs a row here to be covered by both the Apply and the OK tests.
  return {
      {"CameraLength", [](auto& w) { w.CameraLength = 30; }, [](auto& s) { return s.CameraLength; }, {2}},
      {"PixelSize", [](auto& w) { w.PixelSize = 0.1; }, [](auto& s) { return s.PixelSize; }, {2}},
      {"Wavelength", [](auto& w) { w.Wavelength = 2; }, [](auto& s) { return s.Wavelength; }, {2}},
      {"PatternCenter", [](auto& w) { w.PatternCenter[1] = 3; }, [](auto& s) { return s.PatternCenter[1]; }, {2}},
      {"MagneticRotation", [](auto& w) { w.MagneticRotation = 5; }, [](auto& s) { return s.MagneticRotation; }, {2}},
      {"TiltX", [](auto& w) { w.TiltX = 30; }, [](auto& s) { return s.SpecimenNormal[1]; }, {2}},
      {"phi1", [](auto& w) { w.EulerAngles[0] = 40; }, [](auto& s) { return s.EulerAngles[0]; }, {1, 2}},
      {"Phi", [](auto& w) { w.EulerAngles[1] = 41; }, [](auto& s) { return s.EulerAngles[1]; }, {1, 2}},
      {"phi2", [](auto& w) { w.EulerAngles[2] = 42; }, [](auto& s) { return s.EulerAngles[2]; }, {1, 2}},
      {"LatticeBasis", [](auto& w) { w.LatticeBasis[0][0] = 4; }, [](auto& s) { return s.LatticeBasis[0][0]; }, {3}},
      {"ReciprocalBasis",
       [](auto& w) { w.LatticeBasis[0][0] = 4; },
       [](auto& s) { return s.ReciprocalBasis[0][0]; },
       {3}},
      {"ElementCount", [](auto& w) { w.ElementCount = 2; }, [](auto& s) { return s.ElementCount; }, {4}},
      {"ElementNumbers", [](auto& w) { w.ElementNumbers[0] = 7; }, [](auto& s) { return s.ElementNumbers[0]; }, {4}},
      {"AtomCount", [](auto& w) { w.AtomCount[0] = 3; }, [](auto& s) { return s.AtomCount[0]; }, {4}},
      {"AtomXYZ", [](auto& w) { w.AtomXYZ[0][1][0] = 0.25f; }, [](auto& s) { return s.AtomXYZ[0][1][0]; }, {4}},
      {"Occupancy", [](auto& w) { w.Occupancy[0][0] = -0.5f; }, [](auto& s) { return s.Occupancy[0][0]; }, {4}},
      {"LaueGroup", [](auto& w) { w.LaueGroup = 9; }, [](auto& s) { return s.LaueGroup; }, {4}},
      {"MaxMillerIndex", [](auto& w) { w.MaxMillerIndex = 7; }, [](auto& s) { return s.MaxMillerIndex; }, {5}},
      {"MinIntensityRatio",
       [](auto& w) { w.MinIntensityRatio = 0.3f; },
       [](auto& s) { return s.MinIntensityRatio; },
       {5}},
      {"NumberOfReflections",
       [](auto& w) { w.NumberOfReflections = 9; },
       [](auto& s) { return s.NumberOfReflections; },
       {5}},
      {"IndexingStrategy", [](auto& w) { w.IndexingStrategy = 3; }, [](auto& s) { return s.IndexingStrategy; }, {5, 6}},
      {"IndexingP1", [](auto& w) { w.IndexingP1 = 4; }, [](auto& s) { return s.IndexingP1; }, {5, 6}},
      {"IndexingP2", [](auto& w) { w.IndexingP2 = 5; }, [](auto& s) { return s.IndexingP2; }, {5, 6}},
      {"MaxDetectedLines", [](auto& w) { w.MaxDetectedLines = 12; }, [](auto& s) { return s.MaxDetectedLines; }, {6}},
      {"GerigKlein", [](auto& w) { w.GerigKlein = 1; }, [](auto& s) { return s.GerigKlein; }, {6}},
      {"UseMask", [](auto& w) { w.UseMask = 1; }, [](auto& s) { return s.UseMask; }, {6}},
      {"DiskSize", [](auto& w) { w.DiskSize = 4; }, [](auto& s) { return s.DiskSize; }, {6}},
      {"ColorDetected", [](auto& w) { w.ColorDetected = 1; }, [](auto& s) { return s.ColorDetected; }, {6}},
      {"ColorSimulated", [](auto& w) { w.ColorSimulated = 2; }, [](auto& s) { return s.ColorSimulated; }, {6}},
      {"ColorMarking", [](auto& w) { w.ColorMarking = 3; }, [](auto& s) { return s.ColorMarking; }, {6}},
      {"BeepOn", [](auto& w) { w.BeepOn = true; }, [](auto& s) { return s.BeepOn; }, {6}},
  };
}

class ApplyOnPage : public ::testing::TestWithParam<int> {};

// Works in both directions: a setting that its own page fails to commit breaks the test, and so
// does one that a foreign page commits.
TEST_P(ApplyOnPage, CommitsExactlyThePageFields) {
  const int page = GetParam();
  const auto before = Defaults();
  for (const Field& field : Fields()) {
    // State and working copy are rebuilt for each setting, so a single edit is pending at a time
    // and an earlier commit cannot hide a missing one.
    auto state = std::make_unique<ProgramState>(*before);
    SettingsWorkingCopy w;
    CopySettingsIn(*state, w);
    field.change(w);
    RecordingPlatformServices services;
    ASSERT_TRUE(ApplyPage(static_cast<SettingsPage>(page), w, *state, services, MarkingConversions()));
    // The comparison is with the defaults and not with the edited value, since a commit may
    // transform what it takes over: an occupancy of -0.5 arrives as 0.5.
    const bool changed = field.read(*state) != field.read(*before);
    EXPECT_EQ(changed, field.pages.count(page) == 1) << field.name << " on page " << page;
  }
}

// Range leaves out its end, so this gives pages 1 to 6. Other suites below start at 0, which
// stands for OK there.
INSTANTIATE_TEST_SUITE_P(Pages, ApplyOnPage, ::testing::Range(1, 7),
                         [](const auto& info) { return "Page" + std::to_string(info.param); });

// OK is the union of all the pages, so the page sets of the table play no part here. CommitAll
// also takes no conversions, unlike ApplyPage.
TEST(CommitAll, OkCommitsEveryField) {
  const auto before = Defaults();
  for (const Field& field : Fields()) {
    auto state = std::make_unique<ProgramState>(*before);
    SettingsWorkingCopy w;
    CopySettingsIn(*state, w);
    field.change(w);
    RecordingPlatformServices services;
    ASSERT_TRUE(CommitAll(w, *state, services));
    EXPECT_NE(field.read(*state), field.read(*before)) << field.name;
  }
}

TEST(CommitAll, OkTakesTheNormalFromTheTiltsAndTheOrientationFromTheEulerAngles) {
  auto state = Defaults();
  SettingsWorkingCopy w;
  CopySettingsIn(*state, w);
  // Normal mode and beam mode matter to the Apply of their own pages. OK passes over what was
  // typed in those modes and uses the untouched tilts and Euler angles, so the defaults come out
  // again: (0, 0, 1) and (10, 20, 30).
  w.NormalMode = true;
  w.SpecimenNormal = {1, 0, 0};  // typed in normal mode, not applied
  w.BeamMode = true;
  w.DirectBeam = {1, 1, 1};
  RecordingPlatformServices services;
  ASSERT_TRUE(CommitAll(w, *state, services));
  EXPECT_EQ(state->SpecimenNormal, (std::array<double, 3>{0, 0, 1}));
  EXPECT_EQ(state->EulerAngles, (std::array<double, 3>{10, 20, 30}));
}

TEST(UnitCellCommit, SlotsBeyondTheCountsStayAndOccupancyIsPositive) {
  auto state = Defaults();
  SettingsWorkingCopy w;
  CopySettingsIn(*state, w);
  // Both counts are left alone, so these two entries are present in the working copy but not in
  // use. A commit that copied whole arrays would carry them into the state.
  w.AtomXYZ[0][5] = {0.1f, 0.2f, 0.3f};  // atom 6 of element 1, beyond the count of 4
  w.ElementNumbers[3] = 9;               // element slot 4, beyond the count of 1
  w.Occupancy[0][2] = -0.25f;
  RecordingPlatformServices services;
  ASSERT_TRUE(ApplyPage(SettingsPage::UnitCell, w, *state, services, {}));
  EXPECT_EQ(state->AtomXYZ[0][5], (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(state->ElementNumbers[3], 0);
  // The sign is dropped on commit, so the state holds a positive occupancy whatever sign was
  // typed.
  EXPECT_EQ(state->Occupancy[0][2], 0.25f);
  // The working copy keeps the extra atom for the next opening.
  CopySettingsIn(*state, w);
  EXPECT_EQ(w.AtomXYZ[0][5], (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
  // The two kinds of unused slot behave differently when the settings are copied in again. The
  // sixth atom of an element in use keeps its typed position, while the 9 typed into the unused
  // element slot is replaced by 1.
  EXPECT_EQ(w.ElementNumbers[3], 1);  // unused slots start with entry 1 and one atom
  EXPECT_EQ(w.AtomCount[3], 1);
}

// All in degrees. The shown angle is the stored one plus the magnetic rotation, brought back by a
// full turn where the sum leaves the circle: 350 + 20 = 370 gives 10, and 5 - 20 = -15 gives 345.
struct Phi1Case {
  double stored;
  double magnetic;
  double shown;
};

class Phi1Bookkeeping : public ::testing::TestWithParam<Phi1Case> {};

TEST_P(Phi1Bookkeeping, ShownAndStoredPhi1RoundTrip) {
  const auto [stored, magnetic, shown] = GetParam();
  EXPECT_DOUBLE_EQ(ShownPhi1(stored, magnetic), shown);
  // The way back subtracts the rotation and wraps again: 10 - 20 = -10 gives 350. If the two
  // functions disagreed, each opening and closing of the dialog would turn the crystal a little.
  EXPECT_DOUBLE_EQ(StoredPhi1(shown, magnetic), stored);
}

INSTANTIATE_TEST_SUITE_P(Angles, Phi1Bookkeeping,
                         ::testing::Values(Phi1Case{350, 20, 10}, Phi1Case{5, -20, 345}, Phi1Case{0, 0, 0},
                                           Phi1Case{10, 0, 10}, Phi1Case{200, 100, 300}),
                         [](const auto& info) {
                           return "Stored" + mirvo::test::CaseName(info.param.stored) + "Magnetic" +
                                  mirvo::test::CaseName(info.param.magnetic);
                         });

// The same sum through the dialog's own path: CopySettingsIn adds the rotation and CommitAll takes
// it off again. OK without an edit must therefore leave phi1 as it was.
TEST(Phi1Bookkeeping, OkStoresTheShownAngleBackWithTheMagneticRotation) {
  auto state = Defaults();
  state->EulerAngles[0] = 350;
  state->MagneticRotation = 20;
  SettingsWorkingCopy w;
  CopySettingsIn(*state, w);
  EXPECT_DOUBLE_EQ(w.EulerAngles[0], 10);
  RecordingPlatformServices services;
  ASSERT_TRUE(CommitAll(w, *state, services));
  EXPECT_DOUBLE_EQ(state->EulerAngles[0], 350);
}

TEST(OrientationApply, BeamModeConvertsAndAZeroBeamGivesZeroAngles) {
  auto state = Defaults();
  SettingsWorkingCopy w;
  CopySettingsIn(*state, w);
  w.BeamMode = true;
  w.DirectBeam = {0.1, 0.2, 0.3};
  RecordingPlatformServices services;
  ASSERT_TRUE(ApplyPage(SettingsPage::Orientation, w, *state, services, MarkingConversions()));
  EXPECT_DOUBLE_EQ(state->EulerAngles[1], 10);
  EXPECT_DOUBLE_EQ(state->EulerAngles[2], 20);
  EXPECT_DOUBLE_EQ(state->EulerAngles[0], 10);  // phi1 kept
  // A zero vector has no direction. The angles left by the first Apply are 10 and 20, so the zeros
  // expected next can come from this second Apply alone, and phi1 must still be 10.
  w.DirectBeam = {0, 0, 0};
  ASSERT_TRUE(ApplyPage(SettingsPage::Orientation, w, *state, services, MarkingConversions()));
  EXPECT_EQ(state->EulerAngles, (std::array<double, 3>{10, 0, 0}));
}

// The typed vector may have any length; the result is a unit vector. The beep tells that the
// direction itself had to be corrected, so rescaling (0, 0, 5) to (0, 0, 1) is silent.
struct NormalCase {
  std::array<double, 3> typed;
  bool beep;
  std::array<double, 3> result;
};

class SpecimenNormalCheck : public ::testing::TestWithParam<NormalCase> {};

// CheckSpecimenNormal works in place and also returns true when it had to correct the vector. The
// beep flag is what separates a corrected normal from an accepted one.
TEST_P(SpecimenNormalCheck, KeepsTheNormalWithinEightyDegreesAndMakesItUnit) {
  std::array<double, 3> n = GetParam().typed;
  bool beeped = false;
  ASSERT_TRUE(CheckSpecimenNormal(n, beeped));
  EXPECT_EQ(beeped, GetParam().beep);
  // The loose tolerance is for the table, which gives 0.70711 for the square root of one half. The
  // length is checked far more tightly on the next line.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(n[i], GetParam().result[i], 5e-5) << i;
  EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-15);
}

// The cases fit two steps. A z that is zero or negative becomes 1, then z is raised to 0.16 of the
// in-plane length if it is less. So (1, 0, 0) becomes (1, 0, 1) before scaling, while (10, 0, 0)
// becomes (10, 0, 1.6), of length sqrt(102.56). For (3, 4, 0.8) the in-plane length is 5 and 0.8 /
// 5 is exactly 0.16, which still passes without a beep.
INSTANTIATE_TEST_SUITE_P(
    Normals, SpecimenNormalCheck,
    ::testing::Values(NormalCase{{1, 0, 0}, true, {0.70711, 0, 0.70711}},
                      NormalCase{{0, 1, 0}, true, {0, 0.70711, 0.70711}},
                      NormalCase{{10, 0, 0}, true, {10 / std::sqrt(102.56), 0, 1.6 / std::sqrt(102.56)}},
                      NormalCase{{0, 0, 5}, false, {0, 0, 1}},
                      NormalCase{
                          {3, 4, 0.8}, false, {3 / std::sqrt(25.64), 4 / std::sqrt(25.64), 0.8 / std::sqrt(25.64)}},
                      NormalCase{{0, 0, -5}, true, {0, 0, 1}},
                      // Components whose squares leave the doubles: the direction all the same.
                      NormalCase{{1e308, 0, 1}, true, {1 / std::sqrt(1.0256), 0, 0.16 / std::sqrt(1.0256)}},
                      NormalCase{{0, -1e300, 1e300}, false, {0, -std::sqrt(0.5), std::sqrt(0.5)}},
                      NormalCase{{1e-320, 0, 0}, true, {0, 0, 1}}),
    [](const auto& info) { return mirvo::test::CaseName(info.param.typed); });

TEST(SpecimenNormalCheck, ZeroNormalIsRefusedAndThePreviousNormalKept) {
  std::array<double, 3> n{0, 0, 0};
  bool beeped = false;
  EXPECT_FALSE(CheckSpecimenNormal(n, beeped));
  auto state = Defaults();
  // A unit vector other than the default, so that keeping the previous normal can be told from
  // falling back to (0, 0, 1).
  state->SpecimenNormal = {0, 0.6, 0.8};
  SettingsWorkingCopy w;
  CopySettingsIn(*state, w);
  w.NormalMode = true;
  w.SpecimenNormal = {0, 0, 0};
  RecordingPlatformServices services;
  // A refused normal does not make the Apply fail. The page reports success, beeps once and leaves
  // the old normal in the state.
  ASSERT_TRUE(ApplyPage(SettingsPage::Microscope, w, *state, services, {}));
  EXPECT_EQ(state->SpecimenNormal, (std::array<double, 3>{0, 0.6, 0.8}));
  EXPECT_EQ(services.beeps, 1);
  // The zero vector must not reach the tilt calculation, where it could leave a NaN in the box the
  // user sees next.
  EXPECT_TRUE(std::isfinite(w.TiltX));
}

// A tilt of 30 degrees about x gives y = sin 30 = 0.5 and z = cos 30 = sqrt(0.75).
TEST(SpecimenNormalCheck, TiltModeComputesTheNormalOfTheTilts) {
  auto state = Defaults();
  SettingsWorkingCopy w;
  CopySettingsIn(*state, w);
  w.TiltX = 30;
  RecordingPlatformServices services;
  ASSERT_TRUE(ApplyPage(SettingsPage::Microscope, w, *state, services, {}));
  EXPECT_NEAR(state->SpecimenNormal[1], 0.5, 1e-15);
  EXPECT_NEAR(state->SpecimenNormal[2], std::sqrt(0.75), 1e-15);
}

// A basis the determinant check passes (det = 1e20) whose inverse overflows: its entry (3, 2) is
// 1e160 · 1e160 / 1e20.
const Matrix3 kInverseOverflows = {{{1, 1e160, 0}, {0, 1, 1e-300}, {1e160, 0, 1}}};

// The determinant is the cube of the scale, which is what the lattice check looks at: 0.5 gives
// 0.125, and the cube root of 0.9999 gives 0.9999, just under the limit of 1.
Matrix3 Scaled(double Scale) {
  Matrix3 m{};
  for (int i = 0; i < 3; ++i) m[i][i] = Scale;
  return m;
}

// Lattice × reciprocal, which is the identity when the two agree.
Matrix3 Product(const Matrix3& L, const Matrix3& R) {
  // The zero start is needed because the loops add to the entries.
  Matrix3 p{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) p[i][j] += L[i][k] * R[k][j];
  return p;
}

struct LatticeCase {
  const char* name;
  Matrix3 basis;
  bool refused;
};

class LatticeRefusal : public ::testing::TestWithParam<LatticeCase> {};

TEST_P(LatticeRefusal, ApplyAndOkRefuseALatticeBelowOneCubicAngstromOrWithoutAnInverse) {
  // The same basis goes through the Apply of the Lattice page and then through OK, each on a fresh
  // state, because both must refuse by the same rule.
  for (const bool ok : {false, true}) {
    auto state = Defaults();
    const auto before = std::make_unique<ProgramState>(*state);
    SettingsWorkingCopy w;
    CopySettingsIn(*state, w);
    w.LatticeBasis = GetParam().basis;
    // A valid edit from another page. It shows that OK checks the lattice before it writes
    // anything: with a bad lattice the camera length must stay as it was too.
    w.CameraLength = 30;
    RecordingPlatformServices services;
    const bool committed =
        ok ? CommitAll(w, *state, services) : ApplyPage(SettingsPage::Lattice, w, *state, services, {});
    EXPECT_EQ(committed, !GetParam().refused);
    if (GetParam().refused) {
      ASSERT_EQ(services.messages.size(), 1u);
      EXPECT_EQ(services.messages[0].text, "Wrong lattice parameters!");
      EXPECT_EQ(services.messages[0].title, "MirvoCalc warning!");
      EXPECT_EQ(state->LatticeBasis, before->LatticeBasis);
      EXPECT_EQ(state->ReciprocalBasis, before->ReciprocalBasis);
      EXPECT_EQ(state->CameraLength, before->CameraLength);  // OK commits nothing at all
    } else {
      EXPECT_TRUE(services.messages.empty());
      EXPECT_EQ(state->LatticeBasis, GetParam().basis);
      // Checks the stored pair against each other, so a reciprocal basis left over from the old
      // lattice fails here.
      const Matrix3 p = Product(state->LatticeBasis, state->ReciprocalBasis);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(p[i][j], i == j ? 1 : 0, 1e-15);
    }
  }
}

// The limit applies to the size of the determinant and not to its sign. A determinant of exactly 1
// is accepted, and so is -8 from the scale -2, a left-handed basis.
INSTANTIATE_TEST_SUITE_P(Determinants, LatticeRefusal,
                         ::testing::Values(LatticeCase{"Zero", Scaled(0), true}, LatticeCase{"Half", Scaled(0.5), true},
                                           LatticeCase{"JustBelowOne", Scaled(std::cbrt(0.9999)), true},
                                           LatticeCase{"One", Scaled(1), false},
                                           LatticeCase{"MinusTwo", Scaled(-2), false},
                                           LatticeCase{"Copper", Scaled(3.62), false},
                                           LatticeCase{"InverseOverflows", kInverseOverflows, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StiffnessDialog, EditingAboveTheDiagonalMirrorsBelowIt) {
  StiffnessModel model(DefaultStiffness());
  // Starts as true to prove that a good entry clears the flag and does not just leave it alone.
  bool beep = true;
  // The 36 boxes are numbered row by row, so box k is row k / 6 and column k % 6, counted from 0.
  // Box 1 is therefore the mirror of box 6. The return value is the text the box should show
  // afterwards.
  EXPECT_EQ(model.SetBox(1, "250000", beep), "250000");  // row 1, column 2
  EXPECT_FALSE(beep);
  EXPECT_EQ(model.Working()[1][0], 250000);
  EXPECT_EQ(model.BoxText(6), "250000");
  model.SetBox(6, "7", beep);  // below the diagonal: nothing
  EXPECT_EQ(model.Working()[1][0], 250000);
  // Text that is not a number is answered with a beep and the value the box held before, here the
  // default 166000.
  EXPECT_EQ(model.SetBox(0, "abc", beep), "166000");
  EXPECT_TRUE(beep);
}

TEST(StiffnessDialog, OkRefusesASmallC11AndASingularTensor) {
  auto state = Defaults();
  const Matrix6 before = state->StiffnessTensor;
  RecordingPlatformServices services;
  StiffnessModel small(DefaultStiffness());
  bool beep = false;
  // 0.00000009 is 9e-8, just below the limit of 1e-7 that the message names.
  small.SetBox(0, "0.00000009", beep);
  EXPECT_FALSE(small.Commit(*state, services));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "Error: C_11 cannot be smaller than 0.0000001.");
  EXPECT_EQ(services.messages[0].title, "Warning!");
  StiffnessModel singular(DefaultStiffness());
  // These boxes are the upper triangle of the first 3 x 3 block, and SetBox mirrors them below the
  // diagonal. The block then holds nine equal values, its rows are the same, and the tensor has no
  // inverse although C_11 passes its own check.
  for (int k : {0, 1, 2, 7, 8, 14}) singular.SetBox(k, "100", beep);  // all normal terms equal
  EXPECT_FALSE(singular.Commit(*state, services));
  EXPECT_EQ(services.messages.size(), 2u);
  // Holds after both refusals: Commit must find the inverse before it writes the stiffness.
  EXPECT_EQ(state->StiffnessTensor, before);
}

TEST(StiffnessDialog, OkWritesTheStiffnessAndItsInverse) {
  auto state = Defaults();
  StiffnessModel model(state->StiffnessTensor);
  bool beep = false;
  model.SetBox(1, "70000", beep);
  RecordingPlatformServices services;
  ASSERT_TRUE(model.Commit(*state, services));
  EXPECT_EQ(state->StiffnessTensor[0][1], 70000);
  EXPECT_EQ(state->StiffnessTensor[1][0], 70000);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      double sum = 0;
      // Stiffness times compliance must be the identity. This ties the two stored tensors together
      // without a table of expected compliances.
      for (int k = 0; k < 6; ++k) sum += state->StiffnessTensor[i][k] * state->ComplianceTensor[k][j];
      EXPECT_NEAR(sum, i == j ? 1 : 0, 1e-14);
    }
}

// A lattice found with its orientation (ab-initio indexing) is committed with it by every Apply
// that commits either, in beam mode too, and by OK; pages that commit neither leave both.
class FoundLatticeAndOrientation : public ::testing::TestWithParam<int> {};

TEST_P(FoundLatticeAndOrientation, AreCommittedTogether) {
  const int page = GetParam();  // 0: OK
  auto state = Defaults();
  const auto before = std::make_unique<ProgramState>(*state);
  SettingsWorkingCopy w;
  CopySettingsIn(*state, w);
  // With the marking conversion this beam would give Phi 30 and phi2 20. The expected 45 and 67
  // thus show that the found angles win over the beam boxes.
  w.BeamMode = true;  // the beam direction shown is that of the old orientation
  w.DirectBeam = {0.3, 0.2, 0.1};
  w.LatticeBasis = {{{2.5, 0, 0}, {1.25, 2.165, 0}, {1.25, 0.722, 2.041}}};
  w.EulerAngles = {123, 45, 67};
  // Set last, after the copy-in and the edits. It marks lattice and angles as one result, where
  // either part alone would describe a wrong crystal position.
  w.LatticeWithOrientation = true;
  RecordingPlatformServices services;
  ASSERT_TRUE(page == 0 ? CommitAll(w, *state, services)
                        : ApplyPage(static_cast<SettingsPage>(page), w, *state, services, MarkingConversions()));
  // OK and pages 1 to 3 commit the pair: Orientation and Microscope write the angles, Lattice
  // writes the basis, and each has to bring the other half along.
  const bool both = page <= 3;
  EXPECT_EQ(state->LatticeBasis == w.LatticeBasis, both);
  EXPECT_EQ(state->ReciprocalBasis != before->ReciprocalBasis, both);
  EXPECT_EQ(state->EulerAngles == (std::array<double, 3>{123, 45, 67}), both);
  if (!both) {
    EXPECT_EQ(state->EulerAngles, before->EulerAngles);
  }
  // After pages 4 to 6 the mark must survive, so that a later Apply of one of the first three
  // pages still commits both.
  EXPECT_EQ(w.LatticeWithOrientation, !both) << "a commit of both ends the pairing";
}

INSTANTIATE_TEST_SUITE_P(Pages, FoundLatticeAndOrientation, ::testing::Range(0, 7), [](const auto& info) {
  return info.param == 0 ? std::string("Ok") : "Page" + std::to_string(info.param);
});

TEST(FoundLatticeAndOrientation, ASingularLatticeCommitsNeither) {
  auto state = Defaults();
  const auto before = std::make_unique<ProgramState>(*state);
  // The second row is twice the first, so the determinant is 0. The other lattice of the loop
  // passes the determinant check and fails for want of a finite inverse.
  const Matrix3 flat = {{{1, 0, 0}, {2, 0, 0}, {0, 0, 1}}};
  for (const Matrix3& lattice : {flat, kInverseOverflows})
    for (int page : {1, 2, 3}) {
      SettingsWorkingCopy w;
      CopySettingsIn(*state, w);
      w.LatticeBasis = lattice;
      w.EulerAngles = {123, 45, 67};
      // On page 2 this shows that a refused pair stops the whole Apply, including fields that have
      // nothing to do with the lattice.
      w.CameraLength = 30;  // the Microscope page's own field
      w.LatticeWithOrientation = true;
      RecordingPlatformServices services;
      EXPECT_FALSE(ApplyPage(static_cast<SettingsPage>(page), w, *state, services, MarkingConversions())) << page;
      EXPECT_EQ(state->LatticeBasis, before->LatticeBasis) << page;
      EXPECT_EQ(state->ReciprocalBasis, before->ReciprocalBasis) << page;
      EXPECT_EQ(state->EulerAngles, before->EulerAngles) << page;
      EXPECT_EQ(state->CameraLength, before->CameraLength) << page;
      ASSERT_EQ(services.messages.size(), 1u) << page;
      EXPECT_EQ(services.messages[0].text, kWrongLatticeMessage);
    }
}

// The reflection list is built, after the dialog closes, from what the commit left: the
// request Settings checks before Apply or OK must be that of the state the commit leaves.
// Page 0 is OK; the flag marks a lattice found with its orientation.
class ReflectionListAfterCommit : public ::testing::TestWithParam<std::tuple<int, bool>> {};

// The edits are spread over pages 2 to 5. For a single page the prediction must therefore mix that
// page's working values with the state's values for the rest, exactly as the commit does.
TEST_P(ReflectionListAfterCommit, IsTheListOfTheStateTheCommitLeaves) {
  const struct {
    int page;
    bool foundLattice;
  } c{std::get<0>(GetParam()), std::get<1>(GetParam())};
  auto state = Defaults();
  SettingsWorkingCopy w;
  CopySettingsIn(*state, w);
  w.Wavelength = 0.7093;
  w.LatticeBasis = {{{4, 0, 0}, {0, 4.5, 0}, {0.3, 0, 5}}};
  // Brings the second element slot into use, so that the number, atoms and occupancy set below at
  // index 1 count.
  w.ElementCount = 2;
  w.ElementNumbers[1] = 14;
  w.AtomCount[1] = 2;
  w.AtomXYZ[1][1] = {0.25f, 0.5f, 0.75f};
  w.Occupancy[1][1] = -0.5f;  // committed as 0.5
  w.MaxMillerIndex = 999;
  w.MinIntensityRatio = 0.05f;
  w.LatticeWithOrientation = c.foundLattice;
  // Has to be computed before the commit, which changes the state it reads. An empty page stands
  // for OK.
  const core::ReflectionListRequest predicted = ReflectionListRequestAfter(
      c.page == 0 ? std::nullopt : std::optional(static_cast<SettingsPage>(c.page)), w, *state);
  RecordingPlatformServices services;
  ASSERT_TRUE(c.page == 0 ? CommitAll(w, *state, services)
                          : ApplyPage(static_cast<SettingsPage>(c.page), w, *state, services, MarkingConversions()));
  const core::ReflectionListRequest built = ReflectionListRequestOf(*state);
  // Exact equality throughout, floats included: the prediction must apply the same conversions as
  // the commit, such as the positive occupancy, and not merely come close.
  EXPECT_EQ(predicted.LatticeBasis, built.LatticeBasis);
  EXPECT_EQ(predicted.ElementCount, built.ElementCount);
  EXPECT_EQ(predicted.ElementNumbers, built.ElementNumbers);
  EXPECT_EQ(predicted.AtomCount, built.AtomCount);
  EXPECT_EQ(predicted.AtomXYZ, built.AtomXYZ);
  EXPECT_EQ(predicted.Occupancy, built.Occupancy);
  EXPECT_EQ(predicted.MaxMillerIndex, built.MaxMillerIndex);
  EXPECT_EQ(predicted.MinIntensityRatio, built.MinIntensityRatio);
  EXPECT_EQ(predicted.Wavelength, built.Wavelength);
}

// Seven commits, each with and without the found lattice, make 14 cases. The mark matters for
// pages 1 and 2, which take the lattice from the working copy only when it is set.
INSTANTIATE_TEST_SUITE_P(Commits, ReflectionListAfterCommit,
                         ::testing::Combine(::testing::Range(0, 7), ::testing::Bool()), [](const auto& info) {
                           const int page = std::get<0>(info.param);
                           return (page == 0 ? std::string("Ok") : "Page" + std::to_string(page)) +
                                  (std::get<1>(info.param) ? "FoundLattice" : "");
                         });

struct CapacityCase {
  const char* name;
  core::ReflectionListSize size;
  // Pieces that must occur somewhere in the message, in no fixed order, so its other wording can
  // change without touching the cases.
  std::vector<std::string> says;  // empty: no refusal
};

class ReflectionListCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(ReflectionListCapacity, RefusesOnlyBeyondACapacityAndNamesIt) {
  // 999 is the Miller index limit the user asked for. The message quotes it next to the smaller
  // limit that would fit.
  const std::string message = ReflectionListCapacityMessage(GetParam().size, 999);
  if (GetParam().says.empty()) {
    EXPECT_EQ(message, "");
  } else {
    for (const std::string& part : GetParam().says) EXPECT_NE(message.find(part), std::string::npos) << message;
  }
}

// The first case sits exactly on both capacities, 265720 reflections within reach and 4096 list
// entries, and must pass. One more within reach is refused with a limit of 44 as the way out; too
// many entries can also be cured by a higher intensity ratio, so that message names both settings.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReflectionListCapacity,
    ::testing::Values(CapacityCase{"Fits", {true, 265720, 4096, 999, ""}, {}},
                      // The build reports a table or a crystal it cannot use when the dialog has closed.
                      CapacityCase{"NotMeasured", {false, 0, 0, 0, "the table is missing"}, {}},
                      CapacityCase{
                          "TooManyWithinReach",
                          {true, 265721, 0, 44, ""},
                          {"Miller indices up to 999", "more than 265720 reflections", "'Maximal Miller index' to 44"}},
                      CapacityCase{"TooManyEntries",
                                   {true, 30000, 5210, 999, ""},
                                   {"5210 reflections", "more than the 4096", "'Maximal Miller index'",
                                    "'Minimal intensity ratio'"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvo
