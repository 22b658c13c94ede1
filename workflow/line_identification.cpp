#include "workflow/line_identification.h"

#include "common/exchange_files.h"
#include "common/rounding.h"
#include "core/reflection_list.h"

#include <cmath>
#include <limits>
#include <optional>

namespace mirvo::workflow {

void IdentifyLineReflection(const core::Vec3& Cone, core::Vec3& G, bool& Found, core::Hkl& Hkl,
                            const core::Vec3& EulerAngles, const core::Mat3& LatticeBasis,
                            const core::Mat3& ReciprocalBasis, const std::filesystem::path& ListFolder) {
  Found = false;
  constexpr double kDegree = core::Pi / 180.0;
  // M takes microscope components to crystal components; RotateVector applies its transpose.
  const core::Mat3 M =
      core::EulerToMatrix(EulerAngles[0] * kDegree, EulerAngles[1] * kDegree, EulerAngles[2] * kDegree);
  const core::Vec3 w = core::MatVec(M, Cone);
  // Indices of g in the reciprocal basis are the projections on the direct basis vectors. An
  // index that is no int of either sign (a huge lattice row) has no entry in the list.
  constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
  for (int k = 0; k < 3; ++k) {
    const std::optional<std::int32_t> index =
        RoundHalfEvenTo<std::int32_t>(core::Dot(w, LatticeBasis[k]), -kLargest, kLargest);
    if (!index) {
      Hkl = {0, 0, 0};
      return;
    }
    Hkl[k] = *index;
  }
  const core::Hkl negative{-Hkl[0], -Hkl[1], -Hkl[2]};

  core::ReflectionListReader list = core::ReflectionListReader::Open(ListFolder / kListHkl);
  core::Hkl entry;
  while (list.Next(entry)) {
    if (entry == Hkl || entry == negative) {
      Found = true;
      break;
    }
  }
  if (!Found) return;
  core::Vec3 g;
  core::MillerToReciprocal(ReciprocalBasis, Hkl, g);
  core::RotateVector(g, M);
  G = g;
}

}  // namespace mirvo::workflow
