// The whole workflow on the build's sample, offscreen, in the program as main() composes it:
// the real controllers and windows, the real child programs (Pendrax1, Brisolt_2, Falvon2,
// Grenlap, Tessal, LePage) started from the case's program folder, the real solver library, and
// the recording platform services answering the dialogs and message boxes.
//
//  1. "Sample.mcpr": on each of its three patterns a person marks the strong lines by hand
//     (mouse clicks on the canvas, at whole pixels, with a third of a pixel of aiming scatter),
//     then "Indexing", "PCL" and "Save data".
//  2. "SampleStress.mcpr": "Strain" in plane stress with strategy 3, "Update", then strategy 0.
//  3. Back on "Sample.mcpr", ab-initio indexing of pattern 1's marked lines with LePage.
//  4. Profile matching between two pictures of one geometry and two strains.
//  5. The project saved and opened again.
//
// Every measured value is compared with the truth the pictures were drawn with, read from
// "Sample_truth.txt" (for the line positions a person sees, from the sample generator), never with
// an error the program reports. Each step prints one line with its measured errors.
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
#include <fstream>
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
    std::ifstream in(path, std::ios::binary);
    std::string line, section;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line.front() == '[') {
        section = line;
        continue;
      }
      const auto colon = line.find(" : ");
      if (colon == std::string::npos) continue;
      std::vector<double> numbers;
      const char* p = line.data() + colon + 3;
      const char* end = line.data() + line.size();
      while (p < end) {
        while (p < end && *p == ' ') ++p;
        double v = 0;
        const auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc()) break;
        numbers.push_back(v);
        p = next;
      }
      values_[section + line.substr(0, colon)] = numbers;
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
  Mat3 Orientation{};                // from the true Euler angles
  std::array<double, 2> Centre{};    // mm
  double CameraLength = 0;           // mm
};

