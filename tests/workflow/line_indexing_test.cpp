// "Indexing" with the chain's programs played by the test: the order of the steps, the files
// each program finds, the result applied with the enabling that follows; every failure of a
// step ends with a message and changes nothing (an earlier run's result is never taken); the
// refusal of too few lines; nearly straight conics; the consistency rule over saved patterns.
#include "workflow/line_indexing.h"

#include "model/platform_services_double.h"
#include "common/exchange_files.h"
#include "outside/falvon2/orientation_job.h"
#include "common/text_item_reader.h"
#include "outside/chain/chain_files.h"
#include "tests/outside/chain_fixtures.h"
#include "tests/support/test_folder.h"
#include "workspace/marked_lines.h"

#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace mirvo::workflow {
namespace {

namespace fs = std::filesystem;

// Two title lines, the number of reflections, a heading, then one row of h k l for each. The 3 in
// the third line equals the number of rows and must be kept in step when a row is added.
constexpr char kReflects[] =
    "Families\r\nOne per family\r\n    3\r\n    h    k    l\r\n    1    1    1\r\n    2    0    0\r\n    2    2    0\r\n";

std::string ResultText(int indexed, core::Vec3 angles) {
  char last[128];
  std::snprintf(last, sizeof last, "%9d %12.6f %12.6f %12.6f", indexed, angles[0], angles[1], angles[2]);
  return "Falvon2\r\nJob\r\nLines\r\nIndexed\r\nDeviation\r\nTime\r\nFound\r\nHeader\r\n" + std::string(last) + "\r\n";
}

// Both calls go into one list, with their argument in the text, so a test can check the order of
// the redraw and the tuning controls as well as their values.
class RecordingNeighbours : public LineIndexingNeighbours {
 public:
  bool OrientConsistencyChecked() const override { return checked; }
  void DrawSimulation(bool Overlay) override {
    calls.push_back(Overlay ? "DrawSimulation(true)" : "DrawSimulation(false)");
  }
  void SetTuningControls(bool TuningOn) override {
    calls.push_back(TuningOn ? "SetTuningControls(true)" : "SetTuningControls(false)");
  }
  // With the default, indexing skips the consistency check; a test that wants it must set this
  // before the click.
  bool checked = false;
  std::vector<std::string> calls;
};

// What each fake program does when it runs.
// WritesAnOldFile: leaves its file with a time before the run (as a copy that keeps the time of
// an earlier result would).
enum class Child { Writes, WritesNothing, WritesGarbage, WritesAnOldFile, FailsToStart, ExitsWithError, TimesOut };

// Runs the real LineIndexing against recording doubles. Each program start reaches Play, which
// notes what the program finds, queues how it ends and writes its file, so a test only changes
// `behaviours` or the file texts and then clicks.
class LineIndexingTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    program = Folder() / "program";
    fs::create_directory(program);
    SetDefaults(state);
    // Refusals carry the plain beep in this setting; tests of the sound files switch it on
    // themselves.
    state.BeepOn = false;
    state.PatternSize = {1024, 1024};
    state.SpecimenNormal = {0, 0, 1};
    shell = std::make_unique<ModuleShell>(services, program.string());
    indexing = std::make_unique<LineIndexing>(state, &canvas, services, *shell, controls, neighbours);
    // Both start disabled, so finding them enabled later proves that indexing did it, and finding
    // them disabled proves that a failed run left them alone.
    controls.SetEnabled(Control::cmdCorrect_PC_CL, false);
    controls.SetEnabled(Control::cmdSaveCurrentPattern, false);
    services.whileProcessRuns = [this](const ProcessRequest& r) { Play(r); };
  }

  // Appends to the lines already marked and starts again at the first cone on each call, so
  // MarkLines(2) followed by MarkLines(1) marks the first cone twice. The points depend on the
  // wavelength and geometry in `state`, which must be set before the call.
  void MarkLines(int count) {
    const core::Vec3 cones[] = {{0.10, -0.05, -0.95}, {0.35, 0.12, -0.55}, {0.5, 0.1, -0.3}, {-0.3, 0.4, -0.5}};
    for (int k = 0; k < count; ++k)
      ASSERT_TRUE(AppendMarkedLine(
          state, MarkPointsAlongCone(cones[k % 4], state.Wavelength, 0, DisplayedGeometry(state)), nullptr));
  }

  // The fake programs: each leaves its file unless told otherwise, and a script of their ends.
  void Play(const ProcessRequest& r) {
    // The bare file name, without the folder, is the key of `behaviours`, `seenArguments` and
    // `filesAtStart`.
    const std::string name = fs::path(r.program).filename().string();
    seenPrograms.push_back(name);
    seenArguments[name] = r.arguments;
    // Taken before the fake writes anything, so it shows what the steps before this program had
    // prepared.
    filesAtStart[name] = {fs::exists(program / kBasisFvk), fs::exists(program / kSymmetryDat),
                          fs::exists(program / kFalvon2Fv2)};
    const Child behaviour = behaviours.count(name) ? behaviours[name] : Child::Writes;
    // A default result stands for a normal end; the kinds that only differ in the file they leave
    // keep it.
    ProcessResult end;
    if (behaviour == Child::FailsToStart) end = {ProcessOutcome::FailedToStart, 0, "no such program"};
    if (behaviour == Child::ExitsWithError) end = {ProcessOutcome::Finished, 1, ""};
    if (behaviour == Child::TimesOut) end = {ProcessOutcome::TimedOut, 0, "killed after the time limit"};
    // Queued before the early return below, so a program that fails to start or times out also has
    // its end ready.
    services.processResults.push_back(end);
    // These programs touch no file, so whatever an earlier run left stays in the folder for
    // indexing to find.
    if (behaviour != Child::Writes && behaviour != Child::WritesGarbage && behaviour != Child::WritesAnOldFile) return;
    const bool garbage = behaviour == Child::WritesGarbage;
    // Stays empty for a program that is not one of the three, which keeps the change of file time
    // below from being tried on an empty path.
    fs::path written;
    // The assignment inside the call keeps the path for the change of file time below. The garbage
    // has a word where the third number of the count line belongs.
    if (name == "Pendrax1")
      test::WriteFile(written = program / kSymmetryPrp, garbage ? "t\r\nd\r\n 7 1 x\r\n" : symmetryPrp);
    if (name == "Brisolt_2") test::WriteFile(written = program / kReflectsFvk, garbage ? "t\r\n" : kReflects);
    if (name == "Falvon2") test::WriteFile(written = program / kFalvon2Fv2Res, garbage ? "1\r\n2\r\n" : falvon2Result);
    // An hour is far more than the coarseness of file times, so the file is clearly older than the
    // run although it was written during it.
    if (behaviour == Child::WritesAnOldFile && !written.empty())
      fs::last_write_time(written, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }

  // The line count written into the job.
  int JobLineCount() {
    // The number of lines is the integer that follows the heading "Pattern no 1" in the job. A
    // missing heading fails the test but does not stop the reading.
    TextItemReader job = TextItemReader::OpenFile(program / kFalvon2Fv2, outside::kMaxJobBytes);
    EXPECT_TRUE(job.FindItem("Pattern no 1"));
    return job.ReadInt32();
  }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const MessageRequest& m : services.messages) texts.push_back(m.text);
    return texts;
  }

  fs::path program;
  // These objects are declared before `indexing`, which is built on them. Members are destroyed in
  // reverse order, so it goes first and never outlives them.
  ProgramState state;
  RecordingPlatformServices services;
  std::unique_ptr<ModuleShell> shell;
  RecordingControlPanel controls;
  RecordingNeighbours neighbours;
  core::RecordingCanvas canvas{1024, 1024};
  std::unique_ptr<LineIndexing> indexing;

  // A program with no entry here writes its good file, so a test names only the one that should
  // misbehave.
  std::map<std::string, Child> behaviours;
  std::string falvon2Result = ResultText(4, {30, 40, 50});
  // The last number of the third line is the number of operations listed. The identity is the only
  // one here, so the orientation found has no other description to choose from, and 30, 40, 50 are
  // applied as they are.
  std::string symmetryPrp = "Rotations\r\nCubic\r\n   7   1   1\r\n Operation 1\r\n 1 0 0\r\n 0 1 0\r\n 0 0 1\r\n";
  std::vector<std::string> seenPrograms;
  std::map<std::string, std::vector<std::string>> seenArguments;
  std::map<std::string, std::array<bool, 3>> filesAtStart;  // BASIS.FVK, symmetry.dat, Falvon2.fv2
};

