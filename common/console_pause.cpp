/*
 * Keeps a failed console program's message on screen, flushing the prompt before it blocks; end of
 * input also ends the wait.
 */
#include "common/console_pause.h"

#include <unistd.h>

#include <istream>
#include <ostream>
#include <string>

namespace mirvo {

void PauseAfterFailure(int Status, std::ostream& Out, std::istream& In) {
  if (Status == 0 || isatty(STDIN_FILENO) != 1) return;
  Out << " Press Enter to continue." << std::flush;
  std::string line;
  std::getline(In, line);
}

}  // namespace mirvo
