/*
 * Maps Qt button and modifier flags to integer bit codes, without any state; a button or modifier
 * outside the mapping adds nothing.
 */
#include "core/gui/mouse_codes.h"

namespace mirvo {

int MouseButtonCode(Qt::MouseButton Button) {
  switch (Button) {
    case Qt::LeftButton:
      return 1;
    case Qt::RightButton:
      return 2;
    case Qt::MiddleButton:
      return 4;
    default:
      return 0;
  }
}

int MouseButtonsCode(Qt::MouseButtons Buttons) {
  return (Buttons & Qt::LeftButton ? 1 : 0) + (Buttons & Qt::RightButton ? 2 : 0) +
         (Buttons & Qt::MiddleButton ? 4 : 0);
}

int ShiftCode(Qt::KeyboardModifiers Modifiers) {
  return (Modifiers & Qt::ShiftModifier ? 1 : 0) + (Modifiers & Qt::ControlModifier ? 2 : 0) +
         (Modifiers & Qt::AltModifier ? 4 : 0);
}

// Each input has its own bit, so sums stay distinct: left button with Ctrl gives 1 + 8 = 9. Middle
// is 16 here because 4 means Shift.
int WheelKeys(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers) {
  return (Buttons & Qt::LeftButton ? 1 : 0) + (Buttons & Qt::RightButton ? 2 : 0) +
         (Modifiers & Qt::ShiftModifier ? 4 : 0) + (Modifiers & Qt::ControlModifier ? 8 : 0) +
         (Buttons & Qt::MiddleButton ? 16 : 0);
}

}  // namespace mirvo
