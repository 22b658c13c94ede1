// Forward model for the solver tests: solver data files whose marked points lie exactly on the
// Kossel cones of a known strain, orientation correction, pattern-centre offset and camera-length
// offset, written with the program's own project-file writer.
//
// The points are placed by an explicit parametrisation of each cone (axis g' = (I + E)^-1 g,
// half-opening angle from the Bragg condition, azimuth phi), not by solving the solver's
// residual. Frames: the true orientation of pattern p is ORIENT(p) R(q0) with R the exact-path
// rotation; points are in the detector length unit from the image centre.
#pragma once

#include "solver/orientation_math.h"
#include "solver/working_data.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirvo::solver::test {

struct PatternTruth {
  std::array<double, 3> euler_deg{10, 35, 20};
  double wavelength = 1.5406;                // Angstrom
  double cl_true = 30.0;                     // camera length in use
  std::array<double, 2> pc_true{0.4, -0.3};  // pattern centre in use, from the image centre
  Vec3 q0{0, 0, 0};                          // true rotation parameters (exact path)
  std::array<double, 2> delta{0, 0};         // true pattern-centre parameters (units of file CL)
  double c = 0;                              // true relative camera-length change
  Vec3 normal{0, 0, 1};
  int width = 1024, height = 1024;  // pixels
  int lines = 14;                   // indexed lines wanted
  int points = 16;                  // points per line
};

struct Dataset {
  Mat3 basis{};  // rows a, b, c
  double pixel = 0.05;
  Mat6 stiffness{};  // order 11, 22, 33, 23, 13, 12 (engineering shear)
  std::vector<PatternTruth> patterns;
  // The crystal strain of a pattern (tensor shear) for its true orientation M and normal n.
  std::function<Mat3(const Mat3& M, const Vec3& n)> strain;
  // Extra line groups appended to pattern 1 (reader tests): not indexed, or with two points.
  bool add_unusable_lines = false;
  // Atom counts of the elements written (the solver skips the atom records).
  std::vector<int> atoms_per_element{1};
  std::string folder = "/data/patterns";
};

// A triclinic-ish basis near a = 3.6 Angstrom, an isotropic stiffness (C11 250, C12 150, C44 50,
// exact in single precision) and the given patterns; strain from the six crystal components.
Dataset MakeDataset(const std::vector<PatternTruth>& patterns, const std::array<double, 6>& e0);

// The truth as a 66-slot parameter vector (X[n - 1] = parameter n) for the line strategies
// (rotation slots q0) and the intersection strategies (3N + 6 used).
std::array<double, 66> TrueParameters(const Dataset& d, const std::array<double, 6>& six);

// The exact-path rotation R(q) = ((1 - |q|^2) I + 2 q q^T - 2 [q]x) / (1 + |q|^2).
Mat3 ExactRotationOf(const Vec3& q);

// Writes the data file (default "MirvoCalc.dat" in the current folder). Returns the number of
// indexed lines written per pattern.
std::vector<int> WriteDataset(const Dataset& d, const std::string& path = "MirvoCalc.dat");

// Reads a data file as a fit of the given strategy reads it (mode 1, identity transform): the
// common part, then the intersections with the prepared metric (strategies 0 to 2) or the
// pattern lines (3 to 5).
std::unique_ptr<SolverWork> ReadForStrategy(int strategy, const std::string& path = "MirvoCalc.dat");

}  // namespace mirvo::solver::test
