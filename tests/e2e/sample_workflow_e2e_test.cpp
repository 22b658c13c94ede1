// The whole workflow on the build's sample, offscreen, in the program as main() composes it:
// the real controllers and windows, the real child programs (Pendrax1, Brisolt_2, Falvon2,
// Grenlap, Tessal, LePage) started from the case's program folder, the real solver library, and
// the recording platform services answering the dialogs and message boxes.
//
// The chain, in the order a user meets it:
//  1. "Sample.mcpr" from the command line: on each of its three patterns a person marks the
//     strong lines by hand (mouse clicks on the canvas at whole pixels, aimed with a third of a
//     pixel of scatter), then "Indexing" and "PCL",
//     marks the lines near back reflection as well and presses "Save data".
//  2. "Strain" ("CCS", strategy 3) on those saved patterns: from the pictures to the strain.
//     Then "SampleStress.mcpr": plane stress with strategy 3 and "Update", then strategy 0.
//  3. Ab-initio indexing of pattern 1's marked lines with LePage, read from the Settings dialog's
//     boxes and cancelled.
//  4. Profile matching between the first pictures of both projects (one geometry, two strains):
//     the patterns of one project lie 10° apart, far beyond the fit's reach of a few pixels, so
//     the second pattern of the list is the other strain's picture.
//  5. "Save data", "Save project as" and "Load project": the same state.
//
// Every measured value is compared with the truth the pictures were drawn with, read from
// "Sample_truth.txt" (the line positions a person sees come from the sample generator), never
// with an error the program reports. Each step prints one line with its measured errors.
//
// DISABLED_ScatterOverNoiseSeeds runs the same chain on samples drawn and marked with other
// noise seeds (MIRVO_SEEDS of them, 10 by default) and prints, for each measured value, its bias
// and scatter against its tolerance: run it with --gtest_also_run_disabled_tests.
#include "app/child_process.h"
#include "app/composition_root.h"
#include "core/crystal_math.h"
#include "core/lattice_calculator.h"
#include "samples/sample_files.h"
#include "samples/sample_picture.h"
#include "samples/sample_truth.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"
#include "tests/workflow/marked_pattern.h"
#include "workspace/marked_lines.h"
#include "workspace/project_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mirvo::samples {
namespace {

namespace fs = std::filesystem;
using la::kDegree;

// ----- The truth file --------------------------------------------------------------------------

// "Sample_truth.txt": "key : numbers" lines in sections headed "[project names]".
class TruthFile {
 public:
  explicit TruthFile(const fs::path& path) {
    for (const auto& [section, keys] : mirvo::test::ReadKeyedSections(path))
      for (const auto& [key, text] : keys) {
        std::vector<double> numbers;
        const char* p = text.data();
        const char* end = text.data() + text.size();
        while (p < end) {
          while (p < end && *p == ' ') ++p;
          double v = 0;
          const auto [next, ec] = std::from_chars(p, end, v);
          if (ec != std::errc()) break;
          numbers.push_back(v);
          p = next;
        }
        values_[section + key] = numbers;
      }
  }
  // The numbers of Key in the section of Project; a missing key fails the case.
  std::vector<double> Numbers(const std::string& project, const std::string& key, std::size_t count) const {
    for (const auto& [name, numbers] : values_)
      if (name.rfind("[", 0) == 0 && name.find(project) != std::string::npos &&
          name.compare(name.find(']') + 1, std::string::npos, key) == 0) {
        EXPECT_EQ(numbers.size(), count) << key;
        return numbers;
      }
    ADD_FAILURE() << "no \"" << key << "\" for " << project << " in the truth file";
    return std::vector<double>(count, 0.0);
  }
  double Number(const std::string& project, const std::string& key) const { return Numbers(project, key, 1)[0]; }

 private:
  std::map<std::string, std::vector<double>> values_;
};

// The truth of one pattern as the truth file gives it.
struct PatternFacts {
  Mat3 Orientation{};              // from the true Euler angles
  std::array<double, 2> Centre{};  // mm
  double CameraLength = 0;         // mm
};

PatternFacts FactsOf(const TruthFile& truth, const std::string& project, int n) {
  const std::string key = "Pattern " + std::to_string(n) + " ";
  const std::vector<double> e = truth.Numbers(project, key + "true Euler angles (degrees)", 3);
  const std::vector<double> c = truth.Numbers(project, key + "true pattern centre (mm)", 2);
  return {core::EulerToMatrix(e[0] * kDegree, e[1] * kDegree, e[2] * kDegree),
          {c[0], c[1]},
          truth.Number(project, key + "true camera length (mm)")};
}

Mat3 FromEuler(double phi1, double Phi, double phi2) {
  return core::EulerToMatrix(phi1 * kDegree, Phi * kDegree, phi2 * kDegree);
}

// The smallest rotation angle (degrees) between two orientations of the cubic crystal.
double CubicMisorientation(const Mat3& A, const Mat3& B) {
  double best = 360;
  for (const Mat3& S : mirvo::test::CubicRotations()) {
    core::Vec3 axis{};
    double angle = 0;
    core::MatrixToAxisAngle(core::MatMul(core::MatMul(S, A), core::Transposed(B)), axis, angle);
    best = std::min(best, angle / kDegree);
  }
  return best;
}

// ----- The measured errors ---------------------------------------------------------------------

// One measured value against the truth: its signed components and its tolerance, applied to
// every component's magnitude, or with Norm to their Euclidean length (orientations: the rotation
// vector, in degrees). Units as named.
struct Measure {
  std::string name;
  std::vector<double> values;
  double tolerance = 0;
  bool norm = false;

