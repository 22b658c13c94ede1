// The codes of a Qt mouse event as the handlers of the windows take them: button 1 left,
// 2 right, 4 middle (summed for the buttons held during a move); shift 1 Shift, 2 Ctrl, 4 Alt;
// the wheel's key-state word 1 left, 2 right, 16 middle button, 4 Shift, 8 Ctrl.
#pragma once

#include <Qt>

namespace mirvo {

int MouseButtonCode(Qt::MouseButton Button);
int MouseButtonsCode(Qt::MouseButtons Buttons);
int ShiftCode(Qt::KeyboardModifiers Modifiers);
int WheelKeys(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers);

}  // namespace mirvo