// The whole successful path in one click: the programs started and how, the files present at each
// start, then the orientation, colours, controls and neighbours afterwards.
TEST_F(LineIndexingTest, RunsTheChainInOrderAndAppliesTheOrientationFound) {
  MarkLines(4);
  state.BeepOn = true;
  indexing->cmdIndexLines_Click();

  // The text after << is only evaluated when the check fails, so the index 0 is not used on an
  // empty list. The same form appears in the later tests.
  EXPECT_TRUE(services.messages.empty()) << MessageTexts()[0];
  EXPECT_EQ(seenPrograms, (std::vector<std::string>{"Pendrax1", "Brisolt_2", "Falvon2"}));
  for (const ProcessRequest& r : services.processes) {
    EXPECT_TRUE(fs::path(r.program).is_absolute());
    EXPECT_EQ(fs::path(r.program).parent_path(), program);
    EXPECT_EQ(r.windowStyle, kWindowMinimised);
    EXPECT_FALSE(r.pumpEvents);
    EXPECT_GT(r.timeLimitMs, 0);
  }
  // Looking up a program that never ran would add an empty entry and pass here; the check of
  // `seenPrograms` above rules that out.
  EXPECT_EQ(seenArguments["Pendrax1"], std::vector<std::string>{});
  EXPECT_EQ(seenArguments["Falvon2"], std::vector<std::string>{"Falvon2.fv2"});
  // The basis and symmetry files must exist before the first program starts. The job is absent
  // then, because it needs what the first two programs write, and is present when Falvon2 starts.
  EXPECT_EQ(filesAtStart["Pendrax1"], (std::array<bool, 3>{true, true, false}));
  EXPECT_EQ(filesAtStart["Falvon2"], (std::array<bool, 3>{true, true, true}));
  EXPECT_EQ(JobLineCount(), 4);
  // The working directory belongs to the whole process, so this change is still in force after the
  // click, for any code that uses relative paths.
  EXPECT_EQ(fs::current_path(), program);

  EXPECT_EQ(state.EulerAngles, (std::array<double, 3>{30, 40, 50}));
  EXPECT_EQ(services.sounds.back(), (program / "Sounds/sound8.wav").string());
  EXPECT_EQ(canvas.DrawColour(), state.ColorDetected);
  EXPECT_EQ(canvas.FillColour(), state.ColorDetected);
  EXPECT_TRUE(controls.IsEnabled(Control::cmdCorrect_PC_CL));
  EXPECT_TRUE(controls.IsEnabled(Control::cmdSaveCurrentPattern));
  EXPECT_FALSE(controls.IsEnabled(Control::cmdClear));
  EXPECT_FALSE(controls.IsEnabled(Control::cmdShowHide));
  // The pattern is redrawn without overlay before the tuning controls are switched on; comparing
  // the whole list fixes the order and shows that neither call is repeated.
  EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"DrawSimulation(false)", "SetTuningControls(true)"}));
  // Each wait cursor set during the run was taken back; the failure test checks the same for the
  // early exits.
  EXPECT_EQ(services.waitCursorDepth, 0);
}

