/*
 * Draws the popup's profiles, markers and fixed figures, and the sampling square on the pattern.
 * The functions share no state beyond the colours and font left set on the canvas, so each sets
 * its own colours before drawing. Later figures cover earlier ones, and erasing means repeating a
 * call with the same arguments in the background colour, which also wipes whatever lay beneath;
 * the caller then has to redraw that.
 */
#include "profiles/profile_popup.h"

#include <charconv>
#include <cmath>

namespace mirvo::profiles {
namespace {

using core::CanvasPoint;

CanvasPoint Rounded(double x, double y) { return {core::CanvasPixel(x), core::CanvasPixel(y)}; }

CanvasPoint Mid(PointF a, PointF b) {
  return Rounded((static_cast<double>(a.X) + b.X) / 2, (static_cast<double>(a.Y) + b.Y) / 2);
}

// Lines take the draw colour and discs also the fill colour, so both must change together or an
// erased disc would leave traces.
void Colours(core::Canvas& c, core::CanvasColour colour) {
  c.SetDrawColour(colour);
  c.SetFillColour(colour);
}

}  // namespace

PopupPlace PopupPlacement(float X, float Y, int Width, int Height) {
  // With Width 800, X = 300 gives Left = 568 and X = 500 gives 40. A picture narrower than 232 can
  // give a negative Left.
  return {X <= Width / 2.0 ? Width - 232 : 40, Y <= Height / 2.0 ? Height - 222 : 40};
}

void DrawPopupFixedFigures(core::Canvas& Popup, int DiskSize, bool Words) {
  Colours(Popup, core::kCanvasBlack);
  Popup.Line({0, 184}, {85, 184});
  Popup.Line({115, 184}, {200, 184});
  if (Words) {
    core::CanvasFont font = Popup.Font();
    font.family = kPopupFontFamily;
    font.pointSize = kPopupFontPoints;
    Popup.SetFont(font);
    Popup.Text({6, 186}, "Convex");
    Popup.Text({155, 186}, "Concave");
  }
  Popup.FilledCircle({100, 5}, DiskSize + 1);
  Popup.Line({100, 5}, {100, 183});
  for (int x : {80, 90, 110, 120}) Popup.Line({x, 8}, {x, 12});
}

void DrawProfileCurve(core::Canvas& Popup, const Profile& P, core::CanvasColour Colour, int DiskSize) {
  Colours(Popup, Colour);
  std::vector<CanvasPoint> points;
  points.reserve(kProfileLength);
  for (int j = 0; j < kProfileLength; ++j) points.push_back({j, core::CanvasPixel(P[j])});
  Popup.FilledCircle(points[0], DiskSize);
  Popup.Polyline(points);
}

void DrawConicMark(core::Canvas& Popup, float PointConicDistance, core::CanvasColour Colour, int DiskSize) {
  Colours(Popup, Colour);
  // Ten pixels per unit of distance: 2.5 lands at x = 125. Nothing is clamped, so distances beyond
  // about 10 fall outside the curve.
  const int x = core::CanvasPixel(100 + 10.0 * PointConicDistance);
  Popup.FilledCircle({x, 26}, DiskSize + 1);
  Popup.Line({x, 15}, {x, 38});
}

void DrawMarker(core::Canvas& Popup, float Offset, core::CanvasColour Colour, const Profile* Reference,
                core::CanvasColour ReferenceColour, int DiskSize) {
  Colours(Popup, Colour);
  const int x = core::CanvasPixel(Offset);
  // The popup fills its closed figures (solid fill style): circles are discs.
  Popup.FilledCircle({x, 5}, DiskSize + 1);
  Popup.Line({x, 5}, {x, 15});
  if (Reference) {
    Colours(Popup, ReferenceColour);
    // Offset 103 puts reference sample 100 at x = 103, the same pairing ProfileCorrelation uses
    // for its shift of 3.
    for (int i = 0; i < kProfileLength; ++i)
      Popup.FilledCircle(Rounded(i + static_cast<double>(Offset) - 100, (*Reference)[i]), 1);
  } else {
    for (int k = 0; k <= 16; ++k) Popup.Line({x, 10 * k + 20}, {x, 10 * k + 25});
  }
}

void ClearCorrelationBox(core::Canvas& Popup) {
  Colours(Popup, kPopupBackground);
  // Starting at y = 185 spares the base lines at 184.
  for (int y = 185; y <= 197; ++y) Popup.Line({80, y}, {120, y});
}

std::string CorrelationText(float Correlation) {
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, Correlation, std::chars_format::fixed, 4);
  std::string text(buffer, r.ptr);
  // A tiny negative value such as -0.00003 rounds to "-0.0000"; the sign is dropped.
  return text == "-0.0000" ? "0.0000" : text;
}

void DrawSamplingSquareOnPattern(core::Canvas& Pattern, const SamplingSquare& q, core::CanvasColour NormalColour,
                                 core::CanvasColour SquareColour) {
  Pattern.SetDrawColour(NormalColour);
  Pattern.Line(Mid(q.B1, q.C1), Mid(q.B2, q.C2));
  // The canvas fills its closed figures, as it does the marker disks.
  Colours(Pattern, SquareColour);
  const CanvasPoint b1 = Rounded(q.B1.X, q.B1.Y), b2 = Rounded(q.B2.X, q.B2.Y);
  const CanvasPoint c1 = Rounded(q.C1.X, q.C1.Y), c2 = Rounded(q.C2.X, q.C2.Y);
  Pattern.Line(b1, b2);
  Pattern.Line(b2, c2);
  Pattern.Line(c2, c1);
  Pattern.Line(c1, b1);
  Pattern.FilledCircle(Mid(q.B1, q.C1), 2);
}

}  // namespace mirvo::profiles
