#include "app/form1.h"

#include "workspace/gui/form_pattern.h"
#include "app/frm_about.h"
#include "app/frm_options.h"
#include "app/printed_text.h"
#include "app/settings_model.h"
#include "app/session.h"
#include "app/splash.h"
#include "core/crystal_math.h"
#include "common/current_folder.h"
#include "common/number_text.h"
#include "core/reflection_list.h"
#include "model/warnings.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace mirvo {

namespace {

QColor Grey(int g) { return QColor(g, g, g); }

QColor FromBgr(BgrColour c) { return QColor(ColourRed(c), ColourGreen(c), ColourBlue(c)); }

}  // namespace

Form1::Form1(ProgramState& State, PlatformServices& Services, ModuleShell& Shell, MainWindowNeighbours& Neighbours)
    : QMainWindow(nullptr), state_(State), services_(Services), shell_(Shell), neighbours_(Neighbours) {
  setObjectName("Form1");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                 Qt::CustomizeWindowHint);
  pattern_ = std::make_unique<FormPattern>();
  pattern_->onCloseRequest = [this] { close(); };
  pattern_->installEventFilter(this);
  options_ = std::make_unique<FrmOptions>(state_, services_, this);
  options_->conversions = LibraryConversions();
  BuildMenus();
  BuildControls();
  shell_.SetAbandonCheck([this] { return closePending_; });
  // A close that came during a wait is carried out once the handler that waited has returned.
  shell_.SetWaitsEnded([this] {
    if (closePending_) QTimer::singleShot(0, this, [this] { CloseIfPending(); });
  });
}

Form1::~Form1() = default;

void Form1::BuildMenus() {
  const auto item = [](QMenu* menu, const char* name, const QString& caption, const QKeySequence& keys = {}) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    if (!keys.isEmpty()) action->setShortcut(keys);
    return action;
  };
  mnuFile_ = menuBar()->addMenu("&File");
  mnuFile_->setObjectName("mnuFile");
  mnuFile_->menuAction()->setObjectName("mnuFile");
  item(mnuFile_, "mnuOpenProject", "&Load project", QKeySequence("Ctrl+P"));
  mnuSaveProject_ = item(mnuFile_, "mnuSaveProject", "&Save project as", QKeySequence("Ctrl+S"));
  mnuFile_->addSeparator();
  item(mnuFile_, "mnuFileOpen", "&Open pattern");
  mnuRelativeStrain_ = item(mnuFile_, "mnuRelativeStrain", "&Profile matching", QKeySequence("Ctrl+R"));
  mnuRelativeStrain_->setCheckable(true);
  item(mnuFile_, "mnuSavePattern", "&Save pattern as");
  mnuFile_->addSeparator();
  connect(item(mnuFile_, "mnuFileExit", "&Exit"), &QAction::triggered, this,
          guard_.Slot(this, &Form1::mnuFileExit_Click));

  mnuSettings_ = menuBar()->addMenu("&Settings");
  mnuSettings_->setObjectName("mnuSettings");
  mnuSettings_->menuAction()->setObjectName("mnuSettings");
  connect(item(mnuSettings_, "mnuSettingsOrientation", "&Orientation", QKeySequence("Ctrl+O")), &QAction::triggered,
          this, guard_.Slot(this, &Form1::mnuSettingsOrientation_Click));
  connect(item(mnuSettings_, "mnuSettingsMicroscope", "&Microscope settings"), &QAction::triggered, this,
          guard_.Slot(this, &Form1::mnuSettingsMicroscope_Click));
  connect(item(mnuSettings_, "mnuSettingsLattice", "&Lattice parameters"), &QAction::triggered, this,
          guard_.Slot(this, &Form1::mnuSettingsLattice_Click));
  connect(item(mnuSettings_, "mnuSettingsUnitCell", "&Unit cell"), &QAction::triggered, this,
          guard_.Slot(this, &Form1::mnuSettingsUnitCell_Click));
  connect(item(mnuSettings_, "mnuSettingsSimulation", "&Simulation"), &QAction::triggered, this,
          guard_.Slot(this, &Form1::mnuSettingsSimulation_Click));
  connect(item(mnuSettings_, "mnuSettingsMiscellany", "&Miscellany"), &QAction::triggered, this,
          guard_.Slot(this, &Form1::mnuSettingsMiscellany_Click));

  mnuHelp_ = menuBar()->addMenu("&Help");
  mnuHelp_->setObjectName("mnuHelp");
  mnuHelp_->menuAction()->setObjectName("mnuHelp");
  mnuHelpHelp_ = item(mnuHelp_, "mnuHelpHelp", "&Help");
  connect(mnuHelpHelp_, &QAction::triggered, this, guard_.Slot(this, &Form1::mnuHelpHelp_Click));
  connect(item(mnuHelp_, "mnuAbout", "&About"), &QAction::triggered, this, guard_.Slot(this, &Form1::mnuAbout_Click));
}