  double Size() const {
    double size = 0;
    for (double v : values) size = norm ? size + v * v : std::max(size, std::fabs(v));
    return norm ? std::sqrt(size) : size;
  }
};

class Measures {
 public:
  // A copy of the value added (a reference into the list would not outlive the next Add).
  Measure Add(std::string name, std::vector<double> values, double tolerance, bool norm = false) {
    all_.push_back({std::move(name), std::move(values), tolerance, norm});
    return all_.back();
  }
  const std::vector<Measure>& All() const { return all_; }

 private:
  std::vector<Measure> all_;
};

// The rotation vector (degrees) that takes the orientation B to A.
std::vector<double> RotationBetween(const Mat3& A, const Mat3& B) {
  core::Vec3 axis{};
  double angle = 0;
  core::MatrixToAxisAngle(core::MatMul(A, core::Transposed(B)), axis, angle);
  return {axis[0] * angle / kDegree, axis[1] * angle / kDegree, axis[2] * angle / kDegree};
}

// ----- The case --------------------------------------------------------------------------------

class SampleWorkflow : public mirvo::test::ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    list = SampleReflectionList(mirvo::test::ProgramDir() / "f0_WaasKirf.dat", Folder() / "scratch");
    PrepareProgram(program);
    samples = Folder() / "Samples";
  }

  // The deliverables the chain runs, in the case's program folder.
  void PrepareProgram(const fs::path& folder) {
    for (const char* name :
         {"f0_WaasKirf.dat", "libMirvoCalc.so", "Pendrax1", "Brisolt_2", "Falvon2", "Grenlap", "Tessal", "LePage"})
      if (!fs::exists(folder / name)) fs::copy_file(mirvo::test::ProgramDir() / name, folder / name);
    services.whileProcessRuns = [this](const ProcessRequest& r) {
      services.processResults.push_back(RunChildProcess(r));
    };
  }

  // A new program, as a new start of MirvoCalc would be, with its program folder and sample
  // folder in Where.
  void NewProgram(const fs::path& where) {
    form = nullptr;
    root.reset();
    fs::create_directories(where / "program folder");
    program = where / "program folder";
    samples = where / "Samples";
    SetAppFolderOverride(program.string());
    services = RecordingPlatformServices{};
    PrepareProgram(program);
    shell = std::make_unique<ModuleShell>(services, AppFolder());
    state = std::make_unique<ProgramState>();
    SetDefaults(*state);
    root = std::make_unique<CompositionRoot>(*state, services, *shell);
    form = &root->MainWindow();
  }

  // The build's sample folder, copied (the steps write beside the pictures).
  void UseBuildSamples() {
    fs::copy(mirvo::test::ProgramDir() / "Samples", samples);
    strainSet = GenerateSet(StrainSample(), list);
    stressSet = GenerateSet(StressSample(), list);
  }

  // A sample of the same crystal and geometry, drawn and marked with other noise seeds.
  void UseReseededSamples(std::uint64_t shift) {
    fs::create_directories(samples);
    const auto reseed = [shift](SampleSet s) {
      for (PatternTruth& p : s.Patterns) {
        p.PictureSeed += 1000 * shift;
        p.MarkSeed += 1000 * shift;
      }
      return s;
    };
    strainSet = GenerateSet(reseed(StrainSample()), list);
    stressSet = GenerateSet(reseed(StressSample()), list);
    WriteSampleFiles(samples, strainSet, stressSet);
  }

  QPushButton* Button(const char* name) const { return form->findChild<QPushButton*>(name); }
  QPushButton* PatternButton(const char* name) const { return form->Pattern()->findChild<QPushButton*>(name); }
  std::string Messages() const {
    std::string all;
    for (const auto& m : services.messages) all += "\n   [" + m.title + "] " + m.text;
    return all;
  }
  void Trigger(const char* menu) {
    QAction* action = form->findChild<QAction*>(menu);
    ASSERT_NE(action, nullptr) << menu;
    ASSERT_TRUE(action->isEnabled()) << menu;
    action->trigger();
  }
  // "Load project" of Project. Saved patterns that no project file holds yet are discarded: the
  // program asks first, and the answer is Yes.
  void OpenProjectFromMenu(const fs::path& project, bool DiscardSaved) {
    if (DiscardSaved) services.messageAnswers.push_back(MessageAnswer::Yes);
    services.openAnswers.push_back({project.string()});
    Trigger("mnuOpenProject");
    ASSERT_EQ(state->PatternList.size(), 4u) << Messages();
    ASSERT_EQ(state->CurrentPatternIndex, 1);
  }
  Mat3 Orientation() const { return FromEuler(state->EulerAngles[0], state->EulerAngles[1], state->EulerAngles[2]); }

  // A person marks lines on the displayed pattern n (1-based) of Set: of the lines drawn on it
  // whose Bragg angles lie between Lowest and Highest (degrees), those with the longest runs
  // (the sample's rule for its marked projects), up to Count, each by left clicks along it and a
  // right click on its last point. The clicks land on whole pixels, aimed at the line with the
  // sample's marking scatter; a click that would land on a marker already there (and pick it
  // up) is left out. Returns the lines' true indices.
  std::vector<core::Hkl> MarkLinesByHand(const GeneratedSet& set, int n, double Lowest, double Highest, int Count) {
    std::vector<PatternLine> lines;
    for (const PatternLine& line : set.Drawn[static_cast<std::size_t>(n - 1)])
      if (line.BraggAngle > Lowest * kDegree && line.BraggAngle < Highest * kDegree) lines.push_back(line);
    PatternTruth aim = set.Truth.Patterns[static_cast<std::size_t>(n - 1)];
    aim.MarkSeed += 7 + static_cast<std::uint64_t>(Lowest);  // the hand's own scatter
    QWidget* canvas = root->Workspace().picCanvas();
    std::vector<core::Hkl> indices;
    for (const MarkedLine& line : MarkLines(aim, lines, Count)) {
      std::vector<QPoint> clicks;
      for (const PicturePoint& q : line.Marked) {
        const QPoint c(static_cast<int>(std::lround(q[0])), static_cast<int>(std::lround(q[1])));
        bool onMarker = false;
        for (int l = 1; l <= state->CurrentLineCount; ++l)
          for (const CanvasPoint& m : LinePoints(*state, l))
            onMarker = onMarker || std::hypot(m.X - c.x(), m.Y - c.y()) < state->DiskSize + 3;
        if (!onMarker) clicks.push_back(c);
      }
      const int before = state->CurrentLineCount;
      for (std::size_t k = 0; k < clicks.size(); ++k)
        QTest::mouseClick(canvas, k + 1 == clicks.size() ? Qt::RightButton : Qt::LeftButton, {}, clicks[k]);
      EXPECT_EQ(state->CurrentLineCount, before + 1);
      EXPECT_TRUE(state->LastLineClosed);
      EXPECT_EQ(state->LinePointCount[static_cast<std::size_t>(before)], static_cast<int>(clicks.size()));
      indices.push_back(line.hkl);
    }
    return indices;
  }

  // Step 1 on the displayed pattern n of "Sample.mcpr": the strongest lines (the {111} and {200}
  // families, Bragg angles below 30°, which stand out most) by hand; "Indexing", which keeps the
  // orientation in the crystal frame of the project's nominal one; "PCL". Then the other lines ({220}, {420} and {331}, the last two
  // near back reflection, which tell most about the strain) by hand as well, and "Save data".
  //
  // "PCL" fits the unstrained crystal: the strain moves a line by about ε tan θ, so lines near
  // back reflection (tan θ ≈ 3) would pull the pattern centre by up to 0.03 mm, while the
  // strongest lines (tan θ ≈ 0.45) keep it within a few micrometres.
  void Calibrate(const TruthFile& truth, int n, Measures& m) {
    const PatternFacts facts = FactsOf(truth, kSampleProject, n);
    std::vector<core::Hkl> indices = MarkLinesByHand(strainSet, n, 0, 30, 16);
    const int lines = state->CurrentLineCount;
    // With the pattern centre off by d, the cone axes the marks give are turned by up to about
    // atan(|d| / CL): that is as close as the orientation search can come before "PCL".
    const std::string key = "Pattern " + std::to_string(n) + " ";
    const std::vector<double> pc = truth.Numbers(kSampleProject, key + "nominal pattern centre (mm)", 2);
    const double cl = truth.Number(kSampleProject, key + "nominal camera length (mm)");
    const double limit = std::atan(std::hypot(pc[0] - facts.Centre[0], pc[1] - facts.Centre[1]) / cl) / kDegree + 0.05;

    services.messages.clear();
    Button("cmdIndexLines")->click();
    const Measure indexing =
        m.Add(key + "\"Indexing\", deg", {CubicMisorientation(Orientation(), facts.Orientation)}, limit);
    EXPECT_TRUE(Button("cmdCorrect_PC_CL")->isEnabled()) << Messages();
    Button("cmdCorrect_PC_CL")->click();
    // Against the truth itself, not modulo the cube's symmetry: the saved patterns must share
    // the crystal frame of the strain.
    const Measure orientation =
        m.Add(key + "\"PCL\" orientation, deg", RotationBetween(Orientation(), facts.Orientation), 0.05, true);
    const Measure centre =
        m.Add(key + "\"PCL\" pattern centre, mm",
              {state->PatternCenter[0] - facts.Centre[0], state->PatternCenter[1] - facts.Centre[1]}, 0.02);
    const Measure length =
        m.Add(key + "\"PCL\" camera length, relative", {state->CameraLength / facts.CameraLength - 1}, 1e-3);

    const std::vector<core::Hkl> more = MarkLinesByHand(strainSet, n, 30, 90, 16);
    indices.insert(indices.end(), more.begin(), more.end());
    services.messageAnswers.push_back(MessageAnswer::Yes);  // "Already saved! Overwrite?"
    Button("cmdSaveCurrentPattern")->click();
    const std::vector<SavedLine>& saved = state->SavedLineData.Lines(n);
    EXPECT_EQ(saved.size(), indices.size());
    int wrong = 0;
    for (std::size_t l = 0; l < std::min(saved.size(), indices.size()); ++l) wrong += saved[l].Hkl != indices[l];
    EXPECT_EQ(wrong, 0) << "lines saved with other indices than the truth's";
    std::printf(
        "step 1, pattern %d: %d strong lines marked by hand; \"Indexing\" %.3f deg from the truth (limit "
        "%.3f); after \"PCL\" orientation %.4f deg, pattern centre %.4f mm, camera length %+.4f %%; %zu more "
        "lines marked, \"Save data\": %d lines with other indices than the truth's%s\n",
        n, lines, indexing.Size(), limit, orientation.Size(), centre.Size(), 100 * length.values[0], more.size(), wrong,
        Messages().c_str());
  }

  // "Strain" in mode Mode (0 "CCS", 1 "PSts") with Strategy; the results window left with
  // "Update" when Update, with "Close" otherwise. Returns the six fitted components (the crystal
  // strain for "CCS", stress / C11 for "PSts") less Truth.
  std::vector<double> RunStrain(int Mode, int Strategy, bool Update, const std::vector<double>& Truth) {
    QTest::mouseClick(form->findChild<QRadioButton*>(QString("optStrainDetType_%1").arg(Mode)), Qt::LeftButton);
    const QString dialog = Mode == 1 ? "frmFittingPlaneStress" : "Form2";
    if (Update) services.messageAnswers.push_back(MessageAnswer::Yes);  // "Update parameters ?"
    mirvo::test::ModalScript script(
        {{dialog,
          [Strategy](QDialog* d) {
            d->findChild<QRadioButton*>(QString("optFitStrategy_%1").arg(Strategy))->click();
            d->findChild<QPushButton*>("cmdOK")->click();
          }},
         {"frmResultAnalysis",
          [Update](QDialog* d) { d->findChild<QPushButton*>(Update ? "cmdUpdate" : "cmdClose")->click(); }}});
    EXPECT_TRUE(Button("cmdStrainDetermination")->isEnabled());
    Button("cmdStrainDetermination")->click();
    EXPECT_EQ(script.seen, (std::vector<QString>{dialog, "frmResultAnalysis"})) << Messages();
    EXPECT_EQ(state->UpdateRequested, Update);
    std::vector<double> error(6);
    for (std::size_t i = 0; i < 6; ++i)
      error[i] = (Mode == 1 ? state->StressOverC11[i] : state->FittedParameters[i]) - Truth[i];
    return error;
  }

  // Step 3 on the displayed pattern 1 of "SampleStress.mcpr" after step 2: "Ab initio indexing"
  // on the lattice page of the Settings dialog, the first candidate with "Run LePage", OK in the
  // "Cells" box. The cell and orientation found are what the dialog's boxes then show; the dialog
  // is left with Cancel, which must keep the program's lattice and orientation (the fit of step 2,
  // which step 4 uses).
  void IndexAbInitio(const TruthFile& truth, Measures& m) {
    EXPECT_EQ(state->CurrentPatternIndex, 1);
    const PatternFacts facts = FactsOf(truth, kStressProject, 1);
    double a0 = 0;
    for (const char* row : {"a", "b", "c"}) {
      const std::vector<double> v =
          truth.Numbers(kStressProject, std::string("Strained lattice vector ") + row + " (Angstrom)", 3);
      a0 += std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) / 3;
    }
    const ProgramState before = *state;
    services.messages.clear();
    services.messageAnswers = {MessageAnswer::Ok};  // "Cells": the conventional cell is used
    bool candidates = false;
    core::LatticeParameters cell{};
    Mat3 orientation{};
    mirvo::test::WithModal([&] { Trigger("mnuSettingsLattice"); },
                           [&](QDialog* options) {
                             QTimer::singleShot(0, [&] {
                               auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                               ASSERT_NE(window, nullptr);
                               ASSERT_EQ(window->objectName(), "frmAbInitioResults");
                               candidates = window->findChild<QRadioButton*>("optSavedBases_0")->isEnabled();
                               window->findChild<QCheckBox*>("chkRunLePage")->setCheckState(Qt::Checked);
                               window->findChild<QPushButton*>("cmdOK")->click();
                             });
                             auto* button = options->findChild<QPushButton*>("cmdAbInitioIndexing");
                             ASSERT_NE(button, nullptr);
                             ASSERT_TRUE(button->isEnabled());
                             button->click();
                             const auto box = [options](const std::string& name) {
                               return options->findChild<QLineEdit*>(QString::fromStdString(name))->text().toDouble();
                             };
                             Mat3 basis{};
                             for (int k = 0; k < 3; ++k)
                               for (int i = 0; i < 3; ++i)
                                 basis[k][i] = box("txtLatticeV_" + std::to_string(k + 1) + "_" + std::to_string(i));
                             EXPECT_TRUE(core::AbasToParam(basis, cell));
                             orientation =
                                 FromEuler(box("txtEulerAngles_0"), box("txtEulerAngles_1"), box("txtEulerAngles_2"));
                             options->findChild<QPushButton*>("cmdCancel")->click();
                           });
    EXPECT_TRUE(candidates) << Messages();
    EXPECT_EQ(state->LatticeBasis, before.LatticeBasis) << "Cancel kept the lattice";
    EXPECT_EQ(state->EulerAngles, before.EulerAngles) << "Cancel kept the orientation";
    const Measure lengths =
        m.Add("ab initio a, b, c, relative", {cell[0] / a0 - 1, cell[1] / a0 - 1, cell[2] / a0 - 1}, 5e-3);
    const Measure angles = m.Add("ab initio angles, deg", {cell[3] - 90, cell[4] - 90, cell[5] - 90}, 0.5);
    const Measure turned =
        m.Add("ab initio orientation, deg", {CubicMisorientation(orientation, facts.Orientation)}, 0.5);
    std::printf(
        "step 3, ab initio with LePage on the marked lines of pattern 1: cell lengths %.3f %%, angles "
        "%.3f deg, orientation %.3f deg%s\n",
        100 * lengths.Size(), angles.Size(), turned.Size(), Messages().c_str());
  }

  // Step 2 on "SampleStress.mcpr": plane stress with strategy 3 and "Update", then strategy 0.
  void DeterminePlaneStress(const TruthFile& truth, Measures& m) {
    services.messages.clear();
    OpenProjectFromMenu(samples / kStressProject, true);
    const std::vector<double> stress =
        truth.Numbers(kStressProject, "Stress / C11 (specimen frame, 11 22 33 23 13 12)", 6);
    const std::vector<double> strain =
        truth.Numbers(kStressProject, "Strain (crystal frame, 11 22 33 23 13 12, tensor shear)", 6);
    const Measure stress3 = m.Add("PSts strategy 3, stress / C11", RunStrain(1, 3, true, stress), 1e-4);
    std::vector<double> strainError(6);
    for (std::size_t i = 0; i < 6; ++i) strainError[i] = state->FittedParameters[i] - strain[i];
    const Measure strain3 = m.Add("PSts strategy 3, crystal strain", strainError, 1e-4);
    // The lattice is now the strained one, rows a0 (I + E).
    std::vector<double> lattice;
    for (int k = 0; k < 3; ++k) {
      const char* row[3] = {"a", "b", "c"};
      const std::vector<double> v =
          truth.Numbers(kStressProject, std::string("Strained lattice vector ") + row[k] + " (Angstrom)", 3);
      for (int i = 0; i < 3; ++i)
        lattice.push_back((state->LatticeBasis[k][i] - v[static_cast<std::size_t>(i)]) / kLatticeParameter);
    }
    m.Add("\"Update\" lattice, relative", lattice, 1e-4);
    EXPECT_EQ(state->SavedPatterns.size(), 3u);
    double centre = 0, length = 0, orientation = 0;
    for (const CurrentPattern& p : state->SavedPatterns) {
      const PatternFacts facts = FactsOf(truth, kStressProject, p.CpPatternNumber);
      const std::string key = "\"Update\", pattern " + std::to_string(p.CpPatternNumber) + " ";
      centre =
          std::max(centre, m.Add(key + "pattern centre, mm",
                                 {p.CpPatternCenter1 - facts.Centre[0], p.CpPatternCenter2 - facts.Centre[1]}, 0.02)
                               .Size());
      length = std::max(
          length, m.Add(key + "camera length, relative", {p.CpCameraLength / facts.CameraLength - 1}, 1e-3).Size());
      // The fit leaves each orientation uncertain by about 0.01° (one standard deviation over
      // noise seeds, for 16 lines of 0.3 px scatter): it shares that uncertainty with the pattern
      // centre (0.003 mm over the camera length is 0.008°). So the tolerance is three times that.
      orientation = std::max(
          orientation,
          m.Add(key + "orientation, deg",
                RotationBetween(FromEuler(p.CpEulerAngle1, p.CpEulerAngle2, p.CpEulerAngle3), facts.Orientation), 0.035,
                true)
              .Size());
    }
    // "Update" made the fitted strain the program's lattice, so strategy 0 fits what is left
    // from there: the plane stress is that of strategy 3 plus this remainder (to first order in
    // the strain, good to about 1e-8 here).
    const std::array<double, 6> fitted3 = state->StressOverC11;
    std::vector<double> remainder = RunStrain(1, 0, false, std::vector<double>(6, 0.0));
    for (std::size_t i = 0; i < 6; ++i) remainder[i] += fitted3[i] - stress[i];
    const Measure stress0 = m.Add("PSts strategy 0 after \"Update\", stress / C11", remainder, 3e-4);
    std::printf(
        "step 2, \"Strain\" PSts on %s: strategy 3 stress/C11 %.3f e-4 (crystal strain %.3f e-4); \"Update\" "
        "wrote pattern centres within %.4f mm, camera lengths %.4f %%, orientations %.4f deg; strategy 0 "
        "stress/C11 %.3f e-4%s\n",
        kStressProject, stress3.Size() * 1e4, strain3.Size() * 1e4, centre, 100 * length, orientation,
        stress0.Size() * 1e4, Messages().c_str());
  }

  // The distances (pixels) of the marked points from the nearest line drawn on pattern n of Set,
  // of the points closer than Within (pixels) to one.
  std::vector<double> DistancesFromLines(const GeneratedSet& set, int n, double Within) const {
    const PatternTruth& p = set.Truth.Patterns[static_cast<std::size_t>(n - 1)];
    std::vector<double> distances;
    for (int l = 1; l <= state->CurrentLineCount; ++l)
      for (const CanvasPoint& q : LinePoints(*state, l)) {
        double nearest = 1e9;
        for (const PatternLine& line : set.Drawn[static_cast<std::size_t>(n - 1)])
          nearest = std::min(nearest, std::fabs(DistanceFromCone(p, line.Axis, q.X, q.Y)));
        if (nearest < Within) distances.push_back(nearest);
      }
    return distances;
  }
  static double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
  }

  // Step 4: the first pictures of both projects opened as a pattern list. On the first, "M" of
  // the profile frame places points along the simulation of the fit of step 2 and "Save" keeps
  // their profiles; on the second, "Load" puts them there and "Fit" with the right button moves
  // them and erases what matches poorly.
  void MatchProfiles(Measures& m) {
    services.messages.clear();
    const std::string reference = stressSet.Truth.Patterns[0].FileName;
    const std::string target = strainSet.Truth.Patterns[0].FileName;
    services.openAnswers.push_back({(samples / reference).string(), (samples / target).string()});
    services.messageAnswers.push_back(MessageAnswer::Yes);  // discard the updated, unsaved patterns
    Trigger("mnuFileOpen");
    ASSERT_EQ(state->PatternList.size(), 3u) << Messages();
    Trigger("mnuRelativeStrain");
    Button("cmdGetProfilesMarkers")->click();
    ASSERT_GT(state->CurrentLineCount, 0) << Messages();
    Button("cmdGetProfilesSave")->click();
    const fs::path profiles = samples / (reference.substr(0, reference.size() - 4) + "_Profiles.txt");
    ASSERT_TRUE(fs::exists(profiles)) << Messages();
    services.messageAnswers.push_back(MessageAnswer::Yes);  // the points of "M" are not needed any more
    PatternButton("cmdPatternLeftRight_1")->click();
    ASSERT_EQ(state->CurrentPatternIndex, 2) << Messages();
    services.openAnswers.push_back({profiles.string()});
    Button("cmdGetProfilesLoad")->click();
    ASSERT_TRUE(state->ProfilesLoaded) << Messages();
    // Before the fit: the points that lie on a line of this picture at all (M also placed points
    // along reflections too weak to be drawn).
    const double before = Mean(DistancesFromLines(strainSet, 1, 3.0));
    services.messages.clear();
    services.messageAnswers.push_back(MessageAnswer::Ok);  // the count of erased disks and conics
    QTest::mouseClick(Button("cmdProfileFit"), Qt::RightButton);
    EXPECT_EQ(services.messages.size(), 1u) << "the count of erased disks and conics";
    const std::vector<double> after = DistancesFromLines(strainSet, 1, 1e9);
    EXPECT_GT(after.size(), 100u);
    const Measure fitted = m.Add("profile fit, mean distance from the true lines, px", {Mean(after)}, 0.3);
    EXPECT_LT(fitted.Size(), before) << "the fit moved the points away from the lines";
    std::printf(
        "step 4, profiles of %s loaded on %s and fitted: mean distance from the true lines %.3f px before, "
        "%.3f px after, %zu points kept%s\n",
        reference.c_str(), target.c_str(), before, fitted.Size(), after.size(), Messages().c_str());
  }

  // Step 5: "Indexing" and "Save data" on the displayed pattern, "Save project as", then "Load
  // project" of that file. A project holds the saved patterns only, numbered in its file order,
  // so the reopened workspace is the saved pattern alone, displayed with its lines: the crystal,
  // its record, its lines and the marks on the canvas are as they were, and saving again writes
  // the same file.
  void SaveAndReopen(Measures& m) {
    services.messages.clear();
    Button("cmdIndexLines")->click();
    Button("cmdSaveCurrentPattern")->click();
    ASSERT_EQ(state->SavedPatterns.size(), 1u) << Messages();
    const ProgramState saved = *state;
    const CurrentPattern& record = saved.SavedPatterns[0];
    const fs::path first = samples / "Matched.mcpr", second = samples / "MatchedAgain.mcpr";
    services.saveAnswers.push_back(first.string());
    Trigger("mnuSaveProject");
    ASSERT_TRUE(fs::exists(first)) << Messages();

    services.openAnswers.push_back({first.string()});
    Trigger("mnuOpenProject");
    ASSERT_EQ(state->PatternList, (std::vector<std::string>{saved.PatternList[0], record.CpFileName})) << Messages();
    ASSERT_EQ(state->SavedPatterns.size(), 1u);
    const CurrentPattern& reread = state->SavedPatterns[0];
    EXPECT_EQ(reread.CpFileName, record.CpFileName);
    EXPECT_EQ(reread.CpPatternNumber, 1);
    EXPECT_EQ(reread.CpNumberOfLines, record.CpNumberOfLines);
    std::vector<double> differences;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) differences.push_back(state->LatticeBasis[i][j] - saved.LatticeBasis[i][j]);
    for (auto field : {&CurrentPattern::CpPatternCenter1, &CurrentPattern::CpPatternCenter2,
                       &CurrentPattern::CpCameraLength, &CurrentPattern::CpWavelength, &CurrentPattern::CpEulerAngle1,
                       &CurrentPattern::CpEulerAngle2, &CurrentPattern::CpEulerAngle3, &CurrentPattern::CpNormal1,
                       &CurrentPattern::CpNormal2, &CurrentPattern::CpNormal3})
      differences.push_back(reread.*field - record.*field);
    const std::vector<SavedLine>& now = state->SavedLineData.Lines(1);
    const std::vector<SavedLine>& before = saved.SavedLineData.Lines(record.CpPatternNumber);
    EXPECT_EQ(now.size(), before.size());
    for (std::size_t l = 0; l < std::min(now.size(), before.size()); ++l) {
      EXPECT_EQ(now[l].Hkl, before[l].Hkl);
      EXPECT_EQ(now[l].Points.size(), before[l].Points.size());
      for (std::size_t q = 0; q < std::min(now[l].Points.size(), before[l].Points.size()); ++q)
        for (int c = 0; c < 2; ++c) differences.push_back(now[l].Points[q][c] - before[l].Points[q][c]);
    }
    EXPECT_EQ(state->CurrentLineCount, saved.CurrentLineCount);
    for (int l = 1; l <= std::min(state->CurrentLineCount, saved.CurrentLineCount); ++l) {
      const std::vector<CanvasPoint> a = LinePoints(*state, l), b = LinePoints(saved, l);
      EXPECT_EQ(a.size(), b.size());
      for (std::size_t q = 0; q < std::min(a.size(), b.size()); ++q) {
        differences.push_back(a[q].X - b[q].X);
        differences.push_back(a[q].Y - b[q].Y);
      }
    }
    const Measure difference =
        m.Add("saved and read back, largest difference", {Measure{"", differences, 0}.Size()}, 1e-9);
    services.saveAnswers.push_back(second.string());
    Trigger("mnuSaveProject");
    const bool same = mirvo::test::ReadFile(first) == mirvo::test::ReadFile(second);
    EXPECT_TRUE(same) << "the reopened project saves to another file";
    std::printf(
        "step 5, \"Save project as\" and \"Load project\": %zu values, largest difference %.3g; saved again "
        "to the same file: %s%s\n",
        differences.size(), difference.Size(), same ? "yes" : "no", Messages().c_str());
  }

  // The whole chain on the sample in the folder samples, one printed line per step.
  Measures RunChain() {
    Measures m;
    const TruthFile truth(samples / kTruthFile);

    // 1. The project named on the command line, as scripts/run starts the program.
    EXPECT_TRUE(root->Start({"\"" + (samples / kSampleProject).string() + "\""}, Folder().string()));
    EXPECT_TRUE(services.messages.empty()) << Messages();
    EXPECT_EQ(state->SavedPatterns.size(), 3u);
    for (int n = 1; n <= 3; ++n) {
      if (n > 1) PatternButton("cmdPatternLeftRight_1")->click();
      EXPECT_EQ(state->CurrentPatternIndex, n) << Messages();
      Calibrate(truth, n, m);
    }

    // 2, on the saved patterns of step 1: from the pictures to the strain.
    services.messages.clear();
    const std::vector<double> strain =
        truth.Numbers(kSampleProject, "Strain (crystal frame, 11 22 33 23 13 12, tensor shear)", 6);
    const Measure hand = m.Add("CCS strategy 3 on the lines of step 1, strain", RunStrain(0, 3, false, strain), 1e-4);
    std::printf("step 2, \"Strain\" CCS strategy 3 on the lines of step 1: largest strain error %.3f e-4%s\n",
                hand.Size() * 1e4, Messages().c_str());

    DeterminePlaneStress(truth, m);
    IndexAbInitio(truth, m);
    MatchProfiles(m);
    SaveAndReopen(m);
    // Every question the program asked had its scripted answer, and no answer was left over.
    EXPECT_EQ(services.Unscripted(), 0);
    EXPECT_TRUE(services.messageAnswers.empty());
    return m;
  }

  fs::path samples;
  std::vector<ListedReflection> list;
  GeneratedSet strainSet, stressSet;
};

