// The point-refinement popup picProfile: its place over the pattern, and its figures drawn on a
// canvas of its own (205 x 205 pixels, background RGB(245, 245, 245)) and on the pattern canvas.
//
// Popup pixels: x to the right, y down, from the popup's top-left corner. Sample j of a profile
// is drawn at x = j, its normalised value at y = that value (17 ... 183). The movable marker sits
// at x = ProfileOffset (100: no shift). Coordinates handed to the canvas are rounded half to
// even. Nothing here keeps state: the controller (profiles/profile_matching.h) decides what is
// drawn when, and erases by drawing again in the background colour.
#pragma once

#include "core/canvas.h"
#include "profiles/profile_geometry.h"
#include "profiles/profile_sampling.h"

#include <string>

namespace mirvo::profiles {

inline constexpr int kPopupSize = 205;  // 3075 twips
inline constexpr core::CanvasColour kPopupBackground = core::CanvasRgb(245, 245, 245);
inline constexpr char kPopupFontFamily[] = "Times New Roman";
inline constexpr int kPopupFontPoints = 8;

// The popup's top-left corner in canvas pixels: in the half of the picture away from (X, Y),
// W - 232 when X <= W/2 and 40 otherwise, H - 222 when Y <= H/2 and 40 otherwise.
struct PopupPlace {
  int Left = 0;
  int Top = 0;
  friend bool operator==(const PopupPlace&, const PopupPlace&) = default;
};
PopupPlace PopupPlacement(float X, float Y, int Width, int Height);

// The fixed figures in black: base lines (0, 184)-(85, 184) and (115, 184)-(200, 184), the centre
// marker (a filled circle of radius DiskSize + 1 at (100, 5) with its line down to (100, 183)) and
// the ticks at x = 80, 90, 110, 120 from y = 8 to 12. With Words, also "Convex" at (6, 186) and
// "Concave" at (155, 186) (the frame as SetUpProfilePopup draws it after clearing).
void DrawPopupFixedFigures(core::Canvas& Popup, int DiskSize, bool Words);

// A profile: a filled circle of radius DiskSize at (0, value 0), then a polyline through
// (j, value j), in Colour.
void DrawProfileCurve(core::Canvas& Popup, const Profile& P, core::CanvasColour Colour, int DiskSize);

// Where the fitted conic crosses the profile: a filled circle of radius DiskSize + 1 at
// (100 + 10 PointConicDistance, 26) and a line from y = 15 to 38 there.
void DrawConicMark(core::Canvas& Popup, float PointConicDistance, core::CanvasColour Colour, int DiskSize);

// The movable marker at Offset: a disc of radius DiskSize + 1 at (Offset, 5) and its line to
// (Offset, 15); with a reference, its 201 dots (discs of radius 1 at
// (i + Offset - 100, value i)) in ReferenceColour; without, a dashed line at x = Offset (17
// dashes from y = 10k + 20 to 10k + 25) in Colour.
void DrawMarker(core::Canvas& Popup, float Offset, core::CanvasColour Colour, const Profile* Reference,
                core::CanvasColour ReferenceColour, int DiskSize);

// Clears the box (80, 185)-(120, 197) where the correlation is printed, in the background colour.
void ClearCorrelationBox(core::Canvas& Popup);

// "0.0000" of a correlation coefficient.
std::string CorrelationText(float Correlation);

// On the pattern canvas: the normal through the point from (B1 + C1)/2 to (B2 + C2)/2 in
// NormalColour, the outline B1-B2-C2-C1-B1 of the square and a disc of radius 2 at
// (B1 + C1)/2, where sample 0 lies, in SquareColour.
void DrawSamplingSquareOnPattern(core::Canvas& Pattern, const SamplingSquare& Square, core::CanvasColour NormalColour,
                                 core::CanvasColour SquareColour);

}  // namespace mirvo::profiles
