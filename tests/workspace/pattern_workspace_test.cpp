// The pattern workspace driven as the windows drive it, with the recording platform services:
// opening and moving between patterns, marking, "Save data", projects, the picture commands.
#include "workspace/pattern_workspace.h"

#include "common/linalg.h"
#include "model/platform_services_double.h"
#include "tests/support/case_name.h"
#include "tests/support/test_folder.h"
#include "workspace/marked_lines.h"
#include "workspace/project_file.h"

#include "core/kossel_conics.h"

#include <QGuiApplication>
#include <QProcess>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <tuple>

namespace mirvo {
namespace {

namespace fs = std::filesystem;

// An 8-bit grey bitmap whose grey value is a function of the pixel.
void WriteGreyBitmap(const fs::path& path, int w, int h, int base) {
  QImage image(w, h, QImage::Format_Indexed8);
  QList<QRgb> grey;
  for (int v = 0; v < 256; ++v) grey.push_back(qRgb(v, v, v));
  image.setColorTable(grey);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, static_cast<uint>((base + x / 8 + y / 16) % 200));
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
}

// A 24-bit grey bitmap.
void WriteGrey24(const fs::path& path, int w, int h) {
  QImage image(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = (x + 3 * y) % 256;
      image.setPixel(x, y, qRgb(v, v, v));
    }
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
}

// Fonts and pictures need a QGuiApplication; the tests run on the offscreen platform.
void EnsureGuiApplication() {
  static int argc = 1;
  static char name[] = "workspace_controller_tests";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr) new QGuiApplication(argc, argv);
}

CanvasPoint OnCircle(double degrees, double radius) {
  const double a = degrees * mirvo::la::kPi / 180;
  return {256 + radius * std::cos(a), 256 + radius * std::sin(a)};
}

class PatternWorkspaceTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    EnsureGuiApplication();
    TempFolderTest::SetUp();
    program = (Folder() / "program").string() + "/";
    fs::create_directories(program);
    patterns = Folder() / "patterns";
    fs::create_directories(patterns);
    WriteGreyBitmap(patterns / "first.bmp", 512, 512, 10);
    WriteGreyBitmap(patterns / "second.bmp", 512, 512, 60);
    Make();
  }
  void Make() {
    state = std::make_unique<ProgramState>();
    SetDefaults(*state);
    state->BeepOn = false;
    state->LastLineClosed = true;
    shell = std::make_unique<ModuleShell>(services, program);
    controls = std::make_unique<RecordingControlPanel>();
    workspace = std::make_unique<PatternWorkspace>(*state, services, *shell, *controls, neighbours);
  }
  void OpenBoth() {
    services.openAnswers.push_back({(patterns / "first.bmp").string(), (patterns / "second.bmp").string()});
    workspace->Load_Diffraction_Pattern();
  }
  void Click(int button, CanvasPoint p) {
    workspace->picCanvas_MouseDown(button, 0, static_cast<float>(p.X), static_cast<float>(p.Y));
    workspace->picCanvas_MouseUp(button, 0, static_cast<float>(p.X), static_cast<float>(p.Y));
  }
  void MarkTwoLines() {
    Click(1, OnCircle(0, 100));
    Click(1, OnCircle(100, 100));
    Click(2, OnCircle(200, 100));
    Click(1, OnCircle(20, 180));
    Click(1, OnCircle(80, 180));
    Click(1, OnCircle(140, 180));
    Click(2, OnCircle(220, 180));
  }
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> t;
    for (const auto& m : services.messages) t.push_back(m.text);
    return t;
  }
  bool Enabled(Control n) const { return controls->IsEnabled(n); }

  std::string program;
  fs::path patterns;
  RecordingPlatformServices services;
  NeighbourServices neighbours;
  std::unique_ptr<ProgramState> state;
  std::unique_ptr<ModuleShell> shell;
  std::unique_ptr<RecordingControlPanel> controls;
  std::unique_ptr<PatternWorkspace> workspace;
};

TEST_F(PatternWorkspaceTest, OpeningTwoPatternsShowsTheFirstAndNavigationFollowsTheArrows) {
  OpenBoth();
  ASSERT_EQ(state->PatternList.size(), 3u);
  EXPECT_EQ(state->PatternList[0], patterns.string());
  EXPECT_EQ(state->PatternList[2], "second.bmp");
  EXPECT_EQ(state->CurrentPatternIndex, 1);
  EXPECT_EQ(controls->Caption(Control::FormPattern),
            "Mirvo_Calc 1.2" + std::string(17, ' ') + "[ first.bmp  ]   ( 1 / 2 )");
  EXPECT_FALSE(Enabled(Control::cmdPatternLeftRight_0));
  EXPECT_FALSE(Enabled(Control::cmdPatternLeftRight_2));
  EXPECT_TRUE(Enabled(Control::cmdPatternLeftRight_1));
  EXPECT_TRUE(Enabled(Control::cmdPatternLeftRight_3));
  EXPECT_TRUE(controls->IsVisible(Control::chkOrientConsistency));
  EXPECT_FALSE(Enabled(Control::cmdSaveCurrentPattern));
  EXPECT_EQ(state->PatternSize, (std::array<std::int32_t, 2>{512, 512}));
  EXPECT_EQ(workspace->Pixels().At(100, 200), (10 + 100 / 8 + 200 / 16) % 200);
  EXPECT_EQ(state->PixelBuffer[200 * 512 + 100], workspace->Pixels().At(100, 200));

  MarkTwoLines();
  ASSERT_EQ(state->CurrentLineCount, 2);
  workspace->cmdPatternLeftRight_Click(1);  // next
  EXPECT_EQ(state->CurrentPatternIndex, 2);
  EXPECT_EQ(state->CurrentLineCount, 0);  // unsaved marks are dropped
  EXPECT_EQ(workspace->Pixels().At(100, 200), (60 + 100 / 8 + 200 / 16) % 200);
  EXPECT_TRUE(Enabled(Control::cmdPatternLeftRight_0));
  EXPECT_FALSE(Enabled(Control::cmdPatternLeftRight_3));
  EXPECT_EQ(controls->Caption(Control::FormPattern),
            "Mirvo_Calc 1.2" + std::string(17, ' ') + "[ second.bmp  ]   ( 2 / 2 )");
  workspace->cmdPatternLeftRight_Click(2);  // first
  EXPECT_EQ(state->CurrentPatternIndex, 1);
  EXPECT_EQ(state->CurrentLineCount, 0);
}

TEST_F(PatternWorkspaceTest, AFailedPictureLoadKeepsThePreviousPatternCurrent) {
  OpenBoth();
  MarkTwoLines();
  fs::remove(patterns / "second.bmp");
  workspace->cmdPatternLeftRight_Click(3);  // last
  EXPECT_EQ(state->CurrentPatternIndex, 1);
  EXPECT_EQ(state->CurrentLineCount, 2);
  EXPECT_EQ(controls->Caption(Control::FormPattern),
            "Mirvo_Calc 1.2" + std::string(17, ' ') + "[ first.bmp  ]   ( 1 / 2 )");
  ASSERT_FALSE(services.messages.empty());
  EXPECT_EQ(services.messages.back().title, "MirvoCalc warning!");
  EXPECT_EQ(services.messages.back().text.rfind("Error 53 opening file '", 0), 0u);
  EXPECT_TRUE(Enabled(Control::Form1));

  // A new list whose first picture is missing leaves the old list in place.
  services.openAnswers.push_back({(patterns / "missing.bmp").string()});
  workspace->Load_Diffraction_Pattern();
  EXPECT_EQ(state->PatternList.size(), 3u);
  EXPECT_EQ(state->CurrentLineCount, 2);
}

// Files that are not a pattern the workspace can show: each is loaded after a good pattern
// (as the next one of the list, and as a new list of its own), and the good one stays shown.
struct BadPicture {
  const char* name;
  std::function<void(const fs::path&)> write;
  const char* message;  // the start of the message the user sees
};

void PrintTo(const BadPicture& c, std::ostream* os) { *os << c.name; }

class BadPictureLoad : public PatternWorkspaceTest, public ::testing::WithParamInterface<BadPicture> {};

TEST_P(BadPictureLoad, LeavesThePreviousPatternShownAndCurrent) {
  GetParam().write(patterns / "second.bmp");
  OpenBoth();
  MarkTwoLines();
  const QImage shown = workspace->Canvas().Image().copy();
  const PixelBuffer pixels = workspace->Pixels();
  const auto size = state->PatternSize;
  // The canvas shows the first pattern's grey values (and the marks drawn over them).
  EXPECT_EQ(qGray(shown.pixel(40, 300)), (10 + 40 / 8 + 300 / 16) % 200);

  for (int attempt = 0; attempt < 2; ++attempt) {
    services.messages.clear();
    services.messageAnswers.push_back(MessageAnswer::Yes);  // the marks may go: the load decides
    if (attempt == 0) {
      workspace->cmdPatternLeftRight_Click(1);  // next: the bad one
    } else {
      services.openAnswers.push_back({(patterns / "second.bmp").string()});
      workspace->Load_Diffraction_Pattern();
    }
    EXPECT_EQ(workspace->Canvas().Image(), shown) << "attempt " << attempt;
    EXPECT_EQ(workspace->Pixels(), pixels);
    EXPECT_EQ(state->PatternSize, size);
    EXPECT_EQ(state->CurrentPatternIndex, 1);
    EXPECT_EQ(state->PatternList.size(), 3u);
    EXPECT_EQ(state->CurrentLineCount, 2);
    EXPECT_TRUE(Enabled(Control::Form1));
    ASSERT_FALSE(services.messages.empty());
    EXPECT_EQ(services.messages.back().text.rfind(GetParam().message, 0), 0u) << services.messages.back().text;
  }
}

