// The profile-matching controller with the real line-marking editor, a recording canvas, the
// recording platform services and synthetic patterns: saving on one pattern, loading on another
// and fitting; the popup's marker; the working file's upkeep on deletions; refused files; the
// erase rule; the failure paths.
#include "profiles/profile_matching.h"

#include "model/platform_services_double.h"
#include "tests/profiles/profile_fixtures.h"
#include "tests/support/test_folder.h"
#include "workspace/line_editor.h"
#include "workspace/marked_lines.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace mirvo::profiles {
namespace {

namespace fs = std::filesystem;
using core::RecordingCanvas;
using mirvo::test::ReadFile;
using mirvo::test::TempFolderTest;
using mirvo::test::WriteFile;
using test::Picture;
using test::SignedTraceDistance;

// Buttons go into the first argument of the mouse handlers and kCtrl into the second, so kCtrl and
// kRight may share the value 2 without clashing.
constexpr int kLeft = 1, kRight = 2, kMiddle = 4, kCtrl = 2;

// The saved coordinates carry eight significant digits, which gives back the single-precision
// position to within one unit in the last place.
void ExpectSamePoints(const MarkedLinesF& a, const MarkedLinesF& b) {
  // The size checks are assertions because the loops below index both lists with the same numbers.
  // They end only this helper, not the calling test.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].size(), b[i].size()) << "line " << i + 1;
    for (std::size_t j = 0; j < a[i].size(); ++j) {
      // Between 256 and 512 neighbouring single-precision numbers are about 0.00003 apart, so 1e-4
      // allows one unit in the last place and little more.
      EXPECT_NEAR(a[i][j].X, b[i][j].X, 1e-4) << i + 1 << "/" << j + 1;
      EXPECT_NEAR(a[i][j].Y, b[i][j].Y, 1e-4) << i + 1 << "/" << j + 1;
    }
  }
}

// Stands in for the tool frame and the popup window. The controller's questions are answered from
// plain fields that a test sets beforehand, and its calls are recorded for the checks afterwards.
class FakeWindows : public ProfileWindows {
 public:
  void ShowProfileFrame(bool Shown) override {
    shown = Shown;
    // The sequence is kept besides the current value, so a test can tell a single toggle from
    // repeated calls.
    frameCalls.push_back(Shown);
  }
  bool ProfileFrameShown() const override { return shown; }
  bool GridSearchSelected() const override { return grid; }
  bool ShowCorrelationChecked() const override { return showCorrelation; }
  core::Canvas& PopupCanvas() override { return popup; }
  void PlacePopup(int Left, int Top) override { place = {Left, Top}; }
  void PopupChanged() override { ++popupChanges; }

  bool shown = false;
  // True selects the grid search; a test sets false to run the fit with the other search.
  bool grid = true;
  bool showCorrelation = false;
  std::vector<bool> frameCalls;
  RecordingCanvas popup{kPopupSize, kPopupSize};
  // No expected placement has negative coordinates, so a popup that was never placed cannot pass a
  // check by chance.
  PopupPlace place{-1, -1};
  int popupChanges = 0;
};

// Hands redraws and deletions to the real editor, so points erased by the controller take the same
// path as points deleted with the mouse. It keeps references only: the editor and the canvas must
// outlive it.
class EditorWorkspace : public ProfileWorkspace {
 public:
  EditorWorkspace(LineEditor& Editor, RecordingCanvas& Canvas) : editor(Editor), canvas(Canvas) {}
  void CanvasRedrawAll() override {
    editor.CanvasRedrawAll();
    ++redraws;
  }
  void DeleteMarkedPoint(bool WholeLine) override { editor.DeleteMarkedPoint(WholeLine); }
  // Only counts the request and marks no points, so tests can check the call but not its result.
  void MarkPointsFromSimulation() override { ++markings; }
  core::Canvas& PatternCanvas() override { return canvas; }
  // The recording canvas has no screen to refresh.
  void PatternCanvasChanged() override {}

  LineEditor& editor;
  RecordingCanvas& canvas;
  int redraws = 0;
  int markings = 0;
};

// The editor's calls on profile matching, forwarded as the composition root forwards them.
struct EditorNeighbours : NeighbourServices {
  // Only binds the references. Rig passes a controller that is not yet constructed, so nothing may
  // be called on it here.
  EditorNeighbours(ProfileMatching& Matching, const RecordingControlPanel& Controls)
      : matching(Matching), controls(Controls) {}
  // The base version updates the state first and the controller follows, so a change of the loaded
  // flag that starts in the editor reaches both.
  void SetProfilesLoaded(ProgramState& State, bool Enabled) override {
    NeighbourServices::SetProfilesLoaded(State, Enabled);
    matching.SetProfilesLoaded(Enabled);
  }
  void OpenProfilePopup(float X, float Y) override { matching.OpenProfilePopup(X, Y); }
  void picProfGetAdjustingNew(bool MoveVsScroll, float X, float Y) override {
    matching.picProfGetAdjustingNew(MoveVsScroll, X, Y);
  }
  void MovePointAlongNormal() override { matching.MovePointAlongNormal(); }
  void RewriteProfilesFile(bool WholeLine) override { matching.RewriteProfilesFile(WholeLine); }
  // Read from the same control panel on which the controller shows and hides the popup, so the
  // editor and the controller cannot disagree about it.
  bool ProfilePopupVisible() const override { return controls.IsVisible(Control::picProfile); }

