// The Kossel lines of a sample pattern: the reflections whose true cones cross the picture,
// their strength, and marked points along the true cones.
//
// Frames. A line carries the Miller indices "Save data" gives it: those of the reciprocal vector
// g whose cone holds the detector-frame rays ((x − W/2)·pixel − PC1, (y − H/2)·pixel − PC2, CL)
// of its points, the solver's sign. The simulation draws the same line as the cone of −g
// (its frame is the detector frame with all axes reversed); the points are placed on that
// simulated cone with core::ConePointAt, so they lie where "Simulate pattern" draws the line for
// the true crystal. Picture positions are pixels from the top-left corner, y down; pixel (c, r)
// sits at position (c, r).
#pragma once

#include "core/kossel_conics.h"
#include "samples/sample_truth.h"

#include <filesystem>
#include <vector>

namespace mirvo::samples {

using PicturePoint = std::array<double, 2>;

// An entry of the reflection list: a Friedel pair and its kinematic intensity over the strongest.
struct ListedReflection {
  core::Hkl hkl{0, 0, 0};
  double Intensity = 0;
};

// Reads "List.HKL" as the reflection-list library writes it (three header lines, then h k l,
// d-spacing and I/Imax per entry). Throws std::runtime_error on a damaged list.
std::vector<ListedReflection> ReadListedReflections(const std::filesystem::path& list);

// One line on the picture.
struct PatternLine {
  core::Hkl hkl{0, 0, 0};  // as "Save data" gives it
  double Intensity = 0;    // I/Imax of its list entry
  double BraggAngle = 0;   // radians, of the strained crystal
  // Integrated strength of the line: I/Imax times the Lorentz-polarisation factor of a Kossel
  // line, (1 + cos² 2θ) / (2 sin 2θ), which lifts the high-order lines near back reflection.
  double Strength = 0;
  Vec3 Axis{};  // g' = (I + E)⁻¹·g in the detector frame (1/Å)
  // The longest run of consecutive trace points inside the picture (kept at least Margin pixels
  // from its edges), with their azimuths on the simulated cone, and the run's length in pixels.
  std::vector<double> RunAzimuths;
  std::vector<PicturePoint> RunPoints;
  double RunLength = 0;
};

// The geometry the simulation draws pattern p with, for the true values.
core::ConeGeometry TrueGeometry(const PatternTruth& p);

// Every line of the list (both members of each Friedel pair) whose true cone has a run of at
// least MinRunLength pixels inside the picture, the greatest Strength first (ties: the longer run
// first).
std::vector<PatternLine> VisibleLines(const SampleSet& set, const PatternTruth& p,
                                      const std::vector<ListedReflection>& list, double Margin, double MinRunLength);

// The lines drawn on the picture: the strongest visible ones, at most Count.
std::vector<PatternLine> DrawnLines(const SampleSet& set, const PatternTruth& p,
                                    const std::vector<ListedReflection>& list, int Count);

// A marked line: its indices and its points before and after the scatter.
struct MarkedLine {
  core::Hkl hkl{0, 0, 0};
  std::vector<PicturePoint> Exact;   // on the true cone
  std::vector<PicturePoint> Marked;  // moved along the line's normal by N(0, kMarkScatter)
};

// The marked lines of pattern p: of the drawn lines with runs of 150 pixels or more (kept 2 % of
// the picture from its edges), first the FromStrongestFamily longest of the family of the
// strongest drawn line, then, up to Count in all, the others with the largest run length × tan θ
// (the lines that tell most about the strain); each with points evenly spaced along its run (one
// per 12 pixels, 16 to 64 of them), scattered with the pattern's MarkSeed. The strongest family
// of copper is {111}: without such odd reflections, ab-initio indexing cannot tell the
// face-centred cell from the primitive one of half its edge.
std::vector<MarkedLine> MarkLines(const PatternTruth& p, const std::vector<PatternLine>& drawn, int Count,
                                  int FromStrongestFamily = 0);

}  // namespace mirvo::samples
