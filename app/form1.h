// The main window Form1: its controls, the start-up (font check, run flag, start values,
// window placement, command-line project or start-up animation), the Settings entries, help,
// About, and the shutdown, which runs exactly once whichever window closes first.
//
// Form1 owns the pattern window and the Settings dialog; the controllers of the other
// subsystems are attached to its controls by the composition root (app/composition_root.h),
// which also gives it the few operations of theirs that its start-up calls. Sizes are pixels
// (15 twips = 1 pixel at 96 DPI).
#pragma once

#include "app/session.h"
#include "model/handler_guard.h"
#include "model/module_shell.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "workspace/workspace_messages.h"

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QMenu;
class QPushButton;
class QRadioButton;

namespace mirvo {

class FormPattern;
class FrmOptions;

// Main window width in pixels: 3000 twips. A narrow tool window of 2430 twips shows its caption on
// Windows; under the window icon and the three title buttons of a Linux window manager that width
// leaves "MirvoCalc" cut to "Mir... alc".
constexpr int kForm1Width = 200;
// Main window height in pixels: 6810 twips at start, 9165 while profile matching shows its frame.
constexpr int kForm1Height = 454;
constexpr int kForm1ProfileHeight = 611;
// The main window's left edge lies this many pattern-window widths right of the pattern window's.
constexpr double kMainWindowSpacing = 1.07;

// What the main window's start-up and its Settings entries call on the other subsystems.
class MainWindowNeighbours {
 public:
  virtual ~MainWindowNeighbours() = default;
  // The simulation's tuning frame on or off.
  virtual void SetTuningControls(bool TuningOn) = 0;
  // Profile matching's tools for a loaded or unloaded reference.
  virtual void SetProfilesLoaded(bool Loaded) = 0;
  // The workspace's project command for a project named on the command line.
  virtual void OpenProject(const std::string& Path) = 0;
  // The workspace's question before the program ends, when saved patterns that no project file
  // holds or unsaved marks would be lost; NothingAtRisk, without a question, otherwise.
  virtual DiscardAnswer AskBeforeEnding() = 0;
  // Ab-initio indexing's writing of the converter's inputs.
  virtual bool CreateFilesForFalvon_MRV() = 0;
};

class Form1 : public QMainWindow {
  Q_OBJECT
 public:
  Form1(ProgramState& State, PlatformServices& Services, ModuleShell& Shell, MainWindowNeighbours& Neighbours);
  ~Form1() override;

  // The start-up. Arguments are the command-line arguments after the program name; LaunchFolder
  // is the folder the program was started from. Returns false when the program ends at once
  // (large fonts, or No to the running-copy question); nothing was cleaned up then.
  bool Form_Load(const std::vector<std::string>& Arguments, const std::string& LaunchFolder);

  // After the Settings dialog has closed: canvas colour and font, reflection list, "PCL"
  // disabled. The reciprocal basis is derived with the lattice when the dialog commits it.
  void ApplySettings();
  // The start-up animation on the pattern window's canvas; DelayMs is the pause per frame.
  void ShowSplash(int DelayMs);
  // Opens the project at Path through the workspace's project commands.
  void OpenProject(const std::string& Path);
  // Writes "List.HKL" for the crystal of the program state; a failure is shown (sound 4 or a
  // beep, then a message that names its cause) and gives false. The workspace rebuilds the list
  // through it too. A failure whose cause is the scattering-factor table is said once, naming
  // the table, until a build succeeds again: the start-up and the project on its command line
  // build twice.
  bool BuildReflectionList();
  // Writes the converter's inputs for ab-initio indexing of the displayed pattern into the program
  // folder: "BAS-DAT.FVK" (camera length, wavelength, half the picture's diagonal) and
  // "Kossel.lns" (the marked lines, points measured from the pattern centre). The ab-initio
  // indexing controller does the writing; false, with a message, when a file cannot be written.
  bool CreateFilesForFalvon_MRV();

  FormPattern* Pattern() const { return pattern_.get(); }
  FrmOptions* Options() const { return options_.get(); }
  // How many times the shutdown has run (0 or 1).
  int ShutdownCount() const { return shutdownCount_; }
  // True while the program waits to close until a wait that processes events has ended.
  bool ClosePending() const { return closePending_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void cmdSettings_Click();
  void mnuSettingsOrientation_Click();
  void mnuSettingsMicroscope_Click();
  void mnuSettingsLattice_Click();
  void mnuSettingsUnitCell_Click();
  void mnuSettingsSimulation_Click();
  void mnuSettingsMiscellany_Click();
  void mnuFileExit_Click();
  void mnuHelpHelp_Click();
  void mnuAbout_Click();

 private:
  void BuildControls();
  void BuildMenus();
  void InitSessionWindows();
  void PlaceWindows();
  // After the start-up placement and whenever the pattern window has changed its size: when
  // either window runs off the screen or the pattern window runs under the main window, both are
  // placed side by side again.
  void KeepWindowsOnScreen();
  // "I" disabled, "C" hidden and disabled: the state of the pattern window before any picture.
  void ShowNoPictureButtons();
  void ShowSettingsPage(int Tab);
  void Form_Unload();
  // After a wait that processed events: when the user closed the program meanwhile, close now.
  bool CloseIfPending();
  // The end answered Yes, now or before (asked once per shutdown): the workspace's question
  // when work would be lost, otherwise "  Exit program ?".
  bool ExitConfirmed();

  ProgramState& state_;
  PlatformServices& services_;
  ModuleShell& shell_;
  MainWindowNeighbours& neighbours_;
  // Held from the start-up to the shutdown; its test at the shutdown tells the last copy to end
  // in the program folder, which alone cleans up.
  ProgramFolderLock folderLock_;
  bool scatteringTableReported_ = false;
  HandlerGuard guard_{&state_, services_};
  std::unique_ptr<FormPattern> pattern_;
  std::unique_ptr<FrmOptions> options_;
  int shutdownCount_ = 0;
  bool unloading_ = false;
  bool closePending_ = false;
  bool exitConfirmed_ = false;
  bool helpRunning_ = false;

  QMenu* mnuFile_ = nullptr;
  QMenu* mnuSettings_ = nullptr;
  QMenu* mnuHelp_ = nullptr;
  QAction* mnuSaveProject_ = nullptr;
  QAction* mnuRelativeStrain_ = nullptr;
  QAction* mnuHelpHelp_ = nullptr;
  QPushButton* cmdSettings_ = nullptr;
  QPushButton* cmdCorrect_PC_CL_ = nullptr;
};

}  // namespace mirvo
