// The control panel over real windows: controls are found by object name among the given
// top-level windows (the main window and the pattern window), as widgets or as menu actions.
//
// A window's own name addresses the window: its caption is its title. A control that no window
// holds is reported (core/gui/control_lookup.h: kept and logged) and otherwise ignored: it reads
// as disabled, hidden and without caption. The composed program holds every control of
// model/control_names.h exactly once, and its tests fail on any reported miss.
#pragma once

#include "core/gui/control_lookup.h"
#include "model/control_panel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QAction;

namespace mirvo {

class WidgetControlPanel : public ControlPanel {
 public:
  explicit WidgetControlPanel(std::vector<QWidget*> Windows);

  void SetEnabled(Control control, bool enabled) override;
  void SetVisible(Control control, bool visible) override;
  void SetCaption(Control control, const std::string& caption) override;
  bool IsEnabled(Control control) const override;
  bool IsVisible(Control control) const override;
  std::string Caption(Control control) const override;
  void Focus(Control control) override;

  QWidget* FindWidget(Control control) const { return FindWidget(ControlObjectName(control)); }
  QAction* FindAction(Control control) const { return FindAction(ControlObjectName(control)); }
  // Any widget or menu action of the windows by its object name (the window itself included);
  // null when there is none, in silence (a probe: whether a control is there).
  QWidget* FindWidget(const QString& name) const;
  QAction* FindAction(const QString& name) const;
  QWidget* FindWidget(const char* name) const { return FindWidget(QString(name)); }
  QAction* FindAction(const char* name) const { return FindAction(QString(name)); }
  QWidget* FindWidget(const std::string& name) const { return FindWidget(QString::fromStdString(name)); }
  QAction* FindAction(const std::string& name) const { return FindAction(QString::fromStdString(name)); }
  // How many widgets and menu actions of the windows carry the name (the windows included).
  int CountNamed(const QString& name) const;
  // A control the caller needs: its widget (of type T), or its menu action, found as FindWidget
  // and FindAction find them; null, and reported, when the windows hold none.
  template <class T = QWidget>
  T* RequireWidget(const QString& name) const {
    T* found = qobject_cast<T*>(FindWidget(name));
    if (found == nullptr) ReportMissing(name);
    return found;
  }
  QAction* RequireAction(const QString& name) const;
  // Reports that the windows hold no control of that name.
  void ReportMissing(const QString& name) const;

 private:
  std::vector<QPointer<QWidget>> windows_;
};

}  // namespace mirvo