// One failing program and its traces. `last` differs from `program` when the damage is only
// noticed at a later step: the garbage of Pendrax1 comes to light after Brisolt_2 has run.
struct FailureCase {
  const char* name;
  const char* program;
  Child behaviour;
  const char* expected;  // part of the message
  const char* last;      // the last program started
};

// Google Test builds the test's name from this text, so `name` must be unique in its suite and
// hold only letters, digits and underscores.
std::string PrintFailure(const testing::TestParamInfo<FailureCase>& info) { return info.param.name; }

class LineIndexingFailure : public LineIndexingTest, public testing::WithParamInterface<FailureCase> {};

// An earlier run left its three files; whichever step fails, they are not read for this run.
TEST_P(LineIndexingFailure, ShowsAMessageAndChangesNothing) {
  const FailureCase& c = GetParam();
  test::WriteFile(program / kSymmetryPrp,
                  "Rotations\r\nCubic\r\n   7   1   1\r\n Operation 1\r\n 1 0 0\r\n 0 1 0\r\n 0 0 1\r\n");
  test::WriteFile(program / kReflectsFvk, kReflects);
  // The old result holds 1, 2, 3, unlike the 30, 40, 50 of a new one, so angles taken from the
  // wrong file can be told apart.
  test::WriteFile(program / kFalvon2Fv2Res, ResultText(4, {1, 2, 3}));
  MarkLines(4);
  behaviours[c.program] = c.behaviour;
  const auto before = state.EulerAngles;
  indexing->cmdIndexLines_Click();

  // Exactly one message: a failed step must not lead to further complaints from the steps after
  // it.
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find(c.expected), std::string::npos) << services.messages[0].text;
  EXPECT_EQ(services.messages[0].title, kWarningTitle);
  EXPECT_EQ(state.EulerAngles, before);
  EXPECT_FALSE(controls.IsEnabled(Control::cmdCorrect_PC_CL));
  EXPECT_FALSE(controls.IsEnabled(Control::cmdSaveCurrentPattern));
  EXPECT_TRUE(neighbours.calls.empty());
  EXPECT_EQ(services.waitCursorDepth, 0);
  // The chain stops at the failed step ("symmetry.prp" is read with "reflects.fvk", for the job).
  EXPECT_EQ(seenPrograms.back(), c.last);
}

