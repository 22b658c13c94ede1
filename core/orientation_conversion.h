// The program's door to the orientation conversion library (outside/vandrel): the five
// conversions with the core's own types, marshalled once into the library's layout.
//
// Euler angles are Bunge angles in degrees; the rotation and the tilts of the specimen frame are
// radians (callers convert a specimen normal with NormalToTilts, which gives degrees). Matrices
// are orientation matrices of EulerToMatrix (microscope → crystal); a lattice basis has the
// vectors a, b, c as rows (Å). The specimen frame's third axis is the specimen normal
// TiltsToNormal(tilt X, tilt Y), and G_s = G·T takes specimen components to crystal components.
// Statuses: 0 success, 1 not converted (outputs unchanged).
#pragma once

#include "core/crystal_math.h"

#include <cstdint>

namespace mirvo::core {

// Beam direction [u v w] (direct-lattice indices of the crystal direction along the microscope
// z axis), largest magnitude 1.
void ConvEToZ(double phi1, double Phi, double phi2, const Mat3& LatticeBasis, Vec3& Zone, std::int32_t& Status);
// Phi and phi2 of the orientation whose beam direction is Zone; phi1 is the caller's.
void ConvZToE(const Vec3& Zone, const Mat3& LatticeBasis, double& Phi, double& phi2, std::int32_t& Status);
// Turns the orientation by Angle (degrees) about the screen's vertical (Axis 1) or horizontal
// (Axis 0) axis: positive angles move the pattern right (Axis 1) or up (Axis 0).
void XYRotat(double& phi1, double& Phi, double& phi2, double Angle, std::int32_t Axis, std::int32_t& Status);
// The orientation G seen from the specimen frame, and back.
void addMagneticRotAndTilts(double Rotation, double TiltX, double TiltY, const Mat3& G, Mat3& Gs);
void subtractMagneticRotAndTilts(double Rotation, double TiltX, double TiltY, const Mat3& Gs, Mat3& G);

}  // namespace mirvo::core