void WriteTruncatedBitmap(const fs::path& path) {
  WriteGreyBitmap(path, 512, 512, 60);
  const std::string bytes = test::ReadFile(path);
  test::WriteFile(path, bytes.substr(0, bytes.size() / 2));
}

void WritePngNamedBmp(const fs::path& path) {
  QImage image(512, 512, QImage::Format_RGB32);
  image.fill(qRgb(250, 20, 20));
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadPictureLoad,
    ::testing::Values(BadPicture{"TruncatedBitmap", WriteTruncatedBitmap, "Error"},
                      BadPicture{"PngNamedBmp", WritePngNamedBmp, "Error: This is not a bitmap file!"},
                      BadPicture{"TextNamedBmp", [](const fs::path& p) { test::WriteFile(p, "no picture\r\n"); },
                                 "Error 481 opening file '"},
                      BadPicture{"EmptyFile", [](const fs::path& p) { test::WriteFile(p, ""); },
                                 "Error 481 opening file '"}),
    [](const auto& info) { return std::string(info.param.name); });

// Work that a step would lose is asked for first (Yes/No): marks not saved with "Save data",
// saved patterns that no project file holds. No leaves everything as it was. The end of the
// program asks the same (the main window ends it on Discard, or asks "  Exit program ?" when
// nothing is at risk).
enum class Work { None, UnsavedMarks, SavedMarks, SavedThenMoreMarks, SavedNotWritten, SavedAndWritten };
enum class Step { NextPattern, NewPatternList, LoadProject, EndProgram };

struct WorkCase {
  const char* name;
  Work work;
  Step step;
  bool marks;     // the question names the unsaved marks
  bool patterns;  // the question names the saved patterns no project holds
};

void PrintTo(const WorkCase& c, std::ostream* os) { *os << c.name; }

class WorkAtRisk : public PatternWorkspaceTest, public ::testing::WithParamInterface<std::tuple<WorkCase, bool>> {
 protected:
  void Prepare(Work work) {
    // A project on disk to load, written from a workspace of its own.
    OpenBoth();
    MarkTwoLines();
    workspace->cmdSaveCurrentPattern_Click();
    services.saveAnswers.push_back((patterns / "other.mcpr").string());
    workspace->mnuSaveProject_Click();
    ASSERT_TRUE(fs::exists(patterns / "other.mcpr"));
    Make();
    OpenBoth();
    switch (work) {
      case Work::None:
        break;
      case Work::UnsavedMarks:
        MarkTwoLines();
        break;
      case Work::SavedMarks:
      case Work::SavedNotWritten:
        MarkTwoLines();
        workspace->cmdSaveCurrentPattern_Click();
        break;
      case Work::SavedThenMoreMarks:
        MarkTwoLines();
        workspace->cmdSaveCurrentPattern_Click();
        Click(1, OnCircle(300, 60));
        break;
      case Work::SavedAndWritten:
        MarkTwoLines();
        workspace->cmdSaveCurrentPattern_Click();
        services.saveAnswers.push_back((patterns / "kept.mcpr").string());
        workspace->mnuSaveProject_Click();
        break;
    }
  }
};

TEST_P(WorkAtRisk, IsAskedForBeforeItIsDiscarded) {
  const auto& [c, yes] = GetParam();
  Prepare(c.work);
  const int lines = state->CurrentLineCount;
  const auto saved = state->SavedPatterns;
  const std::size_t asked = services.messages.size();
  services.messageAnswers.push_back(yes ? MessageAnswer::Yes : MessageAnswer::No);
  DiscardAnswer ending = DiscardAnswer::Keep;
  switch (c.step) {
    case Step::EndProgram:
      ending = workspace->AskToDiscardWork("Ending the program", true);
      break;
    case Step::NextPattern:
      workspace->cmdPatternLeftRight_Click(1);
      break;
    case Step::NewPatternList:
      services.openAnswers.push_back({(patterns / "second.bmp").string()});
      workspace->Load_Diffraction_Pattern();
      break;
    case Step::LoadProject:
      services.openAnswers.push_back({(patterns / "other.mcpr").string()});
      workspace->mnuOpenProject_Click();
      break;
  }
  const bool ask = c.marks || c.patterns;
  ASSERT_EQ(services.messages.size(), asked + (ask ? 1 : 0));
  if (ask) {
    const MessageRequest& question = services.messages[asked];
    EXPECT_EQ(question.buttons, MessageButtons::YesNo);
    EXPECT_EQ(question.icon, MessageIcon::Question);
    EXPECT_EQ(question.title, "Warning!");
    EXPECT_NE(question.text.find("Discard them?"), std::string::npos);
    EXPECT_EQ(question.text.find("marked lines") != std::string::npos, c.marks) << question.text;
    EXPECT_EQ(question.text.find("no project file holds") != std::string::npos, c.patterns) << question.text;
  }
  if (c.step == Step::EndProgram) {
    EXPECT_EQ(ending, !ask ? DiscardAnswer::NothingAtRisk : yes ? DiscardAnswer::Discard : DiscardAnswer::Keep);
    if (ask) {
      EXPECT_EQ(services.messages[asked].text.rfind("Ending the program discards ", 0), 0u);
    }
    // Asking ends nothing: the main window does.
    EXPECT_EQ(state->CurrentLineCount, lines);
    EXPECT_EQ(state->SavedPatterns, saved);
  } else if (!ask || yes) {
    // Moved on: to pattern 2 of the list, to the new one-pattern list, or to the one-pattern project.
    if (c.step == Step::NextPattern) {
      EXPECT_EQ(state->CurrentPatternIndex, 2);
    } else {
      ASSERT_EQ(state->PatternList.size(), 2u);
      EXPECT_EQ(state->PatternList[1], c.step == Step::NewPatternList ? "second.bmp" : "first.bmp");
    }
  } else {
    EXPECT_EQ(state->CurrentPatternIndex, 1);
    EXPECT_EQ(state->PatternList.size(), 3u);
    EXPECT_EQ(state->CurrentLineCount, lines);
    EXPECT_EQ(state->SavedPatterns, saved);
  }
}

const WorkCase kWorkCases[] = {
    {"NextWithUnsavedMarks", Work::UnsavedMarks, Step::NextPattern, true, false},
    {"NextWithSavedMarks", Work::SavedMarks, Step::NextPattern, false, false},
    {"NextWithAMarkAfterSaveData", Work::SavedThenMoreMarks, Step::NextPattern, true, false},
    {"NextWithNothingMarked", Work::None, Step::NextPattern, false, false},
    {"NewListWithUnwrittenSavedPatterns", Work::SavedNotWritten, Step::NewPatternList, false, true},
    {"NewListWithBoth", Work::SavedThenMoreMarks, Step::NewPatternList, true, true},
    {"NewListAfterTheProjectWasSaved", Work::SavedAndWritten, Step::NewPatternList, false, false},
    {"NewListWithUnsavedMarks", Work::UnsavedMarks, Step::NewPatternList, true, false},
    {"ProjectOverUnwrittenSavedPatterns", Work::SavedNotWritten, Step::LoadProject, false, true},
    {"ProjectAfterTheProjectWasSaved", Work::SavedAndWritten, Step::LoadProject, false, false},
    {"EndWithUnsavedMarks", Work::UnsavedMarks, Step::EndProgram, true, false},
    {"EndWithUnwrittenSavedPatterns", Work::SavedNotWritten, Step::EndProgram, false, true},
    {"EndWithBoth", Work::SavedThenMoreMarks, Step::EndProgram, true, true},
    {"EndAfterTheProjectWasSaved", Work::SavedAndWritten, Step::EndProgram, false, false},
    {"EndWithNothingMarked", Work::None, Step::EndProgram, false, false},
};

INSTANTIATE_TEST_SUITE_P(Steps, WorkAtRisk, ::testing::Combine(::testing::ValuesIn(kWorkCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Yes" : "_No");
                         });

TEST_F(PatternWorkspaceTest, TwelveFilesAreCutToTenWithOneWarning) {
  std::vector<std::string> chosen;
  for (int i = 0; i < 12; ++i) chosen.push_back((patterns / "first.bmp").string());
  services.openAnswers.push_back(chosen);
  workspace->Load_Diffraction_Pattern();
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"Error: No more than 10 patters can be analyzed at the same time."});
  EXPECT_EQ(services.messages[0].title, "Warning!");
  EXPECT_EQ(state->PatternList.size(), 11u);
  EXPECT_EQ(controls->Caption(Control::FormPattern).substr(controls->Caption(Control::FormPattern).size() - 10),
            "( 1 / 10 )");
}

