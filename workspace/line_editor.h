// The line-marking editor on the pattern canvas: a state machine fed with the canvas's mouse
// events that starts, extends, closes, drags and deletes marked lines and points, redraws every
// marked line with its fitted cone trace, its marker disks and, on request, the deviation of
// every point, and keeps the fitting buttons in step with the number of lines.
//
// Mouse arguments: Button is 1 (left), 2 (right) or 4 (middle) for a press or release, and the
// sum of the held buttons for a move; Shift is the sum of 1 (Shift), 2 (Ctrl) and 4 (Alt). Both
// are compared for equality only (Shift = 2 means Ctrl alone). X and Y are canvas pixels,
// unrounded. The editor works on the marked-line table of the program state (see
// workspace/marked_lines.h) and draws on a canvas; it shows nothing itself except through the
// platform services (cursors, sounds) and the control panel.
//
// States: Idle (LastLineClosed), Marking (line CurrentLineCount open), Dragging (left button
// held on a point, PointGrabbed), Popup (right button held on a point), Deleting (middle press
// on a point while Idle; the release ends it).
#pragma once

#include "common/exchange_files.h"
#include "model/module_shell.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "core/canvas.h"
#include "model/control_panel.h"
#include "workspace/neighbour_services.h"

#include <string>

namespace mirvo {

class LineEditor {
 public:
  LineEditor(ProgramState& State, core::Canvas& Canvas, PlatformServices& Services, ModuleShell& Shell,
             ControlPanel& Controls, NeighbourServices& Neighbours);

  // The canvas the disks and traces are drawn on (the pattern window's, replaced when the
  // window rebuilds its picture).
  void SetCanvas(core::Canvas& Canvas) { canvas_ = &Canvas; }
  core::Canvas& Canvas() { return *canvas_; }

  void picCanvas_MouseDown(int Button, int Shift, float X, float Y);
  void picCanvas_MouseUp(int Button, int Shift, float X, float Y);
  void picCanvas_MouseMove(int Button, int Shift, float X, float Y);

  // Hit test over lines 1 ... CurrentLineCount and their points, lower numbers first; a hit sets
  // SelectedLine and SelectedPoint.
  bool FindDiskAt(int X, int Y);
  // Deletes the selected point (lines keep at least 3 points) or its whole line (the last line
  // moves into its place). Draws nothing.
  void DeleteMarkedPoint(bool WholeLine);
  // Clears the canvas drawings and draws every marked line again; sets the button states.
  void CanvasRedrawAll();
  // Removes every marked line and redraws.
  void EraseAllLineDisks();

  // The overall largest deviation of the last redraw, tenths of a pixel (-1 without lines).
  double LargestDeviation() const { return largestDeviation_; }

 private:
  void Sound(int n);
  void SetCanvasCursor(const char* file);
  void DrawLine(int line);

  ProgramState& state_;
  core::Canvas* canvas_;
  PlatformServices& services_;
  ModuleShell& shell_;
  ControlPanel& controls_;
  NeighbourServices& neighbours_;
  double largestDeviation_ = -1;
};

// Text of the coordinates label: "( " X ", " Y ")" with X and Y rounded half to even.
std::string CoordinatesText(float X, float Y);
// A value formatted with two decimals and a point ("0.00"); non-finite values give "0.00".
std::string FormatTwoDecimals(double Value);

}  // namespace mirvo