// Each program is tried with a failed start or end, with no file and with an old file, though not
// in every combination. The rows with an old file end normally, so only the file's time gives them
// away.
INSTANTIATE_TEST_SUITE_P(
    Steps, LineIndexingFailure,
    testing::Values(
        FailureCase{"pendrax1_missing", "Pendrax1", Child::FailsToStart, "Pendrax1 cannot be started", "Pendrax1"},
        FailureCase{"pendrax1_fails", "Pendrax1", Child::ExitsWithError, "Pendrax1 ended with exit status 1",
                    "Pendrax1"},
        FailureCase{"pendrax1_writes_nothing", "Pendrax1", Child::WritesNothing, "\"symmetry.prp\"", "Pendrax1"},
        FailureCase{"pendrax1_writes_garbage", "Pendrax1", Child::WritesGarbage, "\"symmetry.prp\" is damaged",
                    "Brisolt_2"},
        FailureCase{"pendrax1_leaves_an_old_file", "Pendrax1", Child::WritesAnOldFile,
                    "\"symmetry.prp\" is older than this run of Pendrax1", "Pendrax1"},
        FailureCase{"brisolt2_times_out", "Brisolt_2", Child::TimesOut, "Brisolt_2 did not finish", "Brisolt_2"},
        FailureCase{"brisolt2_leaves_an_old_file", "Brisolt_2", Child::WritesAnOldFile,
                    "\"reflects.fvk\" is older than this run of Brisolt_2", "Brisolt_2"},
        FailureCase{"brisolt2_writes_nothing", "Brisolt_2", Child::WritesNothing, "\"reflects.fvk\"", "Brisolt_2"},
        FailureCase{"falvon2_missing", "Falvon2", Child::FailsToStart, "Falvon2 cannot be started", "Falvon2"},
        FailureCase{"falvon2_fails", "Falvon2", Child::ExitsWithError, "Falvon2 ended with exit status 1", "Falvon2"},
        FailureCase{"falvon2_writes_nothing", "Falvon2", Child::WritesNothing, "\"Falvon2_fv2.res\"", "Falvon2"},
        FailureCase{"falvon2_writes_garbage", "Falvon2", Child::WritesGarbage, "\"Falvon2_fv2.res\"", "Falvon2"},
        FailureCase{"falvon2_leaves_an_old_file", "Falvon2", Child::WritesAnOldFile,
                    "\"Falvon2_fv2.res\" is older than this run of Falvon2", "Falvon2"}),
    PrintFailure);

struct ResultCase {
  const char* name;
  const char* last;    // the record after the eight skipped items
  const char* reason;  // what the message says after the file's name, "" when the result is taken
};

std::string PrintResult(const testing::TestParamInfo<ResultCase>& info) { return info.param.name; }

class OrientationResultRecord : public LineIndexingTest, public testing::WithParamInterface<ResultCase> {};

// What Falvon2 leaves in its last record: a result of nonsense stops the step, naming the line
// and why, and the orientation stays; angles within one turn with indexed lines are taken.
TEST_P(OrientationResultRecord, IsTakenOrRefusedWithTheLine) {
  const ResultCase& c = GetParam();
  MarkLines(4);
  // Written as text instead of through ResultText, so that words, fractions and huge exponents
  // reach the reader just as given.
  falvon2Result =
      "Falvon2\r\nJob\r\nLines\r\nIndexed\r\nDeviation\r\nTime\r\nFound\r\nHeader\r\n" + std::string(c.last) + "\r\n";
  const auto before = state.EulerAngles;
  indexing->cmdIndexLines_Click();
  if (*c.reason == 0) {
    EXPECT_TRUE(services.messages.empty()) << MessageTexts()[0];
    EXPECT_NE(state.EulerAngles, before);
    EXPECT_TRUE(controls.IsEnabled(Control::cmdCorrect_PC_CL));
    return;
  }
  ASSERT_EQ(services.messages.size(), 1u);
  // The whole message is compared, so a change in its wording, in the line number or in the way a
  // number is printed shows up here.
  EXPECT_EQ(services.messages[0].text, std::string("Indexing stopped: \"Falvon2_fv2.res\" is damaged (line 9: ") +
                                           c.reason + "). The orientation was not changed.");
  EXPECT_EQ(state.EulerAngles, before);
  EXPECT_FALSE(controls.IsEnabled(Control::cmdCorrect_PC_CL));
  EXPECT_FALSE(controls.IsEnabled(Control::cmdSaveCurrentPattern));
  EXPECT_TRUE(neighbours.calls.empty());
}