TEST_F(PatternWorkspaceTest, SaveDataThenNavigationRestoresTheLines) {
  OpenBoth();
  MarkTwoLines();
  std::vector<CanvasPoint> before;
  for (int i = 1; i <= 2; ++i)
    for (const auto& p : LinePoints(*state, i)) before.push_back(p);
  workspace->cmdSaveCurrentPattern_Click();
  ASSERT_EQ(state->SavedPatterns.size(), 1u);
  EXPECT_EQ(state->SavedLineData.SavedLineCount(1), 2);
  EXPECT_TRUE(Enabled(Control::cmdStrainDetermination));
  EXPECT_TRUE(Enabled(Control::mnuSaveProject));
  workspace->cmdPatternLeftRight_Click(1);
  EXPECT_EQ(state->CurrentLineCount, 0);
  workspace->cmdPatternLeftRight_Click(0);
  ASSERT_EQ(state->CurrentLineCount, 2);
  std::vector<CanvasPoint> after;
  for (int i = 1; i <= 2; ++i)
    for (const auto& p : LinePoints(*state, i)) after.push_back(p);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t k = 0; k < after.size(); ++k) {
    EXPECT_NEAR(after[k].X, before[k].X, 1e-3);
    EXPECT_NEAR(after[k].Y, before[k].Y, 1e-3);
  }
  // Saving again asks; No keeps the first record. The question has the plain beep before it,
  // and only when sounds are on.
  for (const bool soundsOn : {false, true}) {
    state->BeepOn = soundsOn;
    services.messageAnswers.push_back(MessageAnswer::No);
    workspace->cmdSaveCurrentPattern_Click();
    EXPECT_EQ(services.messages.back().text, "  Already saved! Overwrite?    ");
    EXPECT_EQ(services.messages.back().title, "Already saved!");
    EXPECT_EQ(services.messages.back().buttons, MessageButtons::YesNo);
    EXPECT_EQ(services.messages.back().icon, MessageIcon::Question);
    EXPECT_EQ(services.messages.back().soundBefore, soundsOn ? "Beep" : "");
    EXPECT_EQ(state->SavedPatterns.size(), 1u);
  }
}

// A project of both patterns: the first with two lines and camera length 20.5, the second with
// one line of three points.
class TwoPatternProject : public PatternWorkspaceTest {
 protected:
  void SaveBoth() {
    OpenBoth();
    MarkTwoLines();
    state->CameraLength = 20.5;
    workspace->cmdSaveCurrentPattern_Click();
    workspace->cmdPatternLeftRight_Click(1);
    Click(1, OnCircle(10, 150));
    Click(1, OnCircle(70, 150));
    Click(2, OnCircle(130, 150));
    workspace->cmdSaveCurrentPattern_Click();
    ASSERT_EQ(state->SavedPatterns.size(), 2u);
  }
  // "Save project as" Path; Answers are scripted for its questions, and each must be asked.
  void SaveAs(const fs::path& path, std::vector<MessageAnswer> answers = {}) {
    const int unscripted = services.Unscripted();
    for (MessageAnswer a : answers) services.messageAnswers.push_back(a);
    services.saveAnswers.push_back(path.string());
    workspace->mnuSaveProject_Click();
    EXPECT_TRUE(services.messageAnswers.empty());
    EXPECT_EQ(services.Unscripted(), unscripted) << "a question was asked that the case did not expect";
  }
  // The grey value the pattern's bitmap holds at (100, 200), as WriteGreyBitmap draws it.
  static int GreyOf(int base) { return (base + 100 / 8 + 200 / 16) % 200; }
};

TEST_F(TwoPatternProject, SavedAndReopenedItGivesTheSameWorkspace) {
  SaveBoth();
  const auto savedPatterns = state->SavedPatterns.size();
  const auto lines1 = state->SavedLineData.Lines(1);
  services.saveAnswers.push_back((Folder() / "patterns" / "work").string());  // no extension
  workspace->mnuSaveProject_Click();
  const fs::path project = patterns / "work.mcpr";
  ASSERT_TRUE(fs::exists(project));

  // A fresh program opens it.
  Make();
  services.openAnswers.push_back({"  " + project.string() + " "});
  workspace->mnuOpenProject_Click();
  ASSERT_EQ(state->PatternList.size(), 3u);
  EXPECT_EQ(state->PatternList[1], "first.bmp");
  EXPECT_EQ(state->SavedPatterns.size(), savedPatterns);
  EXPECT_EQ(state->CurrentPatternIndex, 1);
  EXPECT_DOUBLE_EQ(state->CameraLength, 20.5);
  ASSERT_EQ(state->CurrentLineCount, 2);
  EXPECT_EQ(state->LinePointCount[0], 3);
  EXPECT_EQ(state->LinePointCount[1], 4);
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(state->SavedLineData.Lines(1)[0].Points[j][0], lines1[0].Points[j][0], 1e-12);
    EXPECT_NEAR(state->LineDisks[0][j]->XCenter(), OnCircle(j * 100.0, 100).X, 1e-3);
  }
  EXPECT_TRUE(Enabled(Control::cmdSaveCurrentPattern));
  EXPECT_TRUE(Enabled(Control::cmdPatternLeftRight_1));
  EXPECT_FALSE(Enabled(Control::cmdPatternLeftRight_0));
  EXPECT_TRUE(controls->IsVisible(Control::chkOrientConsistency));
  EXPECT_EQ(controls->Caption(Control::FormPattern),
            "Mirvo_Calc 1.2" + std::string(17, ' ') + "[ first.bmp  ]   ( 1 / 2 )");
  EXPECT_EQ(workspace->DialogFolder(), patterns.string());
  workspace->cmdPatternLeftRight_Click(1);
  EXPECT_EQ(state->CurrentLineCount, 1);
  EXPECT_EQ(state->LinePointCount[0], 3);
}

// Saved into a folder without its pictures, a project finds them in the folder it records. A
// picture of the same name in the project's own folder comes first.
TEST_F(TwoPatternProject, SavedAwayFromItsPicturesItFindsThemInTheFolderItRecords) {
  SaveBoth();
  const fs::path away = Folder() / "away";
  fs::create_directories(away);
  SaveAs(away / "p.mcpr", {MessageAnswer::Yes});  // the folder holds none of the pictures
  ASSERT_TRUE(fs::exists(away / "p.mcpr"));
  EXPECT_NE(services.messages.back().text.find("holds none of the pictures"), std::string::npos);
  EXPECT_NE(services.messages.back().text.find("'" + patterns.string() + "'"), std::string::npos)
      << services.messages.back().text;

  // Nothing beside the project: every picture comes from the recorded folder, which becomes
  // the list's folder, so that the project saved again records it.
  Make();
  services.messages.clear();
  ASSERT_TRUE(workspace->OpenProject((away / "p.mcpr").string()));
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
  EXPECT_EQ(state->PatternList, (std::vector<std::string>{patterns.string(), "first.bmp", "second.bmp"}));
  EXPECT_EQ(workspace->Pixels().At(100, 200), GreyOf(10));
  EXPECT_EQ(state->CurrentLineCount, 2);
  EXPECT_DOUBLE_EQ(state->CameraLength, 20.5);
  workspace->cmdPatternLeftRight_Click(1);
  EXPECT_EQ(workspace->Pixels().At(100, 200), GreyOf(60));
  EXPECT_EQ(state->CurrentLineCount, 1);
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
  SaveAs(away / "again.mcpr", {MessageAnswer::Yes});
  const ProjectReadResult again = ReadProjectFile((away / "again.mcpr").string());
  ASSERT_TRUE(again.Ok);
  EXPECT_EQ(again.Data.RecordedFolder, patterns.string());

  // A second.bmp of its own beside the project: the project's folder is the list's folder, and
  // first.bmp still comes from the recorded one.
  WriteGreyBitmap(away / "second.bmp", 512, 512, 150);
  Make();
  ASSERT_TRUE(workspace->OpenProject((away / "p.mcpr").string()));
  EXPECT_EQ(state->PatternList[0], away.string());
  EXPECT_EQ(workspace->Pixels().At(100, 200), GreyOf(10));
  workspace->cmdPatternLeftRight_Click(1);
  EXPECT_EQ(state->CurrentPatternIndex, 2);
  EXPECT_EQ(workspace->Pixels().At(100, 200), GreyOf(150));
  workspace->cmdPatternLeftRight_Click(2);
  EXPECT_EQ(workspace->Pixels().At(100, 200), GreyOf(10));
}

