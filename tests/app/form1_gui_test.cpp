// The main window offscreen, in the program as the composition root builds it: the start-up
// state of its controls, the start-up paths, the single shutdown, the Settings entries, help
// and About.
#include "app/form1.h"

#include "workspace/gui/form_pattern.h"
#include "app/frm_about.h"
#include "app/frm_options.h"
#include "app/session.h"
#include "common/exchange_files.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/file_modes.h"
#include "workflow/abinitio_files.h"
#include "workspace/marked_lines.h"
#include "workspace/pattern_workspace.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>

namespace mirvo {
namespace {

namespace fs = std::filesystem;

class Form1Test : public test::ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    CopyScatteringTable();
  }
  // Whether the reflection list was written since the last call (which deletes it).
  bool ReflectionListBuilt() {
    std::error_code ignored;
    return fs::remove(program / kListHkl, ignored);
  }
  template <class T>
  T* Find(const char* name) const {
    T* found = form->findChild<T*>(name);
    if (found == nullptr) found = form->Pattern()->findChild<T*>(name);
    return found;
  }
  std::string Flag() const { return program.string() + "/" + kRunFlagFile; }
};

struct ControlState {
  const char* name;
  const char* caption;  // nullptr: not checked
  bool enabled;
  bool visible;
};

TEST_F(Form1Test, StartUpLeavesEveryControlAsTheTableSays) {
  ASSERT_TRUE(form->Form_Load({}, Folder().string()));
  EXPECT_EQ(form->windowTitle(), "MirvoCalc");
  EXPECT_EQ(form->Pattern()->windowTitle(), "Mirvo_Calc 1.2");
  EXPECT_EQ(root->Workspace().Workspace().DialogFolder(), AppFolder());
  EXPECT_EQ(form->width(), kForm1Width);
  EXPECT_EQ(form->height(), kForm1Height);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->Pattern()->isVisible());
  EXPECT_TRUE(ReflectionListBuilt());
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;

  const ControlState buttons[] = {
      {"cmdSettings", "Settings", true, true},
      {"cmdPatternSimulation", "Simulate pattern", false, true},
      {"cmdCorrect_PC_CL0", "PC", false, true},
      {"cmdCorrect_PC_CL", "PCL", false, true},
      {"cmdIndexLines", "Indexing", false, true},
      {"cmdSaveCurrentPattern", "Save data", false, true},
      {"cmdStrainDetermination", "Strain", false, true},
      {"cmdDetectLines", "Detection", false, false},
      {"cmdPattern", "Pattern", true, true},
      {"cmdColor", nullptr, false, false},
      {"cmdInversion", nullptr, false, true},
  };
  for (const ControlState& c : buttons) {
    auto* button = Find<QPushButton>(c.name);
    ASSERT_NE(button, nullptr) << c.name;
    if (c.caption != nullptr) {
      EXPECT_EQ(button->text(), c.caption) << c.name;
    }
    EXPECT_EQ(button->isEnabled(), c.enabled) << c.name;
    EXPECT_EQ(button->isVisible(), c.visible) << c.name;
  }
  const struct {
    const char* name;
    const char* tip;
  } tips[] = {
      {"cmdSettings", "Lattice parameters, orientation, microscope settings, et cetera"},
      {"cmdCorrect_PC_CL", "Fitting of pattern center, sample-to-detector distance and orientation"},
      {"cmdPatternSimulation", "Kinematic simulation of diffraction pattern for current settings"},
      {"cmdSaveCurrentPattern", "Saves all parameters for the current pattern"},
  };
  for (const auto& t : tips) EXPECT_EQ(Find<QPushButton>(t.name)->toolTip(), t.tip) << t.name;
  const ControlState options[] = {{"optStrainDetType_0", "CCS", false, true},
                                  {"optStrainDetType_1", "PSts", false, true},
                                  {"optStrainDetType_2", "MCS", false, false}};
  for (const ControlState& c : options) {
    auto* option = Find<QRadioButton>(c.name);
    ASSERT_NE(option, nullptr) << c.name;
    EXPECT_EQ(option->text(), c.caption);
    EXPECT_EQ(option->isEnabled(), c.enabled);
    EXPECT_EQ(option->isVisible(), c.visible);
  }
  EXPECT_TRUE(Find<QRadioButton>("optStrainDetType_0")->isChecked());
  auto* consistency = Find<QCheckBox>("chkOrientConsistency");
  ASSERT_NE(consistency, nullptr);
  EXPECT_FALSE(consistency->isEnabled());
  EXPECT_FALSE(consistency->isVisible());
  for (const char* frame : {"frmTune", "frmGetProfiles"}) {
    auto* group = Find<QGroupBox>(frame);
    ASSERT_NE(group, nullptr) << frame;
    EXPECT_FALSE(group->isEnabled()) << frame;
  }
  EXPECT_FALSE(Find<QGroupBox>("frmGetProfiles")->isVisible());

  struct MenuItem {
    const char* name;
    const char* caption;
    const char* keys;
    bool enabled;
  };
  const MenuItem items[] = {
      {"mnuOpenProject", "&Load project", "Ctrl+P", true},
      {"mnuSaveProject", "&Save project as", "Ctrl+S", false},
      {"mnuFileOpen", "&Open pattern", "", true},
      {"mnuRelativeStrain", "&Profile matching", "Ctrl+R", false},
      {"mnuSavePattern", "&Save pattern as", "", true},
      {"mnuFileExit", "&Exit", "", true},
      {"mnuSettingsOrientation", "&Orientation", "Ctrl+O", true},
      {"mnuSettingsMicroscope", "&Microscope settings", "", true},
      {"mnuSettingsLattice", "&Lattice parameters", "", true},
      {"mnuSettingsUnitCell", "&Unit cell", "", true},
      {"mnuSettingsSimulation", "&Simulation", "", true},
      {"mnuSettingsMiscellany", "&Miscellany", "", true},
      {"mnuHelpHelp", "&Help", "", true},
      {"mnuAbout", "&About", "", true},
  };
  for (const MenuItem& m : items) {
    auto* action = form->findChild<QAction*>(m.name);
    ASSERT_NE(action, nullptr) << m.name;
    EXPECT_EQ(action->text(), m.caption) << m.name;
    EXPECT_EQ(action->shortcut(), QKeySequence(m.keys)) << m.name;
    EXPECT_EQ(action->isEnabled(), m.enabled) << m.name;
  }
  EXPECT_FALSE(form->findChild<QAction*>("mnuRelativeStrain")->isChecked());
  for (const char* menu : {"mnuFile", "mnuSettings", "mnuHelp"}) {
    auto* m = form->findChild<QMenu*>(menu);
    ASSERT_NE(m, nullptr) << menu;
    EXPECT_TRUE(m->menuAction()->isEnabled()) << menu;
  }

  // The canvas shows the animation's last frame (grey 199) and ignores the mouse.
  const QImage& canvas = form->Pattern()->picCanvas()->Image();
  int grey = 0;
  for (int y = 0; y < canvas.height(); y += 4)
    for (int x = 0; x < canvas.width(); x += 4) grey += canvas.pixelColor(x, y) == QColor(199, 199, 199);
  EXPECT_GT(grey, canvas.width() * canvas.height() / 16 / 2);
  EXPECT_FALSE(form->Pattern()->picCanvas()->isEnabled());
  // A first start leaves no flag file until the end.
  EXPECT_FALSE(fs::exists(Flag()));
}

