// Simulated Kossel conics: the kinematic line pattern of the reflection list on the detector.
//
// Frames and units. A reflection (h k l) has the reciprocal vector g = ReciprocalBasis·(h, k, l)
// (1/Å, crystal frame), taken into the microscope frame by RotateVector with
// M = EulerToMatrix(EulerAngles in radians). Its cone of diffracted rays has the axis g and the
// half-opening arccos(b), b = Wavelength·|g|/2 (the sine of the Bragg angle). The detector lies
// on the negative-z side of the microscope frame: a ray r with r₃ < 0 meets the picture at
// x = W/2 + (CameraLength·r₁/r₃ + PatternCenter₁)/PixelSize, y likewise with r₂, H and
// PatternCenter₂ (pixels, origin at the top-left corner, y down). Camera length, pixel size and
// pattern centre share the user's detector length unit. Pixel coordinates are rounded half to
// even. Only the Euler angles enter: no specimen tilts, normal or magnetic rotation.
//
// The computation (TraceReflectionCone, ComputeSimulatedCones) is separate from the drawing
// (DrawConeTrace, DrawSimulatedPattern); DrawSimulatedCones does both for the pattern window.
#pragma once

#include "common/cone_geometry.h"
#include "core/canvas.h"
#include "core/crystal_math.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvo::core {

class ReflectionListReader;

// The detector geometry of one pattern (common/cone_geometry.h) and its wavelength, as the
// tracing needs them; the defaults are the program's: camera length 21.77, pixel size 0.048,
// 1024 × 1024 pixels, pattern centre (0, 0).
struct ConeGeometry : DetectorGeometry {
  double Wavelength = 1.54061;  // Å
  ConeGeometry() : DetectorGeometry{0.048, 21.77, {0, 0}, {1024, 1024}} {}
};

// Everything the simulated pattern is computed from.
struct SimulationSettings {
  ConeGeometry geometry;
  Vec3 EulerAngles{0, 0, 0};     // Bunge phi1, Phi, phi2 in degrees
  Mat3 ReciprocalBasis{};        // columns are the reciprocal basis vectors, 1/Å
  int NumberOfReflections = 40;  // drawing limit, tested before each list entry
  int DiskSize = 2;              // marker radius in pixels; the centre disc has DiskSize + 2
};

// The traced cone of one reflection: chains of drawn segments and the label.
struct ConeTrace {
  Hkl hkl{0, 0, 0};
  // Each chain is a run of consecutive drawn segments, end points in canvas pixels.
  std::vector<std::vector<CanvasPoint>> chains;
  bool drawn = false;        // at least one segment was drawn
  CanvasPoint labelTopLeft;  // meaningful when drawn
  std::string label;         // "(h k l)", e.g. "(1 -1 2)"
};

struct SimulatedPattern {
  std::vector<ConeTrace> cones;  // only cones that were drawn, in drawing order
  CanvasPoint centre;            // the pattern-centre disc
  int centreRadius = 0;
};

// The label text of a reflection: "(" h " " k " " l ")".
std::string ReflectionLabel(const Hkl& hkl);

// Traces the cone of the microscope-frame reciprocal vector G (1/Å): 721 rays at half-degree
// steps of the azimuth about G, projected onto the picture; a segment is kept when both its
// end points lie strictly inside the window −5 % … 105 % of the picture. Rays with |r₃| < 0.02
// are skipped (the chain joins across them). A ray on the source side (r₃ ≥ 0) lifts the pen:
// the next segment starts at the next detector-side ray, so no chord is drawn from a point that
// does not lie on the detector. The label sits at the drawn end point nearest the picture centre
// (first one traced on ties). A reflection with b > 1 or g = 0 gives an empty trace.
ConeTrace TraceReflectionCone(const ConeGeometry& geometry, const Vec3& G, const Hkl& hkl);

// The unrounded picture position (pixels from the top-left corner, y down) of the ray of
// azimuth phi (radians) on the cone of G, placed as TraceReflectionCone places its points before
// rounding them: rays s (cos phi e1 + sin phi e2) + b u with the tracer's e1, e2. None for a
// reflection without a cone or a ray that does not reach the detector (r3 >= 0).
std::optional<std::array<double, 2>> ConePointAt(const ConeGeometry& geometry, const Vec3& G, double phi);

// Draws a trace: its chains, then its label (top-left corner at the label point).
void DrawConeTrace(Canvas& canvas, const ConeTrace& trace);

// TraceReflectionCone + DrawConeTrace; DrawnCount goes up by one when the cone was drawn.
void TraceReflectionCone(Canvas& canvas, const ConeGeometry& geometry, const Vec3& G, const Hkl& hkl, int& DrawnCount);

// Reads the entries of an opened reflection list and traces, for each, the cone of (h k l) and
// of (−h −k −l). Before each entry reading stops once more cones were drawn than
// NumberOfReflections (so up to NumberOfReflections + 2 are drawn). Entries (0 0 0) are skipped.
// Throws ReflectionListError when the list ends before its entries do.
SimulatedPattern ComputeSimulatedCones(const SimulationSettings& settings, ReflectionListReader& list);

// Draws every traced cone, then the centre disc (outline in the drawing colour, filled with the
// fill colour). Uses the canvas's current colours and font, sets the line width to one pixel,
// and does not clear.
void DrawSimulatedPattern(Canvas& canvas, const SimulatedPattern& pattern);

// The pattern window's operation: makes programFolder the current folder, reads "List.HKL"
// there, computes and draws the whole pattern. When the list is missing or damaged, the cones read
// before the failure and the centre disc are drawn, then ReflectionListError is thrown with a
// message for the user.
void DrawSimulatedCones(Canvas& canvas, const SimulationSettings& settings, const std::filesystem::path& programFolder);

}  // namespace mirvo::core
