// Tessal: ab-initio indexing of a keyed file of reciprocal-lattice vectors.
#include <unistd.h>

#include <iostream>

#include "indexer/run_driver.h"

int main(int argc, char** argv) {
  tessal::CommandLine cl;
  for (int i = 1; i < argc; ++i) cl.args.emplace_back(argv[i]);
  cl.in = &std::cin;
  cl.out = &std::cout;
  cl.stdinIsTerminal = isatty(STDIN_FILENO) == 1;
  return tessal::INDEXING_MAIN(cl);
}
