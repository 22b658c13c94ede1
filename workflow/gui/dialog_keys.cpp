/*
 * Sorts key events for a dialog: only Enter away from a push button is accepted here; the caller
 * handles the rest.
 */
#include "workflow/gui/dialog_keys.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace mirvo::workflow {

bool EnterOutsideAButton(const QWidget* Dialog, QKeyEvent* Event) {
  if (Event->key() != Qt::Key_Return && Event->key() != Qt::Key_Enter) return false;
  if (qobject_cast<QPushButton*>(Dialog->focusWidget())) return false;
  Event->accept();
  return true;
}

}  // namespace mirvo::workflow
