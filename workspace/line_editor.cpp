/*
 * Turns mouse presses, moves and releases on the canvas into edits of the marked-line table in
 * ProgramState, and draws that table. A press hit-tests the disks and records the result in
 * PointGrabbed, SelectedLine and SelectedPoint; the following moves and the release act on that
 * record, so they rely on the press having come first. Edits change only the table, and
 * CanvasRedrawAll then clears the canvas and rebuilds traces, disks, deviations and button states
 * from it.
 */
#include "workspace/line_editor.h"

#include "workspace/cone_fit.h"
#include "workspace/marked_lines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace mirvo {

namespace {

std::string IntText(long long v) { return std::to_string(v); }

// CanvasRedrawAll gives back only cmdCorrect_PC_CL0 of these, and only with at least three lines.
constexpr Control kFitButtonsOffByPress[] = {Control::cmdCorrect_PC_CL,       Control::cmdCorrect_PC_CL0,
                                             Control::cmdStrainDetermination, Control::optStrainDetType_0,
                                             Control::optStrainDetType_1,     Control::optStrainDetType_2};

}  // namespace

std::string CoordinatesText(float X, float Y) {
  return "( " + IntText(CanvasPixel(X)) + ", " + IntText(CanvasPixel(Y)) + ")";
}

std::string FormatTwoDecimals(double Value) {
  if (!std::isfinite(Value)) Value = 0;
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

// All collaborators are held by reference and must outlive the editor; the canvas alone is a
// pointer, because SetCanvas replaces it.
LineEditor::LineEditor(ProgramState& State, core::Canvas& Canvas, PlatformServices& Services, ModuleShell& Shell,
                       ControlPanel& Controls, NeighbourServices& Neighbours)
    : state_(State),
      canvas_(&Canvas),
      services_(Services),
      shell_(Shell),
      controls_(Controls),
      neighbours_(Neighbours) {}

void LineEditor::Sound(int n) {
  if (state_.BeepOn) shell_.PlaySoundNo(n);
}

void LineEditor::SetCanvasCursor(const char* file) {
  // A cursor file that cannot be read gives 0, the default cursor: the editor works on.
  const CursorId id = services_.LoadCursorFile(shell_.ProgramFolder() + file);
  services_.SetWidgetCursor("picCanvas", id);
}

// Where disks overlap, the lowest line and then the lowest point wins. A miss leaves the previous
// selection standing, so SelectedLine and SelectedPoint mean something only together with a true
// result, which the press stores in PointGrabbed.
bool LineEditor::FindDiskAt(int X, int Y) {
  for (int i = 1; i <= state_.CurrentLineCount && i <= kMaxLines; ++i) {
    for (int j = 1; j <= state_.LinePointCount[i - 1] && j <= kMaxPoints; ++j) {
      const auto& disk = state_.LineDisks[i - 1][j - 1];
      if (disk && disk->Inside(X, Y, state_.DiskSize)) {
        state_.SelectedLine = i;
        state_.SelectedPoint = j;
        return true;
      }
    }
  }
  return false;
}

void LineEditor::picCanvas_MouseDown(int Button, int Shift, float X, float Y) {
  neighbours_.SetTuningControls(false);
  for (Control c : kFitButtonsOffByPress) controls_.SetEnabled(c, false);
  state_.PointGrabbed = FindDiskAt(CanvasPixel(X), CanvasPixel(Y));

  // Gives 0 without lines, which avoids indexing slot -1.
  const auto& lastCount = [&]() {
    return state_.CurrentLineCount >= 1 ? state_.LinePointCount[state_.CurrentLineCount - 1] : 0;
  };

  // A press on a disk never adds a point: this branch returns whatever the button. A left press
  // only changes the cursor; the point itself moves with the mouse moves that follow.
  if (state_.PointGrabbed) {
    if (Button == 1) {
      SetCanvasCursor(kNormalCursorFile);
    } else if (Button == 2) {
      // The popup needs a finished last line or one that already has three points, whichever line
      // was hit.
      if (state_.LastLineClosed || lastCount() >= 3) {
        SetCanvasCursor(kDragMoveCursorFile);
        neighbours_.OpenProfilePopup(X, Y);
        state_.ProfileDragStartX = X;
        state_.ProfileDragStartY = Y;
        state_.ProfileWheelShift = 0;
        state_.ProfileMouseShift = 0;
      }
    } else if (Button == 4) {
      if (state_.LastLineClosed) {
        DeleteMarkedPoint(Shift == 2);
        // The release must still find a grab, so that it merely ends it; otherwise it would play a
        // sound and redraw a second time.
        state_.PointGrabbed = true;
        CanvasRedrawAll();
      }
    }
    return;
  }

  // With no line open, only a left press starts one, and not while profiles are loaded.
  if (state_.LastLineClosed) {
    if (Button != 1 || state_.ProfilesLoaded) return;
    state_.CurrentLineCount += 1;
    // At the limit of lines the count is put back and the press ignored, so no slot beyond the
    // table is touched.
    if (state_.CurrentLineCount > kMaxLines) {
      state_.CurrentLineCount = kMaxLines;
      return;
    }
    // A new line starts empty: a line placed along a cone and dropped for too few points leaves
    // its count behind in this slot, which would otherwise become stray points of this line.
    state_.LinePointCount[state_.CurrentLineCount - 1] = 0;
  }
  const int line = state_.CurrentLineCount;
  if (line < 1) return;  // an open line without lines cannot occur; nothing to extend
  int& count = state_.LinePointCount[line - 1];
  count += 1;
  // The press after the last free slot adds nothing but closes the line, so the next left press
  // begins a new one.
  if (count > kMaxPoints) {
    count = kMaxPoints;
    state_.LastLineClosed = true;
    return;
  }
  AddMarkingDisk(state_, line, count, X, Y, canvas_);
  // A left press leaves the line open for more points and a right press ends it with this point:
  // three left presses and one right press make a closed line of four points. The new disk becomes
  // visible with the redraw on release.
  if (Button == 1)
    state_.LastLineClosed = false;
  else if (Button == 2)
    state_.LastLineClosed = true;
  controls_.SetEnabled(Control::cmdClear, true);
}

void LineEditor::picCanvas_MouseMove(int Button, int /*Shift*/, float X, float Y) {
  controls_.SetCaption(Control::lblCoordinates, CoordinatesText(X, Y));
  if (Button == 1 && state_.PointGrabbed) {
    const int line = state_.SelectedLine;
    const int point = state_.SelectedPoint;
    // Guards the table against a selection that no longer lies within the current counts.
    if (line >= 1 && line <= state_.CurrentLineCount && point >= 1 && point <= state_.LinePointCount[line - 1]) {
      // A drag goes on outside the canvas; the point stays on the picture, its border included,
      // where a saved project can hold it.
      const double W = state_.PatternSize[0], H = state_.PatternSize[1];
      const double x = W > 0 ? std::clamp(static_cast<double>(X), 0.0, W) : X;
      const double y = H > 0 ? std::clamp(static_cast<double>(Y), 0.0, H) : Y;
      // Stores a fresh disk instead of moving the old one, because disks are shared: a reference
      // left beyond a count by a deletion stays as it was.
      AddMarkingDisk(state_, line, point, x, y, canvas_);
      CanvasRedrawAll();
    }
  }
  if (Button == 2 && neighbours_.ProfilePopupVisible()) neighbours_.picProfGetAdjustingNew(true, X, Y);
}

void LineEditor::picCanvas_MouseUp(int Button, int /*Shift*/, float /*X*/, float /*Y*/) {
  services_.SetWidgetCursor("picCanvas", 0);
  // A left drag needs no redraw here, since each move has already drawn it. Only the popup's
  // release has work left: hide the popup, let the neighbour move the point, then draw the result.
  if (state_.PointGrabbed) {
    if (Button == 2 && neighbours_.ProfilePopupVisible()) {
      Sound(8);
      controls_.SetVisible(Control::picProfile, false);
      neighbours_.MovePointAlongNormal();
      CanvasRedrawAll();
    }
    state_.PointGrabbed = false;
    return;
  }
  // This release ends a press that hit no disk, and the redraw shows the point that press may have
  // added.
  Sound(8);
  CanvasRedrawAll();
}

void LineEditor::DeleteMarkedPoint(bool WholeLine) {
  Sound(2);
  const int n = state_.CurrentLineCount;
  const int line = state_.SelectedLine;
  if (line < 1 || line > n) return;
  if (WholeLine) {
    if (line < n) {
      state_.LinePointCount[line - 1] = state_.LinePointCount[n - 1];
      for (int j = 0; j < state_.LinePointCount[n - 1]; ++j) state_.LineDisks[line - 1][j] = state_.LineDisks[n - 1][j];
    }
    state_.LinePointCount[n - 1] = 0;
    state_.CurrentLineCount = n - 1;
    if (state_.CurrentLineCount == 0) {
      controls_.SetEnabled(Control::cmdShowHide, false);
      controls_.SetEnabled(Control::cmdClear, false);
      state_.LastLineClosed = true;
    }
  } else {
    int& count = state_.LinePointCount[line - 1];
    if (count < 4) return;  // a line keeps at least 3 points
    const int point = state_.SelectedPoint;
    if (point < 1 || point > count) return;
    // Later points move down one slot: deleting point 2 of 5 puts points 3 to 5 into 2 to 4. Slot
    // 5 keeps a second reference, hidden by the reduced count.
    for (int j = point; j < count; ++j) state_.LineDisks[line - 1][j - 1] = state_.LineDisks[line - 1][j];
    count -= 1;
  }
  // Runs after the table has changed; a refused deletion returns earlier and leaves the profiles
  // file alone.
  if (state_.ProfilesLoaded) neighbours_.RewriteProfilesFile(WholeLine);
}

void LineEditor::DrawLine(int i) {
  core::Canvas& canvas = *canvas_;
  const bool open = (i == state_.CurrentLineCount) && !state_.LastLineClosed;
  const core::CanvasColour colour = open ? state_.ColorMarking : state_.ColorDetected;
  canvas.SetDrawColour(colour);
  canvas.SetFillColour(colour);

  const std::vector<CanvasPoint> points = LinePoints(state_, i);
  const int n = static_cast<int>(points.size());
  const DetectorGeometry geometry = DisplayedGeometry(state_);
  auto& deviation = state_.PointDeviation[i - 1];

  // Two points do not determine a cone, so they are joined by a straight line and their deviations
  // stay at the 0 set by CanvasRedrawAll.
  if (n <= 2) {
    for (int j = 2; j <= n; ++j) canvas.LineAt(points[j - 1].X, points[j - 1].Y, points[j - 2].X, points[j - 2].Y);
  } else {
    std::optional<ConeVector> drawn;
    if (state_.LeaveOneOut) {
      // Each point is measured against the cone fitted without it; the trace drawn is that of
      // the last of these fits (without the last point once the line has 4 or more).
      for (int j = 1; j <= n; ++j) {
        // The second argument is the number of the point to leave out; 0, as in the other branch,
        // uses them all. Without a fit the deviation is 0.
        drawn = FitLineCone(points, j, 1.0, geometry);
        deviation[j - 1] = drawn ? PointConeDeviation(points[j - 1], 1.0, *drawn, geometry) : 0.0;
      }
    } else {
      drawn = FitLineCone(points, 0, 1.0, geometry);
      for (int j = 1; j <= n; ++j)
        deviation[j - 1] = drawn ? PointConeDeviation(points[j - 1], 1.0, *drawn, geometry) : 0.0;
    }
    if (drawn) {
      // A singular fit (collinear or stacked points) has no cone: nothing is drawn for it.
      const ConeVector simulation{-(*drawn)[0], -(*drawn)[1], -(*drawn)[2]};
      for (const CanvasSegment& s : FittedConicSegments(simulation, geometry)) canvas.Line({s.X1, s.Y1}, {s.X2, s.Y2});
    }
  }

  // Starting below zero lets a deviation of 0 qualify. The strict comparison keeps the first of
  // equals: 12, 30, 30 marks point 2.
  double lineMax = -1;
  int lineMaxPoint = 0;
  for (int j = 1; j <= n; ++j) {
    const auto& disk = state_.LineDisks[i - 1][j - 1];
    if (disk) {
      // Drawn through a copy, because the stored disk may still point to a canvas that SetCanvas
      // has since replaced, and the shared disk should not change while drawing.
      Disk shown = *disk;
      shown.SetCanvas(canvas_);
      shown.Draw(state_.DiskSize);
    }
    if (state_.ShowDeviations) {
      canvas.Text({CanvasPixel(points[j - 1].X + 5), CanvasPixel(points[j - 1].Y)},
                  IntText(CanvasPixel(deviation[j - 1])));
      if (deviation[j - 1] > lineMax) {
        lineMax = deviation[j - 1];
        lineMaxPoint = j;
      }
    }
  }
  if (state_.ShowDeviations && lineMaxPoint > 0) {
    // Writes the largest value again at the same place in another colour, then restores the
    // drawing colour.
    canvas.SetDrawColour(state_.ColorSimulated);
    const CanvasPoint& p = points[lineMaxPoint - 1];
    canvas.Text({CanvasPixel(p.X + 5), CanvasPixel(p.Y)}, IntText(CanvasPixel(lineMax)));
    canvas.SetDrawColour(state_.ColorDetected);
    if (lineMax > largestDeviation_) largestDeviation_ = lineMax;
  }
}

void LineEditor::CanvasRedrawAll() {
  core::Canvas& canvas = *canvas_;
  canvas.Clear();
  // Cleared before drawing, so slots of removed lines and points hold no old values; DrawLine then
  // fills in the current ones and raises largestDeviation_ from -1.
  for (auto& row : state_.PointDeviation) row.fill(0.0);
  largestDeviation_ = -1;
  core::CanvasFont font = canvas.Font();
  font.pointSize = state_.DiskSize + state_.CanvasFontStep + 8;
  canvas.SetFont(font);

  const int count = std::min(state_.CurrentLineCount, kMaxLines);
  for (int i = 1; i <= count; ++i) DrawLine(i);

  if (count > 0) {
    controls_.SetEnabled(Control::cmdShowHide, true);
    controls_.SetCaption(Control::cmdShowHide, "Hide");
    controls_.SetEnabled(Control::cmdClear, true);
    if (state_.ShowDeviations)
      controls_.SetCaption(Control::lblCoordinates, std::string(state_.LeaveOneOut ? "L. Dev. : " : "l. dev. : ") +
                                                        FormatTwoDecimals(largestDeviation_));
  }
  const bool enough = count >= 3;
  controls_.SetEnabled(Control::cmdIndexLines, enough);
  controls_.SetEnabled(Control::chkOrientConsistency, enough);
  controls_.SetEnabled(Control::cmdCorrect_PC_CL0, enough);
  // Three lines are not enough to enable this button, so the redraw only ever turns it off.
  if (!enough) controls_.SetEnabled(Control::cmdCorrect_PC_CL, false);
}

// Zeroing the counts is sufficient, as drawing and hit tests stop at them; old disks stay in their
// slots until overwritten.
void LineEditor::EraseAllLineDisks() {
  state_.CurrentLineCount = 0;
  state_.LinePointCount.fill(0);
  state_.LastLineClosed = true;
  CanvasRedrawAll();
}

}  // namespace mirvo