TEST_F(SampleWorkflow, FromThePicturesToTheStrainAndBack) {
  UseBuildSamples();
  const Measures m = RunChain();
  EXPECT_GE(m.All().size(), 30u) << "a step ended early";
  for (const Measure& measure : m.All()) EXPECT_LT(measure.Size(), measure.tolerance) << measure.name;
}

// The bias and scatter of every measured value over noise seeds: not a check (nothing fails
// here), a measurement for choosing the sample's geometry and tolerances.
TEST_F(SampleWorkflow, DISABLED_ScatterOverNoiseSeeds) {
  const char* count = std::getenv("MIRVO_SEEDS");
  const int seeds = count ? std::max(2, std::atoi(count)) : 10;
  std::map<std::string, std::vector<Measure>> runs;
  std::vector<std::string> order;
  for (int seed = 1; seed <= seeds; ++seed) {
    NewProgram(Folder() / ("seed " + std::to_string(seed)));
    UseReseededSamples(static_cast<std::uint64_t>(seed));
    std::printf("--- seed %d\n", seed);
    const Measures chain = RunChain();
    for (const Measure& measure : chain.All()) {
      if (!runs.count(measure.name)) order.push_back(measure.name);
      runs[measure.name].push_back(measure);
    }
  }
  std::printf("\n%-58s %5s %11s %11s %11s %11s %7s\n", "measured value", "runs", "bias", "scatter", "largest",
              "tolerance", "margin");
  for (const std::string& name : order) {
    const std::vector<Measure>& r = runs[name];
    const std::size_t k = r[0].values.size();
    // Per component: the mean (bias) and the standard deviation over the seeds; for a norm
    // measure the bias is the length of the mean vector and the scatter the root sum of squares.
    double bias = 0, scatter = 0, largest = 0, margin = 1e9;
    for (std::size_t i = 0; i < k; ++i) {
      double mean = 0, square = 0;
      for (const Measure& x : r) mean += x.values[i] / static_cast<double>(r.size());
      for (const Measure& x : r) square += (x.values[i] - mean) * (x.values[i] - mean);
      const double sd = std::sqrt(square / static_cast<double>(r.size() - 1));
      if (r[0].norm) {
        bias += mean * mean;
        scatter += sd * sd;
      } else {
        bias = std::max(bias, std::fabs(mean));
        scatter = std::max(scatter, sd);
        if (sd > 0) margin = std::min(margin, (r[0].tolerance - std::fabs(mean)) / sd);
      }
    }
    if (r[0].norm) {
      bias = std::sqrt(bias);
      scatter = std::sqrt(scatter);
      margin = scatter > 0 ? (r[0].tolerance - bias) / scatter : 1e9;
    }
    for (const Measure& x : r) largest = std::max(largest, x.Size());
    // margin: how many standard deviations lie between the bias and the tolerance (the worst
    // component)
    std::printf("%-58s %5zu %11.3g %11.3g %11.3g %11.3g %7.1f\n", name.c_str(), r.size(), bias, scatter, largest,
                r[0].tolerance, margin);
  }
}

}  // namespace
}  // namespace mirvo::samples