  ProfileMatching& matching;
  const RecordingControlPanel& controls;
};

// The controller wired to the real editor as the composition root wires them.
struct Rig {
  // Members are constructed in the order of their declaration, not in the order of use, so
  // services has to stay above shell, which takes it here.
  explicit Rig(const std::string& ProgramFolder) : shell(services, ProgramFolder) {}
  ProgramState state;
  RecordingPlatformServices services;
  ModuleShell shell;
  RecordingControlPanel controls;
  RecordingCanvas canvas{512, 512};
  // The objects form a ring: the controller needs the workspace, the workspace the editor, the
  // editor these neighbours, and the neighbours the controller. Binding a reference to the later
  // member closes the ring; using it before the controller is built would be undefined behaviour.
  EditorNeighbours neighbours{matching, controls};  // bound to matching, built last
  LineEditor editor{state, canvas, services, shell, controls, neighbours};
  EditorWorkspace workspace{editor, canvas};
  FakeWindows windows;
  ProfileMatching matching{state, services, shell, controls, workspace, windows};
};

// Each test gets a new Rig with the reference pattern shown and its four ellipses marked. The
// pattern folder and the program folder are separate, so the saved file and the working file can
// be checked independently.
class ProfileMatchingTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    fs::create_directories(Folder() / "program");
    fs::create_directories(Folder() / "patterns");
    rig = std::make_unique<Rig>((Folder() / "program").string() + "/");
    ProgramState& state = rig->state;
    // The defaults come first, so that the geometry and the pattern list set below them are what
    // the test runs with.
    SetDefaults(state);
    const DetectorGeometry& g = P().geometry;
    state.PixelSize = g.PixelSize;
    state.CameraLength = g.CameraLength;
    state.PatternCenter = g.PatternCenter;
    state.PatternSize = g.PatternSize;
    state.LastLineClosed = true;
    // The first entry is the folder and the file names follow, so index 1 is "ref.bmp". The saved
    // file takes its folder and the first part of its name from here.
    state.PatternList = {(Folder() / "patterns").string(), "ref.bmp"};
    state.CurrentPatternIndex = 1;
    // The editor asks through ProfilePopupVisible whether the popup is open, so it has to start
    // hidden.
    rig->controls.SetVisible(Control::picProfile, false);
    // The controller reads the step size from the button's caption, so tests change the step by
    // setting this text.
    rig->controls.SetCaption(Control::cmdProfileStepSize, "5");
    // Not a number at its start, so a test that parses the label throws unless the average has
    // been written there.
    rig->controls.SetCaption(Control::lblCoordinates, "( 1, 2)");
    Show(P().reference);
    Put(P().points);
  }

  static const test::TwoPatterns& P() { return test::FourEllipsesMovedOutwards(); }
  ProgramState& State() { return rig->state; }
  ProfileMatching& Matching() { return rig->matching; }
  RecordingPlatformServices& Services() { return rig->services; }
  RecordingControlPanel& Controls() { return rig->controls; }

  // Replaces the pixels only. The marks and the pattern's name stay, so a save after this call
  // still goes to "ref_Profiles.txt".
  void Show(const Picture& p) { rig->state.PixelBuffer = p.Grey; }
  // Replaces the marks by the given lines. An empty list leaves no lines at all.
  void Put(const MarkedLinesF& lines) {
    ProgramState& state = rig->state;
    // All counts are cleared first; otherwise a shorter list would leave the counts of earlier
    // lines behind it.
    state.LinePointCount.fill(0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      for (std::size_t j = 0; j < lines[i].size(); ++j)
        AddMarkingDisk(state, static_cast<int>(i) + 1, static_cast<int>(j) + 1, lines[i][j].X, lines[i][j].Y,
                       &rig->canvas);
      state.LinePointCount[i] = static_cast<int>(lines[i].size());
    }
    state.CurrentLineCount = static_cast<int>(lines.size());
  }
  // Copies the positions of the counted disks, so a result taken before an action can be compared
  // with one taken after it.
  MarkedLinesF Marked() const {
    MarkedLinesF lines;
    const ProgramState& state = rig->state;
    for (int i = 0; i < state.CurrentLineCount; ++i) {
      auto& line = lines.emplace_back();
      for (int j = 0; j < state.LinePointCount[i]; ++j)
        line.push_back({state.LineDisks[i][j]->XCenter(), state.LineDisks[i][j]->YCenter()});
    }
    return lines;
  }
  // Takes numbers from 1, as the editor and the messages do, and turns them into array indices.
  PointF DiskAt(int line, int point) const {
    const auto& d = rig->state.LineDisks[line - 1][point - 1];
    return {d->XCenter(), d->YCenter()};
  }
  fs::path SavedFile() const { return Folder() / "patterns" / "ref_Profiles.txt"; }
  fs::path WorkFile() const { return Folder() / "program" / "FileWithProfiles.txt"; }
  // Call this only while no profiles are loaded: the same button unloads them when they are, and
  // the queued file name would then not be asked for.
  void Load(const fs::path& file) {
    Services().openAnswers.push_back({file.string()});
    Matching().cmdGetProfilesLoad_Click();
  }
  // Save on the pattern shown now, then load that file on the second pattern.
  void SaveAndLoadOn(const Picture& second) {
    // The save has to come before the second picture is shown, because the reference profiles are
    // sampled from the picture on display.
    Matching().cmdGetProfilesSave_Click();
    ASSERT_TRUE(fs::exists(SavedFile()));
    Show(second);
    Load(SavedFile());
    ASSERT_TRUE(State().ProfilesLoaded);
  }
  // The three mouse helpers go through the editor, which reaches the controller by way of
  // EditorNeighbours, so the tests cover that wiring too.
  void RightPress(PointF p) { rig->editor.picCanvas_MouseDown(kRight, 0, p.X, p.Y); }
  void RightMove(PointF p) { rig->editor.picCanvas_MouseMove(kRight, 0, p.X, p.Y); }
  void RightRelease(PointF p) { rig->editor.picCanvas_MouseUp(kRight, 0, p.X, p.Y); }
  void WheelNotch(int sign) {
    State().ProfileWheelShift += 10 * sign;  // what the pattern window's wheel handler does
    // False stands for a scroll: the new offset comes from the accumulated shift, and the mouse
    // position is passed as zero.
    Matching().picProfGetAdjustingNew(false, 0, 0);
  }
  std::string LastMessage() const {
    return rig->services.messages.empty() ? std::string() : rig->services.messages.back().text;
  }
  // The unit profile direction m = (ty, -tx) of a point, from the popup's segment.
  PointF ProfileDirection() const {
    const ProfileSegment& s = rig->state.ProfileSegment;
    // Usable only after a popup has set the segment, since its length is the divisor. A segment
    // from (90, 50) to (110, 50) has L = 20 and t = (1, 0), which gives m = (0, -1).
    const float L = SegmentLength(s);
    return {(s[3] - s[1]) / L, -(s[2] - s[0]) / L};
  }

  std::unique_ptr<Rig> rig;
};