void Form1::BuildControls() {
  auto* central = new QWidget(this);
  central->setObjectName("Form1Client");
  central->setMouseTracking(true);
  central->installEventFilter(this);
  setCentralWidget(central);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  const auto button = [&](const char* name, const QString& caption, bool enabled) {
    auto* b = new QPushButton(caption, central);
    b->setObjectName(name);
    b->setEnabled(enabled);
    layout->addWidget(b);
    return b;
  };

  cmdSettings_ = button("cmdSettings", "Settings", true);
  cmdSettings_->setToolTip("Lattice parameters, orientation, microscope settings, et cetera");
  connect(cmdSettings_, &QPushButton::clicked, this, guard_.Slot(this, &Form1::cmdSettings_Click));
  button("cmdPatternSimulation", "Simulate pattern", false)
      ->setToolTip("Kinematic simulation of diffraction pattern for current settings");

  // The tuning buttons are the simulation's; the frame is theirs to fill.
  auto* tune = new QGroupBox(central);
  tune->setObjectName("frmTune");
  tune->setMinimumHeight(120);
  tune->setEnabled(false);
  layout->addWidget(tune);

  auto* fits = new QHBoxLayout;
  auto* pc = new QPushButton("PC", central);
  pc->setObjectName("cmdCorrect_PC_CL0");
  pc->setEnabled(false);
  cmdCorrect_PC_CL_ = new QPushButton("PCL", central);
  cmdCorrect_PC_CL_->setObjectName("cmdCorrect_PC_CL");
  cmdCorrect_PC_CL_->setToolTip("Fitting of pattern center, sample-to-detector distance and orientation");
  cmdCorrect_PC_CL_->setEnabled(false);
  fits->addWidget(pc);
  fits->addWidget(cmdCorrect_PC_CL_);
  layout->addLayout(fits);

  button("cmdIndexLines", "Indexing", false);
  auto* consistency = new QCheckBox(central);
  consistency->setObjectName("chkOrientConsistency");
  consistency->setToolTip("Check consistency of orientations");
  consistency->setEnabled(false);
  consistency->setVisible(false);
  layout->addWidget(consistency);
  button("cmdSaveCurrentPattern", "Save data", false)->setToolTip("Saves all parameters for the current pattern");
  button("cmdStrainDetermination", "Strain", false);

  auto* modes = new QHBoxLayout;
  // An exclusive group of their own: Qt makes every auto-exclusive radio button below one parent
  // a single choice, nested frames included, so without it the profile frame's fit options would
  // take part in the strain-mode choice (and a click on the chosen mode would unchoose it).
  auto* modeGroup = new QButtonGroup(central);
  const char* captions[3] = {"CCS", "PSts", "MCS"};
  for (int i = 0; i < 3; ++i) {
    auto* option = new QRadioButton(captions[i], central);
    modeGroup->addButton(option, i);
    option->setObjectName(QString("optStrainDetType_%1").arg(i));
    option->setEnabled(false);
    option->setChecked(i == 0);
    option->setVisible(i != 2);  // "MCS" is never shown
    modes->addWidget(option);
  }
  layout->addLayout(modes);

  auto* detect = button("cmdDetectLines", "Detection", false);
  detect->setVisible(false);

  auto* profiles = new QGroupBox(central);
  profiles->setObjectName("frmGetProfiles");
  profiles->setEnabled(false);
  profiles->setVisible(false);
  layout->addWidget(profiles);
  layout->addStretch(1);
  setFixedSize(kForm1Width, kForm1Height);
}

