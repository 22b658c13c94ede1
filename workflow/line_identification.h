// Miller indices of a marked line: its cone vector turned into the crystal frame, rounded, and
// looked up in the reflection list "List.HKL".
#pragma once

#include "core/crystal_math.h"

#include <filesystem>

namespace mirvo::workflow {

// Cone: the line's reciprocal-lattice vector in the microscope frame (1/Å, no 2π), as the cone
// fit gives it with the wavelength as scale. EulerAngles in degrees (Bunge). LatticeBasis has
// the lattice vectors a, b, c as rows (Å); ReciprocalBasis is its inverse (columns = a*, b*, c*).
//
// Hkl receives the rounded crystal-frame indices (halves to even). When the list in ListFolder
// holds Hkl or −Hkl, Found is true and G is ReciprocalBasis·Hkl taken into the microscope frame;
// otherwise Found is false and G is left as it was. Indices beyond ±(2^31 − 1), which no list
// holds, give Found false and Hkl 0 0 0 without reading the list.
// The turn into the crystal frame is the inverse of RotateVector (crystal → microscope), so that
// a line marked along the simulated cone of (h k l) is identified as (h k l) or its negative.
// A missing or short list throws core::ReflectionListError (the caller reports it).
void IdentifyLineReflection(const core::Vec3& Cone, core::Vec3& G, bool& Found, core::Hkl& Hkl,
                            const core::Vec3& EulerAngles, const core::Mat3& LatticeBasis,
                            const core::Mat3& ReciprocalBasis, const std::filesystem::path& ListFolder);

}  // namespace mirvo::workflow
