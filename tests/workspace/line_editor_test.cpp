// The line-marking editor as a state machine: mouse scripts against a recording canvas.
#include "workspace/line_editor.h"

#include "common/linalg.h"
#include "model/platform_services_double.h"
#include "workspace/cone_fit.h"
#include "workspace/marked_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace mirvo {
namespace {

using core::RecordingCanvas;
using Kind = core::RecordingCanvas::Kind;

// The codes are separate bits, as the handlers take them: Ctrl is 2, and the value 3 used in the
// deletion table is Shift and Ctrl together.
constexpr int L = 1, R = 2, M = 4;
constexpr int kCtrl = 2;

// A neighbour that records the profile calls and can pretend the popup is shown.
class RecordingNeighbours : public NeighbourServices {
 public:
  void OpenProfilePopup(float, float) override {
    // The popup stays "shown" after this call until a test clears popupVisible, so the mouse
    // release that follows a right press finds it open.
    ++popups;
    popupVisible = true;
  }
  bool ProfilePopupVisible() const override { return popupVisible; }
  void MovePointAlongNormal() override { ++moves; }
  // Stores the argument of each call, so that a test can compare both the number of rewrites and
  // their kind in one step.
  void RewriteProfilesFile(bool whole) override { rewrites.push_back(whole); }
  void SetTuningControls(bool enabled) override { tuning.push_back(enabled); }
  int popups = 0;
  int moves = 0;
  bool popupVisible = false;
  std::vector<bool> rewrites;
  std::vector<bool> tuning;
};

// A point on a circle of 120 pixels around the picture centre (a cone along the beam).
CanvasPoint OnCircle(double degrees, double radius = 120) {
  // The centre (256, 256) is the middle of the 512 by 512 canvas. OnCircle(0) is (376, 256) and
  // OnCircle(90) is (256, 376), so angles grow towards larger Y.
  const double a = degrees * mirvo::la::kPi / 180;
  return {256 + radius * std::cos(a), 256 + radius * std::sin(a)};
}

// Wires the editor to recording doubles and a real ProgramState. Tests drive it through the mouse
// handlers and then read the state, the canvas figures and the control panel. They may change the
// state between clicks, because the editor works on this same object.
class LineEditorTest : public ::testing::Test {
 protected:
  LineEditorTest()
      : canvas(512, 512),
        shell(services, "/nonexistent/program/"),
        editor(state, canvas, services, shell, controls, neighbours) {
    // The defaults go in first, so that the three values set after them have the last word.
    // LastLineClosed must be true for the first left press to start a new line instead of
    // extending one.
    SetDefaults(state);
    state.PatternSize = {512, 512};
    state.LastLineClosed = true;
    state.BeepOn = true;
  }
  // A press and a release at the same place, with no move between them. Tests that need to look at
  // the state while the button is down, or to drag, call the handlers themselves.
  void Click(int button, CanvasPoint p, int shift = 0) {
    editor.picCanvas_MouseDown(button, shift, static_cast<float>(p.X), static_cast<float>(p.Y));
    editor.picCanvas_MouseUp(button, shift, static_cast<float>(p.X), static_cast<float>(p.Y));
  }
  // A closed line through the given points: left presses, the last one right.
  void MarkClosedLine(const std::vector<CanvasPoint>& points) {
    // Needs at least one point. The last point is left out here and given by the right press,
    // which adds it and closes the line. Neighbouring points must lie further apart than the hit
    // radius, or a press would land on an existing marker.
    for (std::size_t k = 0; k + 1 < points.size(); ++k) Click(L, points[k]);
    Click(R, points.back());
  }
  // Line and point numbers count from 1, as in the calls of AddMarkingDisk, while the tables count
  // from 0.
  int Count(int line) const { return state.LinePointCount[line - 1]; }
  CanvasPoint At(int line, int point) const {
    // The slot must hold a disk, so callers ask only for points that they expect to exist.
    const auto& d = state.LineDisks[line - 1][point - 1];
    return {d->XCenter(), d->YCenter()};
  }
  // Clearing the canvas drops the earlier figures, so after a redraw this counts the segments of
  // that redraw and not of the whole script.
  std::size_t Lines() const { return canvas.FiguresOf(Kind::Line).size(); }
  int SoundsNamed(const std::string& n) const {
    int k = 0;
    // Looks for the file name anywhere in the recorded path, so the folder does not matter. Each
    // match adds 1, since true converts to 1.
    for (const auto& s : services.sounds) k += s.find("sound" + n + ".wav") != std::string::npos;
    return k;
  }

