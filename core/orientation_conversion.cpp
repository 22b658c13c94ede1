/*
 * Hands the five conversions to the library functions of the same names in the global namespace.
 * Matrices pass through Packed and scalars by address, so the library writes angles and statuses
 * straight into the caller's variables. Units pass through unchanged.
 */
#include "core/orientation_conversion.h"

#include "core/vandrel.h"

namespace mirvo::core {

namespace {

// Nine doubles, first index varying fastest.
struct Packed {
  double m[9];
  explicit Packed(const Mat3& M) { la::ToColumnMajor(M, m); }
  Packed() : m{} {}
  Mat3 Unpacked() const { return la::FromColumnMajor<3>(m); }
};

}  // namespace

void ConvEToZ(double phi1, double Phi, double phi2, const Mat3& LatticeBasis, Vec3& Zone, std::int32_t& Status) {
  const Packed basis(LatticeBasis);
  // Starts from the caller's values, so if the library leaves its output alone, the copy back
  // leaves Zone as it was.
  double zone[3] = {Zone[0], Zone[1], Zone[2]};
  ::ConvEToZ(&phi1, &Phi, &phi2, basis.m, zone, &Status);
  Zone = {zone[0], zone[1], zone[2]};
}

void ConvZToE(const Vec3& Zone, const Mat3& LatticeBasis, double& Phi, double& phi2, std::int32_t& Status) {
  const Packed basis(LatticeBasis);
  const double zone[3] = {Zone[0], Zone[1], Zone[2]};
  ::ConvZToE(zone, basis.m, &Phi, &phi2, &Status);
}

void XYRotat(double& phi1, double& Phi, double& phi2, double Angle, std::int32_t Axis, std::int32_t& Status) {
  ::XYRotat(&phi1, &Phi, &phi2, &Angle, &Axis, &Status);
}

void addMagneticRotAndTilts(double Rotation, double TiltX, double TiltY, const Mat3& G, Mat3& Gs) {
  const Packed in(G);
  // Input and output are separate buffers, so G and Gs may be the same matrix.
  Packed out;
  ::addMagneticRotAndTilts(&Rotation, &TiltX, &TiltY, in.m, out.m);
  Gs = out.Unpacked();
}

void subtractMagneticRotAndTilts(double Rotation, double TiltX, double TiltY, const Mat3& Gs, Mat3& G) {
  const Packed in(Gs);
  Packed out;
  ::subtractMagneticRotAndTilts(&Rotation, &TiltX, &TiltY, in.m, out.m);
  G = out.Unpacked();
}

}  // namespace mirvo::core
