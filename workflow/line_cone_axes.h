// The cone axis of each marked line, as the orientation-search job takes it: the unit direction
// of the line's reciprocal-lattice vector in the fitting frame of the marked lines (origin at the
// source point, z towards the detector; workspace/cone_fit.h), which is the microscope frame
// inverted, so an axis stands for ±g.
#pragma once

#include "core/crystal_math.h"
#include "workspace/cone_fit.h"

#include <vector>

namespace mirvo::workflow {

struct LineConeAxes {
  std::vector<core::Vec3> Axes;  // unit axes of the lines that give one, in line order
  std::vector<int> Lines;        // their 1-based line numbers
  std::vector<int> LeftOut;      // 1-based numbers of the lines left out (nearly straight, or too few points)
};

// For each line: rays v_j = ((x − W/2)·PixelSize − PC1, (y − H/2)·PixelSize − PC2, CameraLength)
// scaled to length 1/Wavelength, M = Σ v_j·v_jᵀ, S = Σ v_j; the axis is x/|x| with x = M⁻¹·S/2
// (common/cone_geometry.h, rule kOrientationJobConeFit). A line is left out, and no other line's
// matrix is used for it, when its rays determine no cone (fewer than three points, coincident
// points, points on one straight line: rays in one plane) or when |det M| is at most 1e−10, a nearly
// straight conic; so no axis that is not finite is ever returned.
LineConeAxes ConeAxesOfLines(const std::vector<std::vector<CanvasPoint>>& Lines, const DetectorGeometry& Geometry,
                             double Wavelength);

}  // namespace mirvo::workflow
