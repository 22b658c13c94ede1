// Test helper: marked lines placed exactly on Kossel cones, and the converter's two input files
// written as the main program writes them.
//
// Frame: detector x, y from the pattern centre, z towards the source point, which stands at the
// camera length L above the pattern centre; a point (x, y) belongs to the ray (x, y, L). A cone
// about the reciprocal-lattice vector g (1/angstrom) holds the rays V, |V| = 1/lambda, with
// V.g = |g|^2 / 2.
#pragma once

#include "converter/line_conversion.h"

#include <string>
#include <vector>

namespace mirvo::test {

using converter::Point;
using solver::Vec3;

// count points of the cone of g, at equal steps of the cone's azimuth over [from, to] (radians,
// measured from the direction of the cone that leans most towards +z). Points whose ray does
// not reach the detector side (V_z <= 0) are left out.
std::vector<Point> ConeArc(const Vec3& g, double wavelength, double camera_length, double from, double to, int count);

// Up to max_points points of the part of the cone of g that a square detector of half-width
// half_width sees, spread evenly over that part (the longest visible stretch).
std::vector<Point> VisibleCone(const Vec3& g, double wavelength, double camera_length, double half_width,
                               int max_points);

// "BAS-DAT.FVK" and "Kossel.lns" as the main program writes them (CR LF, its number texts).
std::string BasDatText(double camera_length, double wavelength, double half_diagonal);
std::string KosselLnsText(const std::vector<std::vector<Point>>& lines);

}  // namespace mirvo::test
