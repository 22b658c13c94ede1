// Geometry of Kossel cones: the least-squares cone axis of a marked line, the common rays of two
// cones, and the same for the cones of two strained reciprocal vectors.
//
// Conventions: vectors are 3 doubles; in the detector frame x and y run along the detector's
// axes and z from the specimen towards the detector, so a point (x, y) measured from the pattern
// centre lies on the ray (x, y, camera length). A cone axis vector a of a set of unit rays has
// |a| = 2 cos(alpha), alpha the half-opening angle, and a unit ray r on the cone has
// r . a = |a|^2 / 2. Statuses: 0 found, -1 none.
#pragma once

#include "solver/orientation_math.h"

namespace mirvo::solver {

// Least-squares cone axis of n directions (x, y and z components in three arrays): v solves
// v . d_i = 1 in the least-squares sense and AXIS = 2 v / |v|^2 (common/cone_geometry.h, rule
// kSolverConeFit: INVMAT's determinant and its tolerance 2^-52). STATUS -1, with AXIS left as it
// was, when the directions determine no cone, whatever their scale: fewer than three of them, or
// all in one plane through the origin (the rays of points on one straight line of the detector),
// or so nearly that rounding would decide the axis (RaysDetermineCone); also when the
// determinant is below 2^-52.
void FIT_CONE_AXIS(int n, const double* dx, const double* dy, const double* dz, Vec3& AXIS, int& STATUS);

// The same from the sums N = sum d d^T and b = sum d.
void ConeAxisFromSums(const Mat3& N, const Vec3& b, Vec3& AXIS, int& STATUS);

// The two unit directions d with d . a = |a|^2 / 2 and d . b = |b|^2 / 2; written only when
// STATUS is 0 (the cones meet at two rays and their axes are not parallel).
void CONE_PAIR_DIRECTIONS(const Vec3& a, const Vec3& b, int& STATUS, Vec3& d1, Vec3& d2);

// Whether the cones of axis vectors a and b meet with a margin of at least tol (radians) from
// tangency: STATUS 0 yes, -1 no. The solver's tolerance is the pattern height seen from the
// specimen over 10 (CONES_MEET_CHECK).
void ConesMeetWithin(const Vec3& a, const Vec3& b, double tol, int& STATUS);

// Solves 2 d^T G h1 = h1^T G h1, 2 d^T G h2 = h2^T G h2 and d^T G d = 1 / lambda^2 for the
// coordinates d in the basis of metric G. GINV and DETG are G^-1 and det G (the caller
// computes them once; a singular metric is refused before any fit). STATUS -1 when the cones
// of h1 and h2 have no common direction at this wavelength (negative discriminant) or the
// solution is not finite; d1 and d2 are then left as they were.
void STRAINED_CONE_DIRECTIONS(const Vec3& h1, const Vec3& h2, const Mat3& G, const Mat3& GINV, double DETG,
                              double lambda, Vec3& d1, Vec3& d2, int& STATUS);

}  // namespace mirvo::solver