bool Form1::Form_Load(const std::vector<std::string>& Arguments, const std::string& LaunchFolder) {
  // 1. The screen must use small fonts. The refusal ends the program without the clean-up, which
  //    would delete the exchange files and reset the run flag of a copy that is running.
  if (!IsSmallFonts(services_)) {
    AskUser(services_, kFontNoteText, kFontNoteTitle, MessageButtons::Ok, MessageIcon::None);
    return false;
  }
  // 2, 3. Canvas at pixel scale on white, captions, the dialogs' folder.
  pattern_->picCanvas()->background = Qt::white;
  pattern_->picCanvas()->Image().fill(Qt::white);
  setWindowTitle("MirvoCalc");
  pattern_->setWindowTitle("Mirvo_Calc 1.2");
  // The file dialogs (the workspace's) start in the program folder until a project is opened.
  // 4. Run flag and start values.
  if (InitSession(state_, services_, AppFolder(), folderLock_) == SessionStart::EndAtOnce) return false;
  InitSessionWindows();
  // 5-7. Placement; the main window first, then the pattern window.
  PlaceWindows();
  show();
  pattern_->show();
  KeepWindowsOnScreen();  // a screen too narrow for the pair as placed
  // 9 (first). "Save project as" starts disabled; opening a project enables it, on the command
  // line as through the dialog, so the start-up must not disable it after the opening.
  mnuSaveProject_->setEnabled(false);
  // 8. The project of the command line, or the animation.
  if (const auto project = CommandLineProject(Arguments, LaunchFolder)) {
    // No picture is shown yet: inversion and colouring have nothing to work on until the
    // project's first pattern is loaded, whose picture checks set both buttons again.
    ShowNoPictureButtons();
    OpenProject(*project);
  } else {
    setEnabled(false);
    ShowSplash(10);
    setEnabled(true);
  }
  if (closePending_) {
    CloseIfPending();
    return true;
  }
  activateWindow();
  return true;
}

void Form1::InitSessionWindows() {
  // The program folder is the current folder while the program runs; exchange files are also
  // always addressed in it by full path.
  MakeFolderCurrent(AppFolder());
  BuildReflectionList();
  neighbours_.SetTuningControls(false);
  mnuRelativeStrain_->setChecked(false);
  mnuRelativeStrain_->setEnabled(false);
  state_.ProfilesLoaded = false;
  neighbours_.SetProfilesLoaded(false);
  shell_.SetTimeLimitMs(state_.ChildTimeLimitSeconds * 1000);
}

void Form1::PlaceWindows() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
  // The pattern window may grow with its pictures only as far as leaves the main window room
  // beside it on the screen; a larger picture is shown through a scroll area.
  const QRect available = screen != nullptr ? screen->availableGeometry() : area;
  pattern_->SetLargestArea(
      QSize(static_cast<int>((available.width() - width()) / kMainWindowSpacing), available.height()));
  pattern_->adjustSize();
  const QSize size = pattern_->size();
  const int left = (area.width() - size.width()) / 2;
  const int top = (area.height() - size.height()) / 2;
  pattern_->move(left, top);
  move(left + static_cast<int>(std::nearbyint(kMainWindowSpacing * size.width())), top);
  setFixedHeight(kForm1Height);
}

void Form1::KeepWindowsOnScreen() {
  QScreen* screen = pattern_->screen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  const QRect pattern = pattern_->frameGeometry();
  if (available.contains(pattern) && available.contains(frameGeometry()) && !pattern.intersects(frameGeometry()))
    return;
  // Side by side as at start, the pair centred on the screen as far as it fits.
  const int spacing = static_cast<int>(std::nearbyint(kMainWindowSpacing * pattern_->width()));
  const int left = available.left() + std::max(0, (available.width() - spacing - frameGeometry().width()) / 2);
  const int top =
      std::clamp(pattern.top(), available.top(), std::max(available.top(), available.bottom() + 1 - pattern.height()));
  pattern_->move(left, top);
  move(left + spacing, top);
}