  // Members are built in this order and destroyed in reverse. The shell needs the services and the
  // editor needs everything above it, so the editor has to stay last.
  ProgramState state;
  RecordingCanvas canvas;
  RecordingPlatformServices services;
  ModuleShell shell;
  RecordingControlPanel controls;
  RecordingNeighbours neighbours;
  LineEditor editor;
};

// --- Marking on free canvas: a table of click scripts ---------------------------------------

struct ClickScript {
  const char* name;
  // The clicks are sent in order to one editor, so what a click does depends on whether those
  // before it left a line open.
  std::vector<std::pair<int, double>> clicks;  // button, angle on the circle
  int lines;
  int points;  // of line 1
  bool closed;
  bool coneDrawn;  // more than the straight segments of short lines
  // Compared only when coneDrawn is false; in the rows with a cone the 0 is not checked.
  std::size_t straightSegments;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside that of LineEditorTest.
class MarkingScripts : public LineEditorTest, public ::testing::WithParamInterface<ClickScript> {};

// Runs one script and then checks the line table, the open or closed flag and what the last redraw
// left on the canvas.
TEST_P(MarkingScripts, GiveTheExpectedLine) {
  const ClickScript& c = GetParam();
  for (auto [button, angle] : c.clicks) Click(button, OnCircle(angle));
  EXPECT_EQ(state.CurrentLineCount, c.lines);
  // With no line expected, the slot count is left unchecked, because a slot beyond
  // CurrentLineCount may hold an old count.
  if (c.lines > 0) {
    EXPECT_EQ(Count(1), c.points);
  }
  EXPECT_EQ(state.LastLineClosed, c.closed);
  if (c.coneDrawn) {
    EXPECT_GT(Lines(), 100u);  // a traced circle is hundreds of short segments
  } else {
    EXPECT_EQ(Lines(), c.straightSegments);
  }
}

// The grabbing script presses half a degree from its first marker, which is 120 * 0.5 * pi / 180,
// or about 1 pixel, and so within the hit radius. The other marking clicks are many pixels apart
// and add points. Two points give a straight segment, and three give a fitted cone whether or not
// the line is closed.
INSTANTIATE_TEST_SUITE_P(
    Editor, MarkingScripts,
    ::testing::Values(
        ClickScript{"LeftLeftRightClosesAFittedThreePointLine", {{L, 0}, {L, 90}, {R, 200}}, 1, 3, true, true, 0},
        ClickScript{"LeftRightIsOneStraightSegment", {{L, 0}, {R, 90}}, 1, 2, true, false, 1},
        ClickScript{"RightAloneClosesAOnePointLineOnlyWhenMarking", {{R, 0}}, 0, 0, true, false, 0},
        ClickScript{"MiddleInIdleDoesNothing", {{M, 0}}, 0, 0, true, false, 0},
        ClickScript{"MiddleWhileMarkingAddsAndKeepsOpen", {{L, 0}, {M, 60}, {M, 120}}, 1, 3, false, true, 0},
        ClickScript{"LeftNearAMarkerGrabsItInsteadOfAdding", {{L, 0}, {L, 0.5}}, 1, 1, false, false, 0},
        ClickScript{
            "MiddleOnAMarkerWhileMarkingDoesNothing", {{L, 0}, {L, 90}, {L, 180}, {M, 90}}, 1, 3, false, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The colour follows the state of the line at redraw: once a line is closed its markers change
// from ColorMarking to ColorDetected.
TEST_F(LineEditorTest, OpenLineIsDrawnInTheMarkingColourClosedLinesInTheDetectedColour) {
  state.ColorMarking = 111;
  state.ColorDetected = 222;
  MarkClosedLine({OnCircle(0), OnCircle(90), OnCircle(180)});
  Click(L, OnCircle(270, 60));
  auto discs = canvas.FiguresOf(Kind::FilledCircle);
  // Three disks of the closed line and one of the open line. They are drawn line by line, so index
  // 3 is the open one.
  ASSERT_EQ(discs.size(), 4u);
  EXPECT_EQ(discs[0].fillColour, 222);
  EXPECT_EQ(discs[3].fillColour, 111);
  EXPECT_EQ(discs[3].radius, state.DiskSize);
}

// --- Capacities -----------------------------------------------------------------------------

TEST_F(LineEditorTest, AThirtyThirdLineCannotBeStarted) {
  // Lines of two points, 14 pixels apart in x and 20 in y, so no press falls on an earlier marker.
  // The last line is at x = 20 + 14 * 31 = 454, still on the canvas.
  for (int i = 0; i < kMaxLines; ++i) {
    Click(L, {20.0 + 14 * i, 40});
    Click(R, {20.0 + 14 * i, 60});
  }
  ASSERT_EQ(state.CurrentLineCount, kMaxLines);
  // Far from the rows at y = 40 and y = 60, so the line count stays the same because the table is
  // full and not because a marker was grabbed.
  Click(L, {300, 300});
  EXPECT_EQ(state.CurrentLineCount, kMaxLines);
  EXPECT_TRUE(state.LastLineClosed);
  EXPECT_EQ(Count(kMaxLines), 2);
}

// A press at full capacity does not add its point; it ends the line, whichever marking button is
// used. The middle button shows this best, as it otherwise leaves the line open.
TEST_F(LineEditorTest, TheClickThatWouldAddA65thPointClosesTheLine) {
  // Steps of 5 degrees put neighbours about 10.5 pixels apart, more than the largest hit radius of
  // 5, so each of the 64 presses adds a point. The last lies at 315 degrees.
  for (int j = 0; j < kMaxPoints; ++j) Click(L, OnCircle(j * 5.0));
  ASSERT_EQ(Count(1), kMaxPoints);
  ASSERT_FALSE(state.LastLineClosed);
  Click(M, OnCircle(330, 60));
  EXPECT_EQ(Count(1), kMaxPoints);
  EXPECT_TRUE(state.LastLineClosed);
}

TEST_F(LineEditorTest, ANewLineStartsEmptyEvenWhenAnEarlierLineLeftACountInItsSlot) {
  // What a cone dropped for too few points leaves behind: the slot count of line 1 stays 3.
  AddMarkingDisk(state, 1, 1, 50, 50, &canvas);
  AddMarkingDisk(state, 1, 2, 60, 50, &canvas);
  AddMarkingDisk(state, 1, 3, 70, 50, &canvas);
  // Set by hand, since AddMarkingDisk fills a slot without touching the count.
  state.LinePointCount[0] = 3;
  state.CurrentLineCount = 0;
  Click(L, OnCircle(0));
  EXPECT_EQ(Count(1), 1);
  // The new point must also replace the old disk at x = 50, not merely reset the count.
  EXPECT_FLOAT_EQ(At(1, 1).X, OnCircle(0).X);
}

TEST_F(LineEditorTest, LoadedProfilesBlockANewLine) {
  state.ProfilesLoaded = true;
  Click(L, OnCircle(0));
  EXPECT_EQ(state.CurrentLineCount, 0);
}

// --- Deleting -------------------------------------------------------------------------------

TEST_F(LineEditorTest, CtrlMiddleDeletesTheWholeLineAndTheLastLineTakesItsPlace) {
  for (int i = 0; i < 5; ++i)
    MarkClosedLine({OnCircle(0, 40 + 30 * i), OnCircle(60, 40 + 30 * i), OnCircle(120, 40 + 30 * i)});
  const CanvasPoint fifthFirst = At(5, 1);
  Click(M, OnCircle(60, 70), kCtrl);  // a point of line 2
  EXPECT_EQ(state.CurrentLineCount, 4);
  EXPECT_EQ(Count(2), 3);
  EXPECT_FLOAT_EQ(At(2, 1).X, fifthFirst.X);
  EXPECT_EQ(Count(5), 0);
  EXPECT_EQ(SoundsNamed("2"), 1);
}

struct DeleteCase {
  const char* name;
  int points;
  // 0 for no key, 2 for Ctrl and 3 for Shift with Ctrl.
  int shift;
  int expectLines;
  int expectPoints;
};
class DeletePoint : public LineEditorTest, public ::testing::WithParamInterface<DeleteCase> {};

// Without the line-deleting key, a line of three points keeps them all, because three is the
// fewest that a cone can be fitted to.
TEST_P(DeletePoint, KeepsAtLeastThreePoints) {
  const DeleteCase& c = GetParam();
  std::vector<CanvasPoint> pts;
  for (int j = 0; j < c.points; ++j) pts.push_back(OnCircle(j * 40.0));
  MarkClosedLine(pts);
  Click(M, pts[1], c.shift);
  EXPECT_EQ(state.CurrentLineCount, c.expectLines);
  if (c.expectLines > 0) {
    EXPECT_EQ(Count(1), c.expectPoints);
  }
  EXPECT_EQ(SoundsNamed("2"), 1);  // played even when nothing is deleted
  // True only in the rows where one point went, here 4 to 3. This also keeps At away from the row
  // whose line is gone and whose slots are empty.
  if (c.expectPoints == c.points - 1) {
    EXPECT_FLOAT_EQ(At(1, 2).X, static_cast<float>(pts[2].X));  // the gap is closed
  }
}

// Ctrl deletes the line only when held alone. The value 3 contains the Ctrl bit and still removes
// a single point, so the editor must compare the whole value and not test that bit.
INSTANTIATE_TEST_SUITE_P(Editor, DeletePoint,
                         ::testing::Values(DeleteCase{"FourPointsLoseOne", 4, 0, 1, 3},
                                           DeleteCase{"ShiftCtrlDeletesOnlyThePoint", 4, 3, 1, 3},
                                           DeleteCase{"ThreePointsStay", 3, 0, 1, 3},
                                           DeleteCase{"CtrlOnTheOnlyLineLeavesNone", 3, kCtrl, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The button is seen enabled first, so the later check proves a change and not a state that was
// there from the start.
TEST_F(LineEditorTest, DeletingTheLastLineDisablesShowAndClear) {
  MarkClosedLine({OnCircle(0), OnCircle(90), OnCircle(180)});
  EXPECT_TRUE(controls.IsEnabled(Control::cmdClear));
  Click(M, OnCircle(90), kCtrl);
  EXPECT_FALSE(controls.IsEnabled(Control::cmdShowHide));
  EXPECT_FALSE(controls.IsEnabled(Control::cmdClear));
  EXPECT_TRUE(state.LastLineClosed);
}

TEST_F(LineEditorTest, DeletingWithProfilesLoadedRewritesTheProfileFile) {
  MarkClosedLine({OnCircle(0), OnCircle(90), OnCircle(180), OnCircle(270)});
  // Set after the line is marked, because loaded profiles would keep the line from being started.
  state.ProfilesLoaded = true;
  Click(M, OnCircle(90));
  // Exactly one rewrite, with whole = false. The line had four points, so the middle press did
  // remove one.
  EXPECT_EQ(neighbours.rewrites, std::vector<bool>{false});
}

// --- Dragging and the popup -----------------------------------------------------------------

TEST_F(LineEditorTest, DraggingMovesThePointAndRestoresTheCursor) {
  MarkClosedLine({OnCircle(0), OnCircle(90), OnCircle(180)});
  const CanvasPoint p = OnCircle(90);
  // A left press on a marker grabs it. The grab lasts until the release, and moves in between
  // carry the point along.
  editor.picCanvas_MouseDown(L, 0, static_cast<float>(p.X), static_cast<float>(p.Y));
  EXPECT_TRUE(state.PointGrabbed);
  editor.picCanvas_MouseMove(L, 0, 300.25f, 310.5f);
  editor.picCanvas_MouseUp(L, 0, 300.25f, 310.5f);
  EXPECT_FALSE(state.PointGrabbed);
  EXPECT_EQ(Count(1), 3);
  // The disk keeps the fractions of the mouse position; only the caption shows whole pixels.
  EXPECT_FLOAT_EQ(At(1, 2).X, 300.25f);
  EXPECT_FLOAT_EQ(At(1, 2).Y, 310.5f);
  EXPECT_EQ(controls.Caption(Control::lblCoordinates), "( 300, 310)");  // 310.5 rounds to even
  ASSERT_FALSE(services.widgetCursors.empty());
  EXPECT_EQ(services.widgetCursors.back(), (std::pair<std::string, CursorId>("picCanvas", 0)));
  bool askedForNormal = false;
  // Gathers over all recorded calls, since the order and number of cursor loads are not fixed
  // here.
  for (const auto& c : services.calls)
    askedForNormal |= c.service == "LoadCursorFile" && c.detail.find("Icons/Cursors/NORMAL04.cur") != std::string::npos;
  EXPECT_TRUE(askedForNormal);
}

// A drag that leaves the canvas keeps the point on the picture's border, where a saved project
// can hold it; the coordinates shown are the mouse's.
TEST_F(LineEditorTest, DraggingBeyondTheCanvasStopsThePointAtTheBorder) {
  MarkClosedLine({OnCircle(0), OnCircle(90), OnCircle(180)});
  const CanvasPoint p = OnCircle(90);
  editor.picCanvas_MouseDown(L, 0, static_cast<float>(p.X), static_cast<float>(p.Y));
  // Each coordinate is held on its own between 0 and the picture side: -40.5 becomes 0 and 700
  // becomes 512. The upper border is 512 itself, not the last pixel 511. The caption still rounds
  // the raw -40.5, half to even, to -40.
  editor.picCanvas_MouseMove(L, 0, -40.5f, 700.0f);
  EXPECT_FLOAT_EQ(At(1, 2).X, 0.0f);
  EXPECT_FLOAT_EQ(At(1, 2).Y, 512.0f);
  EXPECT_EQ(controls.Caption(Control::lblCoordinates), "( -40, 700)");
  // The opposite corner in the same drag, so a point held at one border is still free to follow
  // the mouse to another.
  editor.picCanvas_MouseMove(L, 0, 530.0f, -3.0f);
  editor.picCanvas_MouseUp(L, 0, 530.0f, -3.0f);
  EXPECT_FLOAT_EQ(At(1, 2).X, 512.0f);
  EXPECT_FLOAT_EQ(At(1, 2).Y, 0.0f);
}

TEST_F(LineEditorTest, RightOnAMarkerOpensThePopupOnlyWhenNoShortLineIsOpen) {
  MarkClosedLine({OnCircle(0), OnCircle(90), OnCircle(180)});
  Click(L, OnCircle(30, 60));
  Click(L, OnCircle(120, 60));  // an open line of 2 points
  Click(R, OnCircle(90));
  EXPECT_EQ(neighbours.popups, 0);
  Click(L, OnCircle(220, 60));  // now 3 points
  neighbours.popupVisible = false;
  // Press and release are sent apart, so that the popup can be checked before the release acts on
  // it.
  editor.picCanvas_MouseDown(R, 0, static_cast<float>(OnCircle(90).X), static_cast<float>(OnCircle(90).Y));
  EXPECT_EQ(neighbours.popups, 1);
  EXPECT_EQ(state.ProfileWheelShift, 0);
  // The popup still counts as shown, so this release asks for the move along the normal; its own
  // position (0, 0) plays no part. The total of 1 also shows that the earlier releases asked for
  // none.
  editor.picCanvas_MouseUp(R, 0, 0, 0);
  EXPECT_EQ(neighbours.moves, 1);
  EXPECT_EQ(Count(2), 3);  // the press on a marker added no point to the open line
}

// --- Redraw, deviations and button states ---------------------------------------------------

TEST_F(LineEditorTest, EveryPressDisablesTheFitButtonsAndTheRedrawFollowsTheLineCount) {
  // Switched on by hand, as nothing in this script enables them and the press could not otherwise
  // be seen to switch them off.
  for (Control c : {Control::cmdCorrect_PC_CL, Control::cmdStrainDetermination, Control::optStrainDetType_1})
    controls.SetEnabled(c, true);
  Click(L, OnCircle(0));
  EXPECT_FALSE(controls.IsEnabled(Control::cmdCorrect_PC_CL));
  EXPECT_FALSE(controls.IsEnabled(Control::cmdStrainDetermination));
  EXPECT_FALSE(controls.IsEnabled(Control::optStrainDetType_1));
  EXPECT_EQ(neighbours.tuning, std::vector<bool>{false});
  Click(R, OnCircle(90));
  EXPECT_FALSE(controls.IsEnabled(Control::cmdIndexLines));
  MarkClosedLine({OnCircle(0, 60), OnCircle(90, 60), OnCircle(180, 60)});
  EXPECT_FALSE(controls.IsEnabled(Control::cmdIndexLines));
  MarkClosedLine({OnCircle(0, 200), OnCircle(90, 200), OnCircle(180, 200)});
  EXPECT_TRUE(controls.IsEnabled(Control::cmdIndexLines));
  EXPECT_TRUE(controls.IsEnabled(Control::chkOrientConsistency));
  EXPECT_TRUE(controls.IsEnabled(Control::cmdCorrect_PC_CL0));
  EXPECT_EQ(controls.Caption(Control::cmdShowHide), "Hide");
}

TEST_F(LineEditorTest, DeviationsArePrintedAndTheLargestGoesToTheLabel) {
  // Four circle points, one pushed 1 pixel outwards: with leave-one-out that point is about
  // 10 tenths of a pixel off the cone of the other three.
  MarkClosedLine({OnCircle(0), OnCircle(90), OnCircle(180, 121), OnCircle(270)});
  // The flags are set after marking, so the redraws during the clicks did not use them and the
  // explicit redraw is needed.
  state.ShowDeviations = true;
  state.LeaveOneOut = true;
  editor.CanvasRedrawAll();
  // Deviations are kept in tenths of a pixel, so the 1 pixel push shows as about 10.
  EXPECT_NEAR(state.PointDeviation[0][2], 10.0, 0.6);
  EXPECT_NEAR(editor.LargestDeviation(), state.PointDeviation[0][2], 1e-12);
  EXPECT_EQ(controls.Caption(Control::lblCoordinates).rfind("L. Dev. : ", 0), 0u);
  EXPECT_EQ(controls.Caption(Control::lblCoordinates), "L. Dev. : " + FormatTwoDecimals(editor.LargestDeviation()));
  auto texts = canvas.FiguresOf(Kind::Text);
  ASSERT_EQ(texts.size(), 5u);  // four deviations and the largest once more
  // The largest deviation is printed a second time, last and in its own colour, so that it lies
  // over the first print.
  EXPECT_EQ(texts.back().drawColour, state.ColorSimulated);
  EXPECT_EQ(texts.back().text, std::to_string(static_cast<int>(std::nearbyint(state.PointDeviation[0][2]))));
  const CanvasPoint p = OnCircle(180, 121);
  // The text stands 5 pixels right of its point. The point is at (256 - 121, 256), so the text is
  // at (140, 256).
  EXPECT_EQ(texts.back().a,
            (core::CanvasPoint{static_cast<int>(std::nearbyint(p.X + 5)), static_cast<int>(std::nearbyint(p.Y))}));
}

TEST_F(LineEditorTest, WithLeaveOneOutTheDrawnTraceIsTheFitWithoutTheLastPoint) {
  // The fourth point lies at radius 150, off the circle of the other three, so a fit through all
  // four would give a visibly different trace.
  const std::vector<CanvasPoint> pts{OnCircle(0), OnCircle(90), OnCircle(180), OnCircle(300, 150)};
  MarkClosedLine(pts);
  state.LeaveOneOut = true;
  editor.CanvasRedrawAll();
  const DetectorGeometry g = DisplayedGeometry(state);
  const std::vector<CanvasPoint> firstThree(pts.begin(), pts.begin() + 3);
  auto k = FitLineCone(firstThree, 0, 1.0, g);
  ASSERT_TRUE(k);
  // The trace is expected for the fitted vector with all three signs turned, and the segments must
  // then agree one by one, in order and direction.
  auto expected = FittedConicSegments({-(*k)[0], -(*k)[1], -(*k)[2]}, g);
  auto drawn = canvas.FiguresOf(Kind::Line);
  ASSERT_EQ(drawn.size(), expected.size());
  for (std::size_t s = 0; s < drawn.size(); ++s) {
    EXPECT_EQ(drawn[s].a, (core::CanvasPoint{expected[s].X1, expected[s].Y1}));
    EXPECT_EQ(drawn[s].b, (core::CanvasPoint{expected[s].X2, expected[s].Y2}));
  }
}

// Points on one straight line allow no cone fit. The line stays in the table but is drawn as
// markers alone, without the straight segment that a two-point line gets, and its deviations are
// exactly zero, not left over from an earlier redraw.
TEST_F(LineEditorTest, ThreeCollinearPointsDrawNoConeAndHaveZeroDeviations) {
  MarkClosedLine({{100, 100}, {200, 100}, {300, 100}});
  state.ShowDeviations = true;
  editor.CanvasRedrawAll();
  EXPECT_EQ(Lines(), 0u);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(state.PointDeviation[0][j], 0.0);
}

TEST_F(LineEditorTest, EraseAllLineDisksEmptiesTheTableAndRedraws) {
  MarkClosedLine({OnCircle(0), OnCircle(90), OnCircle(180)});
  // Leaves a second line open, so that erasing must also reset LastLineClosed.
  Click(L, OnCircle(0, 60));
  const int clears = canvas.ClearCount();
  editor.EraseAllLineDisks();
  EXPECT_EQ(state.CurrentLineCount, 0);
  EXPECT_TRUE(state.LastLineClosed);
  for (int c : state.LinePointCount) EXPECT_EQ(c, 0);
  // One more clear means one redraw for the whole erasure, not one for each line.
  EXPECT_EQ(canvas.ClearCount(), clears + 1);
  EXPECT_TRUE(canvas.Figures().empty());
}

// A point restored far off its picture (a pixel size made much smaller since it was saved): the
// line of two points towards it is drawn in its direction, and its disk is drawn far off, whatever
// the distance.
TEST_F(LineEditorTest, ALineTowardsAPointFarOffThePictureKeepsItsDirection) {
  AddMarkingDisk(state, 1, 1, 100, 100, &canvas);
  AddMarkingDisk(state, 1, 2, 1e12, 1e10 + 100, &canvas);
  state.LinePointCount[0] = 2;
  state.CurrentLineCount = 1;
  editor.CanvasRedrawAll();
  const auto lines = canvas.FiguresOf(Kind::Line);
  ASSERT_EQ(lines.size(), 1u);
  // The segment runs from the second point to the first, so its start a is the far end.
  const core::CanvasPoint far = lines[0].a, near = lines[0].b;
  EXPECT_EQ(near, (core::CanvasPoint{100, 100}));
  ASSERT_GT(far.x, 512);
  // The slope is 1e10 / 1e12 = 0.01. Holding x and y at a limit separately would turn both into
  // the same large number and the slope into about 1, so the end has to be shortened along the
  // line.
  EXPECT_NEAR(double(far.y - near.y) / (far.x - near.x), 0.01, 1e-4);
  const auto disks = canvas.FiguresOf(Kind::FilledCircle);
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_GT(disks[1].a.x, 512);
}

// --- Disks ----------------------------------------------------------------------------------

TEST(DiskTest, HitRadiusFollowsTheDiskSize) {
  // Indexed by size - 1: the radius is 3 for size 1, 4 for sizes 2 to 4 and 5 for size 5.
  const int expected[] = {3, 4, 4, 4, 5};
  for (int size = 1; size <= 5; ++size) EXPECT_EQ(DiskHitRadius(size), expected[size - 1]) << size;
  Disk d;
  EXPECT_EQ(d.XCenter(), 0.0f);
  EXPECT_FALSE(d.Delete());
  d.SetXCenter(100);
  d.SetYCenter(100);
  // Size 2 has a hit radius of 4. A distance of exactly 4 still counts as inside, while (103, 103)
  // is sqrt(18), about 4.24, away and is outside, so the area is a circle and not a square.
  EXPECT_TRUE(d.Inside(104, 100, 2));
  EXPECT_FALSE(d.Inside(103, 103, 2));
}

TEST(DiskTest, DrawRoundsTheCentreHalfToEven) {
  RecordingCanvas canvas(64, 64);
  Disk d;
  d.SetCanvas(&canvas);
  // Both halves are exact in a float. Half to even gives 10 and 12, where rounding halves up would
  // give 11 and 12.
  d.SetXCenter(10.5f);
  d.SetYCenter(11.5f);
  d.Draw(3);
  auto f = canvas.FiguresOf(Kind::FilledCircle);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].a, (core::CanvasPoint{10, 12}));
  EXPECT_EQ(f[0].radius, 3);
}

// A centre beyond the range of a single (a saved point restored with a far smaller pixel size)
// is held at the largest single of its sign, and drawn far off the canvas, as unseen.
TEST(DiskTest, ACentreBeyondTheRangeOfASingleIsHeldAtTheLargestAndDrawnFarOff) {
  const struct {
    double x, y;
    float heldX, heldY;
    core::CanvasPoint drawn;
  } cases[] = {
      {1e300, -1e39, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), {16777216, -16777216}},
      {-std::numeric_limits<double>::infinity(),
       3e38,
       -std::numeric_limits<float>::max(),
       3e38f,
       {-16777216, 16777216}},
      {2e7, -20.5, 2e7f, -20.5f, {16777216, -20}},
  };
  // Storing and drawing have separate limits. In the last row 2e7 fits a float and is stored
  // unchanged, but is drawn at 16777216, while -20.5 is within both limits and is merely rounded
  // to -20.
  for (const auto& c : cases) {
    RecordingCanvas canvas(64, 64);
    ProgramState state;
    AddMarkingDisk(state, 1, 1, c.x, c.y, &canvas);
    const Disk& disk = *state.LineDisks[0][0];
    EXPECT_EQ(disk.XCenter(), c.heldX) << c.x;
    EXPECT_EQ(disk.YCenter(), c.heldY) << c.y;
    disk.Draw(2);
    const auto drawn = canvas.FiguresOf(Kind::FilledCircle);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].a, c.drawn) << c.x << " " << c.y;
  }
}

TEST(DiskTest, AddMarkingDiskReplacesTheSlotAndKeepsTheCount) {
  ProgramState state;
  state.LinePointCount[0] = 2;
  AddMarkingDisk(state, 1, 2, 5, 6, nullptr);
  auto first = state.LineDisks[0][1];
  AddMarkingDisk(state, 1, 2, 7, 8, nullptr);
  // The second call puts a new disk into the slot instead of moving the old one. The count stays
  // as the caller set it, so callers that append must raise it themselves.
  EXPECT_NE(state.LineDisks[0][1], first);
  EXPECT_FLOAT_EQ(state.LineDisks[0][1]->XCenter(), 7.0f);
  EXPECT_EQ(state.LinePointCount[0], 2);
  // Lines run from 1 to 32 and points from 1 to 64; one past either end of the table throws
  // instead of writing outside it.
  EXPECT_THROW(AddMarkingDisk(state, 33, 1, 0, 0, nullptr), std::out_of_range);
  EXPECT_THROW(AddMarkingDisk(state, 1, 65, 0, 0, nullptr), std::out_of_range);
}

}  // namespace
}  // namespace mirvo
