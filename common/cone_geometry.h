// The cone of a line of points on a pattern: the ray of a picture point, the least-squares axis
// of a set of rays, whether rays determine a cone at all, and the frame and projection of a cone.
//
// Frames and units, once for every user (the main program's cone fit and drawing, the simulated
// conics, the profile tools, the orientation-search job, the converter and the solver library):
// - Picture positions are pixels from the top-left corner, x to the right, y down; W and H are
//   the picture's width and height (PatternSize), W/2 and H/2 exact halves. A point measured from
//   the picture centre is ((X − W/2)·PixelSize, (Y − H/2)·PixelSize) in the detector length unit,
//   which camera length, pixel size and pattern centre share.
// - Fitting frame: origin at the source point, z towards the detector, x to the right, y down the
//   picture. The ray of a point (x, y) measured from the picture centre is
//   (x − PatternCenter₁, y − PatternCenter₂, CameraLength).
// - Simulation frame: the fitting frame with all three axes reversed; a vector passes from one to
//   the other by negation. A unit direction p with p₃ < 0 meets the picture at
//   W/2 + (CameraLength·p₁/p₃ + PatternCenter₁)/PixelSize, H/2 + (CameraLength·p₂/p₃ +
//   PatternCenter₂)/PixelSize.
// - Cone vector K with scale s: the cone is the set of unit directions u with
//   u·K/|K| = s·|K|/2, so its axis is K/|K| and s·|K|/2 the cosine of its half-opening. With
//   s = the wavelength (Å) K is the reciprocal-lattice vector g of the reflection (1/Å, no 2π);
//   with s = 1, |K| = 2·cos(half-opening). A cone exists only while |s·|K|/2| ≤ 1 (the Bragg
//   limit λ|g|/2 ≤ 1).
// - Angles are radians. Point numbers are 1-based; 0 means none.
//
// Whether rays determine a cone is decided here once, by the geometry alone: rays that lie in one
// plane through the source point (the rays of points on one straight line of the picture, of
// coincident points, or of fewer than three points) determine none, at any scale, wavelength and
// pixel size; nor do arcs so short and so nearly straight that rounding decides their cone. The
// eigenvalues that decide it are our own cyclic Jacobi rotations: the stack's BLAS
// has no eigenvalue routine, and the decision depends on their arithmetic.
#pragma once

#include "common/linalg.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace mirvo {

// A cone vector (three doubles).
using ConeVector = la::Vec3;

// The detector geometry of one pattern.
struct DetectorGeometry {
  double PixelSize = 0;                           // detector length unit per pixel
  double CameraLength = 0;                        // detector length unit
  std::array<double, 2> PatternCenter{0, 0};      // offset from the picture centre, detector length unit
  std::array<std::int32_t, 2> PatternSize{0, 0};  // width, height in pixels
};

// A marked point: the centre of its marker disk in picture pixels (unrounded).
struct CanvasPoint {
  double X = 0;
  double Y = 0;
};

// The point (X, Y) of the picture measured from the picture centre, detector length unit.
inline std::array<double, 2> FromPictureCentre(double X, double Y, const DetectorGeometry& Geometry) {
  return {(X - Geometry.PatternSize[0] / 2.0) * Geometry.PixelSize,
          (Y - Geometry.PatternSize[1] / 2.0) * Geometry.PixelSize};
}

// The fitting-frame ray of the point (x, y) measured from the picture centre.
inline la::Vec3 RayFromPictureCentre(double x, double y, double PatternCenter1, double PatternCenter2,
                                     double CameraLength) {
  return {x - PatternCenter1, y - PatternCenter2, CameraLength};
}

// The fitting-frame ray of the picture position (X, Y).
inline la::Vec3 PictureRay(double X, double Y, const DetectorGeometry& Geometry) {
  const std::array<double, 2> p = FromPictureCentre(X, Y, Geometry);
  return RayFromPictureCentre(p[0], p[1], Geometry.PatternCenter[0], Geometry.PatternCenter[1], Geometry.CameraLength);
}

// Where the simulation-frame direction p (p₃ ≠ 0) meets the picture, in pixels from the picture
// centre (add W/2 and H/2 for the picture position).
inline std::array<double, 2> PictureOffset(const la::Vec3& p, const DetectorGeometry& Geometry) {
  return {(Geometry.CameraLength * p[0] / p[2] + Geometry.PatternCenter[0]) / Geometry.PixelSize,
          (Geometry.CameraLength * p[1] / p[2] + Geometry.PatternCenter[1]) / Geometry.PixelSize};
}

// The normalised cross product C = A × B / |A × B|: Failed, and C left as it was, when the
// product is shorter than 0.00001.
void UnitCrossProduct(const la::Vec3& A, const la::Vec3& B, la::Vec3& C, bool& Failed);

// The sums of a least-squares cone fit over rays w, in the order added: M = Σ w·wᵀ, S = Σ w.
struct RayMoments {
  la::Mat3 M{};
  la::Vec3 S{0, 0, 0};
  void Add(const la::Vec3& w) {
    // Each product once; M stays symmetric bit for bit (w₁w₂ = w₂w₁ exactly).
    const double xx = w[0] * w[0], xy = w[0] * w[1], xz = w[0] * w[2];
    const double yy = w[1] * w[1], yz = w[1] * w[2], zz = w[2] * w[2];
    M[0][0] += xx;
    M[0][1] += xy;
    M[0][2] += xz;
    M[1][0] += xy;
    M[1][1] += yy;
    M[1][2] += yz;
    M[2][0] += xz;
    M[2][1] += yz;
    M[2][2] += zz;
    S[0] += w[0];
    S[1] += w[1];
    S[2] += w[2];
  }
};

