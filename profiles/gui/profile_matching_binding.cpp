/*
 * Fills the profile tool frame when it is still empty, finds the controls by name and passes user
 * actions to the controller through Run, which also redraws the canvas. Controls whose handler
 * needs no mouse button are connected by signal; the others go through the event filter, which
 * sees the button. The controller answers through the ProfileWindows methods, which show the
 * frame, read the options and place the popup. The popup's picture is kept here and painted from
 * the event filter, so a plain QWidget is enough to show it.
 */
#include "profiles/gui/profile_matching_binding.h"

#include "core/gui/control_lookup.h"
#include "core/gui/mouse_codes.h"
#include "workspace/gui/widget_control_panel.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include <string>

namespace mirvo::profiles {
namespace {

QImage PopupBackground() {
  QImage background(kPopupSize, kPopupSize, QImage::Format_RGB32);
  background.fill(core::ToQColor(kPopupBackground));
  return background;
}

// The object name is what Watch and Click later search for, so it has to match the control's name
// exactly. Without a focus policy a click leaves the keyboard focus where it was.
QPushButton* Button(QWidget* frame, QGridLayout* grid, const char* name, const QString& caption, const char* tooltip,
                    int row, int column, int rows = 1, int columns = 1) {
  auto* b = new QPushButton(caption, frame);
  b->setObjectName(name);
  b->setToolTip(tooltip);
  b->setFocusPolicy(Qt::NoFocus);
  b->setMinimumSize(24, 22);
  grid->addWidget(b, row, column, rows, columns);
  return b;
}

}  // namespace

void BuildProfileToolsFrame(QWidget* frame) {
  auto* grid = new QGridLayout(frame);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setSpacing(2);
  Button(frame, grid, "cmdGetProfilesSave", "Save", "Saves profiles for marked points", 0, 0, 1, 2);
  Button(frame, grid, "cmdGetProfilesLoad", "Load", "(Un)load profiles", 0, 2, 1, 2);
  Button(frame, grid, "cmdGetProfilesMarkers", "M",
         "Determines locations of marking points based on the simulated pattern", 0, 4);
  // The four arrows and the rotation button form a cross, the rotation button in the middle.
  Button(frame, grid, "cmdProfileUpDown_0", QString::fromUtf8("\u25B2"), "Moves the simulated pattern up", 1, 1);
  Button(frame, grid, "cmdProfileLeftRight_0", QString::fromUtf8("\u25C0"), "Moves the simulated pattern left", 2, 0);
  Button(frame, grid, "cmdProfileZRotation", QString::fromUtf8("\u21BB"), "Rotates the simulated pattern", 2, 1);
  Button(frame, grid, "cmdProfileLeftRight_1", QString::fromUtf8("\u25B6"), "Moves the simulated pattern right", 2, 2);
  Button(frame, grid, "cmdProfileUpDown_1", QString::fromUtf8("\u25BC"), "Moves the simulated pattern down", 3, 1);
  Button(frame, grid, "cmdProfileStepSize", "5",
         "Step Size; also controls the density of spots and the range of fitting: range =20+3 x step", 1, 3, 1, 2);
  Button(frame, grid, "cmdProfileFit", "Fit", "Fitting of profiles", 2, 3, 1, 2);
  auto* grid0 = new QRadioButton(frame);
  grid0->setObjectName("optProfileFit_0");
  grid0->setToolTip("Fitting by grid search");
  // Radio buttons with the same parent exclude each other, so choosing the second option clears
  // this one without further code.
  grid0->setChecked(true);
  grid->addWidget(grid0, 3, 3);
  auto* minimisation = new QRadioButton(frame);
  minimisation->setObjectName("optProfileFit_1");
  minimisation->setToolTip("Fitting by function minimization");
  grid->addWidget(minimisation, 3, 4);
  auto* showCC = new QCheckBox(frame);
  showCC->setObjectName("chkProfileShowCC");
  showCC->setToolTip("Show correlation coefficient");
  grid->addWidget(showCC, 3, 0);
  // The fit button is disabled separately below; both lookups accept a control that is absent.
  for (Control c : kLoadedTools)
    if (QWidget* w = FindControl(frame, c)) w->setEnabled(false);
  if (QWidget* fit = FindControl(frame, Control::cmdProfileFit)) fit->setEnabled(false);
}

ProfileMatchingBinding::ProfileMatchingBinding(QWidget* MainWindow, QWidget* PatternCanvas, ProgramState& State,
                                               PlatformServices& Services, ModuleShell& Shell, ControlPanel& Controls,
                                               ProfileWorkspace& Workspace)
    : main_(MainWindow), canvas_(PatternCanvas), popupCanvas_(PopupBackground()), guard_(&State, Services) {
  // The base class is private, so the conversion to ProfileWindows has to happen inside this class
  // and not within make_unique. At this point frame_ and popup_ are still null.
  ProfileWindows& windows = *this;
  matching_ = std::make_unique<ProfileMatching>(State, Services, Shell, Controls, Workspace, windows);
  frame_ = FindControl(MainWindow, Control::frmGetProfiles);
  // The Save button serves as the sign of a filled frame, so binding to the same window again adds
  // no second layout or set of buttons. This has to come before the Click and Watch calls, which
  // look the new controls up by name.
  if (frame_ && !frame_->findChild<QWidget*>("cmdGetProfilesSave")) BuildProfileToolsFrame(frame_);
  if (canvas_) {
    popup_ = canvas_->findChild<QWidget*>("picProfile");
    if (!popup_) {
      popup_ = new QWidget(canvas_);
      popup_->setObjectName("picProfile");
      popup_->hide();
    }
    // The same size as the image behind popupCanvas_, which is painted unscaled from the top left
    // corner.
    popup_->setFixedSize(kPopupSize, kPopupSize);
    // The canvas keeps the mouse while the right button is held; the popup only shows.
    popup_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Sends the popup's paint events to eventFilter, which draws the picture.
    popup_->installEventFilter(this);
  }

  if (QAction* menu = FindControlAction(MainWindow, Control::mnuRelativeStrain))
    connect(menu, &QAction::triggered, this, [this] { Run([this] { matching_->mnuRelativeStrain_Click(); }); });
  Click("cmdGetProfilesSave", &ProfileMatching::cmdGetProfilesSave_Click);
  Click("cmdGetProfilesLoad", &ProfileMatching::cmdGetProfilesLoad_Click);
  Click("cmdGetProfilesMarkers", &ProfileMatching::cmdGetProfilesMarkers_Click);
  Watch(Control::cmdProfileStepSize, Target::StepSize);
  // The index goes on to the handler to tell the two arrows apart: 0 is left or up, 1 is right or
  // down.
  for (int i = 0; i < 2; ++i) Watch(ArrayMember(Control::cmdProfileLeftRight_0, i), Target::LeftRight, i);
  for (int i = 0; i < 2; ++i) Watch(ArrayMember(Control::cmdProfileUpDown_0, i), Target::UpDown, i);
  Watch(Control::cmdProfileZRotation, Target::ZRotation);
  Watch(Control::cmdProfileFit, Target::Fit);
}

// Takes the filters off while the members still exist. A widget that was deleted earlier has
// turned its QPointer null and is skipped.
ProfileMatchingBinding::~ProfileMatchingBinding() {
  for (auto& w : watched_)
    if (w.widget) w.widget->removeEventFilter(this);
  if (popup_) popup_->removeEventFilter(this);
}

void ProfileMatchingBinding::Watch(Control control, Target target, int index) {
  QWidget* widget = FindControl(main_, control);
  if (!widget) return;  // reported: nothing to bind
  widget->installEventFilter(this);
  watched_.push_back({widget, target, index});
}

// With this object as the context, Qt drops the connection when the binding is destroyed, so the
// captured pointer is not used after that.
void ProfileMatchingBinding::Click(const char* name, void (ProfileMatching::*handler)()) {
  if (auto* b = FindNamed<QAbstractButton>(main_, name))
    connect(b, &QAbstractButton::clicked, this,
            [this, handler] { Run([this, handler] { ((*matching_).*handler)(); }); });
}

// The redraw is requested after the handler, so the canvas is painted with whatever the handler
// changed.
void ProfileMatchingBinding::Run(const std::function<void()>& handler) {
  guard_.Run(handler);
  if (canvas_) canvas_->update();
}

// The index matters to the two arrow pairs; the other targets carry the default 0 and leave it
// unread.
void ProfileMatchingBinding::Press(const Watched& w, int button) {
  switch (w.target) {
    case Target::StepSize:
      Run([&] { matching_->cmdProfileStepSize_MouseDown(button); });
      break;
    case Target::LeftRight:
      Run([&] { matching_->cmdProfileLeftRight_MouseDown(w.index, button); });
      break;
    case Target::UpDown:
      Run([&] { matching_->cmdProfileUpDown_MouseDown(w.index, button); });
      break;
    case Target::ZRotation:
      Run([&] { matching_->cmdProfileZRotation_MouseDown(button); });
      break;
    case Target::Fit:
      Run([&] { matching_->cmdProfileFit_MouseDown(button); });
      break;
  }
}

bool ProfileMatchingBinding::eventFilter(QObject* watched, QEvent* event) {
  if (watched == popup_ && event->type() == QEvent::Paint) {
    QPainter painter(popup_);
    // Returning true below keeps the widget's own paint code from running after this drawing.
    painter.drawImage(0, 0, popupCanvas_.Image());
    return true;
  }
  const QEvent::Type type = event->type();
  // In a fast series of clicks Qt sends a double-click event in place of the second press, so
  // testing for presses alone would lose that step.
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
  for (const Watched& w : watched_) {
    if (w.widget != watched) continue;
    // Event filters run before the widget rejects input for being disabled, so the state has to be
    // tested here.
    if (!w.widget->isEnabled()) return true;
    // The list is filled in the constructor and not changed afterwards, so w stays valid while the
    // handler runs.
    Press(w, MouseButtonCode(static_cast<QMouseEvent*>(event)->button()));
    return false;  // the button still shows itself pressed
  }
  return false;
}

// Keeps the frame, the menu item's check mark and the window height in step: 611 pixels with the
// frame, 454 without. setChecked does not emit triggered, so updating the mark does not start the
// menu handler again.
void ProfileMatchingBinding::ShowProfileFrame(bool Shown) {
  if (frame_) {
    frame_->setVisible(Shown);
    frame_->setEnabled(Shown);
  }
  if (QAction* menu = FindControlAction(main_, Control::mnuRelativeStrain)) menu->setChecked(Shown);
  main_->setFixedHeight(Shown ? kMainWindowProfileHeight : kMainWindowHeight);
}

// isHidden looks at the frame's own state, so the answer holds even while the main window itself
// is not on screen; isVisible would then say false.
bool ProfileMatchingBinding::ProfileFrameShown() const { return frame_ && !frame_->isHidden(); }

// Asks the other option, so grid search is also the answer when that button cannot be found.
bool ProfileMatchingBinding::GridSearchSelected() const {
  auto* option = FindControl<QRadioButton>(main_, Control::optProfileFit_1);
  return !(option && option->isChecked());
}

bool ProfileMatchingBinding::ShowCorrelationChecked() const {
  auto* box = FindControl<QCheckBox>(main_, Control::chkProfileShowCC);
  return box && box->isChecked();
}

// The position counts from the corner of the popup's parent; raising it puts it above sibling
// widgets.
void ProfileMatchingBinding::PlacePopup(int Left, int Top) {
  if (popup_) {
    popup_->move(Left, Top);
    popup_->raise();
  }
}

// Schedules a paint event, which eventFilter answers with the current image; several requests in a
// row may merge into one painting.
void ProfileMatchingBinding::PopupChanged() {
  if (popup_) popup_->update();
}

}  // namespace mirvo::profiles