void Form1::OpenProject(const std::string& Path) { neighbours_.OpenProject(Path); }

void Form1::ShowSplash(int DelayMs) {
  if (state_.BeepOn) shell_.PlaySoundNo(1);
  mnuFile_->menuAction()->setEnabled(false);
  mnuSettings_->menuAction()->setEnabled(false);
  mnuHelp_->menuAction()->setEnabled(false);
  cmdSettings_->setEnabled(false);
  pattern_->cmdPattern()->setEnabled(false);

  RetainedCanvas* canvas = pattern_->picCanvas();
  const std::vector<PrintedText> logo = SplashTexts();
  QColor last = Qt::black;
  for (int k = DelayMs == 0 ? kSplashFrames - 1 : 0; k < kSplashFrames; ++k) {
    const SplashFrame f = SplashFrameAt(k);
    {
      QPainter painter(&canvas->Image());
      painter.setRenderHint(QPainter::Antialiasing, false);
      painter.fillRect(canvas->Image().rect(), Grey(f.background));
      painter.setPen(Grey(f.lines));
      for (const SplashLine& l : f.line) painter.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
      painter.setPen(Grey(f.arcs));
      painter.setBrush(Qt::NoBrush);
      for (const SplashArc& a : f.arc) {
        const QRectF box(a.cx - a.rx, a.cy - a.ry, 2 * a.rx, 2 * a.ry);
        painter.drawArc(box, static_cast<int>(std::lround(a.start * 180 / la::kPi * 16)),
                        static_cast<int>(std::lround((a.end - a.start) * 180 / la::kPi * 16)));
      }
      last = Grey(f.text);
      painter.setPen(last);
      Print(painter, logo[0]);  // "MRV"
      Print(painter, logo[1]);  // "Strain", clear of "MRV"
    }
    canvas->update();
    shell_.Pause(DelayMs);
    if (closePending_) break;  // the program is closing: the windows go away after this handler
  }
  {
    QPainter painter(&canvas->Image());
    painter.setPen(last);
    Print(painter, logo[2]);  // "Version 1.2"
  }
  canvas->update();
  canvas->drawColour = FromBgr(state_.ColorDetected);
  canvas->font = SansFont(8, true);
  canvas->setEnabled(false);

  mnuFile_->menuAction()->setEnabled(true);
  mnuSettings_->menuAction()->setEnabled(true);
  mnuHelp_->menuAction()->setEnabled(true);
  cmdSettings_->setEnabled(true);
  pattern_->cmdPattern()->setEnabled(true);
  ShowNoPictureButtons();
}

void Form1::ShowNoPictureButtons() {
  pattern_->cmdColor()->setVisible(false);
  pattern_->cmdColor()->setEnabled(false);
  pattern_->cmdInversion()->setEnabled(false);
}

void Form1::ApplySettings() {
  RetainedCanvas* canvas = pattern_->picCanvas();
  canvas->drawColour = FromBgr(state_.ColorDetected);
  canvas->font.setPointSize(state_.DiskSize + state_.CanvasFontStep + 8);
  BuildReflectionList();
  // The reciprocal basis came with the lattice when the dialog committed it (SetLatticeBasis),
  // which refuses a lattice without one: it is up to date whenever the dialog has closed.
  cmdCorrect_PC_CL_->setEnabled(false);
}

bool Form1::BuildReflectionList() {
  const core::ReflectionListRequest request = ReflectionListRequestOf(state_);
  std::string detail;
  core::ReflectionListFailure failure = core::ReflectionListFailure::None;
  bool built = false;
  {
    WaitCursorScope wait(services_);
    built = core::BuildReflectionList(request, AppFolder(), &detail, nullptr, &failure);
  }
  if (built) {
    scatteringTableReported_ = false;
    return true;
  }
  // The message's advice on the Miller index and the intensity ratio mends a list that would be
  // too long, and nothing else: a table that cannot be read (the start-up check, by the table's
  // one reader, which also serves the element list and the library), a program folder that
  // cannot be written and the like are named instead. The table is said once until a build
  // succeeds, since the start-up and the project on its command line build twice.
  const std::string tableProblem = ScatteringTableProblem(AppFolder());
  if (!tableProblem.empty() && scatteringTableReported_) return false;
  std::string message;
  if (!tableProblem.empty()) {
    scatteringTableReported_ = true;
    message = ScatteringTableMessage(AppFolder(), tableProblem);
  } else if (failure == core::ReflectionListFailure::TooLong) {
    message = core::kReflectionListBuildFailedMessage;
  } else {
    message = ReflectionListFailureMessage(detail);
  }
  ShowWarning(services_, WarningSound::Sound4(shell_, state_.BeepOn), message, "", MessageButtons::Ok,
              MessageIcon::None);
  return false;
}

