// The walk through the sample in the composed program, offscreen: "SampleMarked.mcpr" named on
// the command line, "Strain" with "CCS", OK in the fit dialog, "Update" in the results window.
// The strained lattice and the pattern centres and camera lengths written back come out as the
// pictures were drawn (the truth of the sample generator). On a copy of the sample folder: the
// saves that ask before they replace a file, and a project whose marks a smaller pixel size left
// off their pictures, saved and opened again.
#include "app/composition_root.h"
#include "samples/sample_files.h"
#include "samples/sample_truth.h"
#include "solver/strain_solver.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"
#include "workspace/project_file.h"

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvo::samples {
namespace {

namespace fs = std::filesystem;

class SampleInProgram : public mirvo::test::ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    CopyScatteringTable();
    fs::copy_file(mirvo::test::ProgramDir() / "libMirvoCalc.so", program / "libMirvoCalc.so");
    const fs::path project = mirvo::test::ProgramDir() / "Samples" / kMarkedProject;
    ASSERT_TRUE(fs::exists(project)) << project;
    ASSERT_TRUE(root->Start({"\"" + project.string() + "\""}, Folder().string()));
    ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
  }
};

TEST_F(SampleInProgram, StrainOkAndUpdateGiveBackTheTruth) {
  auto* strain = form->findChild<QPushButton*>("cmdStrainDetermination");
  ASSERT_NE(strain, nullptr);
  ASSERT_TRUE(strain->isEnabled());
  const SampleSet truth = StrainSample();
  ASSERT_EQ(state->SavedPatterns.size(), truth.Patterns.size());

  services.messageAnswers = {MessageAnswer::Yes};  // "Update": write the fit back
  mirvo::test::ModalScript script(
      {{"Form2", [](QDialog* d) { d->findChild<QPushButton*>("cmdOK")->click(); }},
       {"frmResultAnalysis", [](QDialog* d) { d->findChild<QPushButton*>("cmdUpdate")->click(); }}});
  strain->click();
  EXPECT_EQ(script.seen, (std::vector<QString>{"Form2", "frmResultAnalysis"}));
  ASSERT_TRUE(state->UpdateRequested);

  // The lattice now carries the fitted strain: rows of a0 (I + E) within 1e-4 of the truth.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(state->LatticeBasis[i][j], truth.TrueLatticeBasis[i][j], 1e-4 * kLatticeParameter)
          << "row " << i + 1 << " column " << j + 1;
  // Every saved pattern has its true pattern centre (mm) and camera length back.
  for (const CurrentPattern& saved : state->SavedPatterns) {
    const PatternTruth& p = truth.Patterns[static_cast<std::size_t>(saved.CpPatternNumber) - 1];
    EXPECT_NEAR(saved.CpPatternCenter1, p.TruePatternCenter[0], 0.02) << p.FileName;
    EXPECT_NEAR(saved.CpPatternCenter2, p.TruePatternCenter[1], 0.02) << p.FileName;
    EXPECT_NEAR(saved.CpCameraLength, p.TrueCameraLength, 1e-3 * p.TrueCameraLength) << p.FileName;
  }
}

// "Update": when the results window has closed, the pattern window already shows the fitted
// lattice and geometry, as the next redraw would draw them: the simulation when it is on (its
// lines then lie on more of the marked points than before), otherwise the marked lines with the
// cones fitted to them under the new geometry.
struct ShownAfterUpdate {
  const char* name;
  bool simulation;
};

void PrintTo(const ShownAfterUpdate& c, std::ostream* os) { *os << c.name; }

class UpdateInProgram : public SampleInProgram, public ::testing::WithParamInterface<ShownAfterUpdate> {};