// Covers the whole path: save on the first pattern, load on the second, fit with both searches,
// then fit and erase.
TEST_F(ProfileMatchingTest, SavedOnOnePatternAndLoadedOnAnotherThePointsFitTheMovedTraces) {
  const MarkedLinesF before = Marked();
  SaveAndLoadOn(P().shifted);
  EXPECT_EQ(Controls().Caption(Control::cmdGetProfilesLoad), "UnLd");
  EXPECT_TRUE(Controls().IsEnabled(Control::cmdProfileFit));
  EXPECT_TRUE(fs::exists(WorkFile()));
  EXPECT_EQ(State().ProfileWorkFile, "FileWithProfiles.txt");
  // The loaded points are the saved ones.
  ExpectSamePoints(Marked(), before);

  struct Run {
    int step;
    bool grid;
  };
  for (const Run r : {Run{5, true}, Run{10, false}}) {
    // Each run starts from the loaded positions again; otherwise the second search would begin on
    // points that the first had already fitted.
    Put(before);
    Controls().SetCaption(Control::cmdProfileStepSize, std::to_string(r.step));
    rig->windows.grid = r.grid;
    Matching().cmdProfileFit_MouseDown(kLeft);
    const MarkedLinesF after = Marked();
    for (std::size_t i = 0; i < after.size(); ++i)
      for (std::size_t j = 0; j < after[i].size(); ++j) {
        EXPECT_NEAR(SignedTraceDistance(P().cones[i], after[i][j].X, after[i][j].Y, P().geometry), 1.2,
                    test::kWithinOneSample);
        // The trace distance alone would accept a point that had slid along its trace. A travel of
        // 1.2 as well shows that it went straight outwards.
        EXPECT_NEAR(std::hypot(after[i][j].X - before[i][j].X, after[i][j].Y - before[i][j].Y), 1.2,
                    test::kWithinOneSample);
      }
    // The average correlation is the label's caption.
    const std::string label = Controls().Caption(Control::lblCoordinates);
    // stod throws on an empty string, so this has to be checked first.
    ASSERT_FALSE(label.empty());
    EXPECT_GT(std::stod(label), 0.95) << label;
    EXPECT_TRUE(State().ProfilesLoaded);
  }
  EXPECT_TRUE(Services().messages.empty()) << LastMessage();
  // "Fit" with the right button fits and then erases the poor points: none are left.
  Matching().cmdProfileFit_MouseDown(kRight);
  // A right press reports even when nothing was erased, and it unloads the profiles all the same.
  EXPECT_EQ(LastMessage(), "The number of erased disks/conics is 0/0.");
  EXPECT_EQ(State().CurrentLineCount, 4);
  EXPECT_FALSE(State().ProfilesLoaded);
}