PatternFacts FactsOf(const TruthFile& truth, const std::string& project, int n) {
  const std::string key = "Pattern " + std::to_string(n) + " ";
  const std::vector<double> e = truth.Numbers(project, key + "true Euler angles (degrees)", 3);
  const std::vector<double> c = truth.Numbers(project, key + "true pattern centre (mm)", 2);
  return {core::EulerToMatrix(e[0] * kDegree, e[1] * kDegree, e[2] * kDegree), {c[0], c[1]},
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

double LargestOf(const std::vector<double>& values) {
  double worst = 0;
  for (double v : values) worst = std::max(worst, std::fabs(v));
  return worst;
}

// ----- The measured errors ---------------------------------------------------------------------

// Everything the chain measures, against the truth. Angles in degrees, lengths in mm, strain and
// stress / C11 as numbers, camera lengths and cells relative.
struct ChainErrors {
  struct Calibration {
    int lines = 0;
    double indexing = 0;       // the orientation "Indexing" found
    double indexingLimit = 0;  // what the nominal pattern centre's offset allows it, plus 0.05
    double orientation = 0;    // after "PCL"
    double centre = 0;         // the larger component
    double cameraLength = 0;
    int wrongIndices = 0;      // saved lines whose indices are not the truth's
  };
  std::array<Calibration, 3> calibration;
  double strainFromHandLines = 0;  // "CCS", strategy 3, on the data of step 1
  double cellLength = 0;           // ab initio, the largest of a, b, c
  double cellAngle = 0;            // from 90
  double abInitioOrientation = 0;
  double stress3 = 0;              // "PSts", strategy 3
  double stressStrain3 = 0;        // the crystal strain of the same fit
  double updatedCentre = 0;        // written back by "Update", every pattern
  double updatedCameraLength = 0;
  double updatedOrientation = 0;
  double stress0 = 0;              // "PSts", strategy 0, after "Update"
  int profilePoints = 0;           // points left after "Fit"
  double profileBefore = 0;        // pixels, points within 3 px of a line after "Load"
  double profileAfter = 0;         // pixels, every point left after "Fit"
  double reopenedDifference = 0;   // largest difference of a value saved and read back
  bool sameFileAgain = false;      // the reopened project saves to the same text
};

// ----- The case --------------------------------------------------------------------------------

class SampleWorkflow : public mirvo::test::ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    CopyScatteringTable();
    for (const char* name : {"libMirvoCalc.so", "Pendrax1", "Brisolt_2", "Falvon2", "Grenlap", "Tessal", "LePage"})
      fs::copy_file(mirvo::test::ProgramDir() / name, program / name);
    services.whileProcessRuns = [this](const ProcessRequest& r) {
      services.processResults.push_back(RunChildProcess(r));
    };
    samples = Folder() / "Samples";
    list = SampleReflectionList(program / "f0_WaasKirf.dat", Folder() / "scratch");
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
    for (const GeneratedSet* g : {&strainSet, &stressSet})
      for (std::size_t n = 0; n < g->Truth.Patterns.size(); ++n) {
        const PatternTruth& p = g->Truth.Patterns[n];
        WriteGreyBitmap((samples / p.FileName).string(), RenderPicture(p, g->Drawn[n]), kPictureSize, kPictureSize);
      }
    WriteProjectFile((samples / kSampleProject).string(), SampleProject(strainSet, false));
    WriteProjectFile((samples / kStressProject).string(), SampleProject(stressSet, true));
    mirvo::test::WriteFile(samples / kTruthFile, TruthText(strainSet, stressSet));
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
  void OpenProjectFromMenu(const fs::path& project) {
    services.openAnswers.push_back({project.string()});
    Trigger("mnuOpenProject");
    ASSERT_EQ(state->PatternList.size(), 4u) << Messages();
    ASSERT_EQ(state->CurrentPatternIndex, 1);
  }

  // A person marks lines on the displayed pattern n (1-based) of Set: of the lines drawn on it,
  // the strong ones (the {111}, {200} and {220} families, Bragg angles below 40°) with the
  // longest runs, up to Count, each by left clicks along it and a right click on its last point.
  // The clicks land on whole pixels, aimed at the line with the sample's marking scatter; a click
  // that would land on a marker already there (and pick it up) is left out. Returns the lines'
  // true indices.
  std::vector<core::Hkl> MarkLinesByHand(const GeneratedSet& set, int n, int Count) {
    std::vector<PatternLine> strong;
    for (const PatternLine& line : set.Drawn[static_cast<std::size_t>(n - 1)])
      if (line.BraggAngle < 40 * kDegree) strong.push_back(line);
    PatternTruth aim = set.Truth.Patterns[static_cast<std::size_t>(n - 1)];
    aim.MarkSeed += 7;  // the hand's own scatter, not that of the marked projects
    QWidget* canvas = root->Workspace().picCanvas();
    std::vector<core::Hkl> indices;
    for (const MarkedLine& line : MarkLines(aim, strong, Count)) {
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

  Mat3 Orientation() const { return FromEuler(state->EulerAngles[0], state->EulerAngles[1], state->EulerAngles[2]); }

  // Step 1 on the displayed pattern n of "Sample.mcpr": lines by hand, "Indexing" (with the
  // consistency check against the saved patterns, so that every pattern is indexed in the
  // project's crystal frame), "PCL", "Save data".
  ChainErrors::Calibration Calibrate(const TruthFile& truth, int n) {
    ChainErrors::Calibration e;
    const PatternFacts facts = FactsOf(truth, kSampleProject, n);
    const std::vector<core::Hkl> indices = MarkLinesByHand(strainSet, n, 16);
    e.lines = state->CurrentLineCount;
    // With the pattern centre off by d, the cone axes the marks give are turned by up to about
    // atan(|d| / CL): that is as close as the orientation search can come before "PCL".
    const std::string key = "Pattern " + std::to_string(n) + " ";
    const std::vector<double> pc = truth.Numbers(kSampleProject, key + "nominal pattern centre (mm)", 2);
    const double cl = truth.Number(kSampleProject, key + "nominal camera length (mm)");
    e.indexingLimit =
        std::atan(std::hypot(pc[0] - facts.Centre[0], pc[1] - facts.Centre[1]) / cl) / kDegree + 0.05;

    auto* consistency = form->findChild<QCheckBox*>("chkOrientConsistency");
    EXPECT_TRUE(consistency->isVisible() && consistency->isEnabled());
    consistency->setChecked(true);
    services.messages.clear();
    Button("cmdIndexLines")->click();
    e.indexing = CubicMisorientation(Orientation(), facts.Orientation);
    EXPECT_TRUE(Button("cmdCorrect_PC_CL")->isEnabled()) << Messages();
    Button("cmdCorrect_PC_CL")->click();
    // Against the truth itself, not modulo the cube's symmetry: the saved patterns must share
    // the crystal frame of the strain.
    core::Vec3 axis{};
    core::MatrixToAxisAngle(core::MatMul(Orientation(), core::Transposed(facts.Orientation)), axis, e.orientation);
    e.orientation /= kDegree;
    e.centre = std::max(std::fabs(state->PatternCenter[0] - facts.Centre[0]),
                        std::fabs(state->PatternCenter[1] - facts.Centre[1]));
    e.cameraLength = state->CameraLength / facts.CameraLength - 1;

    services.messageAnswers.push_back(MessageAnswer::Yes);  // "Already saved! Overwrite?"
    Button("cmdSaveCurrentPattern")->click();
    const std::vector<SavedLine>& saved = state->SavedLineData.Lines(n);
    EXPECT_EQ(saved.size(), indices.size());
    for (std::size_t l = 0; l < std::min(saved.size(), indices.size()); ++l) e.wrongIndices += saved[l].Hkl != indices[l];
    return e;
  }

  // "Strain" in mode Mode (0 "CCS", 1 "PSts") with Strategy; the results window left with
  // "Update" when Update, with "Close" otherwise. Returns the largest error of the six fitted
  // components against Truth (the crystal strain for "CCS", stress / C11 for "PSts").
  double RunStrain(int Mode, int Strategy, bool Update, const std::vector<double>& Truth) {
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
    return LargestOf(error);
  }

  // Step 3 on the displayed pattern of "Sample.mcpr": "Ab initio indexing" on the lattice page of
  // the Settings dialog, the first candidate with "Run LePage", OK in the "Cells" box, then OK.
  void IndexAbInitio(const TruthFile& truth, ChainErrors& e) {
    const PatternFacts facts = FactsOf(truth, kSampleProject, state->CurrentPatternIndex);
    double a0 = 0;
    for (const char* row : {"a", "b", "c"}) {
      const std::vector<double> v =
          truth.Numbers(kSampleProject, std::string("Strained lattice vector ") + row + " (Angstrom)", 3);
      a0 += std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) / 3;
    }
    services.messages.clear();
    services.messageAnswers = {MessageAnswer::Ok};  // "Cells": the conventional cell is used
    bool candidates = false;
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
                             options->findChild<QPushButton*>("cmdOK")->click();
                           });
    EXPECT_TRUE(candidates) << Messages();
    core::LatticeParameters cell{};
    EXPECT_TRUE(core::AbasToParam(state->LatticeBasis, cell));
    for (int i = 0; i < 3; ++i) e.cellLength = std::max(e.cellLength, std::fabs(cell[i] / a0 - 1));
    for (int i = 3; i < 6; ++i) e.cellAngle = std::max(e.cellAngle, std::fabs(cell[i] - 90));
    e.abInitioOrientation = CubicMisorientation(Orientation(), facts.Orientation);
  }

  // Step 2 on "SampleStress.mcpr": plane stress with strategy 3 and "Update", then strategy 0.
  void DeterminePlaneStress(const TruthFile& truth, ChainErrors& e) {
    OpenProjectFromMenu(samples / kStressProject);
    const std::vector<double> stress =
        truth.Numbers(kStressProject, "Stress / C11 (specimen frame, 11 22 33 23 13 12)", 6);
    const std::vector<double> strain =
        truth.Numbers(kStressProject, "Strain (crystal frame, 11 22 33 23 13 12, tensor shear)", 6);
    e.stress3 = RunStrain(1, 3, true, stress);
    std::vector<double> strainError(6);
    for (std::size_t i = 0; i < 6; ++i) strainError[i] = state->FittedParameters[i] - strain[i];
    e.stressStrain3 = LargestOf(strainError);
    EXPECT_EQ(state->SavedPatterns.size(), 3u);
    for (const CurrentPattern& p : state->SavedPatterns) {
      const PatternFacts facts = FactsOf(truth, kStressProject, p.CpPatternNumber);
      e.updatedCentre = std::max({e.updatedCentre, std::fabs(p.CpPatternCenter1 - facts.Centre[0]),
                                  std::fabs(p.CpPatternCenter2 - facts.Centre[1])});
      e.updatedCameraLength = std::max(e.updatedCameraLength, std::fabs(p.CpCameraLength / facts.CameraLength - 1));
      core::Vec3 axis{};
      double angle = 0;
      core::MatrixToAxisAngle(core::MatMul(FromEuler(p.CpEulerAngle1, p.CpEulerAngle2, p.CpEulerAngle3),
                                           core::Transposed(facts.Orientation)),
                              axis, angle);
      e.updatedOrientation = std::max(e.updatedOrientation, angle / kDegree);
    }
    e.stress0 = RunStrain(1, 0, false, stress);
  }

  // The mean distance (pixels) of the marked points from the nearest line drawn on pattern n of
  // Set, over the points closer than Within (pixels) to one; Count gets their number.
  double MeanDistanceFromLines(const GeneratedSet& set, int n, double Within, int& Count) const {
    const PatternTruth& p = set.Truth.Patterns[static_cast<std::size_t>(n - 1)];
    double sum = 0;
    Count = 0;
    for (int l = 1; l <= state->CurrentLineCount; ++l)
      for (const CanvasPoint& q : LinePoints(*state, l)) {
        double nearest = 1e9;
        for (const PatternLine& line : set.Drawn[static_cast<std::size_t>(n - 1)])
          nearest = std::min(nearest, std::fabs(DistanceFromCone(p, line.Axis, q.X, q.Y)));
        if (nearest >= Within) continue;
        sum += nearest;
        ++Count;
      }
    return Count ? sum / Count : 0;
  }

  // Step 4: the first pictures of both projects (one geometry, two strains) opened as a pattern
  // list. On the first, the simulation of the fit of step 2 is drawn, "M" of the profile frame
  // places points along it and "Save" keeps their profiles; on the second, "Load" puts them there
  // and "Fit" with the right button moves them and erases what matches poorly.
  void MatchProfiles(ChainErrors& e) {
    services.messages.clear();
    const std::string reference = stressSet.Truth.Patterns[0].FileName;
    services.openAnswers.push_back({(samples / reference).string(), (samples / strainSet.Truth.Patterns[0].FileName).string()});
    Trigger("mnuFileOpen");
    ASSERT_EQ(state->PatternList.size(), 3u) << Messages();
    Trigger("mnuRelativeStrain");
    Button("cmdGetProfilesMarkers")->click();
    ASSERT_GT(state->CurrentLineCount, 0) << Messages();
    Button("cmdGetProfilesSave")->click();
    const fs::path profiles = samples / (reference.substr(0, reference.size() - 4) + "_Profiles.txt");
    ASSERT_TRUE(fs::exists(profiles)) << Messages();
    PatternButton("cmdPatternLeftRight_1")->click();
    ASSERT_EQ(state->CurrentPatternIndex, 2) << Messages();
    services.openAnswers.push_back({profiles.string()});
    Button("cmdGetProfilesLoad")->click();
    ASSERT_TRUE(state->ProfilesLoaded) << Messages();
    int near = 0;
    e.profileBefore = MeanDistanceFromLines(strainSet, 1, 3.0, near);
    services.messages.clear();
    QTest::mouseClick(Button("cmdProfileFit"), Qt::RightButton);
    EXPECT_EQ(services.messages.size(), 1u) << "the count of erased disks and conics";
    e.profileAfter = MeanDistanceFromLines(strainSet, 1, 1e9, e.profilePoints);
  }

  // Step 5: "Indexing" and "Save data" on the displayed pattern, "Save project as", then "Load
  // project" of that file. A project holds the saved patterns only, numbered in its file order,
  // so the reopened workspace is the saved pattern alone, displayed with its lines: the crystal,
  // its record, its lines and the marks on the canvas are as they were, and saving again writes
  // the same file.
  void SaveAndReopen(ChainErrors& e) {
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
    const auto differ = [&e](double a, double b) {
      e.reopenedDifference = std::max(e.reopenedDifference, std::fabs(a - b));
    };
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) differ(state->LatticeBasis[i][j], saved.LatticeBasis[i][j]);
    for (auto field : {&CurrentPattern::CpPatternCenter1, &CurrentPattern::CpPatternCenter2,
                       &CurrentPattern::CpCameraLength, &CurrentPattern::CpWavelength, &CurrentPattern::CpEulerAngle1,
                       &CurrentPattern::CpEulerAngle2, &CurrentPattern::CpEulerAngle3, &CurrentPattern::CpNormal1,
                       &CurrentPattern::CpNormal2, &CurrentPattern::CpNormal3})
      differ(reread.*field, record.*field);
    const std::vector<SavedLine>& now = state->SavedLineData.Lines(1);
    const std::vector<SavedLine>& before = saved.SavedLineData.Lines(record.CpPatternNumber);
    EXPECT_EQ(now.size(), before.size());
    for (std::size_t l = 0; l < std::min(now.size(), before.size()); ++l) {
      EXPECT_EQ(now[l].Hkl, before[l].Hkl);
      EXPECT_EQ(now[l].Points.size(), before[l].Points.size());
      for (std::size_t q = 0; q < std::min(now[l].Points.size(), before[l].Points.size()); ++q)
        for (int c = 0; c < 2; ++c) differ(now[l].Points[q][c], before[l].Points[q][c]);
    }
    EXPECT_EQ(state->CurrentLineCount, saved.CurrentLineCount);
    for (int l = 1; l <= std::min(state->CurrentLineCount, saved.CurrentLineCount); ++l) {
      const std::vector<CanvasPoint> a = LinePoints(*state, l), b = LinePoints(saved, l);
      EXPECT_EQ(a.size(), b.size());
      for (std::size_t q = 0; q < std::min(a.size(), b.size()); ++q) {
        differ(a[q].X, b[q].X);
        differ(a[q].Y, b[q].Y);
      }
    }
    services.saveAnswers.push_back(second.string());
    Trigger("mnuSaveProject");
    e.sameFileAgain = mirvo::test::ReadFile(first) == mirvo::test::ReadFile(second);
  }

  // The whole chain, one printed line per step.
  ChainErrors RunChain() {
    ChainErrors e;
    const TruthFile truth(samples / kTruthFile);

    // 1. The project named on the command line, as scripts/run starts the program.
    EXPECT_TRUE(root->Start({"\"" + (samples / kSampleProject).string() + "\""}, Folder().string()));
    EXPECT_TRUE(services.messages.empty()) << Messages();
    EXPECT_EQ(state->SavedPatterns.size(), 3u);
    for (int n = 1; n <= 3; ++n) {
      if (n > 1) PatternButton("cmdPatternLeftRight_1")->click();
      EXPECT_EQ(state->CurrentPatternIndex, n) << Messages();
      ChainErrors::Calibration& c = e.calibration[static_cast<std::size_t>(n - 1)];
      c = Calibrate(truth, n);
      std::printf("step 1, pattern %d: %d lines marked by hand; \"Indexing\" %.3f deg from the truth (limit %.3f); "
                  "after \"PCL\" orientation %.4f deg, pattern centre %.4f mm, camera length %+.4f %%; %d lines "
                  "saved with wrong indices%s\n",
                  n, c.lines, c.indexing, c.indexingLimit, c.orientation, c.centre, 100 * c.cameraLength,
                  c.wrongIndices, Messages().c_str());
    }

    // 2, on the data of step 1: pictures to strain.
    const std::vector<double> strain =
        truth.Numbers(kSampleProject, "Strain (crystal frame, 11 22 33 23 13 12, tensor shear)", 6);
    services.messages.clear();
    e.strainFromHandLines = RunStrain(0, 3, false, strain);
    std::printf("step 2, \"Strain\" CCS strategy 3 on the lines of step 1: largest strain error %.3f e-4%s\n",
                e.strainFromHandLines * 1e4, Messages().c_str());

    // 3, on pattern 1 of step 1.
    PatternButton("cmdPatternLeftRight_2")->click();
    EXPECT_EQ(state->CurrentPatternIndex, 1);
    EXPECT_EQ(state->CurrentLineCount, e.calibration[0].lines);
    IndexAbInitio(truth, e);
    std::printf("step 3, ab initio with LePage on the lines of pattern 1: cell lengths %.3f %%, angles %.3f deg, "
                "orientation %.3f deg%s\n",
                100 * e.cellLength, e.cellAngle, e.abInitioOrientation, Messages().c_str());

    // 2, plane stress.
    services.messages.clear();
    DeterminePlaneStress(truth, e);
    std::printf("step 2, \"Strain\" PSts on %s: strategy 3 stress/C11 %.3f e-4 (crystal strain %.3f e-4); "
                "\"Update\" wrote pattern centres within %.4f mm, camera lengths %.4f %%, orientations %.4f deg; "
                "strategy 0 stress/C11 %.3f e-4%s\n",
                kStressProject, e.stress3 * 1e4, e.stressStrain3 * 1e4, e.updatedCentre,
                100 * e.updatedCameraLength, e.updatedOrientation, e.stress0 * 1e4, Messages().c_str());

    // 4.
    MatchProfiles(e);
    std::printf("step 4, profiles of %s loaded on %s and fitted: mean distance from the true lines %.3f px before, "
                "%.3f px after, %d points kept%s\n",
                stressSet.Truth.Patterns[0].FileName.c_str(), strainSet.Truth.Patterns[0].FileName.c_str(),
                e.profileBefore, e.profileAfter, e.profilePoints, Messages().c_str());

    // 5.
    services.messages.clear();
    SaveAndReopen(e);
    std::printf("step 5, saved and opened again: largest difference %.3g, the same file saved again: %s%s\n",
                e.reopenedDifference, e.sameFileAgain ? "yes" : "no", Messages().c_str());
    return e;
  }

  fs::path samples;
  std::vector<ListedReflection> list;
  GeneratedSet strainSet, stressSet;
};