// Angles of exactly 360 and -360 are still taken. With several angles out of range the first is
// named: 720.5, -400 and 1E+15 give a message about 720.5. Numbers are printed in short form, so
// 720.500000 is shown as 720.5.
INSTANTIATE_TEST_SUITE_P(
    Records, OrientationResultRecord,
    testing::Values(ResultCase{"one_turn_each_way", "        3   360.000000  -360.000000     0.000000", ""},
                    ResultCase{"angle_1e300", "       12  1.0E+300    40.500000    50.250000",
                               "the Euler angle 1E+300 lies beyond one turn, -360 to 360 degrees"},
                    ResultCase{"angles_720_5_and_on", "       12   720.500000  -400.000000  1.0E+15",
                               "the Euler angle 720.5 lies beyond one turn, -360 to 360 degrees"},
                    ResultCase{"angle_minus_400", "       12    30.000000  -400.000000    50.250000",
                               "the Euler angle -400 lies beyond one turn, -360 to 360 degrees"},
                    ResultCase{"found_with_none_indexed", "        0    30.000000    40.500000    50.250000",
                               "an orientation with 0 indexed lines"},
                    ResultCase{"found_with_negative_count", "       -3    30.000000    40.500000    50.250000",
                               "an orientation with -3 indexed lines"},
                    ResultCase{"angle_nan", "       12          nan    40.500000    50.250000",
                               "an Euler angle is not a number"},
                    ResultCase{"count_word", "   twelve    30.000000    40.500000    50.250000",
                               "the number of indexed lines is not a number"},
                    ResultCase{"count_fraction", "     12.5    30.000000    40.500000    50.250000",
                               "the number of indexed lines is not an integer"}),
    PrintResult);

TEST_F(LineIndexingTest, NoSolutionShowsItsBoxAndChangesNothing) {
  MarkLines(3);
  // Three angles of -1 with no line indexed mean that nothing was found. The third is -1.00005, so
  // the match must allow a small deviation. The same count of 0 with ordinary angles is refused as
  // damage instead.
  falvon2Result = ResultText(0, {-1, -1, -1.00005});
  const auto before = state.EulerAngles;
  indexing->cmdIndexLines_Click();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, kNoSolutionMessage);
  EXPECT_EQ(services.messages[0].title, "MirvoCalc warning!");
  EXPECT_EQ(state.EulerAngles, before);
  EXPECT_TRUE(neighbours.calls.empty());
  EXPECT_FALSE(controls.IsEnabled(Control::cmdCorrect_PC_CL));
}

TEST_F(LineIndexingTest, FewerThanTwoUsableLinesAreRefusedBeforeAnyChild) {
  for (int lines : {0, 1}) {
    services.messages.clear();
    // MarkLines only appends, so the count is reset to give exactly `lines` lines in each round.
    state.CurrentLineCount = 0;
    MarkLines(lines);
    indexing->cmdIndexLines_Click();
    ASSERT_EQ(services.messages.size(), 1u) << lines;
    EXPECT_EQ(services.messages[0].text, kTooFewLinesMessage);
  }
  // One good line and one of two points: the warning for the straight one, then the refusal.
  services.messages.clear();
  // One good line is left from the last round. Two points do not determine a conic, so this second
  // line does not count as usable and the total stays at one.
  ASSERT_TRUE(AppendMarkedLine(state, {{100, 100}, {200, 150}}, nullptr));
  indexing->cmdIndexLines_Click();
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{kStraightConicMessage, kTooFewLinesMessage}));
  // The list of processes is not cleared in this test, so this covers all three clicks. The basis
  // file checked next shows that the refusal also comes before any file is written.
  EXPECT_TRUE(services.processes.empty());
  EXPECT_FALSE(fs::exists(program / kBasisFvk));
}