// Both start-up paths: the animation, which ends by hiding "C", and a project of the command line.
class Form1Placement : public Form1Test, public ::testing::WithParamInterface<std::vector<std::string>> {
 protected:
  // A screen on which the pair, placed as the start-up places it, fits.
  QSize VirtualScreen() const override { return QSize(1600, 1200); }
};

TEST_P(Form1Placement, PatternWindowIsCentredAndTheMainWindowBesideIt) {
  ASSERT_TRUE(form->Form_Load(GetParam(), Folder().string()));
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  FormPattern* pattern = form->Pattern();
  EXPECT_EQ(pattern->x(), (screen.width() - pattern->width()) / 2);
  EXPECT_EQ(pattern->y(), (screen.height() - pattern->height()) / 2);
  EXPECT_EQ(form->x(), pattern->x() + static_cast<int>(std::nearbyint(1.07 * pattern->width())));
  EXPECT_EQ(form->y(), pattern->y());
}

INSTANTIATE_TEST_SUITE_P(StartUp, Form1Placement,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"\"/nowhere/p.mcpr\""}),
                         [](const auto& info) {
                           return info.param.empty() ? std::string("NoProject") : std::string("MissingProject");
                         });

// On a screen too narrow for the pair as the start-up places it (800 pixels: the main window
// would begin at 704), both windows are placed side by side on the screen.
TEST_F(Form1Test, OnANarrowScreenBothWindowsStayOnTheScreen) {
  ASSERT_TRUE(form->Form_Load({}, Folder().string()));
  QCoreApplication::processEvents();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const int width = form->Pattern()->width();
  const int placedRight = (screen.width() - width) / 2 + static_cast<int>(std::nearbyint(1.07 * width)) + form->width();
  ASSERT_GT(placedRight, screen.width());  // the start-up placement would not fit
  EXPECT_TRUE(screen.contains(form->frameGeometry()));
  EXPECT_TRUE(screen.contains(form->Pattern()->frameGeometry()));
  EXPECT_FALSE(form->frameGeometry().intersects(form->Pattern()->frameGeometry()));
  EXPECT_EQ(form->x(), form->Pattern()->x() + static_cast<int>(std::nearbyint(1.07 * form->Pattern()->width())));
}

TEST_F(Form1Test, CommandLineProjectIsOpenedInsteadOfTheAnimation) {
  ASSERT_TRUE(form->Form_Load({"\"p 1.mcpr\""}, "/home/u"));
  // The workspace was asked to open the project and says it cannot read it.
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find("'/home/u/p 1.mcpr'"), std::string::npos) << services.messages[0].text;
  EXPECT_EQ(form->Pattern()->picCanvas()->Image().pixelColor(5, 5), QColor(Qt::white));
  EXPECT_FALSE(form->findChild<QAction*>("mnuSaveProject")->isEnabled());
  // The project showed no picture: nothing to invert or colour.
  EXPECT_FALSE(Find<QPushButton>("cmdInversion")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>("cmdColor")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>("cmdColor")->isVisible());
}

TEST_F(Form1Test, LargeFontsEndTheProgramWithoutTouchingItsFiles) {
  services.systemTextHeight = 20;
  test::WriteFile(program / "List.HKL", "another copy's list");
  test::WriteFile(Flag(), " -1\r\n");
  EXPECT_FALSE(form->Form_Load({}, Folder().string()));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].title, "Note on settings!");
  EXPECT_EQ(services.messages[0].text, kFontNoteText);
  EXPECT_EQ(services.messages[0].buttons, MessageButtons::Ok);
  EXPECT_EQ(services.messages[0].icon, MessageIcon::None);
  EXPECT_TRUE(fs::exists(program / "List.HKL"));
  EXPECT_EQ(test::ReadFile(Flag()), " -1\r\n");
  EXPECT_EQ(form->ShutdownCount(), 0);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(Form1Test, NoToTheRunningCopyQuestionEndsAtOnce) {
  test::WriteFile(Flag(), " -1\r\n");
  test::WriteFile(program / "MirvoCalc.dat", "another copy's data");
  services.messageAnswers = {MessageAnswer::No};
  EXPECT_FALSE(form->Form_Load({}, Folder().string()));
  EXPECT_FALSE(ReflectionListBuilt());
  EXPECT_TRUE(fs::exists(program / "MirvoCalc.dat"));
  EXPECT_EQ(test::ReadFile(Flag()), " -1\r\n");
  EXPECT_FALSE(form->isVisible());
}

