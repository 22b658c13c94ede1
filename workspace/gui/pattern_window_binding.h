// The pattern workspace attached to the real windows: the main window's menu items and buttons
// and the pattern window's canvas, buttons and mouse wheel call the workspace's operations, and
// the canvas shows the workspace's retained drawing.
//
// The windows' controls are found by object name (see workspace/gui/widget_control_panel.h); of the
// window classes the binding needs only the pattern window's placement of its controls, which
// follows every picture's size (15 twips to the pixel). The canvas "picCanvas" gets its mouse events,
// wheel and painting through an event filter: Qt buttons map to 1 left, 2 right, 4 middle and
// the modifiers to 1 Shift, 2 Ctrl, 4 Alt, as the editor expects. The wheel takes the place of a
// window-procedure hook: a wheel turn over the visible canvas with the right button held alone
// moves the profile popup's marker.
#pragma once

#include "core/canvas.h"
#include "model/handler_guard.h"
#include "workspace/gui/form_pattern.h"
#include "workspace/pattern_workspace.h"
#include "workspace/gui/widget_control_panel.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QMouseEvent;
class QWheelEvent;

namespace mirvo {

// A fitted layout in whole pixels: places rounded to the nearest pixel, the outer size from
// twips at 15 twips to the pixel, the canvas at its offset from the window's edges.
PatternWindowGeometry PatternWindowGeometryOf(const PatternWindowLayout& Layout);
// The same, for a window whose inner area may be at most Largest (an invalid size: no limit):
// when the fitted window would be larger, the canvas is seen through a scroll area (bars
// ScrollBar pixels thick) as large as fits, and the buttons are laid out under that view. The
// row of buttons is never laid out narrower than PatternWindowMinimumRowWidth(), so a small
// picture gets a window wider than itself rather than buttons on top of each other.
PatternWindowGeometry PatternWindowGeometryOf(const PatternWindowLayout& Layout, const QSize& Largest, int ScrollBar);

// The binding is the workspace's view, and the view of its canvas that the other subsystems'
// bindings tell when they have drawn on it.
class PatternWindowBinding : public QObject, public PatternWindowView, public core::CanvasView {
  Q_OBJECT
 public:
  PatternWindowBinding(QWidget* Form1, QWidget* FormPattern, ProgramState& State, PlatformServices& Services,
                       ModuleShell& Shell, NeighbourServices& Neighbours);
  ~PatternWindowBinding() override;

  PatternWorkspace& Workspace() { return *workspace_; }
  WidgetControlPanel& Controls() { return controls_; }
  QWidget* picCanvas() const { return canvas_; }
  // Repaints picCanvas from the workspace's retained drawing.
  void CanvasChanged() override;
  // Places the pattern window's controls for a new picture.
  void LayoutChanged(const PatternWindowLayout& Layout) override { ApplyLayout(Layout); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void mnuFileOpen_Click();
  void mnuSavePattern_Click();
  void mnuOpenProject_Click();
  void mnuSaveProject_Click();
  void cmdSaveCurrentPattern_Click();
  void cmdDetectLines_Click();
  void cmdPattern_Click();
  void cmdInversion_Click();
  void cmdColor_Click();
  void cmdClear_Click();
  void cmdPatternLeftRight_Click(int Index);

 private:
  void Connect(const char* name, void (PatternWindowBinding::*slot)());
  void ApplyLayout(const PatternWindowLayout& Layout);
  bool CanvasEvent(QEvent* event);
  void Wheel(QWheelEvent* event);

  QPointer<QWidget> form1_;
  QPointer<QWidget> formPattern_;
  QPointer<QWidget> canvas_;
  WidgetControlPanel controls_;
  std::unique_ptr<PatternWorkspace> workspace_;
  HandlerGuard guard_;
};

}  // namespace mirvo