// A project whose pictures are gone opens with its data: each pattern on a blank canvas of its
// recorded size with its saved lines, each missing picture named once.
TEST_F(TwoPatternProject, WhosePicturesAreMissingOpensWithItsDataOnBlankCanvases) {
  SaveBoth();
  SaveAs(patterns / "p.mcpr");
  WriteGreyBitmap(patterns / "third.bmp", 600, 520, 99);
  services.openAnswers.push_back({(patterns / "third.bmp").string()});
  workspace->Load_Diffraction_Pattern();
  fs::remove(patterns / "first.bmp");
  fs::remove(patterns / "second.bmp");
  services.messages.clear();

  ASSERT_TRUE(workspace->OpenProject((patterns / "p.mcpr").string()));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text.rfind("Error 53 opening file '" + (patterns / "first.bmp").string() + "'", 0), 0u)
      << services.messages[0].text;
  EXPECT_EQ(state->PatternList, (std::vector<std::string>{patterns.string(), "first.bmp", "second.bmp"}));
  EXPECT_DOUBLE_EQ(state->CameraLength, 20.5);
  EXPECT_EQ(state->PatternSize, (std::array<std::int32_t, 2>{512, 512}));
  ASSERT_EQ(state->CurrentLineCount, 2);
  const QImage& canvas = workspace->Canvas().Image();
  EXPECT_EQ(canvas.size(), QSize(512, 512));
  EXPECT_EQ(canvas.pixel(20, 20), qRgb(255, 255, 255));
  const CanvasPoint disk = OnCircle(100, 100);
  EXPECT_EQ(canvas.pixel(static_cast<int>(std::lround(disk.X)), static_cast<int>(std::lround(disk.Y))),
            core::ToQColor(state->ColorDetected).rgb());
  EXPECT_FALSE(Enabled(Control::cmdInversion));
  EXPECT_FALSE(controls->IsVisible(Control::cmdColor));
  EXPECT_TRUE(Enabled(Control::cmdSaveCurrentPattern));
  EXPECT_FALSE(workspace->HasUnsavedMarks());

  // Navigation reaches the second pattern; coming back names nothing again.
  workspace->cmdPatternLeftRight_Click(1);
  EXPECT_EQ(state->CurrentPatternIndex, 2);
  EXPECT_EQ(state->CurrentLineCount, 1);
  ASSERT_EQ(services.messages.size(), 2u);
  EXPECT_NE(services.messages[1].text.find("second.bmp"), std::string::npos);
  workspace->cmdPatternLeftRight_Click(2);
  EXPECT_EQ(state->CurrentPatternIndex, 1);
  EXPECT_EQ(state->CurrentLineCount, 2);
  EXPECT_EQ(services.messages.size(), 2u);

  // A picture put back is shown the next time its pattern is.
  WriteGreyBitmap(patterns / "second.bmp", 512, 512, 60);
  workspace->cmdPatternLeftRight_Click(1);
  EXPECT_EQ(workspace->Pixels().At(100, 200), GreyOf(60));
  EXPECT_TRUE(Enabled(Control::cmdInversion));
  EXPECT_EQ(services.messages.size(), 2u);
}

// A picture found in neither folder a project's pictures are looked for in, its own and the one
// its "Path" line records, is reported naming both; with one folder, "File not found" alone.
struct MissingCase {
  const char* name;
  bool savedAway;       // the project is saved in a folder of its own, so it records "patterns"
  bool secondLeft;      // second.bmp stays in "patterns"
  bool listIsPatterns;  // the list's folder (searched first) is "patterns"
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingPictures : public TwoPatternProject, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingPictures, AreReportedWithEveryFolderTheyWereLookedFor) {
  const MissingCase& c = GetParam();
  SaveBoth();
  const fs::path away = Folder() / "away";
  fs::create_directories(away);
  const fs::path project = c.savedAway ? away / "p.mcpr" : patterns / "p.mcpr";
  SaveAs(project, c.savedAway ? std::vector<MessageAnswer>{MessageAnswer::Yes} : std::vector<MessageAnswer>{});
  fs::remove(patterns / "first.bmp");
  if (!c.secondLeft) fs::remove(patterns / "second.bmp");
  Make();
  services.messages.clear();

  const auto expected = [&](const std::string& name) {
    const fs::path list = c.listIsPatterns ? patterns : away;
    return "Error 53 opening file '" + (list / name).string() + "'\r\n" +
           (c.savedAway ? "File not found in the project's folder '" + away.string() +
                              "' nor in the folder the project records, '" + patterns.string() +
                              "'; put the picture into one of them to see it."
                        : std::string("File not found"));
  };
  ASSERT_TRUE(workspace->OpenProject(project.string()));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, expected("first.bmp"));
  EXPECT_EQ(services.messages[0].title, "MirvoCalc warning!");
  EXPECT_EQ(state->CurrentLineCount, 2);  // its data on a blank canvas

  // The second pattern: found where it was left, or reported as the first was.
  workspace->cmdPatternLeftRight_Click(1);
  EXPECT_EQ(state->CurrentPatternIndex, 2);
  if (c.secondLeft) {
    EXPECT_EQ(services.messages.size(), 1u) << services.messages.back().text;
    EXPECT_EQ(workspace->Pixels().At(100, 200), GreyOf(60));
  } else {
    ASSERT_EQ(services.messages.size(), 2u);
    EXPECT_EQ(services.messages[1].text, expected("second.bmp"));
  }
}

