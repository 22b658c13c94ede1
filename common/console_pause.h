// The closing pause of the console programs after a failure, so that a user who started one in
// a console window can read its message.
#pragma once

#include <iosfwd>

namespace mirvo {

// When Status is not 0 and standard input is a terminal: writes " Press Enter to continue." to
// Out and waits for one line from In. A caller that closed standard input or redirected it
// (the main program starts every console program so) is never held.
void PauseAfterFailure(int Status, std::ostream& Out, std::istream& In);

}  // namespace mirvo