TEST_F(Form1Test, TheProgramFolderIsLockedFromTheStartToTheExit) {
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  ASSERT_TRUE(fs::exists(program / kListHkl));
  ProgramFolderLock probe;
  probe.Take(program.string());
  EXPECT_TRUE(probe.Busy());
  probe.Release();  // a copy that has ended: the program is the last one now
  services.messageAnswers = {MessageAnswer::Yes};
  form->findChild<QAction*>("mnuFileExit")->trigger();
  ASSERT_EQ(form->ShutdownCount(), 1);
  EXPECT_FALSE(fs::exists(program / kListHkl));
  EXPECT_EQ(test::ReadFile(Flag()), " 0\r\n");
  probe.Take(program.string());
  EXPECT_TRUE(probe.Held());
  EXPECT_FALSE(probe.Busy());
}

TEST_F(Form1Test, BesideAnotherCopyTheExitLeavesThatCopysFilesAndFlag) {
  ProgramFolderLock other;
  other.Take(program.string());
  ASSERT_TRUE(other.Held());
  test::WriteFile(Flag(), " -1\r\n");
  for (const char* name : kShutdownDeletions) test::WriteFile(program / name, "the other copy's");
  services.messageAnswers = {MessageAnswer::Yes};
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  ASSERT_FALSE(services.messages.empty());
  EXPECT_EQ(services.messages[0].text, kAnotherCopyQuestion);
  EXPECT_EQ(services.messages[0].title, kAnotherCopyTitle);
  EXPECT_EQ(test::ReadFile(Flag()), " -1\r\n");

  services.messageAnswers = {MessageAnswer::Yes};
  form->findChild<QAction*>("mnuFileExit")->trigger();
  ASSERT_EQ(form->ShutdownCount(), 1);
  for (const char* name : kShutdownDeletions) EXPECT_TRUE(fs::exists(program / name)) << name;
  EXPECT_EQ(test::ReadFile(program / "MirvoCalc.dat"), "the other copy's");
  EXPECT_EQ(test::ReadFile(Flag()), " -1\r\n");
  EXPECT_TRUE(other.LastToEnd()) << "the program kept its lock after its exit";
}

// A missing or unusable scattering-factor table: the reflection list cannot be built at the
// start nor for the project of the command line, and the message names the table, once.
struct TableCase {
  const char* name;
  const char* content;  // nullptr: no table
  std::size_t size;     // of content
  bool cut;             // instead: the first bytes of the build's table
  const char* problem;
  int shortRecord = 0;  // instead: the build's table with this record's last coefficient left out
};

class Form1ScatteringTable : public Form1Test, public ::testing::WithParamInterface<TableCase> {};