TEST_P(UpdateInProgram, ShowsTheNewGeometryAtOnce) {
  const ShownAfterUpdate& c = GetParam();
  if (c.simulation) {
    auto* simulate = form->findChild<QPushButton*>("cmdPatternSimulation");
    ASSERT_NE(simulate, nullptr);
    ASSERT_TRUE(simulate->isEnabled());
    QTest::mouseClick(simulate, Qt::LeftButton);
    ASSERT_TRUE(root->Tuning().SimulationOn());
  } else {
    ASSERT_FALSE(root->Tuning().SimulationOn());
    ASSERT_GT(state->CurrentLineCount, 0);
    root->Workspace().Workspace().CanvasRedrawAll();
    ASSERT_EQ(root->Workspace().Controls().Caption(Control::cmdShowHide), "Hide");
  }
  const auto canvas = [&] { return root->Workspace().Workspace().Canvas().Image().copy(); };
  const QImage before = canvas();
  const double marksBefore = MarksOnTheSimulation();
  const auto geometryBefore = state->PatternCenter;

  services.messageAnswers = {MessageAnswer::Yes};
  mirvo::test::ModalScript script(
      {{"Form2", [](QDialog* d) { d->findChild<QPushButton*>("cmdOK")->click(); }},
       {"frmResultAnalysis", [](QDialog* d) { d->findChild<QPushButton*>("cmdUpdate")->click(); }}});
  form->findChild<QPushButton*>("cmdStrainDetermination")->click();
  ASSERT_EQ(script.seen, (std::vector<QString>{"Form2", "frmResultAnalysis"}));
  ASSERT_TRUE(state->UpdateRequested);
  ASSERT_NE(state->PatternCenter, geometryBefore) << "the fit must move the displayed pattern's geometry";

  const QImage shown = canvas();
  EXPECT_NE(shown, before);
  if (c.simulation) {
    EXPECT_GT(MarksOnTheSimulation(), marksBefore);
    root->Tuning().DrawSimulation(false);
  } else {
    root->Workspace().Workspace().CanvasRedrawAll();
  }
  EXPECT_EQ(shown, canvas()) << "the pattern window showed the old geometry until the next redraw";
  EXPECT_EQ(root->Tuning().SimulationOn(), c.simulation);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateInProgram,
                         ::testing::Values(ShownAfterUpdate{"Simulation", true},
                                           ShownAfterUpdate{"MarkedLines", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused "Update": the results window says why, and the lattice, the saved patterns, the
// displayed geometry and the fit's results stay as the fit left them.
struct RefusedRun {
  const char* name;
  std::vector<std::pair<int, double>> values;  // fitted values replaced: parameter number, value
  const char* messageStart;                    // the refusal begins and ends so
  const char* messageEnd;
};

void PrintTo(const RefusedRun& c, std::ostream* os) { *os << c.name; }

class RefusedUpdateInProgram : public SampleInProgram, public ::testing::WithParamInterface<RefusedRun> {};

TEST_P(RefusedUpdateInProgram, ChangesNothingAndSaysWhy) {
  const RefusedRun& c = GetParam();
  const Matrix3 lattice = state->LatticeBasis, reciprocal = state->ReciprocalBasis;
  const auto patterns = state->SavedPatterns;
  const auto centre = state->PatternCenter;
  const double cameraLength = state->CameraLength;
  const auto euler = state->EulerAngles;
  std::array<double, 2> resultCentre{};
  double resultCameraLength = 0;

  services.messageAnswers = {MessageAnswer::Yes, MessageAnswer::Ok};
  mirvo::test::ModalScript script({{"Form2", [](QDialog* d) { d->findChild<QPushButton*>("cmdOK")->click(); }},
                                   {"frmResultAnalysis", [&](QDialog* d) {
                                      // A fit whose value makes the update impossible, as the results window shows it.
                                      for (const auto& [n, v] : c.values) state->FittedParameters[fit::Slot(n)] = v;
                                      resultCentre = state->ResultPatternCenters[1];
                                      resultCameraLength = state->ResultCameraLengths[1];
                                      d->findChild<QPushButton*>("cmdUpdate")->click();
                                      d->findChild<QPushButton*>("cmdClose")->click();
                                    }}});
  form->findChild<QPushButton*>("cmdStrainDetermination")->click();
  ASSERT_EQ(script.seen, (std::vector<QString>{"Form2", "frmResultAnalysis"}));
  EXPECT_FALSE(state->UpdateRequested);
  ASSERT_EQ(services.messages.size(), 2u);
  EXPECT_EQ(services.messages[1].title, "MirvoCalc warning!");
  const std::string& text = services.messages[1].text;
  EXPECT_TRUE(text.starts_with(c.messageStart) && text.ends_with(c.messageEnd)) << text;
  EXPECT_EQ(state->LatticeBasis, lattice);
  EXPECT_EQ(state->ReciprocalBasis, reciprocal);
  EXPECT_EQ(state->SavedPatterns, patterns);
  EXPECT_EQ(state->PatternCenter, centre);
  EXPECT_EQ(state->CameraLength, cameraLength);
  EXPECT_EQ(state->EulerAngles, euler);
  EXPECT_EQ(state->ResultPatternCenters[1], resultCentre);
  EXPECT_EQ(state->ResultCameraLengths[1], resultCameraLength);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedUpdateInProgram,
    ::testing::Values(RefusedRun{"CameraLengthOfPattern2BelowZero",
                                 {{fit::CameraLength(2), -2.0}},
                                 "Nothing was updated: the camera length of pattern 2 would be -",
                                 ", and a camera length must be greater than 0."},
                      RefusedRun{"FirstAxisShrunkToNothing",
                                 {{1, -1.0}, {5, 0.0}, {6, 0.0}},
                                 "Nothing was updated: the strained lattice is singular (its basis vectors lie in one "
                                 "plane).",
                                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The transformation-matrix dialog with the Eps11 row 1 1 0 0 0 0 and the Eps22 row all 0: the
// first two fitted components enter only as their sum, so the run shows the solver's refusal
// and no results.
TEST_F(SampleInProgram, ADependentTransformationMatrixGivesTheSolversWordAndNoResults) {
  const auto before = state->SavedPatterns;
  // Row r, column c (1-based) of the editor's grid is box 6 (r - 1) + (c - 1).
  const auto enter = [](QDialog* editor, int box, const char* text) {
    auto* edit = editor->findChild<QLineEdit*>("txtTransformationMatrix_" + QString::number(box));
    ASSERT_NE(edit, nullptr) << box;
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  };
  mirvo::test::ModalScript script({{"Form2", [&](QDialog* d) {
                                      mirvo::test::WithModal([d] { d->findChild<QPushButton*>("cmdTM")->click(); },
                                                             [&](QDialog* editor) {
                                                               ASSERT_EQ(editor->objectName(),
                                                                         "frmTransformationMatrix");
                                                               enter(editor, 1, "1");  // Eps11 = e(11) + e(22)
                                                               enter(editor, 7, "0");  // Eps22 = 0
                                                               editor->findChild<QPushButton*>("cmdOK")->click();
                                                             });
                                      d->findChild<QPushButton*>("cmdOK")->click();
                                    }}});
  form->findChild<QPushButton*>("cmdStrainDetermination")->click();
  EXPECT_EQ(state->TransformationMatrix[0][1], 1.0);
  EXPECT_EQ(state->TransformationMatrix[1][1], 0.0);
  EXPECT_EQ(script.seen, std::vector<QString>{"Form2"});  // no results window
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].title, "MirvoCalc warning!");
  EXPECT_EQ(services.messages[0].text,
            "The strain transform TRANSF does not determine parameters 1 (eps11), 2 (eps22): their columns are "
            "linearly dependent; fix some of them or change the transformation matrix.");
  EXPECT_EQ(state->SavedPatterns, before);
}

// Fits that give no result, or a result on its bounds, through the program: the solver's message
// in a warning box, and the results window only for the warning.
struct CarelessRun {
  const char* name;
  int strategy;
  bool shearedCell;     // the first row of the lattice basis turned to (3.615, -1, 0) A
  const char* message;  // the warning begins so
  bool results;
};

void PrintTo(const CarelessRun& c, std::ostream* os) { *os << c.name; }

class CarelessSampleInProgram : public SampleInProgram, public ::testing::WithParamInterface<CarelessRun> {};

TEST_P(CarelessSampleInProgram, ShowsTheSolversWordWithOrWithoutResults) {
  const CarelessRun& c = GetParam();
  state->StrainFitStrategy = c.strategy;
  if (c.shearedCell) state->LatticeBasis[0] = {kLatticeParameter, -1.0, 0.0};
  const auto before = state->SavedPatterns;
  mirvo::test::ModalScript script(
      {{"Form2", [](QDialog* d) { d->findChild<QPushButton*>("cmdOK")->click(); }},
       {"frmResultAnalysis", [](QDialog* d) { d->findChild<QPushButton*>("cmdClose")->click(); }}});
  form->findChild<QPushButton*>("cmdStrainDetermination")->click();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].title, "MirvoCalc warning!");
  EXPECT_EQ(services.messages[0].text.rfind(c.message, 0), 0u) << services.messages[0].text;
  const std::vector<QString> shown =
      c.results ? std::vector<QString>{"Form2", "frmResultAnalysis"} : std::vector<QString>{"Form2"};
  EXPECT_EQ(script.seen, shown);
  EXPECT_EQ(state->SavedPatterns, before);
}

INSTANTIATE_TEST_SUITE_P(Cases, CarelessSampleInProgram,
                         ::testing::Values(CarelessRun{"AsShippedIntersectionDistances", 0, false,
                                                       "Parameters at their limits: 11 (PC2 2);", true},
                                           CarelessRun{"ShearedCellIntersectionDistances", 0, true,
                                                       "Nothing was fitted: ", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- Saves on a copy of the sample ------------------------------------------------------------

// The sample project opened from a copy of the program's sample folder, so that saves may write
// beside its pictures, as a user's copy of the program folder lets them.
class SampleCopyInProgram : public mirvo::test::ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    CopyScatteringTable();
    samples = Folder() / "Samples";
    fs::copy(mirvo::test::ProgramDir() / "Samples", samples);
    ASSERT_TRUE(root->Start({"\"" + (samples / kMarkedProject).string() + "\""}, Folder().string()));
    ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
  }
  void Trigger(const char* name) {
    auto* action = form->findChild<QAction*>(name);
    ASSERT_NE(action, nullptr) << name;
    ASSERT_TRUE(action->isEnabled()) << name;
    action->trigger();
  }
  PatternWorkspace& Workspace() { return root->Workspace().Workspace(); }
  fs::path samples;
};

// Every file under Folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = mirvo::test::ReadFile(entry.path());
  return files;
}

// Saves that complete the name typed into their dialog, or form it without one, ask the save
// dialog's own question before they replace a file of that name; "No" leaves every file as it
// was, "Yes" replaces the one. No question is asked for a file that is not there, nor for the
// very name the dialog asked about.
enum class Save { Picture, Project, Profiles };

struct SaveCase {
  const char* name;
  Save save;
  const char* typed;                    // into the save dialog, in the sample folder; none for profiles
  const char* target;                   // the file the save writes
  bool there;                           // the target is there before the save
  std::optional<MessageAnswer> answer;  // to the question; none: no question is asked
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveQuestions : public SampleCopyInProgram, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveQuestions, AskBeforeReplacingAFileTheDialogDidNotName) {
  const SaveCase& c = GetParam();
  const std::string target = (fs::path("Samples") / c.target).string();
  if (c.save == Save::Profiles && c.there)
    mirvo::test::WriteFile(Folder() / target, "profiles of an earlier session\r\n");
  // A saved pattern that no project file holds yet: a project written makes it written.
  state->SavedPatterns.back().CpCameraLength += 0.5;
  ASSERT_TRUE(Workspace().HasUnwrittenSavedPatterns());
  const std::map<std::string, std::string> before = FilesIn(Folder());
  ASSERT_EQ(before.contains(target), c.there) << target;

  if (c.answer) services.messageAnswers.push_back(*c.answer);
  const char* title = "Save profiles";
  switch (c.save) {
    case Save::Picture:
      title = "Save pattern as";
      services.saveAnswers.push_back((samples / c.typed).string());
      Trigger("mnuSavePattern");
      break;
    case Save::Project:
      title = "Save project as";
      services.saveAnswers.push_back((samples / c.typed).string());
      Trigger("mnuSaveProject");
      break;
    case Save::Profiles:
      Trigger("mnuRelativeStrain");
      QTest::mouseClick(root->Workspace().Controls().FindWidget("cmdGetProfilesSave"), Qt::LeftButton);
      break;
  }

  EXPECT_EQ(services.Unscripted(), 0);
  if (c.answer) {
    ASSERT_EQ(services.messages.size(), 1u);
    const auto& question = services.messages[0];
    EXPECT_EQ(question.title, title);
    EXPECT_EQ(question.text, std::string(c.target) + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(question.buttons, MessageButtons::YesNo);
    EXPECT_EQ(question.icon, MessageIcon::Exclamation);
    EXPECT_EQ(question.defaultAnswer, MessageAnswer::No);
  } else {
    EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
  }

  std::map<std::string, std::string> after = FilesIn(Folder());
  if (c.answer == MessageAnswer::No) {
    EXPECT_EQ(after, before);  // the listing and every byte
    EXPECT_TRUE(Workspace().HasUnwrittenSavedPatterns());
    return;
  }
  ASSERT_TRUE(after.contains(target)) << target;
  if (c.there) {
    EXPECT_NE(after[target], before.at(target));
  }
  switch (c.save) {
    case Save::Picture:
      EXPECT_EQ(QImage(QString::fromStdString((Folder() / target).string())).size(),
                Workspace().Canvas().Image().size());
      break;
    case Save::Project: {
      const ProjectReadResult written = ReadProjectFile((Folder() / target).string());
      ASSERT_TRUE(written.Ok) << written.Messages[0].Text;
      EXPECT_EQ(written.Data.SavedPatterns.back().CpCameraLength, state->SavedPatterns.back().CpCameraLength);
      EXPECT_FALSE(Workspace().HasUnwrittenSavedPatterns());
      break;
    }
    case Save::Profiles:
      EXPECT_TRUE(after[target].starts_with("Number of conics :")) << after[target].substr(0, 40);
      break;
  }
  after.erase(target);
  auto others = before;
  others.erase(target);
  EXPECT_EQ(after, others);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveQuestions,
    ::testing::Values(
        SaveCase{"PictureOfANewName", Save::Picture, "Shot", "Shot.bmp", false, std::nullopt},
        SaveCase{"PictureOverThePatternAnsweredNo", Save::Picture, "Sample_1", "Sample_1.bmp", true, MessageAnswer::No},
        SaveCase{"PictureOverThePatternAnsweredYes", Save::Picture, "Sample_1", "Sample_1.bmp", true,
                 MessageAnswer::Yes},
        SaveCase{"PictureEndingInADotAnsweredNo", Save::Picture, "Sample_2.", "Sample_2.bmp", true, MessageAnswer::No},
        SaveCase{"PictureTypedWithItsExtension", Save::Picture, "Sample_1.bmp", "Sample_1.bmp", true, std::nullopt},
        SaveCase{"ProjectOfANewName", Save::Project, "Study", "Study.mcpr", false, std::nullopt},
        SaveCase{"ProjectOverTheSampleAnsweredNo", Save::Project, "SampleMarked", "SampleMarked.mcpr", true,
                 MessageAnswer::No},
        SaveCase{"ProjectOverTheSampleAnsweredYes", Save::Project, "SampleMarked", "SampleMarked.mcpr", true,
                 MessageAnswer::Yes},
        SaveCase{"ProjectTypedWithItsExtension", Save::Project, "SampleMarked.mcpr", "SampleMarked.mcpr", true,
                 std::nullopt},
        SaveCase{"ProfilesOfAPatternWithoutThem", Save::Profiles, nullptr, "Sample_1_Profiles.txt", false,
                 std::nullopt},
        SaveCase{"ProfilesOverEarlierOnesAnsweredNo", Save::Profiles, nullptr, "Sample_1_Profiles.txt", true,
                 MessageAnswer::No},
        SaveCase{"ProfilesOverEarlierOnesAnsweredYes", Save::Profiles, nullptr, "Sample_1_Profiles.txt", true,
                 MessageAnswer::Yes}),
    [](const auto& info) { return std::string(info.param.name); });

// A smaller pixel size in Settings leaves the saved marks, which are kept in detector units,
// beyond their pictures' edges. The project is saved all the same, and opened again it gives
// back every saved mark with the same bits; its patterns show with their lines.
TEST_F(SampleCopyInProgram, MarksLeftOffTheirPicturesBySettingsAreSavedAndOpenedAgain) {
  mirvo::test::ModalScript settings({{"frmOptions", [](QDialog* d) {
                                        auto* box = d->findChild<QLineEdit*>("txtPixelSize");
                                        ASSERT_NE(box, nullptr);
                                        box->selectAll();
                                        QTest::keyClicks(box, "0.045");
                                        d->findChild<QPushButton*>("cmdOK")->click();
                                      }}});
  Trigger("mnuSettingsMicroscope");
  ASSERT_EQ(settings.seen, std::vector<QString>{"frmOptions"});
  ASSERT_EQ(state->PixelSize, 0.045);
  // Some saved point now lies beyond the edge of its picture.
  int off = 0;
  for (const CurrentPattern& record : state->SavedPatterns)
    for (const SavedLine& line : state->SavedLineData.Lines(record.CpPatternNumber))
      for (const auto& point : line.Points)
        off += std::fabs(point[0]) > record.CpPatternSize1 / 2 * state->PixelSize ||
               std::fabs(point[1]) > record.CpPatternSize2 / 2 * state->PixelSize;
  ASSERT_GT(off, 0);
  const auto patterns = state->SavedPatterns;
  const auto lines = state->SavedLineData;

  // The displayed pattern's marks, measured with the new pixel size, differ from its record: No
  // writes the records as they are.
  services.messageAnswers = {MessageAnswer::No};
  services.saveAnswers.push_back((samples / "smaller pixels").string());
  Trigger("mnuSaveProject");
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].buttons, MessageButtons::YesNoCancel);
  ASSERT_TRUE(fs::exists(samples / "smaller pixels.mcpr"));

  // Opening it drops the displayed pattern's unsaved marks: Yes.
  services.messages.clear();
  services.messageAnswers = {MessageAnswer::Yes};
  services.openAnswers.push_back({(samples / "smaller pixels.mcpr").string()});
  Trigger("mnuOpenProject");
  ASSERT_EQ(services.messages.size(), 1u) << services.messages.back().text;
  EXPECT_EQ(services.messages[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(state->PixelSize, 0.045);
  EXPECT_EQ(state->SavedPatterns, patterns);
  EXPECT_EQ(state->SavedLineData, lines);

  // Each pattern shows with its saved lines, those off the picture included, and its marks are
  // saved again as they are shown.
  services.messages.clear();
  for (int p = 2; p <= static_cast<int>(patterns.size()); ++p) {
    QTest::mouseClick(form->Pattern()->findChild<QPushButton*>("cmdPatternLeftRight_1"), Qt::LeftButton);
    ASSERT_EQ(state->CurrentPatternIndex, p);
    EXPECT_EQ(state->CurrentLineCount, state->SavedLineData.Lines(p).size());
  }
  services.messageAnswers = {MessageAnswer::Yes};  // "Already saved! Overwrite?"
  auto* saveData = form->findChild<QPushButton*>("cmdSaveCurrentPattern");
  ASSERT_TRUE(saveData->isEnabled());
  QTest::mouseClick(saveData, Qt::LeftButton);
  services.saveAnswers.push_back((samples / "saved again.mcpr").string());
  Trigger("mnuSaveProject");
  ASSERT_EQ(services.messages.size(), 1u) << services.messages.back().text;
  EXPECT_TRUE(ReadProjectFile((samples / "saved again.mcpr").string()).Ok);
}

}  // namespace
}  // namespace mirvo::samples