// With no marked lines, Save writes the three header records only, and loading that file on a
// pattern with marked lines leaves none, with the profiles loaded all the same.
TEST_F(ProfileMatchingTest, AFileSavedWithoutLinesLoadsAsNoLinesAndLoaded) {
  Put({});
  Matching().cmdGetProfilesSave_Click();
  // Compared byte by byte: a caption, the count and an empty record, each ended by a carriage
  // return and a line feed.
  EXPECT_EQ(ReadFile(SavedFile()), "Number of conics :\r\n 0 \r\n \r\n");
  // The marks are put back so that a count of 0 after the load shows that the load removed them,
  // not that there were none.
  Put(P().points);
  Load(SavedFile());
  EXPECT_TRUE(State().ProfilesLoaded);
  EXPECT_EQ(State().CurrentLineCount, 0);
  EXPECT_EQ(Controls().Caption(Control::cmdGetProfilesLoad), "UnLd");
  EXPECT_TRUE(Services().messages.empty()) << LastMessage();
}

TEST_F(ProfileMatchingTest, TheSavedFileLiesNextToThePatternAndASecondSaveReplacesIt) {
  Matching().cmdGetProfilesSave_Click();
  const std::string first = ReadFile(SavedFile());
  const ProfilesFileContent content = ParseProfilesText(first, "saved");
  ExpectSamePoints(ProfileLinesOf(content), Marked());
  Matching().cmdGetProfilesSave_Click();
  // Equal bytes show that the second save replaced the first instead of adding to it, and that
  // saving is repeatable.
  EXPECT_EQ(ReadFile(SavedFile()), first);
  EXPECT_FALSE(State().ProfilesLoaded);  // saving changes no state
  // Nothing but the file itself is left in the folder.
  int files = 0;
  for (const auto& e : fs::directory_iterator(Folder() / "patterns")) files += e.is_regular_file();
  // The pattern exists here only as a name and pixels in memory, so the single file is the saved
  // one; a leftover temporary file would make it two.
  EXPECT_EQ(files, 1);
}

// A saved profile file the user made read-only is not replaced, and the message says why.
TEST_F(ProfileMatchingTest, AReadOnlySavedFileIsKeptAndTheMessageSaysWhy) {
  WriteFile(SavedFile(), "the user's profiles\r\n");
  // Mode 0444 takes away the write permission for everyone. It is given back before the final
  // read, so the file is left in its ordinary state.
  ASSERT_EQ(::chmod(SavedFile().c_str(), 0444), 0);
  Matching().cmdGetProfilesSave_Click();
  const std::string name = SavedFile().string();
  // The message has two parts, the failed action and the cause, with the full path in both.
  EXPECT_EQ(LastMessage(), "Error writing file '" + name + "'\r\n'" + name + "' is read-only.");
  ::chmod(SavedFile().c_str(), 0644);
  EXPECT_EQ(ReadFile(SavedFile()), "the user's profiles\r\n");
}

TEST_F(ProfileMatchingTest, ARefusedFileChangesNeitherThePointsNorTheWorkingFile) {
  SaveAndLoadOn(P().shifted);
  Matching().cmdGetProfilesLoad_Click();  // unload: the working file goes
  EXPECT_FALSE(fs::exists(WorkFile()));
  EXPECT_EQ(Controls().Caption(Control::cmdGetProfilesLoad), "Load");
  // The unload has deleted the working file, so one with recognisable text is planted; a load that
  // wrote before it had checked its input would change it.
  WriteFile(WorkFile(), "an older working file\r\n");
  const MarkedLinesF before = Marked();
  std::string text = ReadFile(SavedFile());
  // The header comes first, so the first " 4 " is the number of conics. Only the count changes and
  // the four blocks stay. If the text were not found, replace would throw and the test would fail.
  text.replace(text.find(" 4 "), 3, " 33 ");
  WriteFile(Folder() / "bad_Profiles.txt", text);
  Load(Folder() / "bad_Profiles.txt");
  EXPECT_NE(LastMessage().find("number of conics"), std::string::npos) << LastMessage();
  EXPECT_EQ(Services().messages.back().title, "MirvoCalc warning!");
  EXPECT_FALSE(State().ProfilesLoaded);
  // An exact comparison: a refused load must not even rewrite the positions with rounded ones.
  EXPECT_EQ(Marked(), before);
  EXPECT_EQ(ReadFile(WorkFile()), "an older working file\r\n");
  // A cancelled dialog is silent.
  const std::size_t messages = Services().messages.size();
  Matching().cmdGetProfilesLoad_Click();
  EXPECT_EQ(Services().messages.size(), messages);
}

