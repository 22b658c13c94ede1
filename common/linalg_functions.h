// The out-of-line part of the small linear algebra (common/linalg.h): determinant and inverses,
// the guarded and the clamped inverse trigonometry, the Bunge angles of an orientation matrix
// (the inverse of EulerToMatrix), the specimen tilts of a normal, and the rotation of a Rodrigues
// vector. The conventions of common/linalg.h hold; angles are radians.
//
// Failures: MatInverse3 throws MathError, and so does NormalToTilts under the main program's
// rule; InvertGaussJordan returns false.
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
// The C library's arc cosine and arc sine of X clamped to [−1, 1].
double ClampedArcCos(double X);  // in [0, pi]
double ClampedArcSin(double X);  // in [−pi/2, pi/2]

// The determinant in the two forms the programs compute it in; they agree to rounding, and each
// program's results follow its own form to the last bit.
double Det3(const Mat3& A);  // the six products of the rule of Sarrus, in this order (the main program's)
// The expansion along the first row, a11(a22a33 − a23a32) − a12(a21a33 − a23a31) +
// a13(a21a32 − a22a31) (the solver library's and the converter's DET3).
double Det3FirstRow(const Mat3& A);

// adj(A)/D, the inverse of A when D is its determinant: the cofactors in one fixed form, each
// divided by D, which MatInverse3, the solver's INVMAT and the cone fit (common/cone_geometry)
// divide by a determinant of their own form.
Mat3 AdjugateOver(const Mat3& A, double D);

// Closed-form inverse adj(A)/det(A). A zero determinant (or a result that is not finite) throws
// MathError, whose text names the cause (InverseFailureOf), and leaves Inv unchanged.
void MatInverse3(const Mat3& A, Mat3& Inv);
Mat3 MatInverse3(const Mat3& A);

// Why MatInverse3 refuses A, so that a message can name the cause:
// - NotFinite: an element is not a finite number;
// - Singular: the rows are linearly dependent as Det3 sees them once each row is scaled by a power
//   of two to a largest magnitude in [1, 2), where no product can overflow: that determinant is 0;
// - DeterminantBeyondRange: A is regular so scaled, but Det3 of A itself leaves the range of
//   double: a product overflows on the way (even where the determinant would be a double), or the
//   determinant underflows to 0 (a row of 1e308 beside rows of 10, three rows of 1e-120);
// - InverseBeyondRange: the determinant is a double other than 0, but a cofactor or a quotient of
//   adj(A)/det(A) leaves the range (a determinant of 1e-318 beside cofactors of 1; the diagonal
//   1e-300, 1e160, 1e160, whose cofactor 1e320 overflows although the inverse is a double);
// - None: MatInverse3 gives the inverse.
// It is computed only to explain a refusal, and changes no inverse.
enum class InverseFailure { None, NotFinite, Singular, DeterminantBeyondRange, InverseBeyondRange };
InverseFailure InverseFailureOf(const Mat3& A);

// Inverse of the leading n × n block of A (n = 1 … 6) by Gauss–Jordan elimination with partial
// pivoting (largest magnitude in the column). Returns false, leaving Inv unchanged, when the
// matrix is singular or nearly so (a pivot below 1e−12 of the largest element of A), when n is out
// of range, or when the arithmetic does not stay finite. Callers must not commit a stiffness
// whose inverse failed.
[[nodiscard]] bool InvertGaussJordan(int n, const Mat6& A, Mat6& Inv);

// The two rules the orientation conversions below are computed by. Each program keeps its own:
// the rules agree to the last bits or so, but the fits, the written angles and the tests of each
// program are built on its own bits, and they part at the degenerate inputs (a normal along the
// second axis, Euler angles at a pair's threshold).
// - MainProgram, the main program's and its stand-ins': the guarded ArcTan2, ArcCos and ArcSin
//   above (arc tangents of quotients; ArcTan2 takes |X|, |Y| < kArcTan2Zero for zero). Euler
//   angles are degenerate where both elements of a pair lie below kArcTan2Zero, where ArcTan2
//   would return 0 for them; a pair of which ArcTan2 would take just one element for zero is
//   resolved by atan2. A normal along the second axis has no tilts: MathError, which its callers
//   (the windows) catch and report.
// - Solver, the strain solver library's and the converter's: the C library's atan2 and the
//   clamped arc cosine and arc sine. Euler angles are degenerate where both elements of a pair
//   lie at or below kEulerDegenerate. A normal along the second axis (N1² + N3² below
//   kNormalAlongSecondAxis) gets the second tilt 0: a fit must not stop there, and the tilts
//   (±90°, 0) still turn the specimen's third axis onto the normal, so its plane is the right one.
enum class AngleRule { MainProgram, Solver };
inline constexpr double kEulerDegenerate = 1e-7;
inline constexpr double kNormalAlongSecondAxis = 2.220446049250313e-16;  // 2^-52

// Bunge angles of an orientation matrix: phi1, phi2 in [0, 2pi), Phi in [0, pi]. When sin Phi
// is too small to resolve the angles (the elements G13, G23 or G31, G32 both within the rule's
// threshold), the rotation phi1 + phi2 (phi1 − phi2 at Phi = pi) comes back as phi1, phi2 = 0.
void MatrixToEuler(const Mat3& G, double& phi1, double& Phi, double& phi2, AngleRule Rule = AngleRule::MainProgram);

// The two specimen tilts (radians) of a unit specimen normal N given in the microscope frame:
// TiltX about the first axis, TiltY about the second, so that
// N = (−cos TiltX·sin TiltY, sin TiltX, cos TiltX·cos TiltY), the inverse of that form for
// |TiltX| < pi/2 and |TiltY| <= pi/2. The second tilt's divisor is N1² + N3², not its root: for a
// unit normal the quotient is N1 / sqrt(N1² + N3²). A normal along the second axis, and under the
// main program's rule one with |N2| > 1, is the rule's business (see AngleRule).
void NormalToTilts(const Vec3& N, double& TiltX, double& TiltY, AngleRule Rule);

// Rotation of the Rodrigues vector R = n·tan(w/2): M = R(n, w), the right-handed (active)
// rotation by w about the unit axis n, R = cos w·I + (1 − cos w)·n nᵀ + sin w·[n]×.
void RodriguesToMatrix(const Vec3& R, Mat3& M);

}  // namespace mirvo::la
