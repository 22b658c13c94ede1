/*
 * Turns control enumerators into object names, finds menu actions by them, and keeps the failed
 * lookups in one list that the reporting, reading and clearing functions share.
 */
#include "core/gui/control_lookup.h"

#include <QAction>
#include <QtGlobal>

#include <algorithm>

namespace mirvo {

namespace {

// Built at the first call, so the list is ready however early a report comes.
std::vector<std::string>& Misses() {
  static std::vector<std::string> misses;  // GUI thread only, as every widget
  return misses;
}

}  // namespace

QString ControlObjectName(Control control) {
  const std::string_view name = ControlName(control);
  // A string_view need not end in a zero byte, so its length is passed along.
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

void ReportMissingControl(const QWidget* Window, const QString& Name) {
  ReportMissingControl(Window == nullptr ? QString("the program's windows") : Window->objectName(), Name);
}

void ReportMissingControl(const QString& window, const QString& Name) {
  const std::string miss = (window + "/" + Name).toStdString();
  std::vector<std::string>& misses = Misses();
  // A repeat skips the warning too: a lookup retried many times logs one line until
  // ClearMissedControls.
  if (std::find(misses.begin(), misses.end(), miss) != misses.end()) return;
  misses.push_back(miss);
  qWarning("No widget of %s bears the control name %s: what is bound to it does nothing.", qUtf8Printable(window),
           qUtf8Printable(Name));
}

std::vector<std::string> MissedControls() { return Misses(); }

void ClearMissedControls() { Misses().clear(); }

QAction* FindNamedAction(QWidget* Window, const QString& Name) {
  if (Window == nullptr) return nullptr;
  QAction* found = Window->findChild<QAction*>(Name);
  if (found == nullptr) ReportMissingControl(Window, Name);
  return found;
}

QAction* FindControlAction(QWidget* Window, Control control) {
  return FindNamedAction(Window, ControlObjectName(control));
}

}  // namespace mirvo