TEST_F(ProfileMatchingTest, ALoadClosesTheOpenLineSoNoPointCanJoinIt) {
  State().LastLineClosed = false;  // the last line is open
  SaveAndLoadOn(P().shifted);
  EXPECT_TRUE(State().LastLineClosed);
  // Taken after the load, because the load itself replaces the lines.
  const int lines = State().CurrentLineCount;
  const int points = State().LinePointCount[lines - 1];
  // With the line still open, a left click on free canvas would add a point to it.
  rig->editor.picCanvas_MouseDown(kLeft, 0, 256, 256);  // free canvas
  rig->editor.picCanvas_MouseUp(kLeft, 0, 256, 256);
  EXPECT_EQ(State().CurrentLineCount, lines);
  EXPECT_EQ(State().LinePointCount[lines - 1], points);
}

TEST_F(ProfileMatchingTest, DeletionsKeepTheWorkingFileInStepWithTheMarkedLines) {
  SaveAndLoadOn(P().reference);
  // Ctrl with the middle button deletes line 2; the last line takes its place.
  const PointF onLine2 = DiskAt(2, 1);
  // Taken after the load, so these positions have already been through the file's text, which is
  // why one of them can be compared exactly below.
  const MarkedLinesF before = Marked();
  rig->editor.picCanvas_MouseDown(kMiddle, kCtrl, onLine2.X, onLine2.Y);
  rig->editor.picCanvas_MouseUp(kMiddle, kCtrl, onLine2.X, onLine2.Y);
  ASSERT_EQ(State().CurrentLineCount, 3);
  // The middle button alone deletes one point.
  const PointF point3 = DiskAt(1, 3);
  rig->editor.picCanvas_MouseDown(kMiddle, 0, point3.X, point3.Y);
  rig->editor.picCanvas_MouseUp(kMiddle, 0, point3.X, point3.Y);
  ASSERT_EQ(State().LinePointCount[0], static_cast<int>(before[0].size()) - 1);
  const ProfilesFileContent work = ReadProfilesFile(WorkFile());
  ExpectSamePoints(ProfileLinesOf(work), Marked());
  EXPECT_EQ(ProfileLinesOf(work)[1], before[3]);
  // The check the fit relies on: marks and reference blocks have to agree before any correlation
  // means something.
  EXPECT_TRUE(ReferencesMatch(Marked(), work));
}

TEST_F(ProfileMatchingTest, APointOfAThreePointLineIsKeptAndTheWorkingFileStaysAsItWas) {
  MarkedLinesF lines = Marked();
  // Three points are the fewest a line keeps, so deleting a single one is refused and neither the
  // marks nor the file may change.
  lines[2].resize(3);
  Put(lines);
  SaveAndLoadOn(P().reference);
  const std::string file = ReadFile(WorkFile());
  const PointF point = DiskAt(3, 2);
  rig->editor.picCanvas_MouseDown(kMiddle, 0, point.X, point.Y);
  rig->editor.picCanvas_MouseUp(kMiddle, 0, point.X, point.Y);
  EXPECT_EQ(State().LinePointCount[2], 3);
  // The whole text is compared, so a rewrite that dropped the block of the kept point would be
  // noticed.
  EXPECT_EQ(ReadFile(WorkFile()), file);
  EXPECT_TRUE(State().ProfilesLoaded);
}

TEST_F(ProfileMatchingTest, TheMarkerFollowsTheWheelAndTheMouseAlongTheProfileDirection) {
  const PointF p = DiskAt(1, 4);
  RightPress(p);
  ASSERT_TRUE(Controls().IsVisible(Control::picProfile));
  // 100 is the middle of the range and means no displacement; the marker runs from 80 below to 120
  // above only as far as its limit allows.
  EXPECT_EQ(State().ProfileOffset, 100);
  // Line and point are stored as numbers from 1.
  EXPECT_EQ(State().ProfilePoint[0], 1);
  EXPECT_EQ(State().ProfilePoint[1], 4);
  for (int k = 0; k < 20; ++k) WheelNotch(+1);
  EXPECT_FLOAT_EQ(State().ProfileOffset, 120);
  WheelNotch(+1);  // the 21st stays at the end of the range
  EXPECT_FLOAT_EQ(State().ProfileOffset, 120);
  // The shift goes on adding up past the limit while the offset is held. After 21 notches it is
  // 210, one notch back makes it 200, still 120, and the next makes it 190, which is 119.
  WheelNotch(-1);  // the first notch back only undoes the 21st
  EXPECT_FLOAT_EQ(State().ProfileOffset, 120);
  WheelNotch(-1);
  EXPECT_FLOAT_EQ(State().ProfileOffset, 119);
  for (int k = 0; k < 19; ++k) WheelNotch(-1);
  EXPECT_FLOAT_EQ(State().ProfileOffset, 100);

  // Ten pixels of mouse travel along m move the marker by one sample; travel along t none.
  const PointF m = ProfileDirection();
  RightMove({p.X + 10 * m.X, p.Y + 10 * m.Y});
  EXPECT_FLOAT_EQ(State().ProfileOffset, 101);
  // This step is at a right angle to m. The offset returns to 100 instead of staying at 101
  // because travel is measured from the point of the press, not from the previous move.
  RightMove({p.X - 25 * m.Y, p.Y + 25 * m.X});
  EXPECT_FLOAT_EQ(State().ProfileOffset, 100);
  // The marker is drawn at its offset in the marking colour.
  const auto discs = rig->windows.popup.FiguresOf(RecordingCanvas::Kind::FilledCircle);
  bool marker = false;
  // The canvas keeps what was drawn before, so the disc at x = 101 comes from an earlier step
  // although the offset is 100 again.
  for (const auto& d : discs) marker |= d.a == core::CanvasPoint{101, 5} && d.fillColour == State().ColorMarking;
  EXPECT_TRUE(marker);

  // Released at offset 115, the point moves 1.5 pixels along m = (ty, -tx).
  RightMove({p.X + 150 * m.X, p.Y + 150 * m.Y});
  // 150 pixels of travel at ten per sample give 15 samples, and these move the point by 15 / 10 =
  // 1.5 pixels.
  ASSERT_FLOAT_EQ(State().ProfileOffset, 115);
  // Released where the last move ended, so the release adds no travel of its own.
  RightRelease({p.X + 150 * m.X, p.Y + 150 * m.Y});
  EXPECT_FALSE(Controls().IsVisible(Control::picProfile));
  const PointF moved = DiskAt(1, 4);
  EXPECT_NEAR(moved.X - p.X, 1.5 * m.X, 1e-4);
  EXPECT_NEAR(moved.Y - p.Y, 1.5 * m.Y, 1e-4);
  const ProfileSegment& s = State().ProfileSegment;
  // Dividing by 20 instead of the computed length also checks that the segment is 20 pixels long.
  EXPECT_NEAR(m.X, (s[3] - s[1]) / 20, 1e-6);   // ty
  EXPECT_NEAR(m.Y, -(s[2] - s[0]) / 20, 1e-6);  // -tx
}