INSTANTIATE_TEST_SUITE_P(Projects, MissingPictures,
                         ::testing::Values(MissingCase{"BesideWhereItsPicturesWere", false, false, true},
                                           MissingCase{"AwayFromThemWithNoneLeft", true, false, false},
                                           MissingCase{"AwayFromThemWithOneLeft", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A project whose pictures are found nowhere keeps recording the folder it records, where the
// pictures may be put back, until one of them is found elsewhere.
enum class FoundLater { Nowhere, InTheRecordedFolder, BesideTheProject };

struct RecordedFolderCase {
  const char* name;
  FoundLater second;     // where second.bmp is put before it is shown
  bool recordsPatterns;  // the project written then records "patterns", else the project's folder
};

void PrintTo(const RecordedFolderCase& c, std::ostream* os) { *os << c.name; }

class ProjectWithoutItsPictures : public TwoPatternProject, public ::testing::WithParamInterface<RecordedFolderCase> {};

TEST_P(ProjectWithoutItsPictures, KeepsTheFolderItRecordsUntilAPictureIsFoundElsewhere) {
  const RecordedFolderCase& c = GetParam();
  SaveBoth();
  const fs::path away = Folder() / "away";
  fs::create_directories(away);
  SaveAs(away / "p.mcpr", {MessageAnswer::Yes});  // records "patterns"
  fs::rename(patterns / "first.bmp", Folder() / "first.bmp");
  fs::rename(patterns / "second.bmp", Folder() / "second.bmp");
  Make();
  ASSERT_TRUE(workspace->OpenProject((away / "p.mcpr").string()));  // blank canvases
  if (c.second == FoundLater::InTheRecordedFolder) fs::copy_file(Folder() / "second.bmp", patterns / "second.bmp");
  if (c.second == FoundLater::BesideTheProject) fs::copy_file(Folder() / "second.bmp", away / "second.bmp");
  workspace->cmdPatternLeftRight_Click(1);
  ASSERT_EQ(state->CurrentPatternIndex, 2);
  EXPECT_EQ(workspace->Pixels().At(100, 200), c.second == FoundLater::Nowhere ? 0 : GreyOf(60));

  // Written again beside itself, where none of its pictures is unless one was put there: the
  // question names the folder the project will record.
  services.messages.clear();
  SaveAs(away / "p.mcpr", c.second != FoundLater::BesideTheProject ? std::vector<MessageAnswer>{MessageAnswer::Yes}
                                                                   : std::vector<MessageAnswer>{});
  const fs::path recorded = c.recordsPatterns ? patterns : away;
  if (c.second != FoundLater::BesideTheProject) {
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_NE(services.messages[0].text.find("'" + recorded.string() + "', the folder it records"), std::string::npos)
        << services.messages[0].text;
  }
  const ProjectReadResult read = ReadProjectFile((away / "p.mcpr").string());
  ASSERT_TRUE(read.Ok);
  EXPECT_EQ(read.Data.RecordedFolder, recorded.string());

  // The pictures put back where the project was saved from: it finds them.
  fs::copy_file(Folder() / "first.bmp", patterns / "first.bmp", fs::copy_options::overwrite_existing);
  fs::copy_file(Folder() / "second.bmp", patterns / "second.bmp", fs::copy_options::overwrite_existing);
  if (!c.recordsPatterns) return;  // the project's own folder holds second.bmp: first.bmp stays apart
  Make();
  services.messages.clear();
  ASSERT_TRUE(workspace->OpenProject((away / "p.mcpr").string()));
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
  EXPECT_EQ(workspace->Pixels().At(100, 200), GreyOf(10));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ProjectWithoutItsPictures,
    ::testing::Values(RecordedFolderCase{"FoundNowhere", FoundLater::Nowhere, true},
                      RecordedFolderCase{"FoundInTheRecordedFolder", FoundLater::InTheRecordedFolder, true},
                      RecordedFolderCase{"FoundBesideTheProject", FoundLater::BesideTheProject, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture whose size is not the one its pattern was saved with: the saved lines and the
// simulation are placed for the saved size, so the user is told, once, with both sizes.
struct SizeCase {
  const char* name;
  int width, height;  // of first.bmp when the project is opened again (saved with 512 x 512)
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class PictureOfAnotherSize : public TwoPatternProject, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(PictureOfAnotherSize, IsReportedWithBothSizesWhenItsPatternIsShown) {
  const SizeCase& c = GetParam();
  SaveBoth();
  SaveAs(patterns / "p.mcpr");
  WriteGreyBitmap(patterns / "first.bmp", c.width, c.height, 10);
  Make();
  services.messages.clear();
  ASSERT_TRUE(workspace->OpenProject((patterns / "p.mcpr").string()));
  EXPECT_EQ(state->PatternSize, (std::array<std::int32_t, 2>{512, 512}));  // the saved data's
  EXPECT_EQ(state->CurrentLineCount, 2);
  const bool differs = c.width != 512 || c.height != 512;
  ASSERT_EQ(services.messages.size(), differs ? 1u : 0u);
  if (differs) {
    EXPECT_EQ(services.messages[0].text,
              "The saved data of the pattern 'first.bmp' are for a picture of 512 x 512 pixels, but its picture has " +
                  std::to_string(c.width) + " x " + std::to_string(c.height) +
                  " pixels.\r\nIts saved lines and the simulated pattern are placed for the saved size, so on this "
                  "picture they lie off their lines by half the difference.");
    EXPECT_EQ(services.messages[0].title, "MirvoCalc warning!");
  }
  // The second pattern's picture fits its data; coming back names nothing again.
  workspace->cmdPatternLeftRight_Click(1);
  workspace->cmdPatternLeftRight_Click(0);
  EXPECT_EQ(state->CurrentPatternIndex, 1);
  EXPECT_EQ(services.messages.size(), differs ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureOfAnotherSize,
                         ::testing::Values(SizeCase{"Same", 512, 512}, SizeCase{"Wider", 600, 512},
                                           SizeCase{"Higher", 512, 516}, SizeCase{"Both", 1100, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

// After a project was opened or written, the exit question counts the saved patterns whose data
// differ from what the file holds: one saved again as it was read is no change, whatever the
// order "Save data" leaves the records in.
enum class AfterOpening { FirstSavedAgain, SecondSavedAgain, MarkAddedAndSaved, CameraLengthSaved, BothChanged };

struct ExitCountCase {
  const char* name;
  AfterOpening work;
  int unwritten;  // patterns the question names
};

void PrintTo(const ExitCountCase& c, std::ostream* os) { *os << c.name; }

class ExitAfterOpeningAProject : public TwoPatternProject, public ::testing::WithParamInterface<ExitCountCase> {};

TEST_P(ExitAfterOpeningAProject, CountsOnlyThePatternsThatDifferFromTheFile) {
  const ExitCountCase& c = GetParam();
  SaveBoth();
  SaveAs(patterns / "p.mcpr");
  Make();
  ASSERT_TRUE(workspace->OpenProject((patterns / "p.mcpr").string()));
  const auto saveAgain = [&] {
    services.messageAnswers.push_back(MessageAnswer::Yes);  // "Already saved! Overwrite?"
    workspace->cmdSaveCurrentPattern_Click();
    ASSERT_TRUE(services.messageAnswers.empty());
  };
  switch (c.work) {
    case AfterOpening::FirstSavedAgain:
      saveAgain();  // its record moves behind the second's
      break;
    case AfterOpening::SecondSavedAgain:
      workspace->cmdPatternLeftRight_Click(1);
      saveAgain();
      break;
    case AfterOpening::MarkAddedAndSaved:
      Click(1, OnCircle(300, 60));
      saveAgain();
      break;
    case AfterOpening::CameraLengthSaved:
      state->CameraLength = 21.5;
      saveAgain();
      break;
    case AfterOpening::BothChanged:
      Click(1, OnCircle(300, 60));
      saveAgain();
      workspace->cmdPatternLeftRight_Click(1);
      Click(1, OnCircle(300, 60));
      saveAgain();
      break;
  }
  ASSERT_EQ(state->SavedPatterns.size(), 2u);
  ASSERT_FALSE(workspace->HasUnsavedMarks());
  services.messages.clear();
  services.messageAnswers.push_back(MessageAnswer::No);
  const DiscardAnswer answer = workspace->AskToDiscardWork("Ending the program", true);
  EXPECT_EQ(workspace->UnwrittenSavedPatterns(), c.unwritten);
  if (c.unwritten == 0) {
    EXPECT_EQ(answer, DiscardAnswer::NothingAtRisk);
    EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
    return;
  }
  EXPECT_EQ(answer, DiscardAnswer::Keep);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text,
            "Ending the program discards the saved data of " + std::to_string(c.unwritten) +
                (c.unwritten == 1 ? " pattern" : " patterns") +
                ", which no project file holds yet (File, Save project as).\r\nDiscard them?");
  // Written again, the project holds them all.
  SaveAs(patterns / "again.mcpr");
  EXPECT_EQ(workspace->UnwrittenSavedPatterns(), 0);
}

INSTANTIATE_TEST_SUITE_P(Work, ExitAfterOpeningAProject,
                         ::testing::Values(ExitCountCase{"FirstSavedAgain", AfterOpening::FirstSavedAgain, 0},
                                           ExitCountCase{"SecondSavedAgain", AfterOpening::SecondSavedAgain, 0},
                                           ExitCountCase{"MarkAddedAndSaved", AfterOpening::MarkAddedAndSaved, 1},
                                           ExitCountCase{"CameraLengthSaved", AfterOpening::CameraLengthSaved, 1},
                                           ExitCountCase{"BothChanged", AfterOpening::BothChanged, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// "Save project as" into a folder that holds none of the saved patterns' pictures asks first.
struct AwayCase {
  const char* name;
  const char* folder;   // under the case's folder; "patterns" holds both pictures
  const char* picture;  // a picture put into that folder first, or nullptr
  bool asks;
  MessageAnswer answer;  // to the question, when asked
  bool written;
};

void PrintTo(const AwayCase& c, std::ostream* os) { *os << c.name; }

class SaveAwayFromThePictures : public TwoPatternProject, public ::testing::WithParamInterface<AwayCase> {};

TEST_P(SaveAwayFromThePictures, AsksBeforeWriting) {
  const AwayCase& c = GetParam();
  SaveBoth();
  const fs::path folder = Folder() / c.folder;
  fs::create_directories(folder);
  if (c.picture) WriteGreyBitmap(folder / c.picture, 512, 512, 5);
  const std::size_t asked = services.messages.size();
  SaveAs(folder / "p.mcpr", c.asks ? std::vector<MessageAnswer>{c.answer} : std::vector<MessageAnswer>{});
  ASSERT_EQ(services.messages.size(), asked + (c.asks ? 1 : 0));
  if (c.asks) {
    EXPECT_EQ(services.messages[asked].buttons, MessageButtons::YesNo);
    EXPECT_EQ(services.messages[asked].text.rfind("The folder '" + folder.string() + "' holds none of the pictures", 0),
              0u)
        << services.messages[asked].text;
  }
  EXPECT_EQ(fs::exists(folder / "p.mcpr"), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SaveAwayFromThePictures,
    ::testing::Values(AwayCase{"ThePicturesFolder", "patterns", nullptr, false, MessageAnswer::Yes, true},
                      AwayCase{"AFolderWithOneOfThem", "other", "second.bmp", false, MessageAnswer::Yes, true},
                      AwayCase{"AnEmptyFolderAnsweredYes", "other", nullptr, true, MessageAnswer::Yes, true},
                      AwayCase{"AnEmptyFolderAnsweredNo", "other", nullptr, true, MessageAnswer::No, false},
                      AwayCase{"AFolderWithAnotherPicture", "other", "third.bmp", true, MessageAnswer::No, false}),
    [](const auto& info) { return std::string(info.param.name); });

// "Save project as" writes the saved records; when the displayed pattern differs from its record
// (or has none) it asks first: Yes saves its data and writes them, No writes the records as they
// are, Cancel writes nothing.
enum class Displayed { Unchanged, SettingsRounding, TypedWavelength, TypedEulerAngles, AddedPoint, NotSaved };

struct DisplayedCase {
  const char* name;
  Displayed change;
  bool asks;
};

void PrintTo(const DisplayedCase& c, std::ostream* os) { *os << c.name; }

class SaveWithTheDisplayedPattern : public TwoPatternProject,
                                    public ::testing::WithParamInterface<std::tuple<DisplayedCase, MessageAnswer>> {};

TEST_P(SaveWithTheDisplayedPattern, AsksWhetherToSaveItsDataFirst) {
  const auto& [c, answer] = GetParam();
  OpenBoth();
  MarkTwoLines();
  workspace->cmdSaveCurrentPattern_Click();
  const CurrentPattern record = state->SavedPatterns[0];
  switch (c.change) {
    case Displayed::Unchanged:
      break;
    case Displayed::SettingsRounding:  // what an OK of the Settings dialog leaves of the values
      state->EulerAngles[0] *= 1 + 4e-7;
      state->Wavelength *= 1 - 3e-7;
      break;
    case Displayed::TypedWavelength:
      state->Wavelength = 0.7093;
      break;
    case Displayed::TypedEulerAngles:
      state->EulerAngles = {-62.9, 30, 45};
      break;
    case Displayed::AddedPoint:
      Click(1, OnCircle(300, 60));
      break;
    case Displayed::NotSaved:
      workspace->cmdPatternLeftRight_Click(1);
      break;
  }
  const double wavelength = state->Wavelength, euler = state->EulerAngles[0];
  const int lines = state->CurrentLineCount;
  const std::size_t asked = services.messages.size();
  SaveAs(patterns / "p.mcpr", c.asks ? std::vector<MessageAnswer>{answer} : std::vector<MessageAnswer>{});
  ASSERT_EQ(services.messages.size(), asked + (c.asks ? 1 : 0));  // no "Already saved!" after Yes
  if (c.asks) {
    const MessageRequest& question = services.messages[asked];
    EXPECT_EQ(question.buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(question.title, "Warning!");
    EXPECT_NE(question.text.find(c.change == Displayed::NotSaved ? "has no saved data" : "differ from its saved data"),
              std::string::npos)
        << question.text;
  }
  const bool cancelled = c.asks && answer == MessageAnswer::Cancel;
  ASSERT_EQ(fs::exists(patterns / "p.mcpr"), !cancelled);
  if (cancelled) {
    EXPECT_EQ(state->SavedPatterns.size(), 1u);
    return;
  }
  const ProjectReadResult read = ReadProjectFile((patterns / "p.mcpr").string());
  ASSERT_TRUE(read.Ok);
  const bool savedFirst = c.asks && answer == MessageAnswer::Yes;
  if (c.change == Displayed::NotSaved) {
    ASSERT_EQ(read.Data.SavedPatterns.size(), savedFirst ? 2u : 1u);
    return;
  }
  ASSERT_EQ(read.Data.SavedPatterns.size(), 1u);
  const CurrentPattern& written = read.Data.SavedPatterns[0];
  // The file holds the displayed values when they were saved first, the record's otherwise.
  EXPECT_NEAR(written.CpWavelength, savedFirst ? wavelength : record.CpWavelength, 1e-12);
  EXPECT_NEAR(written.CpEulerAngle1, savedFirst ? euler : record.CpEulerAngle1, 1e-12);
  EXPECT_EQ(written.CpNumberOfLines, savedFirst ? lines : record.CpNumberOfLines);
  EXPECT_EQ(workspace->DisplayedPatternDiffersFromRecord(), c.asks && !savedFirst);
}

const DisplayedCase kDisplayedCases[] = {
    {"Unchanged", Displayed::Unchanged, false},
    {"SettingsRounding", Displayed::SettingsRounding, false},
    {"TypedWavelength", Displayed::TypedWavelength, true},
    {"TypedEulerAngles", Displayed::TypedEulerAngles, true},
    {"AddedPoint", Displayed::AddedPoint, true},
    {"NotSaved", Displayed::NotSaved, true},
};

// Each case that asks with each answer; a case that asks nothing once.
std::vector<std::tuple<DisplayedCase, MessageAnswer>> DisplayedAnswers() {
  std::vector<std::tuple<DisplayedCase, MessageAnswer>> all;
  for (const DisplayedCase& c : kDisplayedCases) {
    if (!c.asks) {
      all.emplace_back(c, MessageAnswer::Yes);
      continue;
    }
    for (MessageAnswer a : {MessageAnswer::Yes, MessageAnswer::No, MessageAnswer::Cancel}) all.emplace_back(c, a);
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SaveWithTheDisplayedPattern, ::testing::ValuesIn(DisplayedAnswers()), [](const auto& info) {
      const DisplayedCase& c = std::get<0>(info.param);
      const MessageAnswer a = std::get<1>(info.param);
      if (!c.asks) return std::string(c.name);
      return std::string(c.name) + (a == MessageAnswer::Yes ? "_Yes" : a == MessageAnswer::No ? "_No" : "_Cancel");
    });

// A project cut inside its last number is refused with a message, and the workspace stays
// as it was.
TEST_F(PatternWorkspaceTest, AProjectCutShortIsRefusedAndChangesNothing) {
  OpenBoth();
  MarkTwoLines();
  workspace->cmdSaveCurrentPattern_Click();
  services.saveAnswers.push_back((patterns / "cut.mcpr").string());
  workspace->mnuSaveProject_Click();
  const std::string text = mirvo::test::ReadFile(patterns / "cut.mcpr");
  mirvo::test::WriteFile(patterns / "cut.mcpr", text.substr(0, text.size() - 3));
  state->CameraLength = 31.5;
  const auto list = state->PatternList;
  services.messages.clear();
  EXPECT_FALSE(workspace->OpenProject((patterns / "cut.mcpr").string()));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find("The file ends inside a record: it may be truncated."), std::string::npos)
      << services.messages[0].text;
  EXPECT_EQ(state->PatternList, list);
  EXPECT_EQ(state->CameraLength, 31.5);
  EXPECT_EQ(state->CurrentLineCount, 2);
}

TEST_F(PatternWorkspaceTest, ASaveThatCannotBeWrittenIsReportedAndLeavesTheOldFile) {
  OpenBoth();
  workspace->cmdSaveCurrentPattern_Click();
  services.saveAnswers.push_back((Folder() / "no such folder" / "x.mcpr").string());
  workspace->mnuSaveProject_Click();
  ASSERT_FALSE(services.messages.empty());
  EXPECT_EQ(services.messages.back().text.rfind("Error saving file '", 0), 0u);
  EXPECT_FALSE(fs::exists(Folder() / "no such folder"));
}

TEST_F(PatternWorkspaceTest, ClearAnsweredNoKeepsEveryLine) {
  OpenBoth();
  MarkTwoLines();
  services.messageAnswers.push_back(MessageAnswer::No);
  workspace->cmdClear_Click();
  EXPECT_EQ(state->CurrentLineCount, 2);
  EXPECT_EQ(services.messages.back().text, "Delete all marking points?      ");
  services.messageAnswers.push_back(MessageAnswer::Yes);
  workspace->cmdClear_Click();
  EXPECT_EQ(state->CurrentLineCount, 0);
  EXPECT_FALSE(Enabled(Control::cmdClear));
}

TEST_F(PatternWorkspaceTest, ShowHideSetsTheDeviationFlagsAndShiftCyclesTheFontStep) {
  OpenBoth();
  MarkTwoLines();
  EXPECT_EQ(controls->Caption(Control::cmdShowHide), "Hide");
  const int steps[] = {3, 6, 0};
  for (int expected : steps) {
    workspace->cmdShowHide_MouseUp(1, 1);  // Hide with Shift
    EXPECT_EQ(controls->Caption(Control::cmdShowHide), "Show");
    EXPECT_EQ(state->CanvasFontStep, expected);
    EXPECT_EQ(workspace->Canvas().Font().pointSize, state->DiskSize + expected + 8);
    workspace->cmdShowHide_MouseUp(2, 2);  // Show with the right button and Ctrl
    EXPECT_TRUE(state->ShowDeviations);
    EXPECT_TRUE(state->LeaveOneOut);
    EXPECT_EQ(controls->Caption(Control::lblCoordinates).rfind("L. Dev. : ", 0), 0u);
  }
  workspace->cmdShowHide_MouseUp(1, 0);
  workspace->cmdShowHide_MouseUp(1, 0);  // Show with the left button: no deviations
  EXPECT_FALSE(state->ShowDeviations);
  EXPECT_FALSE(state->LeaveOneOut);
}

TEST_F(PatternWorkspaceTest, TheWheelMovesTheProfileMarkerOnlyWithTheRightButtonAloneOverTheCanvas) {
  struct Turn {
    int keys, rotation;
    bool inside;
    int shift;
  };
  const Turn turns[] = {{2, 120, true, 10}, {2, -240, true, -10}, {2 + 8, 120, true, 0}, {2 + 4, 120, true, 0},
                        {0, 120, true, 0},  {2, 120, false, 0},   {2, 0, true, 0}};
  for (const Turn& t : turns) {
    state->ProfileWheelShift = 0;
    workspace->MouseWheel(t.keys, t.rotation, t.inside);
    EXPECT_EQ(state->ProfileWheelShift, t.shift) << t.keys << " " << t.rotation << " " << t.inside;
  }
}

TEST_F(PatternWorkspaceTest, InvertingTwiceGivesThePictureBackAndKeepsThePixelBuffer) {
  OpenBoth();
  const QImage loaded = workspace->Picture();
  const PixelBuffer pixels = workspace->Pixels();
  workspace->cmdInversion_Click();
  EXPECT_EQ(controls->Caption(Control::cmdInversion), "X");
  EXPECT_EQ(qGray(workspace->Canvas().Image().pixel(100, 200)), 255 - pixels.At(100, 200));
  workspace->cmdInversion_Click();
  EXPECT_EQ(controls->Caption(Control::cmdInversion), "I");
  EXPECT_EQ(workspace->Picture(), loaded);
  EXPECT_EQ(workspace->Pixels(), pixels);
}

TEST_F(PatternWorkspaceTest, ColouringA24BitGreyPictureAndBackIsExact) {
  WriteGrey24(patterns / "grey24.bmp", 512, 512);
  services.openAnswers.push_back({(patterns / "grey24.bmp").string()});
  workspace->Load_Diffraction_Pattern();
  ASSERT_EQ(state->PatternBitDepth, 24);
  EXPECT_TRUE(controls->IsVisible(Control::cmdColor));
  EXPECT_EQ(controls->Caption(Control::cmdColor), "C");
  const QImage loaded = workspace->Picture().convertToFormat(QImage::Format_RGB32);
  workspace->AddColorToPattern();
  EXPECT_EQ(controls->Caption(Control::cmdColor), "G");
  EXPECT_FALSE(Enabled(Control::cmdInversion));
  // Grey 100 becomes (B, G, R) = (55, 201, 0) and grey 200 (0, 111, 145): pixel (100, 0) holds 100.
  const QRgb c = workspace->Picture().pixel(100, 0);
  EXPECT_EQ(qBlue(c), 55);
  EXPECT_EQ(qGreen(c), 201);
  EXPECT_EQ(qRed(c), 0);
  workspace->AddColorToPattern();
  EXPECT_EQ(controls->Caption(Control::cmdColor), "C");
  EXPECT_EQ(workspace->Picture().convertToFormat(QImage::Format_RGB32), loaded);
  // Inversion of a 24-bit picture disables "C" until the picture is inverted back.
  workspace->cmdInversion_Click();
  EXPECT_FALSE(Enabled(Control::cmdColor));
  workspace->cmdInversion_Click();
  EXPECT_TRUE(Enabled(Control::cmdColor));
}

TEST(PictureColourTest, ColouringIsUndoneForEveryGreyValue) {
  QImage image(256, 1, QImage::Format_RGB32);
  for (int v = 0; v < 256; ++v) image.setPixel(v, 0, qRgb(v, v, v));
  QImage work = image;
  ColourPicture(work);
  UncolourPicture(work);
  EXPECT_EQ(work, image);
}

TEST_F(PatternWorkspaceTest, TheRenderedCanvasKeepsThePictureAwayFromTheMarks) {
  OpenBoth();
  MarkTwoLines();
  const QImage& shown = workspace->Canvas().Image();
  const QImage picture = workspace->Picture().convertToFormat(QImage::Format_RGB32);
  // Far from both circles (radius 100 and 180 around the centre) the picture shows unchanged.
  for (const auto& p : {CanvasPoint{256, 256}, CanvasPoint{20, 20}, CanvasPoint{256, 256 + 140}, CanvasPoint{490, 30}})
    EXPECT_EQ(shown.pixel(static_cast<int>(p.X), static_cast<int>(p.Y)),
              picture.pixel(static_cast<int>(p.X), static_cast<int>(p.Y)));
  // The disks show the closed lines' colour, and the fitted trace passes through the circle.
  const QRgb detected = core::ToQColor(state->ColorDetected).rgb();
  const CanvasPoint disk = OnCircle(100, 100);
  EXPECT_EQ(shown.pixel(static_cast<int>(std::lround(disk.X)), static_cast<int>(std::lround(disk.Y))), detected);
  int onTrace = 0;
  for (int a = 0; a < 360; a += 10) {
    const CanvasPoint p = OnCircle(a + 5, 100);
    bool hit = false;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        hit |=
            shown.pixel(static_cast<int>(std::lround(p.X)) + dx, static_cast<int>(std::lround(p.Y)) + dy) == detected;
    onTrace += hit;
  }
  EXPECT_EQ(onTrace, 36);
}

// ----- Line detection ---------------------------------------------------------------------------

struct DrawnCone {
  core::Vec3 axis;  // microscope (simulation) frame, unit
  core::Hkl hkl;
};

class LineDetectionTest : public PatternWorkspaceTest {
 protected:
  void SetUp() override {
    PatternWorkspaceTest::SetUp();
    state->ReciprocalBasis = {{{0.25, 0, 0}, {0, 0.25, 0}, {0, 0, 0.25}}};
    state->Wavelength = 1.54061;
    state->PatternCenter = {0.3, -0.2};
    test::WriteFile(program + "List.HKL",
                    "Reflections\r\n  4 reflections\r\n  h k l\r\n 1 1 1 9\r\n 2 2 0 8\r\n 3 1 1 7\r\n 4 0 0 6\r\n");
    fs::copy_file(test::ProgramDir() / "Harbelux", program + "Harbelux");
    // An earlier run's result, which must never be taken for this run's.
    test::WriteFile(program + "DetermiedCones.res", "1\r\n0 0 -1.9\r\n");
  }
  core::ConeGeometry Geometry() const {
    core::ConeGeometry g;
    g.Wavelength = state->Wavelength;
    g.CameraLength = state->CameraLength;
    g.PixelSize = state->PixelSize;
    g.PatternCenter = state->PatternCenter;
    g.PatternSize = {512, 512};
    return g;
  }
  core::Vec3 G(const DrawnCone& c) const {
    const double len = 0.25 * std::sqrt(double(c.hkl[0] * c.hkl[0] + c.hkl[1] * c.hkl[1] + c.hkl[2] * c.hkl[2]));
    return {c.axis[0] * len, c.axis[1] * len, c.axis[2] * len};
  }
  // Bright traced cones on noise, as an 8-bit bitmap, opened as the displayed pattern.
  void OpenDrawnPattern(const std::vector<DrawnCone>& cones) {
    QImage image(512, 512, QImage::Format_Indexed8);
    QList<QRgb> grey;
    for (int v = 0; v < 256; ++v) grey.push_back(qRgb(v, v, v));
    image.setColorTable(grey);
    std::uint32_t seed = 7;
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) {
        seed = seed * 1664525u + 1013904223u;
        image.setPixel(x, y, 80 + (seed >> 24) % 40);
      }
    for (const DrawnCone& c : cones) {
      const auto trace = core::TraceReflectionCone(Geometry(), G(c), c.hkl);
      ASSERT_TRUE(trace.drawn);
      for (const auto& chain : trace.chains)
        for (std::size_t k = 1; k < chain.size(); ++k) {
          const int steps = 4 * (std::abs(chain[k].x - chain[k - 1].x) + std::abs(chain[k].y - chain[k - 1].y)) + 1;
          for (int t = 0; t <= steps; ++t) {
            const int x =
                static_cast<int>(std::lround(chain[k - 1].x + (chain[k].x - chain[k - 1].x) * double(t) / steps));
            const int y =
                static_cast<int>(std::lround(chain[k - 1].y + (chain[k].y - chain[k - 1].y) * double(t) / steps));
            if (x >= 0 && x < 512 && y >= 0 && y < 512) image.setPixel(x, y, 170);
          }
        }
    }
    ASSERT_TRUE(image.save(QString::fromStdString((patterns / "drawn.bmp").string()), "BMP"));
    services.openAnswers.push_back({(patterns / "drawn.bmp").string()});
    workspace->Load_Diffraction_Pattern();
    ASSERT_EQ(state->PatternSize, (std::array<std::int32_t, 2>{512, 512}));
  }
  // Runs the child for real, in the folder the request names.
  void RunChildrenForReal() {
    services.whileProcessRuns = [this](const ProcessRequest& r) {
      QProcess child;
      child.setWorkingDirectory(QString::fromStdString(r.workingFolder.empty() ? program : r.workingFolder));
      child.start(QString::fromStdString(r.program), {});
      ASSERT_TRUE(child.waitForFinished(120000));
      ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    };
  }
  // The largest distance of a marked point from the nearest point of the exact trace.
  double DistanceFromTrace(const CanvasPoint& p, const DrawnCone& c) const {
    const auto trace = core::TraceReflectionCone(Geometry(), G(c), c.hkl);
    double best = 1e9;
    for (const auto& chain : trace.chains)
      for (std::size_t k = 1; k < chain.size(); ++k) {
        const double ax = chain[k - 1].x, ay = chain[k - 1].y, bx = chain[k].x, by = chain[k].y;
        const double len2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        const double t =
            len2 > 0 ? std::clamp(((p.X - ax) * (bx - ax) + (p.Y - ay) * (by - ay)) / len2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(p.X - (ax + t * (bx - ax)), p.Y - (ay + t * (by - ay))));
      }
    return best;
  }
};

TEST_F(LineDetectionTest, DetectedConesBecomeMarkedLinesAlongTheDrawnLines) {
  // Half-angles 57 degrees (2 2 0) and 50 degrees (3 1 1): axes tilted about as far from the
  // beam, so that both traces cross the picture.
  const auto unit = [](core::Vec3 a) {
    const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return core::Vec3{a[0] / n, a[1] / n, a[2] / n};
  };
  const std::vector<DrawnCone> drawn{{unit({0.766, 0.1, -0.643}), {2, 2, 0}}, {unit({-0.5, -0.5, -0.707}), {3, 1, 1}}};
  OpenDrawnPattern(drawn);
  RunChildrenForReal();
  workspace->cmdDetectLines_Click();
  ASSERT_EQ(services.processes.size(), 1u);
  EXPECT_EQ(services.processes[0].program, program + "Harbelux");
  EXPECT_TRUE(services.processes[0].pumpEvents);
  EXPECT_TRUE(Enabled(Control::Form1));

  // "Harbel.dat": 17 + m + W x H lines, m = 4 listed half-angles.
  const std::string input = test::ReadFile(program + "Harbel.dat");
  EXPECT_EQ(std::count(input.begin(), input.end(), '\n'), 17 + 4 + 512 * 512);

  ASSERT_EQ(state->CurrentLineCount, 2) << (services.messages.empty() ? "" : services.messages.back().text);
  for (int i = 1; i <= 2; ++i) {
    const auto points = LinePoints(*state, i);
    ASSERT_GE(points.size(), 4u);
    double worst[2] = {0, 0};
    for (const auto& p : points)
      for (int c = 0; c < 2; ++c) worst[c] = std::max(worst[c], DistanceFromTrace(p, drawn[c]));
    EXPECT_LE(std::min(worst[0], worst[1]), 1.0) << "line " << i;
  }
  EXPECT_TRUE(Enabled(Control::cmdIndexLines));
}

TEST_F(LineDetectionTest, ARunThatLeavesNoResultGivesAMessageAndKeepsTheMarks) {
  OpenDrawnPattern({});
  MarkTwoLines();
  workspace->cmdDetectLines_Click();  // the double runs nothing: no result is written
  EXPECT_FALSE(fs::exists(program + "DetermiedCones.res"));
  EXPECT_EQ(state->CurrentLineCount, 2);  // the marks made before are back
  EXPECT_EQ(state->LinePointCount[1], 4);
  ASSERT_FALSE(services.messages.empty());
  EXPECT_NE(services.messages.back().text.find("DetermiedCones.res"), std::string::npos);
  EXPECT_TRUE(Enabled(Control::Form1));
}

TEST_F(LineDetectionTest, AResultOlderThanTheRunIsRefusedAsAMissingOneIs) {
  OpenDrawnPattern({});
  MarkTwoLines();
  // Harbelux leaves a readable result with the time of an earlier run.
  services.whileProcessRuns = [this](const ProcessRequest&) {
    test::WriteFile(program + "DetermiedCones.res", "1\r\n0 0 -1.9\r\n");
    fs::last_write_time(program + "DetermiedCones.res", fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  workspace->cmdDetectLines_Click();
  EXPECT_EQ(state->CurrentLineCount, 2);  // the marks made before are back
  EXPECT_EQ(state->LinePointCount[1], 4);
  ASSERT_FALSE(services.messages.empty());
  EXPECT_NE(services.messages.back().text.find("\"DetermiedCones.res\" is older than this run of Harbelux"),
            std::string::npos)
      << services.messages.back().text;
  EXPECT_TRUE(Enabled(Control::Form1));
}

TEST_F(LineDetectionTest, MoreConesThanTheMarkedLinesHoldAreCutAt32WithAMessage) {
  OpenDrawnPattern({});
  services.whileProcessRuns = [this](const ProcessRequest&) {
    // 40 cones about the beam, half-angles 5 to 24.5 degrees: circles well inside the picture.
    std::string text = "40\r\n";
    for (int k = 0; k < 40; ++k)
      text += "0 0 " + std::to_string(-2 * std::cos((5 + 0.5 * k) * mirvo::la::kPi / 180)) + "\r\n";
    test::WriteFile(program + "DetermiedCones.res", text);
  };
  workspace->cmdDetectLines_Click();
  EXPECT_EQ(state->CurrentLineCount, 32);
  ASSERT_FALSE(services.messages.empty());
  EXPECT_NE(services.messages.back().text.find("8 cones were left out"), std::string::npos)
      << services.messages.back().text;
}

TEST_F(LineDetectionTest, AMalformedResultGivesAMessage) {
  OpenDrawnPattern({});
  services.whileProcessRuns = [this](const ProcessRequest&) {
    test::WriteFile(program + "DetermiedCones.res", "3\r\n0 0 -1\r\n");
  };
  workspace->cmdDetectLines_Click();
  EXPECT_EQ(state->CurrentLineCount, 0);
  ASSERT_FALSE(services.messages.empty());
  EXPECT_NE(services.messages.back().text.find("damaged"), std::string::npos);
  // A child that fails is reported too.
  services.whileProcessRuns = nullptr;
  services.processResults.push_back({ProcessOutcome::Finished, 1, ""});
  workspace->cmdDetectLines_Click();
  EXPECT_NE(services.messages.back().text.find("did not finish normally"), std::string::npos);
}

// Pictures as the loader reports them (hundredths of a millimetre): 13547 is a 512-pixel side at
// 96 DPI; the others are exact pixel counts, among them a width not divisible by 4.
struct LayoutCase {
  double width, height;  // hundredths of a millimetre
  double canvasWidth, canvasHeight, outerWidthTwips, outerHeightTwips;
  double firstLeft, showHideLeft, buttonsTop;
};

class PatternWindowLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PatternWindowLayoutTest, FitsTheWindowAndButtonsToThePicture) {
  const LayoutCase& c = GetParam();
  const PatternWindowLayout l = FitPatternWindowToPicture(c.width, c.height);
  EXPECT_NEAR(l.CanvasWidth, c.canvasWidth, 5e-4);
  EXPECT_NEAR(l.CanvasHeight, c.canvasHeight, 5e-4);
  EXPECT_NEAR(l.OuterWidthTwips, c.outerWidthTwips, 0.05);
  EXPECT_NEAR(l.OuterHeightTwips, c.outerHeightTwips, 0.05);
  EXPECT_NEAR(l.FirstLeft, c.firstLeft, 5e-4);
  EXPECT_NEAR(l.ShowHideLeft, c.showHideLeft, 5e-4);
  EXPECT_NEAR(l.ButtonsTop, c.buttonsTop, 5e-4);
  // The row reads first, previous, "Pattern", next, last, 24 pixels per arrow and 96 for
  // "Pattern", centred under the canvas (which starts 8 pixels from the window's edge).
  EXPECT_NEAR(l.PreviousLeft - l.FirstLeft, 24, 1e-9);
  EXPECT_NEAR(l.PatternLeft - l.PreviousLeft, 24, 1e-9);
  EXPECT_NEAR(l.NextLeft - l.PatternLeft, 96, 1e-9);
  EXPECT_NEAR(l.LastLeft - l.NextLeft, 24, 1e-9);
  EXPECT_NEAR((l.PatternLeft + l.NextLeft) / 2, kCanvasOffset + l.CanvasWidth / 2, 1e-9);
  // "Clear" and "Show"/"Hide" end at the canvas's right edge.
  EXPECT_NEAR(l.ShowHideLeft - l.ClearLeft, 48, 1e-9);
  EXPECT_NEAR(l.ShowHideLeft + 88, kCanvasOffset + l.CanvasWidth, 1e-9);
  EXPECT_NEAR(l.ButtonsTop, kCanvasOffset + l.CanvasHeight + 8, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PatternWindowLayoutTest,
    ::testing::Values(
        LayoutCase{13547, 13547, 516.0021, 516.0021, 8022.58, 8922.58, 170.0011, 436.0021, 532.0021},
        LayoutCase{510 * kHimetricPerPixel, 600 * kHimetricPerPixel, 514, 604, 7992.30, 10253.05, 169, 434, 620},
        LayoutCase{1024 * kHimetricPerPixel, 768 * kHimetricPerPixel, 1028, 772, 15763.65, 12793.10, 426, 948, 788}),
    [](const auto& info) { return mirvo::test::CaseName(info.index, std::to_string(info.param.canvasWidth)); });

TEST(FileNameTest, ExtensionRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"a", "a.bmp"}, {"a.", "a.bmp"}, {"a.BMP", "a.BMP"}, {"a.bmp", "a.bmp"}, {"a.png", "a.png.bmp"}};
  for (auto [in, out] : cases) EXPECT_EQ(WithExtension(in, ".bmp"), out) << in;
  EXPECT_EQ(WithExtension("p.McPr", ".mcpr"), "p.McPr");
  EXPECT_EQ(WithExtension("p.", ".mcpr"), "p.mcpr");
}

}  // namespace
}  // namespace mirvo
