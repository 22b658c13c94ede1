// The out-of-line part of the small linear algebra (common/linalg.h): determinant and inverses,
// the guarded inverse trigonometry, the Bunge angles of an orientation matrix (the inverse of
// EulerToMatrix), and the rotation of a Rodrigues vector. The conventions of
// common/linalg.h hold; angles are radians.
//
// Failures: MatInverse3 throws MathError; InvertGaussJordan returns false.
#pragma once

#include "common/linalg.h"

#include <stdexcept>

namespace mirvo::la {

// The one exception type of the mathematics (the crystallography core throws it too).
class MathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Guarded inverse trigonometry: arguments beyond ±1 are clamped.
double ArcCos(double X);  // in [0, pi]
double ArcSin(double X);  // in [−pi/2, pi/2]
// atan2 with the argument order (Y, X); |X| and |Y| below 1e−7 count as zero.
double ArcTan2(double Y, double X);  // in (−pi, pi]
inline constexpr double kArcTan2Zero = 1e-7;

double Det3(const Mat3& A);

// Closed-form inverse adj(A)/det(A). A zero determinant (or a result that is not finite) throws
// MathError and leaves Inv unchanged.
void MatInverse3(const Mat3& A, Mat3& Inv);
Mat3 MatInverse3(const Mat3& A);

// Inverse of the leading n × n block of A (n = 1 … 6) by Gauss–Jordan elimination with partial
// pivoting (largest magnitude in the column). Returns false, leaving Inv unchanged, when the
// matrix is singular or nearly so (a pivot below 1e−12 of the largest element of A), when n is out
// of range, or when the arithmetic does not stay finite. Callers must not commit a stiffness
// whose inverse failed.
[[nodiscard]] bool InvertGaussJordan(int n, const Mat6& A, Mat6& Inv);

// Bunge angles of an orientation matrix: phi1, phi2 in [0, 2pi), Phi in [0, pi]. When sin Phi
// is too small for ArcTan2 to resolve the angles (the elements G13, G23 or G31, G32 both below
// kArcTan2Zero), the rotation phi1 + phi2 (phi1 − phi2 at Phi = pi) comes back as phi1, phi2 = 0.
void MatrixToEuler(const Mat3& G, double& phi1, double& Phi, double& phi2);

// Rotation of the Rodrigues vector R = n·tan(w/2): M = R(n, w), the right-handed (active)
// rotation by w about the unit axis n, R = cos w·I + (1 − cos w)·n nᵀ + sin w·[n]×.
void RodriguesToMatrix(const Vec3& R, Mat3& M);

}  // namespace mirvo::la
