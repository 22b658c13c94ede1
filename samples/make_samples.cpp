// make_samples: writes the sample folder of the program folder (pictures, projects, truth).
//
//   make_samples <output folder> <f0_WaasKirf.dat> <scratch folder>
#include "samples/sample_files.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_samples <output folder> <f0_WaasKirf.dat> <scratch folder>\n";
    return 2;
  }
  try {
    mirvo::samples::WriteSamples(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "make_samples: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