bool Form1::CreateFilesForFalvon_MRV() { return neighbours_.CreateFilesForFalvon_MRV(); }

void Form1::ShowSettingsPage(int Tab) {
  state_.SettingsTab = static_cast<std::int16_t>(Tab);
  options_->exec();
  ApplySettings();
}

void Form1::cmdSettings_Click() { ShowSettingsPage(1); }
void Form1::mnuSettingsOrientation_Click() { ShowSettingsPage(1); }
void Form1::mnuSettingsMicroscope_Click() { ShowSettingsPage(2); }
void Form1::mnuSettingsLattice_Click() { ShowSettingsPage(3); }
void Form1::mnuSettingsUnitCell_Click() { ShowSettingsPage(4); }
void Form1::mnuSettingsSimulation_Click() { ShowSettingsPage(5); }
void Form1::mnuSettingsMiscellany_Click() { ShowSettingsPage(6); }

void Form1::mnuFileExit_Click() {
  if (ExitConfirmed()) close();
}

bool Form1::ExitConfirmed() {
  if (exitConfirmed_) return true;
  switch (neighbours_.AskBeforeEnding()) {
    case DiscardAnswer::Discard:
      exitConfirmed_ = true;
      break;
    case DiscardAnswer::Keep:
      break;
    case DiscardAnswer::NothingAtRisk:
      exitConfirmed_ = AskUser(services_, kExitQuestion, kExitTitle, MessageButtons::YesNo, MessageIcon::Question) ==
                       MessageAnswer::Yes;
      break;
  }
  return exitConfirmed_;
}

void Form1::mnuHelpHelp_Click() {
  if (helpRunning_) return;
  helpRunning_ = true;
  mnuHelpHelp_->setEnabled(false);
  // The help file goes to our viewer as one argument, whatever blanks its path holds.
  shell_.RunAndGetExitCode("hh", {AppFolder() + kHelpFileName}, kWindowNormal);
  helpRunning_ = false;
  if (CloseIfPending()) return;
  mnuHelpHelp_->setEnabled(true);
}

void Form1::mnuAbout_Click() {
  FrmAbout about(this);
  about.exec();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove && watched == centralWidget()) {
    pattern_->lblCoordinates()->setText(" ");
  }
  // A new picture size: the pattern window must not run off the screen or under this window.
  if (event->type() == QEvent::Resize && watched == pattern_.get() && pattern_->isVisible() && !unloading_)
    KeepWindowsOnScreen();
  return QMainWindow::eventFilter(watched, event);
}

bool Form1::CloseIfPending() {
  if (!closePending_) return false;
  if (shell_.WaitDepth() > 0) return true;  // an outer wait ends first, then closes
  closePending_ = false;
  close();
  return true;
}

void Form1::closeEvent(QCloseEvent* event) {
  if (unloading_) {
    event->accept();
    return;
  }
  // The close box of either window asks what "Exit" asks.
  if (!ExitConfirmed()) {
    event->ignore();
    return;
  }
  if (shell_.WaitDepth() > 0) {
    // A handler is waiting with window events processed (help, a pause). It ends its wait and
    // then closes the program, so nothing runs on windows that are gone.
    closePending_ = true;
    event->ignore();
    return;
  }
  Form_Unload();
  event->accept();
  QApplication::quit();
}

void Form1::Form_Unload() {
  if (unloading_) return;
  unloading_ = true;
  ++shutdownCount_;
  pattern_->Unload();
  EndSession(state_, shell_, AppFolder(), folderLock_);
}

}  // namespace mirvo
