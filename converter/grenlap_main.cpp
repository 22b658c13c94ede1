// Grenlap: converts the marked lines of one pattern into reciprocal-lattice vectors for the
// indexing program. Runs in the current folder, takes no arguments.
#include "converter/line_conversion.h"

#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>

int main() {
  int status = 1;
  try {
    status = mirvo::converter::RUN_CONVERSION(std::cout);
  } catch (const std::exception& e) {
    std::cout << " Error: " << e.what() << "\n\n";
  }
  std::cout.flush();
  // The pause lets a user read the message in a console window; a caller that closed standard
  // input (the main program does) must never be held by it.
  if (status != 0 && isatty(STDIN_FILENO)) {
    std::cout << " Press Enter to continue." << std::flush;
    std::string line;
    std::getline(std::cin, line);
  }
  return status;
}
