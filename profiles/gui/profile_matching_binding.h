// The Qt side of profile matching: the controls of the tool frame frmGetProfiles, the popup
// picProfile inside the pattern canvas, and the binding that hands the menu item, the buttons'
// clicks and presses (with their mouse button) to the ProfileMatching controller and gives the
// controller its windows.
//
// Controls are found by object name in the main window and the pattern window, so the binding
// needs nothing of their classes. Sizes are pixels (15 twips to the pixel). Mouse buttons map to
// 1 left, 2 right, 4 middle, 0 any other; disabled controls get no presses, and a double-click
// counts as a second press.
#pragma once

#include "model/handler_guard.h"
#include "model/module_shell.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "core/qimage_canvas.h"
#include "profiles/profile_matching.h"
#include "model/control_panel.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QAction;
class QWidget;

namespace mirvo::profiles {

// The main window's heights without and with the profile frame: 6810 and 9165 twips.
inline constexpr int kMainWindowHeight = 6810 / 15;
inline constexpr int kMainWindowProfileHeight = 9165 / 15;

// Fills the frame (object name "frmGetProfiles") with the profile tools under their control
// names, with their captions and tooltips; the loaded-state tools start disabled, option 0 selected.
void BuildProfileToolsFrame(QWidget* frmGetProfiles);

class ProfileMatchingBinding : public QObject, private ProfileWindows {
  Q_OBJECT
 public:
  // MainWindow holds "mnuRelativeStrain" and "frmGetProfiles" (filled here when still empty);
  // PatternCanvas is the pattern window's "picCanvas", which gets the popup "picProfile" (the one
  // it holds already, or a new one). Controls addresses the widgets by name.
  ProfileMatchingBinding(QWidget* MainWindow, QWidget* PatternCanvas, ProgramState& State, PlatformServices& Services,
                         ModuleShell& Shell, ControlPanel& Controls, ProfileWorkspace& Workspace);
  ~ProfileMatchingBinding() override;

  ProfileMatching& Matching() { return *matching_; }
  // The popup's drawing, as the user sees it.
  const core::QImageCanvas& PopupImage() const { return popupCanvas_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Target { StepSize, LeftRight, UpDown, ZRotation, Fit };
  struct Watched {
    QPointer<QWidget> widget;
    Target target;
    int index;
  };

  // ProfileWindows.
  void ShowProfileFrame(bool Shown) override;
  bool ProfileFrameShown() const override;
  bool GridSearchSelected() const override;
  bool ShowCorrelationChecked() const override;
  core::Canvas& PopupCanvas() override { return popupCanvas_; }
  void PlacePopup(int Left, int Top) override;
  void PopupChanged() override;

  void Watch(Control control, Target target, int index = 0);
  void Click(const char* name, void (ProfileMatching::*handler)());
  void Run(const std::function<void()>& handler);
  void Press(const Watched& w, int button);

  QPointer<QWidget> main_;
  QPointer<QWidget> frame_;
  QPointer<QWidget> canvas_;
  QPointer<QWidget> popup_;
  core::QImageCanvas popupCanvas_;
  std::unique_ptr<ProfileMatching> matching_;
  std::vector<Watched> watched_;
  HandlerGuard guard_;
};

}  // namespace mirvo::profiles
