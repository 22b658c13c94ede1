// Enter in the strain-determination windows: it presses the push button that has the keyboard
// focus, and nothing else. A dialog's own rule would press the next button in the focus chain
// when a text box, check box or option has the focus, so that Enter after typing a bound would
// open the transformation-matrix editor, and Enter in that editor would reset the matrix to the
// identity. In a number box Enter finishes the number; the box takes the key itself.
#pragma once

class QKeyEvent;
class QWidget;

namespace mirvo::workflow {

// For a dialog's keyPressEvent: true when Event is Enter or Return and the focus is not on a
// push button; the event is then taken and nothing happens.
bool EnterOutsideAButton(const QWidget* Dialog, QKeyEvent* Event);

}  // namespace mirvo::workflow