TEST_P(Form1ScatteringTable, IsNamedAsTheCauseOnce) {
  const TableCase& c = GetParam();
  const fs::path table = program / kScatteringTableFile;
  if (c.shortRecord > 0) {
    // The coefficients of record n stand on line 89 + 4 n; the last number goes.
    std::string text = test::ReadFile(table);
    std::size_t end = 0;
    for (int line = 0; line < 89 + 4 * c.shortRecord; ++line) end = text.find("\r\n", line == 0 ? 0 : end + 2);
    text.erase(text.rfind(' ', end - 1), end - text.rfind(' ', end - 1));
    test::WriteFile(table, text);
  } else if (c.cut) {
    test::WriteFile(table, test::ReadFile(table).substr(0, 3000));
  } else if (c.content == nullptr) {
    fs::remove(table);
  } else {
    test::WriteFile(table, std::string(c.content, c.size));
  }
  ASSERT_TRUE(form->Form_Load({(test::ProgramDir() / "Samples" / "Sample.mcpr").string()}, Folder().string()));
  ASSERT_EQ(services.messages.size(), 1u);
  const std::string& text = services.messages[0].text;
  EXPECT_NE(text.find("Error: cannot create HKL list;"), std::string::npos) << text;
  EXPECT_NE(text.find("'f0_WaasKirf.dat'"), std::string::npos) << text;
  EXPECT_NE(text.find(c.problem), std::string::npos) << text;
  EXPECT_EQ(text.find("Miller index"), std::string::npos) << text;
  EXPECT_EQ(services.beeps, 1);
  // The project is open all the same.
  EXPECT_NE(form->Pattern()->windowTitle().toStdString().find("Sample_1.bmp"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Tables, Form1ScatteringTable,
                         ::testing::Values(TableCase{"Missing", nullptr, 0, false, "is missing"},
                                           TableCase{"Empty", "", 0, false, "is empty"},
                                           TableCase{"Binary",
                                                     "\x7f"
                                                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                                                     20, false, "is not a text file"},
                                           TableCase{"Short", nullptr, 0, true, "is short or damaged"},
                                           // Every item is there: only the one reader's look at the
                                           // record tells.
                                           TableCase{"ARecordANumberShort", nullptr, 0, false,
                                                     "is short or damaged: record 100 (line 489) holds 10 numbers, "
                                                     "not the 11 coefficients",
                                                     100}),
                         [](const auto& info) { return std::string(info.param.name); });

// A build that fails for another cause than the table says that cause, each time; the advice on
// the Miller index and the intensity ratio is given where it mends the failure, a list too long.
struct BuildFailureCase {
  const char* name;
  std::function<void(ProgramState&, const fs::path&)> spoil;
  std::function<std::string(const std::string&)> message;  // of the program folder without "/"
  bool modesHold = false;                                  // the program folder is made read-only
};

void PrintTo(const BuildFailureCase& c, std::ostream* os) { *os << c.name; }

class Form1BuildFailure : public Form1Test, public ::testing::WithParamInterface<BuildFailureCase> {
 protected:
  void TearDown() override {
    fs::permissions(program, fs::perms::owner_all);
    Form1Test::TearDown();
  }
};

TEST_P(Form1BuildFailure, NamesItsCauseEachTime) {
  const BuildFailureCase& c = GetParam();
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  services.messages.clear();
  services.beeps = 0;
  c.spoil(*state, program);
  std::unique_ptr<test::ModesHold> modes;
  if (c.modesHold) {
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
    modes = std::make_unique<test::ModesHold>();
    if (!test::FolderReadOnly(program)) GTEST_SKIP() << "this file system lets every folder be written";
  }
  EXPECT_FALSE(form->BuildReflectionList());
  EXPECT_FALSE(form->BuildReflectionList());
  modes.reset();
  ASSERT_EQ(services.messages.size(), 2u);
  for (const MessageRequest& m : services.messages) {
    EXPECT_EQ(m.text, c.message(program.string()));
    EXPECT_EQ(m.title, "");
  }
  EXPECT_EQ(services.beeps, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, Form1BuildFailure,
    ::testing::Values(
        BuildFailureCase{"ListTooLong",
                         [](ProgramState& s, const fs::path&) {
                           s.Wavelength = 0.02;
                           s.MaxMillerIndex = 999;
                         },
                         [](const std::string&) {
                           return std::string(
                               "Error: cannot create HKL list; Decrease 'Maximal Miller index' or "
                               "increase 'Minimal intensity ratio'.");
                         }},
        BuildFailureCase{"ElementWithoutRecord", [](ProgramState& s, const fs::path&) { s.ElementNumbers[0] = 500; },
                         [](const std::string&) {
                           return std::string(
                               "Error: cannot create HKL list; element number 500 has no record in f0_WaasKirf.dat.");
                         }},
        BuildFailureCase{"ListCannotBeRemoved",
                         [](ProgramState&, const fs::path& p) {
                           fs::remove(p / kListHkl);
                           fs::create_directory(p / kListHkl);
                           test::WriteFile(p / kListHkl / "a file", "kept");
                         },
                         [](const std::string& p) {
                           return "Error: cannot create HKL list; the previous List.HKL of the program folder " + p +
                                  " cannot be removed: Directory not empty.";
                         }},
        BuildFailureCase{"ReadOnlyFolderWithAList", [](ProgramState&, const fs::path&) {},
                         [](const std::string& p) {
                           return "Error: cannot create HKL list; the previous List.HKL of the program folder " + p +
                                  " cannot be removed: Permission denied.";
                         },
                         true},
        BuildFailureCase{"ReadOnlyFolderWithoutAList",
                         [](ProgramState&, const fs::path& p) { fs::remove(p / kListHkl); },
                         [](const std::string& p) {
                           // The library names the folder as the system gives it.
                           return "Error: cannot create HKL list; List.HKL cannot be written in the folder " +
                                  fs::canonical(p).string() + ": Permission denied.";
                         },
                         true}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy that cannot lock its program folder (a file system without locks, or a folder it cannot
// open for reading) says so once at its start, and its end leaves every exchange file and the
// run flag to the copies that may run there.
enum class NoLock { FileSystemWithoutLocks, FolderCannotBeRead };

class Form1WithoutTheLock : public Form1Test, public ::testing::WithParamInterface<NoLock> {
 protected:
  void TearDown() override {
    SetFolderLockCall(nullptr);
    fs::permissions(program, fs::perms::owner_all);
    Form1Test::TearDown();
  }
};

int NoLocksHere(int, int) {
  errno = ENOLCK;
  return -1;
}

TEST_P(Form1WithoutTheLock, SaysSoOnceAndLeavesTheFilesAndTheFlag) {
  for (const char* name : kShutdownDeletions) test::WriteFile(program / name, "the other copy's");
  test::WriteFile(Flag(), " 1\r\n");
  std::unique_ptr<test::ModesHold> modes;
  std::string why = "No locks available";
  if (GetParam() == NoLock::FileSystemWithoutLocks) {
    SetFolderLockCall(&NoLocksHere);
  } else {
    why = "Permission denied";
    fs::permissions(program, fs::perms::owner_write | fs::perms::owner_exec);
    modes = std::make_unique<test::ModesHold>();
    if (!test::FolderUnreadable(program)) GTEST_SKIP() << "this file system lets every folder be read";
  }
  services.messageAnswers = {MessageAnswer::Ok};
  ASSERT_TRUE(form->Form_Load({}, Folder().string()));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].title, "Warning!");
  EXPECT_EQ(services.messages[0].buttons, MessageButtons::Ok);
  EXPECT_EQ(services.messages[0].text,
            "MirvoCalc cannot lock its program folder " + program.string() + " (" + why +
                "), so it cannot tell whether other copies of MirvoCalc are running there; it will leave the "
                "exchange files and the run flag file as they are when it ends.");
  EXPECT_TRUE(state->BeepOn);  // the flag is read all the same
  EXPECT_EQ(test::ReadFile(Flag()), " 1\r\n");

  services.messageAnswers = {MessageAnswer::Yes};
  form->findChild<QAction*>("mnuFileExit")->trigger();
  ASSERT_EQ(form->ShutdownCount(), 1);
  modes.reset();
  ASSERT_EQ(services.messages.size(), 2u);  // the exit question, and no second word on the lock
  EXPECT_EQ(services.messages[1].text, kExitQuestion);
  // This copy's own list replaced the one it found at its start; every other file is the other copy's.
  EXPECT_TRUE(fs::exists(program / kListHkl));
  for (const char* name : kShutdownDeletions) {
    if (std::string(name) != kListHkl) {
      EXPECT_EQ(test::ReadFile(program / name), "the other copy's") << name;
    }
  }
  EXPECT_EQ(test::ReadFile(Flag()), " 1\r\n");
  ASSERT_FALSE(services.sounds.empty());
  EXPECT_EQ(services.sounds.back(), program.string() + "/Sounds/sound9.wav");
}

INSTANTIATE_TEST_SUITE_P(Ways, Form1WithoutTheLock,
                         ::testing::Values(NoLock::FileSystemWithoutLocks, NoLock::FolderCannotBeRead),
                         [](const auto& info) {
                           return std::string(info.param == NoLock::FileSystemWithoutLocks ? "FileSystemWithoutLocks"
                                                                                           : "FolderCannotBeRead");
                         });

enum class Closing { PatternWindow, MainWindow, ExitYes };

// Takes the way out: the pattern window's close box, the main window's, or File, Exit.
void Leave(Form1& form, Closing way) {
  switch (way) {
    case Closing::PatternWindow:
      form.Pattern()->close();
      break;
    case Closing::MainWindow:
      form.close();
      break;
    case Closing::ExitYes:
      form.findChild<QAction*>("mnuFileExit")->trigger();
      break;
  }
}

class Form1Shutdown : public Form1Test, public ::testing::WithParamInterface<Closing> {};

TEST_P(Form1Shutdown, RunsExactlyOnceWhicheverWindowCloses) {
  test::WriteFile(Flag(), " 1\r\n");
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  EXPECT_TRUE(state->BeepOn);
  test::WriteFile(program / "MirvoCalc.rep", "report");
  test::WriteFile(program / "Harbel.dat", "kept");
  // Each way asks the same question once.
  const std::size_t asked = services.messages.size();
  const int unscripted = services.Unscripted();
  services.messageAnswers = {MessageAnswer::Yes};
  Leave(*form, GetParam());
  ASSERT_EQ(services.messages.size(), asked + 1);
  EXPECT_EQ(services.messages.back().title, "Closing");
  EXPECT_EQ(services.messages.back().text, "  Exit program ?");
  EXPECT_EQ(services.messages.back().icon, MessageIcon::Question);
  EXPECT_EQ(services.messages.back().buttons, MessageButtons::YesNo);
  EXPECT_EQ(services.Unscripted(), unscripted);
  EXPECT_EQ(form->ShutdownCount(), 1);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->Pattern()->isVisible());
  EXPECT_FALSE(fs::exists(program / "MirvoCalc.rep"));
  EXPECT_TRUE(fs::exists(program / "Harbel.dat"));
  EXPECT_EQ(test::ReadFile(Flag()), " 1\r\n");
  EXPECT_EQ(services.sounds.back(), AppFolder() + "Sounds/sound9.wav");
  // The other window closing afterwards does not run it again.
  form->Pattern()->close();
  form->close();
  EXPECT_EQ(form->ShutdownCount(), 1);
}

std::string ClosingName(const ::testing::TestParamInfo<Closing>& info) {
  switch (info.param) {
    case Closing::PatternWindow:
      return "PatternWindow";
    case Closing::MainWindow:
      return "MainWindow";
    case Closing::ExitYes:
      return "ExitYes";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Windows, Form1Shutdown,
                         ::testing::Values(Closing::PatternWindow, Closing::MainWindow, Closing::ExitYes), ClosingName);

TEST_F(Form1Test, ExitAnsweredNoChangesNothing) {
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  services.messageAnswers = {MessageAnswer::No};
  form->findChild<QAction*>("mnuFileExit")->trigger();
  EXPECT_EQ(form->ShutdownCount(), 0);
  EXPECT_TRUE(form->isVisible());
}

class Form1CloseBox : public Form1Test, public ::testing::WithParamInterface<Closing> {};

// The close box of either window asks what "Exit" asks; No keeps the program running, and the
// question comes again at the next close.
TEST_P(Form1CloseBox, AnsweredNoKeepsTheProgram) {
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  const std::size_t asked = services.messages.size();
  services.messageAnswers = {MessageAnswer::No, MessageAnswer::Yes};
  QWidget* window = GetParam() == Closing::PatternWindow ? static_cast<QWidget*>(form->Pattern()) : form;
  window->close();
  EXPECT_EQ(form->ShutdownCount(), 0);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->Pattern()->isVisible());
  window->close();
  EXPECT_EQ(form->ShutdownCount(), 1);
  ASSERT_EQ(services.messages.size(), asked + 2);
  EXPECT_EQ(services.messages.back().text, "  Exit program ?");
}

INSTANTIATE_TEST_SUITE_P(Windows, Form1CloseBox, ::testing::Values(Closing::PatternWindow, Closing::MainWindow),
                         ClosingName);

// Every way out with marks that "Save data" did not store asks the workspace's question, naming
// what would be lost, in place of "  Exit program ?": Yes ends the program, No keeps it running
// as it was, and the next way out asks again.
class Form1ExitWithWork : public Form1Test, public ::testing::WithParamInterface<std::tuple<Closing, bool>> {};

TEST_P(Form1ExitWithWork, AsksWhatWouldBeLost) {
  const Closing way = std::get<0>(GetParam());
  const bool yes = std::get<1>(GetParam());
  ASSERT_NO_FATAL_FAILURE(OpenGreyPattern(512));
  PatternWorkspace& workspace = root->Workspace().Workspace();
  const float points[3][2] = {{150, 200}, {256, 150}, {360, 210}};
  for (int k = 0; k < 3; ++k) {
    const int button = k < 2 ? 1 : 2;  // left, left, right: a closed line of three points
    workspace.picCanvas_MouseDown(button, 0, points[k][0], points[k][1]);
    workspace.picCanvas_MouseUp(button, 0, points[k][0], points[k][1]);
  }
  ASSERT_EQ(state->CurrentLineCount, 1);
  const std::size_t asked = services.messages.size();
  services.messageAnswers = {yes ? MessageAnswer::Yes : MessageAnswer::No};
  Leave(*form, way);
  ASSERT_EQ(services.messages.size(), asked + 1);
  const MessageRequest question = services.messages.back();
  EXPECT_EQ(question.title, "Warning!");
  EXPECT_EQ(question.buttons, MessageButtons::YesNo);
  EXPECT_EQ(question.text.rfind("Ending the program discards the marked lines of the displayed pattern", 0), 0u)
      << question.text;
  EXPECT_EQ(form->ShutdownCount(), yes ? 1 : 0);
  EXPECT_EQ(form->isVisible(), !yes);
  EXPECT_EQ(form->Pattern()->isVisible(), !yes);
  if (yes) return;
  EXPECT_EQ(state->CurrentLineCount, 1);
  EXPECT_EQ(LinePoints(*state, 1).size(), 3u);
  services.messageAnswers = {MessageAnswer::Yes};
  Leave(*form, way);
  ASSERT_EQ(services.messages.size(), asked + 2);
  EXPECT_EQ(services.messages.back().text, question.text);
  EXPECT_EQ(form->ShutdownCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, Form1ExitWithWork,
                         ::testing::Combine(::testing::Values(Closing::PatternWindow, Closing::MainWindow,
                                                              Closing::ExitYes),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           const Closing way = std::get<0>(info.param);
                           const std::string name = way == Closing::ExitYes      ? std::string("Exit")
                                                    : way == Closing::MainWindow ? std::string("MainWindow")
                                                                                 : std::string("PatternWindow");
                           return name + (std::get<1>(info.param) ? "_Yes" : "_No");
                         });

// Two patterns, each with one marked line saved with "Save data", written as "two.mcpr" and
// opened again with "Load project"; Project is the file.
class Form1WithAProject : public Form1Test {
 protected:
  void OpenTwoPatternProject() {
    ASSERT_TRUE(form->Form_Load({"\"" + (Folder() / "none.mcpr").string() + "\""}, Folder().string()));
    PatternWorkspace& workspace = root->Workspace().Workspace();
    QImage image(512, 512, QImage::Format_Indexed8);
    QList<QRgb> grey;
    for (int v = 0; v < 256; ++v) grey.push_back(qRgb(v, v, v));
    image.setColorTable(grey);
    std::vector<std::string> pictures;
    for (const char* name : {"a.bmp", "b.bmp"}) {
      image.fill(name[0] == 'a' ? 80 : 120);
      pictures.push_back((Folder() / name).string());
      ASSERT_TRUE(image.save(QString::fromStdString(pictures.back()), "BMP"));
    }
    services.openAnswers.push_back(pictures);
    form->findChild<QAction*>("mnuFileOpen")->trigger();
    for (int pattern = 1; pattern <= 2; ++pattern) {
      if (pattern == 2) workspace.cmdPatternLeftRight_Click(1);
      const float y = pattern == 1 ? 200.f : 320.f;
      for (int k = 0; k < 3; ++k) {
        const int button = k < 2 ? 1 : 2;
        workspace.picCanvas_MouseDown(button, 0, 150.f + 100 * k, y + 25 * (k % 2));
        workspace.picCanvas_MouseUp(button, 0, 150.f + 100 * k, y + 25 * (k % 2));
      }
      workspace.cmdSaveCurrentPattern_Click();
    }
    project = (Folder() / "two.mcpr").string();
    services.saveAnswers.push_back(project);
    form->findChild<QAction*>("mnuSaveProject")->trigger();
    services.openAnswers.push_back({project});
    form->findChild<QAction*>("mnuOpenProject")->trigger();
    ASSERT_EQ(state->PatternList.size(), 3u);
    ASSERT_EQ(state->CurrentLineCount, 1);
    services.messages.clear();
  }
  void Press(const char* name) {
    auto* button = form->findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  std::string project;
};

// An opened project whose saved lines were never touched holds no work at risk, whatever the
// simulation, the tuning and the moves between its patterns did: "Load project" asks nothing.
TEST_F(Form1WithAProject, LoadProjectAfterSimulatingTuningAndMovingAsksNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenTwoPatternProject());
  PatternWorkspace& workspace = root->Workspace().Workspace();

  const auto angles = state->EulerAngles;
  Press("cmdPatternSimulation");
  for (const char* tune : {"cmdTuneLeftRight_1", "cmdTuneUpDown_0", "cmdTuneZRotation", "cmdTuneCL"}) Press(tune);
  ASSERT_NE(state->EulerAngles, angles);  // the tuning moved the orientation
  workspace.cmdPatternLeftRight_Click(1);
  ASSERT_EQ(state->CurrentPatternIndex, 2);
  Press("cmdPatternSimulation");
  Press("cmdTuneLeftRight_0");
  workspace.cmdPatternLeftRight_Click(2);
  ASSERT_EQ(state->CurrentPatternIndex, 1);
  Press("cmdPatternSimulation");
  EXPECT_FALSE(workspace.HasUnsavedMarks());
  EXPECT_FALSE(workspace.HasUnwrittenSavedPatterns());
  services.openAnswers.push_back({project});
  form->findChild<QAction*>("mnuOpenProject")->trigger();
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
  EXPECT_EQ(state->CurrentPatternIndex, 1);
  EXPECT_EQ(state->EulerAngles, angles);  // the project's, as saved
}

// "Save data" again on a pattern of the project just opened changes nothing the file holds: File,
// Exit asks only "  Exit program ?". A mark added and saved is one pattern the file does not hold.
TEST_F(Form1WithAProject, ExitAfterSavingAPatternAgainCountsOnlyWhatDiffersFromTheFile) {
  ASSERT_NO_FATAL_FAILURE(OpenTwoPatternProject());
  PatternWorkspace& workspace = root->Workspace().Workspace();
  services.messageAnswers = {MessageAnswer::Yes};  // "  Already saved! Overwrite?    "
  Press("cmdSaveCurrentPattern");
  ASSERT_EQ(services.messages.size(), 1u);
  ASSERT_EQ(state->SavedPatterns.back().CpFileName, "a.bmp");  // its record moved behind the other's
  services.messageAnswers = {MessageAnswer::No};
  form->findChild<QAction*>("mnuFileExit")->trigger();
  ASSERT_EQ(services.messages.size(), 2u);
  EXPECT_EQ(services.messages.back().text, "  Exit program ?");
  EXPECT_EQ(form->ShutdownCount(), 0);

  workspace.picCanvas_MouseDown(1, 0, 400.f, 100.f);
  workspace.picCanvas_MouseUp(1, 0, 400.f, 100.f);
  services.messageAnswers = {MessageAnswer::Yes};
  Press("cmdSaveCurrentPattern");
  services.messageAnswers = {MessageAnswer::No};
  form->findChild<QAction*>("mnuFileExit")->trigger();
  ASSERT_EQ(services.messages.size(), 4u);
  EXPECT_EQ(services.messages.back().text,
            "Ending the program discards the saved data of 1 pattern, which no project file holds yet (File, Save "
            "project as).\r\nDiscard them?");
  EXPECT_EQ(form->ShutdownCount(), 0);
  EXPECT_TRUE(form->isVisible());
}

struct Entry {
  const char* action;  // nullptr: the Settings button
  int tab;
};

class SettingsEntries : public Form1Test, public ::testing::WithParamInterface<Entry> {};

TEST_P(SettingsEntries, OpenTheirPageAndApplySettingsAfterwards) {
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  ASSERT_TRUE(ReflectionListBuilt());
  form->findChild<QPushButton*>("cmdCorrect_PC_CL")->setEnabled(true);
  int shownTab = 0;
  int visiblePages = 0;
  test::WithModal(
      [&] {
        if (GetParam().action == nullptr) {
          form->findChild<QPushButton*>("cmdSettings")->click();
        } else {
          form->findChild<QAction*>(GetParam().action)->trigger();
        }
      },
      [&](QDialog* dialog) {
        auto* options = qobject_cast<FrmOptions*>(dialog);
        ASSERT_NE(options, nullptr);
        shownTab = options->SelectedTab();
        for (int i = 0; i < 6; ++i) {
          auto* page = options->findChild<QWidget*>(QString("picOptions_%1").arg(i));
          if (page->isVisible() && page->isEnabled()) ++visiblePages;
        }
        options->findChild<QPushButton*>("cmdCancel")->click();
      });
  EXPECT_EQ(shownTab, GetParam().tab);
  EXPECT_EQ(visiblePages, 1);
  EXPECT_EQ(state->SettingsTab, GetParam().tab);
  EXPECT_TRUE(ReflectionListBuilt());
  EXPECT_FALSE(form->findChild<QPushButton*>("cmdCorrect_PC_CL")->isEnabled());
  EXPECT_EQ(form->Pattern()->picCanvas()->font.pointSize(), state->DiskSize + state->CanvasFontStep + 8);
}

INSTANTIATE_TEST_SUITE_P(MenuAndButton, SettingsEntries,
                         ::testing::Values(Entry{nullptr, 1}, Entry{"mnuSettingsOrientation", 1},
                                           Entry{"mnuSettingsMicroscope", 2}, Entry{"mnuSettingsLattice", 3},
                                           Entry{"mnuSettingsUnitCell", 4}, Entry{"mnuSettingsSimulation", 5},
                                           Entry{"mnuSettingsMiscellany", 6}),
                         [](const auto& info) {
                           return std::string(info.param.action ? info.param.action : "cmdSettings");
                         });

// Every largest Miller index the Simulation page takes builds a list: on the sample's crystal no
// index passes the Bragg limit above 4 (2a/λ = 4.69), so 41 and 999 give the list of 4.
TEST_F(Form1Test, EveryLargestMillerIndexBeyondTheBraggLimitBuildsTheSameList) {
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  ASSERT_EQ(state->MaxMillerIndex, 4);
  const std::string atFour = test::ReadFile(program / kListHkl);
  for (const char* index : {"41", "999"}) {
    services.messages.clear();
    test::WithModal([&] { form->findChild<QAction*>("mnuSettingsSimulation")->trigger(); },
                    [&](QDialog* dialog) {
                      auto* box = dialog->findChild<QLineEdit*>("txtLargestMillerIndex");
                      box->selectAll();
                      QTest::keyClicks(box, index);
                      dialog->findChild<QPushButton*>("cmdOK")->click();
                    });
    EXPECT_EQ(state->MaxMillerIndex, std::stoi(index));
    EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
    EXPECT_EQ(test::ReadFile(program / kListHkl), atFour) << index;
  }
}

// The main window's public operation writes ab-initio indexing's converter inputs for the
// displayed pattern into the program folder (the texts are pinned by the workflow's own tests).
TEST_F(Form1Test, CreateFilesForFalvonWritesTheConverterInputsOfTheMarkedLines) {
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  state->PatternSize = {1024, 768};
  state->PatternCenter = {0.1, -0.2};
  const std::vector<std::vector<CanvasPoint>> lines = {{{100, 200}, {300, 250}, {500, 320}},
                                                       {{700, 100}, {720, 400}, {650, 700}, {600, 760}}};
  for (const auto& line : lines) AppendMarkedLine(*state, line, nullptr);
  for (const char* name : {kBasDatFvk, kKosselLns}) std::filesystem::remove(program / name);
  ASSERT_TRUE(form->CreateFilesForFalvon_MRV());
  EXPECT_EQ(test::ReadFile(program / kBasDatFvk),
            workflow::BasDatFvkText(state->CameraLength, state->Wavelength, state->PixelSize, state->PatternSize));
  EXPECT_EQ(test::ReadFile(program / kKosselLns),
            workflow::KosselLnsText(lines, state->PixelSize, state->PatternSize, state->PatternCenter));
}

// The user guide of the program folder explains every control of the profile frame in its
// profile-matching section: a control with a caption of letters by that caption in italics, the
// others (arrows, step size, options, check box) by their tooltip, quoted up to its first ";".
TEST_F(Form1Test, TheUserGuideNamesEveryControlOfTheProfileFrame) {
  const std::string guide = test::ReadFile(test::ProgramDir() / "MirvoCalc.html");
  const std::size_t start = guide.find("<h2 id=\"profiles\">");
  ASSERT_NE(start, std::string::npos) << "no profile-matching section";
  // Line breaks of the HTML source count as blanks.
  const QString section =
      QString::fromStdString(guide.substr(start, guide.find("<h2", start + 1) - start)).simplified();
  auto* frame = form->findChild<QWidget*>("frmGetProfiles");
  ASSERT_NE(frame, nullptr);
  std::vector<std::string> missing;
  int controls = 0;
  for (const QAbstractButton* control : frame->findChildren<QAbstractButton*>()) {
    ++controls;
    const QString tip = control->toolTip();
    const QString name = control->text().contains(QRegularExpression("[A-Za-z]"))
                             ? "<i>" + control->text() + "</i>"
                             : "\"" + tip.section(';', 0, 0) + (tip.contains(';') ? "" : "\"");
    if (!section.contains(name)) missing.push_back(name.toStdString());
  }
  EXPECT_EQ(controls, 13);  // Save, Load, M, four arrows, rotation, step size, Fit, two options, check box
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

TEST_F(Form1Test, HelpItemIsDisabledWhileTheViewerRuns) {
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  QAction* help = form->findChild<QAction*>("mnuHelpHelp");
  bool enabledDuring = true;
  services.whileProcessRuns = [&](const ProcessRequest&) { enabledDuring = help->isEnabled(); };
  help->trigger();
  EXPECT_FALSE(enabledDuring);
  EXPECT_TRUE(help->isEnabled());
  ASSERT_EQ(services.processes.size(), 1u);
  const ProcessRequest& viewer = services.processes[0];
  EXPECT_EQ(viewer.program, AppFolder() + "hh");
  // The help file's path, with the blank of the program folder, is one argument.
  EXPECT_EQ(viewer.arguments, std::vector<std::string>{AppFolder() + "MirvoCalc.html"});
  EXPECT_NE(viewer.arguments[0].find("program folder"), std::string::npos);
  EXPECT_TRUE(viewer.pumpEvents);
  EXPECT_EQ(viewer.windowStyle, kWindowNormal);
}

TEST_F(Form1Test, HelpItemIsEnabledAgainWhenTheViewerCannotStart) {
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  services.messages.clear();  // the project that is not there
  services.processResults = {ProcessResult{ProcessOutcome::FailedToStart, -1, "absent"}};
  form->findChild<QAction*>("mnuHelpHelp")->trigger();
  EXPECT_TRUE(form->findChild<QAction*>("mnuHelpHelp")->isEnabled());
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(Form1Test, ClosingWhileTheHelpViewerRunsShutsDownAfterTheWait) {
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  int countDuring = -1;
  bool abandonAsked = false;
  services.whileProcessRuns = [&](const ProcessRequest& request) {
    form->Pattern()->close();  // the user closes the program meanwhile
    countDuring = form->ShutdownCount();
    abandonAsked = request.abandon && request.abandon();
  };
  form->findChild<QAction*>("mnuHelpHelp")->trigger();
  EXPECT_EQ(countDuring, 0);
  EXPECT_TRUE(abandonAsked);  // the viewer is told to end
  EXPECT_EQ(form->ShutdownCount(), 1);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(Form1Test, ClosingDuringTheAnimationEndsItAndShutsDownOnce) {
  int passes = 0;
  services.onProcessEvents = [&] {
    if (++passes == 3) form->Pattern()->close();
    EXPECT_EQ(form->ShutdownCount(), 0);  // never while the animation still draws
  };
  ASSERT_TRUE(form->Form_Load({}, Folder().string()));
  EXPECT_EQ(form->ShutdownCount(), 1);
  EXPECT_LT(passes, 40);  // the remaining frames were not drawn
  EXPECT_FALSE(form->isVisible());
}

TEST_F(Form1Test, MouseOverTheMainWindowClearsTheCoordinates) {
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  form->Pattern()->lblCoordinates()->setText("x = 12, y = 40");
  QTest::mouseMove(form->centralWidget(), QPoint(80, 400));
  QMouseEvent move(QEvent::MouseMove, QPointF(80, 400), QPointF(80, 400), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(form->centralWidget(), &move);
  EXPECT_EQ(form->Pattern()->lblCoordinates()->text(), " ");
}

TEST_F(Form1Test, ClosingDuringAnotherSubsystemsWaitClosesOnceItsHandlerHasReturned) {
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  services.whileProcessRuns = [&](const ProcessRequest&) { form->close(); };
  // A pumped wait of another handler (line detection, say), which knows nothing of closing.
  const ProcessResult result = shell->ShellAndWait("Harbelux", {}, kWindowNormal, true);
  (void)result;
  EXPECT_EQ(form->ShutdownCount(), 0);
  EXPECT_TRUE(form->ClosePending());
  QCoreApplication::processEvents();
  EXPECT_EQ(form->ShutdownCount(), 1);
  EXPECT_FALSE(form->ClosePending());
}

TEST_F(Form1Test, AboutOpensModallyAndAClickOnItsPictureClosesIt) {
  ASSERT_TRUE(form->Form_Load({"p.mcpr"}, Folder().string()));
  QString title;
  int dark = 0;
  test::WithModal([&] { form->findChild<QAction*>("mnuAbout")->trigger(); },
                  [&](QDialog* dialog) {
                    auto* about = qobject_cast<FrmAbout*>(dialog);
                    ASSERT_NE(about, nullptr);
                    title = about->windowTitle();
                    const QImage& picture = about->Picture();
                    // "MRV" and "Strain" stand at (105, 25) and (185, 25) in 28-point type.
                    for (int y = 25; y < 65; ++y)
                      for (int x = 105; x < 280; ++x) dark += qGray(picture.pixel(x, y)) < 128;
                    EXPECT_EQ(picture.pixelColor(2, 2), QColor(235, 235, 235));
                    QTest::mouseClick(about->findChild<QWidget*>("picAbout"), Qt::LeftButton);
                  });
  EXPECT_EQ(title, "About");
  EXPECT_GT(dark, 200);
}

}  // namespace
}  // namespace mirvo
