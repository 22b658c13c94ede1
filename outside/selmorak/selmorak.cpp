/*
 * Predicts the current orientation by turning the saved one about x by the change of tilt, then
 * overwrites the new angles with the symmetry-equivalent description nearest to that prediction.
 * Messages pass through one static string, which each call to get_xtilt_based_orient clears first,
 * so a caller has to read it before calling again.
 */
#include "outside/selmorak/selmorak.h"

#include "common/exchange_files.h"
#include "core/crystal_math.h"
#include "outside/chain/chain_files.h"

#include <cmath>
#include <exception>
#include <string>
#include <vector>

namespace {

namespace la = mirvo::la;
namespace core = mirvo::core;

std::string& LastError() {
  static std::string error;
  return error;
}

la::Mat3 RotationAboutX(double w) {
  const double c = std::cos(w), s = std::sin(w);
  return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}

}  // namespace

extern "C" void get_xtilt_based_orient(double* savedPhi1, double* savedPhi, double* savedPhi2, double* savedTilt,
                                       double* newPhi1, double* newPhi, double* newPhi2, double* currentTilt,
                                       double* misfit) {
  LastError().clear();
  // Runs before any angle is written; misfit is left out of the list because it is output alone.
  for (const double* v : {savedPhi1, savedPhi, savedPhi2, savedTilt, newPhi1, newPhi, newPhi2, currentTilt})
    if (!std::isfinite(*v)) {
      LastError() = "An angle passed to get_xtilt_based_orient is not finite.";
      *misfit = 180;
      return;
    }
  constexpr double d = la::kDegree;
  std::vector<la::Mat3> operations;
  try {
    operations = mirvo::outside::ReadSymmetryFile(mirvo::kSymmetryPrp);
  } catch (const std::exception& e) {
    // The list of operations stays empty here and the comparison still goes ahead.
    LastError() = std::string(e.what()) + " The orientations are compared without symmetry.";
  }
  const la::Mat3 saved = core::EulerToMatrix(*savedPhi1 * d, *savedPhi * d, *savedPhi2 * d);
  const la::Mat3 found = core::EulerToMatrix(*newPhi1 * d, *newPhi * d, *newPhi2 * d);
  // With a saved tilt of 10 and a current one of 25 the saved matrix is turned by 15 degrees; the
  // factor stands on the right because that side takes microscope components.
  const la::Mat3 predicted = la::MatMul(saved, RotationAboutX((*currentTilt - *savedTilt) * d));
  la::Mat3 nearest{};
  double angle = 0;
  mirvo::outside::Misorientation(predicted, found, operations, nearest, angle);
  double phi1 = 0, Phi = 0, phi2 = 0;
  core::MatrixToEuler(nearest, phi1, Phi, phi2);
  *newPhi1 = phi1 / d;
  *newPhi = Phi / d;
  *newPhi2 = phi2 / d;
  *misfit = angle / d;
}

extern "C" const char* Selmorak_LastError() { return LastError().c_str(); }
