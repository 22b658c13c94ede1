// The controls of the main window and the pattern window as the Qt-free controllers see them:
// enabled and visible states and captions, addressed by the controls of model/control_names.h
// (Control::cmdClear, Control::optStrainDetType_0, Control::FormPattern for the pattern
// window's own caption).
//
// The controllers are free of Qt and set controls through this interface; the Qt side
// (workspace/gui/widget_control_panel.h) finds the widgets and menu actions by their object
// names, and RecordingControlPanel keeps the states for tests. A control that was never set
// reads as enabled, visible and with an empty caption.
#pragma once

#include "model/control_names.h"

#include <map>
#include <string>

namespace mirvo {

class ControlPanel {
 public:
  virtual ~ControlPanel() = default;
  virtual void SetEnabled(Control control, bool enabled) = 0;
  virtual void SetVisible(Control control, bool visible) = 0;
  virtual void SetCaption(Control control, const std::string& caption) = 0;
  virtual bool IsEnabled(Control control) const = 0;
  virtual bool IsVisible(Control control) const = 0;
  virtual std::string Caption(Control control) const = 0;
  // Gives the window or control the keyboard focus (the main window after a load).
  virtual void Focus(Control /*control*/) {}
};

class RecordingControlPanel : public ControlPanel {
 public:
  struct State {
    bool enabled = true;
    bool visible = true;
    std::string caption;
  };

  void SetEnabled(Control control, bool enabled) override { controls[control].enabled = enabled; }
  void SetVisible(Control control, bool visible) override { controls[control].visible = visible; }
  void SetCaption(Control control, const std::string& caption) override { controls[control].caption = caption; }
  bool IsEnabled(Control control) const override { return Get(control).enabled; }
  bool IsVisible(Control control) const override { return Get(control).visible; }
  std::string Caption(Control control) const override { return Get(control).caption; }

  std::map<Control, State> controls;

 private:
  State Get(Control control) const {
    auto it = controls.find(control);
    return it == controls.end() ? State{} : it->second;
  }
};

}  // namespace mirvo
