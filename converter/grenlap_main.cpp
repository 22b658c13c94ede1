// Grenlap: converts the marked lines of one pattern into reciprocal-lattice vectors for the
// indexing program. Runs in the current folder, takes no arguments.
#include "common/console_pause.h"
#include "converter/line_conversion.h"

#include <exception>
#include <iostream>

int main() {
  int status = 1;
  try {
    status = mirvo::converter::RUN_CONVERSION(std::cout);
  } catch (const std::exception& e) {
    std::cout << " Error: " << e.what() << "\n\n";
  }
  std::cout.flush();
  mirvo::PauseAfterFailure(status, std::cout, std::cin);
  return status;
}