TEST_F(ProfileMatchingTest, APressAndReleaseWithoutMovingLeavesThePointExactlyInPlace) {
  SaveAndLoadOn(P().shifted);
  const PointF p = DiskAt(3, 2);
  RightPress(p);
  ASSERT_TRUE(Controls().IsVisible(Control::picProfile));
  RightRelease(p);
  // Compared exactly: an offset of 100 must leave the stored position as it is, without a rounding
  // step.
  EXPECT_EQ(DiskAt(3, 2), p);
  // With profiles loaded the popup shows the correlation of the reference at the marker.
  RightPress(p);
  WheelNotch(+1);
  // Looks for six characters with the point in second place, such as "0.9876", at the spot where
  // the popup prints the correlation.
  bool printed = false;
  for (const auto& t : rig->windows.popup.FiguresOf(RecordingCanvas::Kind::Text))
    printed |= t.a == core::CanvasPoint{80, 186} && t.text.size() == 6 && t.text[1] == '.';
  EXPECT_TRUE(printed);
  RightRelease(p);
}

struct QuadrantCase {
  const char* name;
  float x, y;
  PopupPlace place;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// QuadrantCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const QuadrantCase& c, std::ostream* os) { *os << c.name; }

class PopupQuadrant : public ProfileMatchingTest, public ::testing::WithParamInterface<QuadrantCase> {};

TEST_P(PopupQuadrant, ThePopupOpensInTheHalfOfThePictureAwayFromThePoint) {
  const QuadrantCase& c = GetParam();
  // The placement rule is checked by itself first, then through the controller with a real marked
  // point. For (385, 125) the point is right of and above the middle, so the popup goes to the
  // left and down, at (40, 290).
  EXPECT_EQ(PopupPlacement(c.x, c.y, 512, 512), c.place);
  // The nearest point of the quadrant's ellipse, pressed on.
  const auto nearest = NearestMarkedPoint(Marked(), c.x, c.y);
  ASSERT_TRUE(nearest.has_value());
  const PointF p = DiskAt(nearest->Line, nearest->Point);
  RightPress(p);
  ASSERT_TRUE(Controls().IsVisible(Control::picProfile));
  EXPECT_EQ(rig->windows.place, PopupPlacement(p.X, p.Y, 512, 512));
  // Also shows that the pressed point lies in the same quadrant as the case's own position.
  EXPECT_EQ(rig->windows.place, c.place);
  RightRelease(p);
}

INSTANTIATE_TEST_SUITE_P(Quadrants, PopupQuadrant,
                         ::testing::Values(QuadrantCase{"UpperLeft", 130, 135, {280, 290}},
                                           QuadrantCase{"UpperRight", 385, 125, {40, 290}},
                                           QuadrantCase{"LowerLeft", 125, 380, {280, 40}},
                                           QuadrantCase{"LowerRight", 380, 385, {40, 40}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileMatchingTest, NoPopupOpensForALineWithoutACone) {
  MarkedLinesF lines = Marked();
  // Two points do not determine a cone, so there is no trace to take a profile across and the
  // press has to leave the popup closed.
  lines.push_back({{250, 250}, {262, 262}});  // a closed two-point line
  Put(lines);
  RightPress({250, 250});
  EXPECT_FALSE(Controls().IsVisible(Control::picProfile));
  RightRelease({250, 250});
  // With LeaveOneOut a three-point line leaves nothing out and gives no popup either.
  lines.back().push_back({240, 270});
  Put(lines);
  State().LeaveOneOut = true;
  RightPress({250, 250});
  EXPECT_FALSE(Controls().IsVisible(Control::picProfile));
}

TEST_F(ProfileMatchingTest, AMissingReferenceBlockGivesAMessageAndNoPopup) {
  SaveAndLoadOn(P().shifted);
  std::string text = ReadFile(WorkFile());
  // rfind finds the start of the last block, and everything from there on is cut, while the blocks
  // before it stay readable.
  WriteFile(WorkFile(), text.substr(0, text.rfind("Disc no")));  // the last point's block is gone
  const int line = State().CurrentLineCount;
  // The last point of the last line, which is the one whose block was cut.
  const PointF last = DiskAt(line, State().LinePointCount[line - 1]);
  RightPress(last);
  EXPECT_FALSE(Controls().IsVisible(Control::picProfile));
  EXPECT_EQ(LastMessage(), kNoReferenceMessage);
  // A fit reads the whole file, finds it out of step and unloads.
  Matching().cmdProfileFit_MouseDown(kLeft);
  EXPECT_FALSE(State().ProfilesLoaded);
}

TEST_F(ProfileMatchingTest, PoorPointsAndLinesLeftWithFourPointsAreErased) {
  // References whose profiles are turned upside down correlate at -1 with the pattern: all but
  // five points of line 1 and all but four of line 2.
  Matching().cmdGetProfilesSave_Click();
  ProfilesFileContent content = ReadProfilesFile(SavedFile());
  const std::size_t n1 = content.Conics[0].Discs.size(), n2 = content.Conics[1].Discs.size();
  // Both sizes are unsigned, so these checks keep the subtractions below from wrapping round, and
  // they make sure that each line has at least one poor point.
  ASSERT_GT(n1, 5u);
  ASSERT_GT(n2, 4u);
  std::vector<std::vector<SavedProfilePoint>> lines;
  for (std::size_t i = 0; i < content.Conics.size(); ++i) {
    auto& line = lines.emplace_back();
    for (std::size_t j = 0; j < content.Conics[i].Discs.size(); ++j) {
      ProfileDisc& d = content.Conics[i].Discs[j];
      const bool poor = (i == 0 && j >= 5) || (i == 1 && j >= 4);
      if (poor)
        for (float& v : d.Values) v = 200 - v;
      line.push_back({static_cast<float>(d.X), static_cast<float>(d.Y), d.Values});
    }
  }
  WriteFile(Folder() / "poor_Profiles.txt", ProfilesFileText(lines));
  // The first pattern is still shown, so the unchanged references match where the points are and
  // no fit is needed before the erase.
  Load(Folder() / "poor_Profiles.txt");
  const MarkedLinesF before = Marked();
  ASSERT_TRUE(Matching().ErasePoorPoints());
  const std::size_t erased = (n1 - 5) + (n2 - 4) + 4;
  EXPECT_EQ(LastMessage(), "The number of erased disks/conics is " + std::to_string(erased) + "/1.");
  EXPECT_EQ(Services().messages.back().title, "MirvoCalc message!");
  ASSERT_EQ(State().CurrentLineCount, 3);
  // Five points are enough for a line to stay.
  EXPECT_EQ(State().LinePointCount[0], 5);
  EXPECT_EQ(State().LinePointCount[1], static_cast<int>(before[3].size()));  // the last line took slot 2
  // The profiles are unloaded and the tools disabled.
  EXPECT_FALSE(State().ProfilesLoaded);
  EXPECT_EQ(Controls().Caption(Control::cmdGetProfilesLoad), "Load");
  EXPECT_FALSE(Controls().IsEnabled(Control::cmdProfileFit));
  EXPECT_FALSE(Controls().IsEnabled(Control::cmdProfileZRotation));
}

TEST_F(ProfileMatchingTest, APointOutsideThePictureAbandonsTheFitAndTheEraseAndMovesNothing) {
  SaveAndLoadOn(P().shifted);
  State().LineDisks[2][1]->SetYCenter(0.5f);
  const MarkedLinesF before = Marked();
  Matching().cmdProfileFit_MouseDown(kRight);
  EXPECT_EQ(LastMessage(), kPointsBeyondScreenMessage);
  // The right button asks for a fit and an erase, but the failed fit stops the rest, so the
  // message comes once.
  EXPECT_EQ(Services().messages.size(), 1u);
  EXPECT_EQ(Marked(), before);
  EXPECT_TRUE(State().ProfilesLoaded);
  // The wait cursor has to be taken back on the failure path too; a depth of 0 means that each
  // start was matched by an end.
  EXPECT_EQ(Services().waitCursorDepth, 0);
  EXPECT_FALSE(Matching().ErasePoorPoints());
  EXPECT_EQ(Marked(), before);
  EXPECT_TRUE(State().ProfilesLoaded);
}

TEST_F(ProfileMatchingTest, AnAverageOverNoPointsLeavesTheLabelAlone) {
  SaveAndLoadOn(P().reference);
  // A copy, because the pattern is shared by the tests and must keep its pixels.
  Picture flat = P().reference;
  // A picture of one grey has no variation, so no point has a correlation and the average has
  // nothing to cover.
  std::fill(flat.Grey.begin(), flat.Grey.end(), 90);
  Show(flat);
  Controls().SetCaption(Control::lblCoordinates, "( 7, 8)");
  // The result is true although no average was shown: it does not tell the caller that the label
  // was written.
  EXPECT_TRUE(Matching().ShowAverageCorrelation());
  EXPECT_EQ(LastMessage(), kNoAverageMessage);
  EXPECT_EQ(Controls().Caption(Control::lblCoordinates), "( 7, 8)");
}

TEST_F(ProfileMatchingTest, ArrowsAndRotationMoveEveryPointAndShowTheAverageWhenAsked) {
  SaveAndLoadOn(P().reference);
  const MarkedLinesF before = Marked();
  // With this set, each move below also writes the new average to the label.
  rig->windows.showCorrelation = true;
  Matching().cmdProfileLeftRight_MouseDown(0, kLeft);  // left arrow, left button: 0.6 pixel left
  MarkedLinesF after = Marked();
  for (std::size_t i = 0; i < after.size(); ++i)
    for (std::size_t j = 0; j < after[i].size(); ++j) {
      // The step is 0.6 pixel at a step size of 5. X is compared with a tolerance for rounding,
      // while Y must not be touched at all.
      EXPECT_NEAR(after[i][j].X, before[i][j].X - 0.6f, 1e-4);
      EXPECT_EQ(after[i][j].Y, before[i][j].Y);
    }
  const double shifted = std::stod(Controls().Caption(Control::lblCoordinates));
  Matching().cmdProfileLeftRight_MouseDown(0, kRight);  // back
  // Moving back onto the traces has to raise the average above the one read while the points were
  // 0.6 pixel off.
  EXPECT_GT(std::stod(Controls().Caption(Control::lblCoordinates)), shifted);
  Matching().cmdProfileUpDown_MouseDown(1, kLeft);  // down
  EXPECT_NEAR(DiskAt(1, 1).Y, before[0][0].Y + 0.6f, 1e-4);
  const PointF unturned = DiskAt(1, 1);
  Matching().cmdProfileZRotation_MouseDown(kLeft);  // 0.003 radian about the picture centre
  const PointF r = DiskAt(1, 1);
  // An unchanged distance from the centre (256, 256) shows a pure rotation.
  EXPECT_NEAR(std::hypot(r.X - 256, r.Y - 256), std::hypot(unturned.X - 256, unturned.Y - 256), 1e-3);
  // For so small an angle the chord equals angle times radius within the tolerance: at a radius of
  // 180 pixels the point moves by 0.54 pixel.
  EXPECT_NEAR(std::hypot(r.X - unturned.X, r.Y - unturned.Y), 0.003 * std::hypot(unturned.X - 256, unturned.Y - 256),
              1e-3);
  // The step size stays within 0 ... 10.
  Controls().SetCaption(Control::cmdProfileStepSize, "0");
  // The right button lowers the step and the left one raises it, so each limit is tried with the
  // button that would pass it.
  Matching().cmdProfileStepSize_MouseDown(kRight);
  EXPECT_EQ(Controls().Caption(Control::cmdProfileStepSize), "0");
  Controls().SetCaption(Control::cmdProfileStepSize, "10");
  Matching().cmdProfileStepSize_MouseDown(kLeft);
  EXPECT_EQ(Controls().Caption(Control::cmdProfileStepSize), "10");
}

TEST_F(ProfileMatchingTest, TheMenuTogglesTheFrameAndTurningItOffDeletesTheWorkingFile) {
  Matching().mnuRelativeStrain_Click();
  EXPECT_TRUE(rig->windows.shown);
  EXPECT_FALSE(Controls().IsEnabled(Control::cmdProfileFit));
  SaveAndLoadOn(P().shifted);
  // The second click takes the other branch of the toggle: it hides the frame, unloads the
  // profiles and removes the working file.
  Matching().mnuRelativeStrain_Click();
  EXPECT_FALSE(rig->windows.shown);
  EXPECT_EQ(rig->windows.frameCalls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(State().ProfilesLoaded);
  EXPECT_FALSE(fs::exists(WorkFile()));
}

TEST_F(ProfileMatchingTest, MarkersFromTheSimulationUseFourPointsPerStep) {
  Controls().SetCaption(Control::cmdProfileStepSize, "7");
  Matching().cmdGetProfilesMarkers_Click();
  // 7 * 4 = 28, with the step again taken from the button's caption.
  EXPECT_EQ(State().MarkDensityExtra, 28);
  EXPECT_EQ(rig->workspace.markings, 1);
}

}  // namespace
}  // namespace mirvo::profiles
