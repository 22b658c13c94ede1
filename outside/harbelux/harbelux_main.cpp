// Harbelux: the cone-detection program. Reads "Harbel.dat" in the current folder, finds the
// cones of the listed half-angles along the lines of the pattern, and writes
// "DetermiedCones.res" there. Exit status 0 on success; otherwise a message and status 1, and no
// "DetermiedCones.res" is left (one of an earlier run is removed first).
#include "common/atomic_file.h"
#include "common/exchange_files.h"
#include "common/whole_file.h"
#include "outside/harbelux/cone_detector.h"
#include "outside/program/old_outputs.h"

#include <exception>
#include <iostream>
#include <string>
#include <system_error>

int main() {
  const std::string resultName = std::string("\"") + mirvo::kDetectedConesFile + "\"";
  try {
    mirvo::outside::RemoveOldOutputs({mirvo::kDetectedConesFile});
    std::string text;
    try {
      text = mirvo::ReadWholeFile(mirvo::kHarbelDat, mirvo::kHarbelFileMaxBytes);
    } catch (const mirvo::WholeFileError& e) {
      if (e.Refused()) throw harbelux::DetectionInputError("\"Harbel.dat\" " + e.Problem() + ".");
      throw harbelux::DetectionInputError("\"Harbel.dat\" cannot be read in the current folder.");
    }
    const harbelux::DetectionInput input = harbelux::ParseDetectionInput(text);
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
