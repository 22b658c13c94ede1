// The controls of the main window and the pattern window as the workspace commands see them:
// enabled and visible states and captions, addressed by the controls' names ("cmdClear",
// "optStrainDetType_0", "mnuSaveProject", "FormPattern" for the pattern window's own caption).
//
// The workspace logic is free of Qt and sets controls through this interface; the Qt side
// (workspace/gui/widget_control_panel.h) finds the widgets and menu actions by object name, and
// RecordingControlPanel keeps the states for tests. A control that was never set reads as
// enabled, visible and with an empty caption.
#pragma once

#include <map>
#include <string>

namespace mirvo {

class ControlPanel {
 public:
  virtual ~ControlPanel() = default;
  virtual void SetEnabled(const std::string& name, bool enabled) = 0;
  virtual void SetVisible(const std::string& name, bool visible) = 0;
  virtual void SetCaption(const std::string& name, const std::string& caption) = 0;
  virtual bool IsEnabled(const std::string& name) const = 0;
  virtual bool IsVisible(const std::string& name) const = 0;
  virtual std::string Caption(const std::string& name) const = 0;
  // Gives the window with this name the keyboard focus (the main window after a load).
  virtual void Focus(const std::string& /*name*/) {}
};

class RecordingControlPanel : public ControlPanel {
 public:
  struct State {
    bool enabled = true;
    bool visible = true;
    std::string caption;
  };

  void SetEnabled(const std::string& name, bool enabled) override { controls[name].enabled = enabled; }
  void SetVisible(const std::string& name, bool visible) override { controls[name].visible = visible; }
  void SetCaption(const std::string& name, const std::string& caption) override { controls[name].caption = caption; }
  bool IsEnabled(const std::string& name) const override { return Get(name).enabled; }
  bool IsVisible(const std::string& name) const override { return Get(name).visible; }
  std::string Caption(const std::string& name) const override { return Get(name).caption; }

  std::map<std::string, State> controls;

 private:
  State Get(const std::string& name) const {
    auto it = controls.find(name);
    return it == controls.end() ? State{} : it->second;
  }
};

}  // namespace mirvo