// Of the four lines marked, the third has its points on a straight line. The job must hold the
// other three, and the run must still end with the orientation applied.
TEST_F(LineIndexingTest, NearlyStraightConicsAreLeftOutOfTheJobWithAWarning) {
  MarkLines(2);
  ASSERT_TRUE(AppendMarkedLine(state, {{100, 100}, {200, 200}, {300, 300}}, nullptr));
  MarkLines(1);
  indexing->cmdIndexLines_Click();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{kStraightConicMessage});
  EXPECT_EQ(JobLineCount(), 3);
  const std::string job = test::ReadFile(program / kFalvon2Fv2);
  // A fit without a proper solution can give values that are not numbers; neither spelling of them
  // may reach the job.
  EXPECT_EQ(job.find("nan"), std::string::npos);
  EXPECT_EQ(job.find("NaN"), std::string::npos);
  EXPECT_EQ(state.EulerAngles, (std::array<double, 3>{30, 40, 50}));
}

// The consistency function of the test: the angles it returns carry the saved tilt in φ1, and
// its misfit is set by the test.
double gMisfitOfTilt[2] = {0, 0};
// The consistency function is a plain function pointer and cannot carry test data, so its misfits
// and this counter are globals. They keep their values from test to test, and each test must set
// those it relies on.
int gCalls = 0;
void FakeXTilt(double* s1, double*, double*, double* savedTilt, double* n1, double* n2, double* n3, double* currentTilt,
               double* misfit) {
  // With the current tilt at 2°, a saved tilt of 6° is 4° away and gets the first misfit, while
  // 11° is 9° away and gets the second. The outputs are copies of inputs, so the angles applied
  // show which pattern was used.
  ++gCalls;
  *misfit = std::fabs(*savedTilt - *currentTilt) < 6 ? gMisfitOfTilt[0] : gMisfitOfTilt[1];
  *n1 = *savedTilt;
  *n2 = *s1;
  *n3 = *currentTilt;
}

struct ConsistencyCase {
  const char* name;
  double firstTilt, secondTilt;  // saved x-tilts (degrees); the current one is 2°
  double misfitNear, misfitFar;  // misfits returned for the pattern 4° and 9° away
  bool warned;
};

std::string PrintConsistency(const testing::TestParamInfo<ConsistencyCase>& info) { return info.param.name; }

class LineIndexingConsistency : public LineIndexingTest, public testing::WithParamInterface<ConsistencyCase> {};

// With saved tilts of 6° and 11° and a current tilt of 2°, the pattern at 11° must supply the
// angles in either order of saving: 11, 111 and 2.
TEST_P(LineIndexingConsistency, TakesThePatternOfLargestTiltDifferenceAndWarnsAboveFive) {
  const ConsistencyCase& c = GetParam();
  const double d = core::Pi / 180;
  state.SpecimenNormal = core::TiltsToNormal(2, 0);
  for (double tilt : {c.firstTilt, c.secondTilt}) {
    CurrentPattern saved;
    saved.CpEulerAngle1 = 100 + tilt;
    // The tilt about x is stored as the sine in the second component of the normal, while φ1 is
    // 100 plus the tilt, so the two patterns differ in both.
    saved.CpNormal2 = std::sin(tilt * d);
    state.SavedPatterns.push_back(saved);
  }
  gMisfitOfTilt[0] = c.misfitNear;
  gMisfitOfTilt[1] = c.misfitFar;
  gCalls = 0;
  indexing->SetXTiltOrient(&FakeXTilt);
  neighbours.checked = true;
  MarkLines(3);
  indexing->cmdIndexLines_Click();

  // The function is called for both patterns, although the angles of only one are kept.
  EXPECT_EQ(gCalls, 2);
  // The angles returned for the pattern 9° away: its saved tilt, its saved φ1, the current tilt.
  EXPECT_NEAR(state.EulerAngles[0], 11, 1e-9);
  EXPECT_NEAR(state.EulerAngles[1], 111, 1e-9);
  EXPECT_NEAR(state.EulerAngles[2], 2, 1e-9);
  EXPECT_EQ(MessageTexts() == std::vector<std::string>{kInconsistentMessage}, c.warned);
  EXPECT_EQ(services.messages.empty(), !c.warned);
  // Disagreeing patterns give a warning, not a refusal: the orientation is applied and the
  // controls enabled either way.
  EXPECT_TRUE(controls.IsEnabled(Control::cmdCorrect_PC_CL));
}

// A misfit of 5.00 passes and 5.01 warns. In the last row the 5.01 belongs to the nearer pattern
// and the farther one has 0.5, yet the warning is expected: it does not depend on which pattern
// supplies the angles.
INSTANTIATE_TEST_SUITE_P(SavedPatterns, LineIndexingConsistency,
                         testing::Values(ConsistencyCase{"far_pattern_second", 6, 11, 1.0, 2.0, false},
                                         ConsistencyCase{"far_pattern_first", 11, 6, 1.0, 2.0, false},
                                         ConsistencyCase{"misfit_of_exactly_5", 6, 11, 5.00, 0.5, false},
                                         ConsistencyCase{"misfit_of_5_01", 6, 11, 0.5, 5.01, true},
                                         ConsistencyCase{"misfit_of_5_01_first", 11, 6, 5.01, 0.5, true}),
                         PrintConsistency);

