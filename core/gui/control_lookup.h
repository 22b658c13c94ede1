// How the bindings find the widgets and menu actions of the program's windows they attach to:
// by the control's enumerator (model/control_names.h) for the controls the controllers address,
// so that a misspelt one does not compile, and by object name for the windows' other controls
// (menu items, the dialogs' own buttons). A lookup that finds nothing is never passed over in
// silence: it is reported (kept for MissedControls and written to the log), and the tests of the
// composed program fail on any report.
#pragma once

#include "model/control_names.h"

#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QAction;

namespace mirvo {

// The object name of the control's widget or menu action.
QString ControlObjectName(Control control);

// A lookup that found nothing: "window/name" is kept (each once, in the order of the misses) and
// a warning naming both goes to the log. Window null: none of the program's windows bears it.
void ReportMissingControl(const QWidget* Window, const QString& Name);
// The same for a lookup over several windows, Where naming them.
void ReportMissingControl(const QString& Where, const QString& Name);
// The misses reported since the start (or since ClearMissedControls), as "window/name".
std::vector<std::string> MissedControls();
void ClearMissedControls();

// Window itself or its widget named Name, of type T (one of another type does not count); null,
// and reported, when there is none. A null Window is no lookup: null, and nothing reported.
template <class T = QWidget>
T* FindNamed(QWidget* Window, const QString& Name) {
  if (Window == nullptr) return nullptr;
  T* found = Window->objectName() == Name ? qobject_cast<T*>(Window) : Window->findChild<T*>(Name);
  if (found == nullptr) ReportMissingControl(Window, Name);
  return found;
}
template <class T = QWidget>
T* FindControl(QWidget* Window, Control control) {
  return FindNamed<T>(Window, ControlObjectName(control));
}
// The menu action of Window named Name (or as the control), reported the same way.
QAction* FindNamedAction(QWidget* Window, const QString& Name);
QAction* FindControlAction(QWidget* Window, Control control);

}  // namespace mirvo