// How far rays are from lying in one plane through the source point, whatever their scale:
// det M over the cube of the mean eigenvalue of M, 27·μ₁μ₂μ₃/(μ₁ + μ₂ + μ₃)³ (0 … 1). It is 1 for
// rays spread evenly over three perpendicular directions and 0 for rays in one plane, so for the
// rays of points on one straight line of the picture, of coincident points or of fewer than three
// points; rounding leaves there a few 1e-15 at most. For an arc of a cone it falls with the
// product of the arc's length and its curvature off a straight line (the two smaller
// eigenvalues), and the error of the fitted cone vector grows as its inverse, so it also says how
// well the rays fix the cone. 0 for no rays and for sums that are not finite.
double RayConeMeasure(const RayMoments& Moments);

// The measure below which rays determine no cone: a thousand times the rounding of coplanar rays.
// An arc at the limit still gives its cone vector to four or five digits; below it the fit
// loses a digit for every factor ten.
inline constexpr double kNoConeMeasure = 1e-12;

// Whether the rays of Moments determine a cone (RayConeMeasure at least kNoConeMeasure).
bool RaysDetermineCone(const RayMoments& Moments);

// The determinant the least-squares solution divides by. Each program computes it as its own
// mathematics does, and the fitted axis follows it to the last bit.
enum class DeterminantForm {
  SixProducts,        // la::Det3, the main program's: a11a22a33 + a12a23a31 + a13a21a32 − a13a22a31 − …
  FirstRowExpansion,  // la::Det3FirstRow, the solver's and the converter's DET3: a11(a22a33 − a23a32) − …
};

// A program's rule for the least-squares axis: its determinant and the smallest |det M| it
// inverts (in the unit of the rays to the sixth power), on top of RaysDetermineCone.
struct ConeFitRule {
  DeterminantForm Determinant = DeterminantForm::SixProducts;
  double MinDeterminant = 0;
};
// The workspace's cone fit of a marked line (FitLineCone), and the profile tools through it.
inline constexpr ConeFitRule kWorkspaceConeFit{DeterminantForm::SixProducts, 0.0};
// The cone axes of the orientation-search job: a line whose |det M| (rays of length 1/λ) is not
// above 1e-10 is a nearly straight conic and is left out with a warning; the floor is the double
// next above 1e-10.
inline constexpr ConeFitRule kOrientationJobConeFit{DeterminantForm::SixProducts, 0x1.b7cdfd9d7bdbcp-34};
// The solver library's FIT_CONE_AXIS: INVMAT with the tolerance 2^-52.
inline constexpr ConeFitRule kSolverConeFit{DeterminantForm::FirstRowExpansion, 2.220446049250313e-16};
// The converter's fit (rays of length 1/λ): INVMAT with the tolerance 2^-23.
inline constexpr ConeFitRule kConverterConeFit{DeterminantForm::FirstRowExpansion, 1.1920928955078125e-07};

// The least-squares cone vector of the rays of Moments: every ray w of a cone K (scale 1 in the
// unit of w) satisfies w·q = 1/2 with q = K/|K|², so q = M⁻¹·S/2 and K = q/(q·q). For unit rays
// |K| = 2·cos(half-opening); for rays of length 1/λ, K is the reciprocal-lattice vector g. None
// when the rays determine no cone, when |det M| is below the rule's floor, or when the result is
// null or not finite.
std::optional<ConeVector> LeastSquaresConeAxis(const RayMoments& Moments, const ConeFitRule& Rule);

// The moments of the rays of picture points (fitting frame), each ray w = v/(|v|·Scale) (unit
// rays for Scale 1; length 1/λ for Scale = λ). With LeftOutPoint = j (1-based) point j is left out,
// but only when there are four or more points. None when Scale is not positive and finite, a
// ray is null or not finite, or fewer than three points are used.
std::optional<RayMoments> PictureRayMoments(std::span<const CanvasPoint> Points, int LeftOutPoint, double Scale,
                                            const DetectorGeometry& Geometry);

// The frame of the cone of K at scale s: unit axis A = K/|K|, the cosine c = s·|K|/2 and the sine
// b = √(1 − c²) of the half-opening, E1 = A × z normalised (x when that fails: A along z) and
// E2 = A × E1 normalised. The ray at azimuth φ, b·(cos φ·E1 + sin φ·E2) + c·A, is a unit vector
// at the half-opening from the axis.
struct ConeFrame {
  la::Vec3 Axis{0, 0, 1};
  la::Vec3 E1{1, 0, 0};
  la::Vec3 E2{0, 1, 0};
  double Cos = 1;  // of the half-opening
  double Sin = 0;
  la::Vec3 RayAt(double CosPhi, double SinPhi) const {
    return {Sin * (CosPhi * E1[0] + SinPhi * E2[0]) + Cos * Axis[0],
            Sin * (CosPhi * E1[1] + SinPhi * E2[1]) + Cos * Axis[1],
            Sin * (CosPhi * E1[2] + SinPhi * E2[2]) + Cos * Axis[2]};
  }
  la::Vec3 RayAt(double Phi) const;
};

// None when K is null or not finite, or when |c| > 1 (or not a number): no cone at this scale.
std::optional<ConeFrame> ConeFrameOf(const ConeVector& K, double Scale);

}  // namespace mirvo