// The step's boxes with their sounds and icons: its own three (no orientation found, the saved
// patterns disagreeing, a nearly straight conic) have an OK button, no icon and no sound of
// their own; the refusals it adds have sound 4 (the plain beep with sounds off) and the
// exclamation icon.
enum class Box { NoSolution, Inconsistent, StraightConic, TooFewLines };

struct BoxCase {
  const char* name;
  Box box;
  const char* text;
  bool sound4;
  MessageIcon icon;
};

// Each box is shown twice, with sounds on and off, because a refusal falls back to the plain beep
// while the other boxes must add nothing in both settings.
class LineIndexingBox : public LineIndexingTest, public testing::WithParamInterface<std::tuple<BoxCase, bool>> {};

TEST_P(LineIndexingBox, HasTheSoundAndIconOfItsKind) {
  const auto& [c, soundsOn] = GetParam();
  switch (c.box) {
    case Box::NoSolution:
      MarkLines(3);
      falvon2Result = ResultText(0, {-1, -1, -1});
      break;
    case Box::Inconsistent: {
      CurrentPattern saved;
      // The specimen is not tilted, so this pattern is 12° away and gets the second misfit. Both
      // are set to 6, above the limit of 5, so the warning does not hang on that.
      saved.CpNormal2 = std::sin(12 * core::Pi / 180);
      state.SavedPatterns.push_back(saved);
      gMisfitOfTilt[0] = gMisfitOfTilt[1] = 6;
      indexing->SetXTiltOrient(&FakeXTilt);
      neighbours.checked = true;
      MarkLines(3);
      break;
    }
    case Box::StraightConic:
      // Two good lines are enough for a job; with fewer, the refusal would follow the warning and
      // there would be two boxes.
      MarkLines(2);
      ASSERT_TRUE(AppendMarkedLine(state, {{100, 100}, {200, 200}, {300, 300}}, nullptr));
      break;
    case Box::TooFewLines:
      MarkLines(1);
      break;
  }
  state.BeepOn = soundsOn;
  indexing->cmdIndexLines_Click();
  // Has to stop the test on a mismatch, since the first message is read next.
  ASSERT_EQ(MessageTexts(), std::vector<std::string>{c.text});
  const auto& m = services.messages[0];
  EXPECT_EQ(m.title, "MirvoCalc warning!");
  EXPECT_EQ(m.buttons, MessageButtons::Ok);
  EXPECT_EQ(m.icon, c.icon);
  const std::string sound4 = (program / "Sounds/sound4.wav").string();
  if (c.sound4) {
    EXPECT_EQ(m.soundBefore, soundsOn ? sound4 : "Beep");
  } else {
    // Sound 8 may have acknowledged the orientation found before the box; the box adds none.
    EXPECT_NE(m.soundBefore, sound4);
    EXPECT_NE(m.soundBefore, "Beep");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, LineIndexingBox,
    testing::Combine(
        testing::Values(BoxCase{"NoSolution", Box::NoSolution, kNoSolutionMessage, false, MessageIcon::None},
                        BoxCase{"Inconsistent", Box::Inconsistent, kInconsistentMessage, false, MessageIcon::None},
                        BoxCase{"StraightConic", Box::StraightConic, kStraightConicMessage, false, MessageIcon::None},
                        BoxCase{"TooFewLines", Box::TooFewLines, kTooFewLinesMessage, true, MessageIcon::Exclamation}),
        testing::Bool()),
    [](const auto& info) {
      // The suffix keeps the names unique, as each box occurs with both sound settings.
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_SoundsOn" : "_SoundsOff");
    });

// The function is installed for both clicks, so a call would be counted. The first click has the
// check on but no saved pattern, the second has a pattern but the check off.
TEST_F(LineIndexingTest, ConsistencyIsNotCheckedWhenOffOrWithoutSavedPatterns) {
  indexing->SetXTiltOrient(&FakeXTilt);
  gCalls = 0;
  MarkLines(3);
  neighbours.checked = true;  // no saved pattern
  indexing->cmdIndexLines_Click();
  state.SavedPatterns.push_back(CurrentPattern{});
  neighbours.checked = false;
  indexing->cmdIndexLines_Click();
  EXPECT_EQ(gCalls, 0);
  EXPECT_EQ(state.EulerAngles, (std::array<double, 3>{30, 40, 50}));
}

// The search may answer in any symmetry-equivalent description of the orientation. With the
// rotations of 4/m about the crystal's c axis and an answer turned by the 4-fold, "Indexing"
// keeps the description nearest the orientation in use (0.3° from the truth). The consistency
// check, when it runs, still keeps the description its saved pattern predicts (the real library,
// which reads the same "symmetry.prp"), even when that is not the one near the orientation in use.
struct EquivalentCase {
  const char* name;
  int savedQuarterTurns;  // −1: no saved pattern; else the saved description, S^k·truth
  int keptQuarterTurns;   // the description applied, S^k·truth
};

std::string PrintEquivalent(const testing::TestParamInfo<EquivalentCase>& info) { return info.param.name; }

class LineIndexingEquivalent : public LineIndexingTest, public testing::WithParamInterface<EquivalentCase> {};

TEST_P(LineIndexingEquivalent, KeepsTheDescriptionNearTheOrientationInUseUnlessASavedPatternChooses) {
  const EquivalentCase& c = GetParam();
  const double d = core::Pi / 180;
  const core::Mat3 quarter{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};  // 90° about c, crystal frame
  // The turn is multiplied from the left, which applies it in the crystal frame. The result
  // describes the same physical orientation as the truth, `times` quarter turns away.
  const auto turned = [&](int times) {
    core::Mat3 G = core::EulerToMatrix(30 * d, 40 * d, 50 * d);
    for (int k = 0; k < times; ++k) G = core::MatMul(quarter, G);
    return G;
  };
  const auto angles = [&](const core::Mat3& G) {
    double a = 0, b = 0, e = 0;
    core::MatrixToEuler(G, a, b, e);
    return core::Vec3{a / d, b / d, e / d};
  };
  symmetryPrp = "Rotations\r\nTetragonal\r\n   5   5   4\r\n";
  core::Mat3 S = core::Identity<3>();
  // S is multiplied after each round, so operation 1 is the identity and operations 2 to 4 are
  // turns of 90°, 180° and 270°. Four operations match the 4 in the count line.
  for (int k = 1; k <= 4; ++k, S = core::MatMul(quarter, S)) {
    symmetryPrp += " Operation " + std::to_string(k) + "\r\n";
    for (const auto& row : S)
      symmetryPrp += " " + std::to_string(std::lround(row[0])) + " " + std::to_string(std::lround(row[1])) + " " +
                     std::to_string(std::lround(row[2])) + "\r\n";
  }
  // The search answers one quarter turn from the truth, so applying it unchanged would fail in
  // each of the cases.
  falvon2Result = ResultText(4, angles(turned(1)));
  if (c.savedQuarterTurns >= 0) {
    const core::Vec3 saved = angles(turned(c.savedQuarterTurns));
    CurrentPattern pattern;
    pattern.CpEulerAngle1 = saved[0];
    pattern.CpEulerAngle2 = saved[1];
    pattern.CpEulerAngle3 = saved[2];
    // The saved pattern has the same zero tilt as the current specimen, so the orientation it
    // predicts is its own.
    pattern.CpNormal2 = 0;
    state.SavedPatterns.push_back(pattern);
    neighbours.checked = true;
  }
  state.EulerAngles = {30.3, 40, 50};
  MarkLines(3);
  indexing->cmdIndexLines_Click();

  EXPECT_TRUE(services.messages.empty()) << MessageTexts()[0];
  const auto& a = state.EulerAngles;
  const core::Mat3 applied = core::EulerToMatrix(a[0] * d, a[1] * d, a[2] * d);
  // Rotations are compared because one rotation can be written with different Euler angles. Only
  // the identity is passed as symmetry, otherwise a wrong equivalent description would pass too.
  // The tolerance leaves room for the six decimals in the result file.
  EXPECT_LT(test::MisorientationDegrees(applied, turned(c.keptQuarterTurns), {core::Identity<3>()}), 1e-4);
}

// With no saved pattern, 30.3° in use leads back to the truth at 30°. A pattern saved two quarter
// turns away wins over that nearness and its description is kept.
INSTANTIATE_TEST_SUITE_P(Descriptions, LineIndexingEquivalent,
                         testing::Values(EquivalentCase{"no_saved_pattern", -1, 0},
                                         EquivalentCase{"saved_in_use_description", 0, 0},
                                         EquivalentCase{"saved_in_another_description", 2, 2}),
                         PrintEquivalent);

}  // namespace
}  // namespace mirvo::workflow
