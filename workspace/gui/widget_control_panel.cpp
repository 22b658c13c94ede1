/*
 * Carries out control panel requests on live Qt objects by looking the name up again on each call,
 * so nothing but the list of windows is stored. The methods that take a Control try widgets first
 * and menu actions second, and report a miss only when both searches fail. Windows are searched in
 * the order given, and one that has been destroyed is skipped because its QPointer has become
 * null.
 */
#include "workspace/gui/widget_control_panel.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>

namespace mirvo {

WidgetControlPanel::WidgetControlPanel(std::vector<QWidget*> Windows) {
  for (QWidget* w : Windows) windows_.emplace_back(w);
}

// The window's own name is compared separately because findChild looks only at descendants. The
// first match wins, so a duplicate name in a later window is never reached.
QWidget* WidgetControlPanel::FindWidget(const QString& n) const {
  for (const auto& w : windows_) {
    if (!w) continue;
    if (w->objectName() == n) return w;
    if (auto* child = w->findChild<QWidget*>(n)) return child;
  }
  return nullptr;
}

// The search follows object parents: an action merely added to a widget, but owned outside the
// window, is not found.
QAction* WidgetControlPanel::FindAction(const QString& n) const {
  for (const auto& w : windows_)
    if (w)
      if (auto* a = w->findChild<QAction*>(n)) return a;
  return nullptr;
}

QAction* WidgetControlPanel::RequireAction(const QString& n) const {
  QAction* found = FindAction(n);
  if (found == nullptr) ReportMissing(n);
  return found;
}

// With windows named "A" and "B" the place is reported as "A or B"; destroyed windows are left
// out.
void WidgetControlPanel::ReportMissing(const QString& n) const {
  QStringList names;
  for (const auto& w : windows_)
    if (w) names << w->objectName();
  ReportMissingControl(names.isEmpty() ? QString("no window") : names.join(" or "), n);
}

// A button and an action that share the name give 2, so a result of 1 means the name is unique.
int WidgetControlPanel::CountNamed(const QString& n) const {
  int count = 0;
  for (const auto& w : windows_) {
    if (!w) continue;
    if (w->objectName() == n) ++count;
    count += static_cast<int>(w->findChildren<QWidget*>(n).size() + w->findChildren<QAction*>(n).size());
  }
  return count;
}

void WidgetControlPanel::SetEnabled(Control control, bool enabled) {
  if (QWidget* w = FindWidget(control))
    w->setEnabled(enabled);
  else if (QAction* a = FindAction(control))
    a->setEnabled(enabled);
  else
    ReportMissing(ControlObjectName(control));
}

void WidgetControlPanel::SetVisible(Control control, bool visible) {
  if (QWidget* w = FindWidget(control)) {
    // Top-level windows are left as they are: a request to show or hide one has no effect and is
    // not reported.
    if (!w->isWindow()) w->setVisible(visible);
  } else if (QAction* a = FindAction(control)) {
    a->setVisible(visible);
  } else {
    ReportMissing(ControlObjectName(control));
  }
}

// The window test comes first, so a top-level widget gets a title whatever its class. A child of a
// kind not listed here is left unchanged without a report.
void WidgetControlPanel::SetCaption(Control control, const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  if (QWidget* w = FindWidget(control)) {
    if (w->isWindow())
      w->setWindowTitle(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
      b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
      l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
      g->setTitle(text);
  } else if (QAction* a = FindAction(control)) {
    a->setText(text);
  } else {
    ReportMissing(ControlObjectName(control));
  }
}

// Qt counts a widget as disabled while an ancestor is, so this can return false right after
// SetEnabled(control, true).
bool WidgetControlPanel::IsEnabled(Control control) const {
  if (QWidget* w = FindWidget(control)) return w->isEnabled();
  if (QAction* a = FindAction(control)) return a->isEnabled();
  ReportMissing(ControlObjectName(control));
  return false;
}

// A child that was set visible in a window not yet shown reads as true, where isVisible() would
// give false.
bool WidgetControlPanel::IsVisible(Control control) const {
  // Visible as set, whether or not its window is shown yet.
  if (QWidget* w = FindWidget(control)) return w->isWindow() ? w->isVisible() : !w->isHidden();
  if (QAction* a = FindAction(control)) return a->isVisible();
  ReportMissing(ControlObjectName(control));
  return false;
}

std::string WidgetControlPanel::Caption(Control control) const {
  if (QWidget* w = FindWidget(control)) {
    if (w->isWindow()) return w->windowTitle().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title().toStdString();
    // The widget exists but has no caption of a known kind, so the result is empty and no miss is
    // reported.
    return {};
  }
  if (QAction* a = FindAction(control)) return a->text().toStdString();
  ReportMissing(ControlObjectName(control));
  return {};
}

// An action cannot take the focus, so finding one does nothing; it is looked up only to tell it
// from a missing control.
void WidgetControlPanel::Focus(Control control) {
  if (QWidget* w = FindWidget(control)) {
    if (w->isWindow())
      w->activateWindow();
    else
      w->setFocus();
  } else if (FindAction(control) == nullptr) {
    ReportMissing(ControlObjectName(control));
  }
}

}  // namespace mirvo
