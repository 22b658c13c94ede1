#include "workspace/gui/widget_control_panel.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>

namespace mirvo {

WidgetControlPanel::WidgetControlPanel(std::vector<QWidget*> Windows) {
  for (QWidget* w : Windows) windows_.emplace_back(w);
}

QWidget* WidgetControlPanel::FindWidget(const std::string& name) const {
  const QString n = QString::fromStdString(name);
  for (const auto& w : windows_) {
    if (!w) continue;
    if (w->objectName() == n) return w;
    if (auto* child = w->findChild<QWidget*>(n)) return child;
  }
  return nullptr;
}

QAction* WidgetControlPanel::FindAction(const std::string& name) const {
  const QString n = QString::fromStdString(name);
  for (const auto& w : windows_)
    if (w)
      if (auto* a = w->findChild<QAction*>(n)) return a;
  return nullptr;
}

void WidgetControlPanel::SetEnabled(const std::string& name, bool enabled) {
  if (QWidget* w = FindWidget(name)) w->setEnabled(enabled);
  else if (QAction* a = FindAction(name)) a->setEnabled(enabled);
}

void WidgetControlPanel::SetVisible(const std::string& name, bool visible) {
  if (QWidget* w = FindWidget(name)) {
    if (!w->isWindow()) w->setVisible(visible);
  } else if (QAction* a = FindAction(name)) {
    a->setVisible(visible);
  }
}

void WidgetControlPanel::SetCaption(const std::string& name, const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  if (QWidget* w = FindWidget(name)) {
    if (w->isWindow()) w->setWindowTitle(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
  } else if (QAction* a = FindAction(name)) {
    a->setText(text);
  }
}

bool WidgetControlPanel::IsEnabled(const std::string& name) const {
  if (QWidget* w = FindWidget(name)) return w->isEnabled();
  if (QAction* a = FindAction(name)) return a->isEnabled();
  return false;
}

bool WidgetControlPanel::IsVisible(const std::string& name) const {
  // Visible as set, whether or not its window is shown yet.
  if (QWidget* w = FindWidget(name)) return w->isWindow() ? w->isVisible() : !w->isHidden();
  if (QAction* a = FindAction(name)) return a->isVisible();
  return false;
}

std::string WidgetControlPanel::Caption(const std::string& name) const {
  if (QWidget* w = FindWidget(name)) {
    if (w->isWindow()) return w->windowTitle().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title().toStdString();
    return {};
  }
  if (QAction* a = FindAction(name)) return a->text().toStdString();
  return {};
}

void WidgetControlPanel::Focus(const std::string& name) {
  if (QWidget* w = FindWidget(name)) {
    if (w->isWindow()) w->activateWindow();
    else w->setFocus();
  }
}

}  // namespace mirvo