TEST_F(SampleWorkflow, FromThePicturesToTheStrainAndBack) {
  UseBuildSamples();
  const ChainErrors e = RunChain();
  for (const ChainErrors::Calibration& c : e.calibration) {
    EXPECT_EQ(c.lines, 16);
    EXPECT_LT(c.indexing, c.indexingLimit);
    EXPECT_LT(c.orientation, 0.05);
    EXPECT_LT(c.centre, 0.02);
    EXPECT_LT(std::fabs(c.cameraLength), 1e-3);
    EXPECT_EQ(c.wrongIndices, 0);
  }
  EXPECT_LT(e.strainFromHandLines, 1e-4);
  EXPECT_LT(e.cellLength, 5e-3);
  EXPECT_LT(e.cellAngle, 0.5);
  EXPECT_LT(e.abInitioOrientation, 0.5);
  EXPECT_LT(e.stress3, 1e-4);
  EXPECT_LT(e.stressStrain3, 1e-4);
  EXPECT_LT(e.updatedCentre, 0.02);
  EXPECT_LT(e.updatedCameraLength, 1e-3);
  EXPECT_LT(e.updatedOrientation, 0.01);
  EXPECT_LT(e.stress0, 3e-4);
  EXPECT_GT(e.profilePoints, 100);
  EXPECT_GT(e.profileBefore, e.profileAfter);
  EXPECT_LT(e.profileAfter, 0.3);
  EXPECT_LT(e.reopenedDifference, 1e-9);
  EXPECT_TRUE(e.sameFileAgain);
}

}  // namespace
}  // namespace mirvo::samples
