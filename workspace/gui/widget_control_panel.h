// The control panel over real windows: controls are found by object name among the given
// top-level windows (the main window and the pattern window), as widgets or as menu actions.
//
// A window's own name addresses the window: its caption is its title. A name that no window
// holds is ignored (the control belongs to a subsystem that is not attached yet) and reads as
// disabled, hidden and without caption.
#pragma once

#include "model/control_panel.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QAction;

namespace mirvo {

class WidgetControlPanel : public ControlPanel {
 public:
  explicit WidgetControlPanel(std::vector<QWidget*> Windows);

  void SetEnabled(const std::string& name, bool enabled) override;
  void SetVisible(const std::string& name, bool visible) override;
  void SetCaption(const std::string& name, const std::string& caption) override;
  bool IsEnabled(const std::string& name) const override;
  bool IsVisible(const std::string& name) const override;
  std::string Caption(const std::string& name) const override;
  void Focus(const std::string& name) override;

  QWidget* FindWidget(const std::string& name) const;
  QAction* FindAction(const std::string& name) const;

 private:
  std::vector<QPointer<QWidget>> windows_;
};

}  // namespace mirvo
