// Harbelux: the cone-detection program. Reads "Harbel.dat" in the current folder, finds the
// cones of the listed half-angles along the lines of the pattern, and writes
// "DetermiedCones.res" there. Exit status 0 on success; otherwise a message and status 1, and no
// "DetermiedCones.res" is left (one of an earlier run is removed first).
#include "common/atomic_file.h"
#include "common/exchange_files.h"
#include "outside/harbelux/cone_detector.h"
#include "outside/program/old_outputs.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

int main() {
  const std::string resultName = std::string("\"") + mirvo::kDetectedConesFile + "\"";
  try {
    mirvo::outside::RemoveOldOutputs({mirvo::kDetectedConesFile});
    std::ifstream in(mirvo::kHarbelDat, std::ios::binary);
    if (!in) throw harbelux::DetectionInputError("\"Harbel.dat\" cannot be read in the current folder.");
    std::stringstream text;
    text << in.rdbuf();
    const harbelux::DetectionInput input = harbelux::ParseDetectionInput(text.str());
    harbelux::DetectorSettings settings;
    settings.MaxCones = input.MaxCones;
    const auto cones = harbelux::DetectCones(input.Image, input.HalfAngles, settings);
    // Written whole, so that a half-written result is never read.
    try {
      mirvo::WriteFileAtomically(mirvo::kDetectedConesFile, harbelux::DetectedConesText(cones));
    } catch (const std::system_error& e) {
      throw harbelux::DetectionInputError(resultName + " cannot be written (" + e.code().message() + ").");
    }
    std::cout << cones.size() << " cones detected.\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "Harbelux: " << e.what() << "\n";
    return 1;
  }
}
