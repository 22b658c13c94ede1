// The ab-initio step over scripted children: the refusals before any child runs, stale files,
// failing children, the candidate window's Cancel, the "Cells" box's Cancel, unusable results,
// and a complete run whose lattice and orientation reach the working copy together.
#include "workflow/abinitio_indexing.h"

#include "common/current_folder.h"
#include "model/platform_services_double.h"
#include "outside/lepage/lepage_job.h"
#include "tests/support/test_folder.h"
#include "tests/workflow/marked_pattern.h"
#include "workflow/abinitio_files.h"
#include "workspace/marked_lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using mirvo::Matrix3;
using mirvo::ProcessRequest;
using mirvo::ProcessResult;
using mirvo::core::Mat3;
using mirvo::workflow::AbInitioIndexing;
using mirvo::workflow::CandidateChoice;
namespace fs = std::filesystem;

using mirvo::la::kDegree;

// Takes the place of the dialog and its candidate window: it answers with a scripted choice and
// records what the step hands over, so a test can tell a window that never opened from one that
// opened empty.
struct FakeDialog : mirvo::workflow::AbInitioNeighbours {
  CandidateChoice choice;
  // One entry for each time the window was shown; an entry that is itself empty means it opened
  // with no candidates.
  std::vector<std::vector<std::string>> shown;
  // Counts the calls to SetWorkingSolution. While it is 0, the zeros in lattice and euler are just
  // their initial values and say nothing about a result.
  int solutions = 0;
  Matrix3 lattice{};
  std::array<double, 3> euler{};
  // Runs while the window is open (another copy of the program working in the same folder).
  std::function<void()> whileShown;
  // The hook runs after the captions are recorded and before the choice is returned, so files it
  // rewrites change between the listing of the candidates and the use of the chosen one.
  CandidateChoice ShowCandidates(const std::vector<std::string>& captions) override {
    shown.push_back(captions);
    if (whileShown) whileShown();
    return choice;
  }
  // Lattice and orientation arrive in one call, so neither can be recorded without the other; a
  // later call overwrites the earlier pair.
  void SetWorkingSolution(const Matrix3& l, const std::array<double, 3>& e) override {
    ++solutions;
    lattice = l;
    euler = e;
  }
};

// A results file of one solution with direct basis D, and its LePage job for the cell of D.
std::string ResultsText(const Mat3& D) {
  // The basis heading takes two lines, and the three rows start on the second line after "Direct
  // basis vectors". The damaged samples further down keep this layout with "x" as their second
  // line.
  std::string text =
      "  Solution nr   1 out of   1.\r\n\r\n  Direct basis vectors (in rows) = inverse of UB matrix;\r\n"
      "  transforms RL vectors to Miller indices :\r\n";
  for (const auto& row : D) {
    char line[80];
    // Ten blanks and three fields of 14 make 52 characters and the line end, well within the
    // buffer for components of this size. Eight decimals round each component by at most 5e-9, far
    // below the tolerances of the tests.
    std::snprintf(line, sizeof line, "          %14.8f%14.8f%14.8f\r\n", row[0], row[1], row[2]);
    text += line;
  }
  return text;
}

// Gives one block, hence one candidate. The lengths carry six decimals, so 2.556191 passes through
// the file unchanged.
std::string JobText(const mirvo::core::LatticeParameters& p) {
  char line[120];
  std::snprintf(line, sizeof line, "  CELL  %12.6f%12.6f%12.6f   %10.4f%10.4f%10.4f  P\r\n", p[0], p[1], p[2], p[3],
                p[4], p[5]);
  return std::string("  NOSCREEN\r\n  METR      0.3\r\n") + line + "  CALC\r\n  QUIT\r\n";
}

// Common ground for the step's tests: a temporary folder serves as the program folder, the
// children are scripted, and the tests look at the recorded processes, messages and dialog calls
// afterwards.
class AbInitioStep : public mirvo::test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    mirvo::SetDefaults(state);
    // The shell needs the folder's path when it is constructed, which is why it is an optional
    // filled here and not a plain member. One test fills it again with a folder that does not
    // exist.
    shell.emplace(services, Folder().string());
  }

  // n marked lines of the given point count (points on a circle: any non-degenerate line).
  void MarkLines(int n, int points) {
    state.CurrentLineCount = 0;
    for (int i = 0; i < n; ++i) {
      // Line i has the radius 40 + 10 * i about (512, 512), from 40 for the first to 210 for the
      // eighteenth. Its points lie one radian apart, so eight points run a little past a full turn
      // without any two coinciding.
      std::vector<mirvo::CanvasPoint> line;
      for (int j = 0; j < points; ++j)
        line.push_back({static_cast<float>(512 + (40 + 10 * i) * std::cos(j)),
                        static_cast<float>(512 + (40 + 10 * i) * std::sin(j))});
      mirvo::AppendMarkedLine(state, line, nullptr);
    }
  }

  // Children that write what their real counterparts write, as scripted here.
  void ChildrenWrite(std::optional<std::string> rlv, std::optional<std::string> results, std::optional<std::string> job,
                     std::optional<std::string> listing = std::nullopt) {
    // The texts are captured by value because the hook runs later, after this function has
    // returned. A nullopt leaves the file unwritten, while an empty string writes an empty file;
    // the tests rely on the difference. A second call replaces the first script.
    services.whileProcessRuns = [=, this](const ProcessRequest& r) {
      const std::string name = fs::path(r.program).filename().string();
      if (name == "Grenlap" && rlv) mirvo::test::WriteFile(Folder() / "RLV.idx", *rlv);
      if (name == "Tessal" && results) mirvo::test::WriteFile(Folder() / "RLV_idx.res", *results);
      // The job is scripted apart from the results although one child writes both, so a test can
      // supply either without the other.
      if (name == "Tessal" && job) mirvo::test::WriteFile(Folder() / "LePage.inp", *job);
      if (name == "LePage" && listing) mirvo::test::WriteFile(Folder() / "LePage.lis", *listing);
    };
  }

  // Each call builds a new step, so two runs in one test share just the state, the services, the
  // shell and the dialog.
  void Run() {
    AbInitioIndexing step(state, services, *shell, dialog);
    step.cmdAbInitioIndexing_Click();
  }

  // File names in the order of launching, gathered over the whole test and not just the last Run.
  std::vector<std::string> Children() const {
    std::vector<std::string> names;
    for (const auto& p : services.processes) names.push_back(fs::path(p.program).filename().string());
    return names;
  }

  mirvo::ProgramState state;
  mirvo::RecordingPlatformServices services;
  // Declared after services, which it is constructed with, so it is destroyed before them.
  std::optional<mirvo::ModuleShell> shell;
  FakeDialog dialog;
};

struct TooFew {
  const char* name;
  int lines;
  int points;
  int shortLines;  // further lines of two points
};

class AbInitioTooFewLines : public AbInitioStep, public ::testing::WithParamInterface<TooFew> {};

TEST_P(AbInitioTooFewLines, AreRefusedBeforeAnyChildRuns) {
  MarkLines(GetParam().lines, GetParam().points);
  // With three long lines and five short ones, eight lines are marked, more than the six with
  // which other tests get through. A refusal here therefore shows that two-point lines are left
  // out of the count.
  for (int i = 0; i < GetParam().shortLines; ++i) mirvo::AppendMarkedLine(state, {{10, 10}, {20, 30}}, nullptr);
  Run();
  EXPECT_TRUE(services.processes.empty());
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, mirvo::workflow::kAbInitioTooFewLinesMessage);
  EXPECT_TRUE(dialog.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AbInitioTooFewLines,
                         ::testing::Values(TooFew{"NoLines", 0, 0, 0}, TooFew{"ThreeLines", 3, 8, 0},
                                           TooFew{"ShortLinesDoNotCount", 3, 8, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AbInitioStep, AProgramFolderThatCannotBeEnteredStopsTheStepBeforeAnyFileOrChild) {
  // Six lines of six points pass the line check, so what stops the step is the folder and not the
  // marking.
  MarkLines(6, 6);
  const fs::path gone = Folder() / "gone";
  shell.emplace(services, gone.string());
  // The error leaves the click handler as an exception, and the wait cursor must be released on
  // that way out too, as the depth of 0 below checks.
  EXPECT_THROW(Run(), mirvo::CurrentFolderError);
  EXPECT_TRUE(services.processes.empty());
  EXPECT_EQ(services.waitCursorDepth, 0);
  EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(AbInitioStep, BeyondSixteenLinesTheUserIsToldAndTheChainRuns) {
  MarkLines(18, 6);
  // Exit status 1 from the first child ends the chain there, so no output files need scripting.
  // The failure may add a message of its own, which is why only a minimum count is asked for and
  // the first text compared.
  services.processResults = {ProcessResult{mirvo::ProcessOutcome::Finished, 1, ""}};
  Run();
  ASSERT_GE(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, mirvo::workflow::kOnlySixteenMessage);
  EXPECT_EQ(Children(), (std::vector<std::string>{"Grenlap"}));
  // Kossel.lns holds all marked lines; the converter reads the first 16.
  EXPECT_EQ(mirvo::test::ReadFile(Folder() / "Kossel.lns").substr(0, 6), "   18 ");
}

TEST_F(AbInitioStep, OldResultsAreDeletedAndAMissingOutputIsReported) {
  MarkLines(6, 8);
  for (const char* name : {"RLV.idx", "RLV_idx.res", "LePage.inp", "LePage.lis"})
    mirvo::test::WriteFile(Folder() / name, "old\r\n");
  Run();  // Grenlap "finishes" without writing RLV.idx
  // All four are gone although the chain stops at Grenlap, so removal does not wait for the child
  // that would rewrite a file. A leftover RLV.idx would otherwise pass for Grenlap's output.
  for (const char* name : {"RLV.idx", "RLV_idx.res", "LePage.inp", "LePage.lis"})
    EXPECT_FALSE(fs::exists(Folder() / name)) << name;
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find("The converter Grenlap did not write 'RLV.idx'"), std::string::npos);
  EXPECT_TRUE(dialog.shown.empty());
  EXPECT_EQ(services.waitCursorDepth, 0) << "the normal pointer is back";
}

TEST_F(AbInitioStep, AFailingIndexingProgramShowsNoCandidates) {
  MarkLines(6, 8);
  ChildrenWrite("rlv\r\n", std::nullopt, std::nullopt);
  // Results are used up in launch order: the default one lets Grenlap succeed, the second makes
  // Tessal fail.
  services.processResults = {ProcessResult{}, ProcessResult{mirvo::ProcessOutcome::Finished, 1, ""}};
  const Matrix3 lattice = state.LatticeBasis;
  Run();
  EXPECT_EQ(Children(), (std::vector<std::string>{"Grenlap", "Tessal"}));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find("The indexing program Tessal ended with exit status 1"), std::string::npos)
      << services.messages[0].text;
  EXPECT_TRUE(dialog.shown.empty());
  EXPECT_EQ(dialog.solutions, 0);
  EXPECT_EQ(state.LatticeBasis, lattice);
}

TEST_F(AbInitioStep, ChildrenAreProgramsOfTheProgramFolderWithTheirArguments) {
  MarkLines(6, 8);
  // The empty string makes an existing job file without blocks, unlike a missing one, which would
  // be reported as an error.
  ChildrenWrite("rlv\r\n", "no solution\r\n", "");
  dialog.choice = {0, false};
  Run();
  ASSERT_EQ(services.processes.size(), 2u);
  EXPECT_EQ(services.processes[0].program, (Folder() / "Grenlap").string());
  EXPECT_TRUE(services.processes[0].arguments.empty());
  EXPECT_EQ(services.processes[1].program, (Folder() / "Tessal").string());
  // The argument is a bare name, so Tessal finds the file only if it runs with the program folder
  // as its current folder.
  EXPECT_EQ(services.processes[1].arguments, (std::vector<std::string>{"RLV.idx"}));
  for (const auto& p : services.processes) {
    EXPECT_FALSE(p.pumpEvents);
    EXPECT_GT(p.timeLimitMs, 0);
  }
  // An empty job file: the window shows no candidates; RLV.idx is gone, the results stay.
  ASSERT_EQ(dialog.shown.size(), 1u);
  EXPECT_TRUE(dialog.shown[0].empty());
  EXPECT_FALSE(fs::exists(Folder() / "RLV.idx"));
  EXPECT_TRUE(fs::exists(Folder() / "RLV_idx.res"));
}

// One fabricated solution: a cell in a known orientation.
class AbInitioSolution : public AbInitioStep {
 protected:
  void SetUp() override {
    AbInitioStep::SetUp();
    MarkLines(6, 8);
    Mat3 A;
    ASSERT_EQ(mirvo::core::ParamToAbas(cell, A), mirvo::core::CellStatus::Ok);
    // The rows of A are the cell vectors in the crystal frame; multiplying by the rotation on the
    // right turns them into the microscope frame. The step has to undo this product to get the
    // angles back from D.
    D = mirvo::core::MatMul(A, mirvo::core::EulerToMatrix(euler[0] * kDegree, euler[1] * kDegree, euler[2] * kDegree));
    latticeBefore = state.LatticeBasis;
  }
  // The primitive cell of a face-centred cubic lattice with a = 3.615: 3.615 / √2 = 2.556191, with
  // 60° between the vectors.
  const mirvo::core::LatticeParameters cell{2.556191, 2.556191, 2.556191, 60, 60, 60};
  const std::array<double, 3> euler{20, 30, 40};
  Mat3 D{};
  Matrix3 latticeBefore{};
};

TEST_F(AbInitioSolution, WithoutLePageThePrimitiveCellAndItsOrientationGoIn) {
  ChildrenWrite("rlv\r\n", ResultsText(D), JobText(cell));
  // Choices count from 1, so this is the first candidate; 0 stands for none.
  dialog.choice = {1, false};
  Run();
  ASSERT_EQ(dialog.shown.size(), 1u);
  ASSERT_EQ(dialog.shown[0].size(), 1u);
  EXPECT_EQ(dialog.shown[0][0].substr(0, 4), "CELL");
  ASSERT_EQ(dialog.solutions, 1) << (services.messages.empty() ? "" : services.messages[0].text);
  // The rotations are compared and not the three angles, since different Euler triples can
  // describe the same rotation. No symmetry rotations are passed, so an equivalent setting of the
  // cell would not do.
  EXPECT_LT(mirvo::test::MisorientationDegrees(dialog.euler, euler), 1e-3);
  EXPECT_NEAR(dialog.lattice[0][0], 2.556191, 1e-6);
  EXPECT_EQ(state.ChosenBasis, 1);
  EXPECT_FALSE(state.RunLePage);
  EXPECT_EQ(Children(), (std::vector<std::string>{"Grenlap", "Tessal"}));
  // The job file is removed even when LePage is not run.
  EXPECT_FALSE(fs::exists(Folder() / "LePage.inp"));
}

TEST_F(AbInitioSolution, WithLePageTheCellsBoxDecides) {
  mirvo::lepage::LePageSection s;
  s.Job.Input = cell;
  // The listing is computed from the same cell and the same 0.3 as the job's METR line, so it
  // agrees with the files that Tessal is scripted to write.
  s.Result = mirvo::lepage::FindBravaisLattice(cell, 0.3);
  const std::string listing = mirvo::lepage::ListingText({s});
  // Cancel has to come first: the dialog's count of solutions is not reset between the passes, so
  // it must still be 0 after Cancel and become 1 after Ok.
  for (const auto answer : {mirvo::MessageAnswer::Cancel, mirvo::MessageAnswer::Ok}) {
    // Messages are cleared for each pass, but the recorded processes are not, which is why the
    // last check expects both chains, six names in all.
    services.messages.clear();
    services.messageAnswers = {answer};
    ChildrenWrite("rlv\r\n", ResultsText(D), JobText(cell), listing);
    dialog.choice = {1, true};
    Run();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].title, "Cells");
    EXPECT_EQ(services.messages[0].buttons, mirvo::MessageButtons::OkCancel);
    // A search backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(services.messages[0].text.rfind("  The cells are :   INPUT P", 0), 0u) << services.messages[0].text;
    EXPECT_NE(services.messages[0].text.find("   and   CONVENTIONAL cF"), std::string::npos);
    EXPECT_FALSE(fs::exists(Folder() / "LePage.inp"));
    EXPECT_FALSE(fs::exists(Folder() / "LePage.lis"));
    if (answer == mirvo::MessageAnswer::Cancel) {
      EXPECT_EQ(dialog.solutions, 0) << "Cancel gives up lattice and orientation alike";
      EXPECT_EQ(state.LatticeBasis, latticeBefore);
    } else {
      ASSERT_EQ(dialog.solutions, 1);
      // The conventional edge is 2.556191 * √2 = 3.615, and a cubic cell set along the axes has it
      // on the diagonal.
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(dialog.lattice[i][i], 3.615, 1e-3);
      // The conventional vectors in the microscope frame (rows of lattice G) are lattice vectors
      // of D: (lattice G) D^-1 is integral, with the centring's four points per cell.
      const Mat3 G =
          mirvo::core::EulerToMatrix(dialog.euler[0] * kDegree, dialog.euler[1] * kDegree, dialog.euler[2] * kDegree);
      // T expresses the conventional vectors in the primitive ones. Its determinant is the ratio
      // of the volumes, 47.24 / 11.81 = 4, and its sign is dropped because the handedness of the
      // basis is not at issue. This accepts any of the equivalent cube settings without naming
      // one.
      const Mat3 T = mirvo::core::MatMul(mirvo::core::MatMul(dialog.lattice, G), mirvo::core::MatInverse3(D));
      for (const auto& row : T)
        for (double x : row) EXPECT_NEAR(x, std::nearbyint(x), 1e-3);
      EXPECT_NEAR(std::fabs(mirvo::core::Det3(T)), 4, 1e-3);
    }
  }
  // The job LePage got: the chosen cell alone.
  EXPECT_EQ(Children(), (std::vector<std::string>{"Grenlap", "Tessal", "LePage", "Grenlap", "Tessal", "LePage"}));
}

struct Unusable {
  const char* name;
  bool lePage;
  const char* results;  // nullptr: the good results
  const char* listing;  // for the LePage runs
  const char* message;
};

class AbInitioUnusable : public AbInitioSolution, public ::testing::WithParamInterface<Unusable> {};

TEST_P(AbInitioUnusable, ResultsAreRefusedWithAMessage) {
  const Unusable& c = GetParam();
  // The null checks come before the conversions, since a std::string must not be built from a null
  // pointer. With no listing given, LePage runs but writes nothing.
  ChildrenWrite("rlv\r\n", c.results ? std::string(c.results) : ResultsText(D), JobText(cell),
                c.listing ? std::optional<std::string>(c.listing) : std::nullopt);
  dialog.choice = {1, c.lePage};
  Run();
  EXPECT_EQ(dialog.solutions, 0);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find(c.message), std::string::npos) << services.messages[0].text;
  EXPECT_EQ(state.LatticeBasis, latticeBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbInitioUnusable,
    ::testing::Values(
        Unusable{"NoDirectBasis", false, "nothing of use\r\n", nullptr, "holds no direct basis for solution 1"},
        Unusable{"ZeroBasis", false,
                 "  Direct basis vectors (in rows) = inverse of UB matrix;\r\n x\r\n 0 0 0\r\n 0 0 0\r\n 0 0 0\r\n",
                 nullptr, "zero or singular"},
        // Words, fields of asterisks, numbers beyond a double and rows that lost a number: the
        // item rule alone would read them as 0 or take the next row's number.
        Unusable{"WordInTheBasis", false,
                 "  Direct basis vectors (in rows) = inverse of UB matrix;\r\n x\r\n 1 0 0\r\n 0 abc 0\r\n 0 0 1\r\n",
                 nullptr, "'RLV_idx.res' is damaged (line 4: a component of the direct basis ('abc') is not a number)"},
        Unusable{"AsterisksInTheBasis", false,
                 "  Direct basis vectors (in rows) = inverse of UB matrix;\r\n x\r\n 1 0 0\r\n 0 1 0\r\n"
                 "    0.00000000    0.00000000**************\r\n",
                 nullptr, "(line 5: a component of the direct basis ('0.00000000**************') is not a number)"},
        Unusable{"NaNInTheBasis", false,
                 "  Direct basis vectors (in rows) = inverse of UB matrix;\r\n x\r\n NaN 0 0\r\n 0 1 0\r\n 0 0 1\r\n",
                 nullptr, "(line 3: a component of the direct basis ('NaN') is not a number)"},
        Unusable{
            "BeyondADouble", false,
            "  Direct basis vectors (in rows) = inverse of UB matrix;\r\n x\r\n 1 0 0\r\n 0 1E+400 0\r\n 0 0 1\r\n",
            nullptr, "(line 4: a component of the direct basis (1E+400) is out of range)"},
        Unusable{"RowOfTwo", false,
                 "  Direct basis vectors (in rows) = inverse of UB matrix;\r\n x\r\n 1 0\r\n 0 1 0\r\n 0 0 1\r\n",
                 nullptr, "(line 4: row 1 of the direct basis does not hold three numbers)"},
        Unusable{"NoListing", true, nullptr, nullptr, "LePage did not write 'LePage.lis'"},
        Unusable{"ListingWithoutMatrix", true, nullptr, "LAT0 LATT\r\n", "lacks the transformation matrix"}),
    [](const auto& info) { return std::string(info.param.name); });

// An output that is not this run's: one a child left with an older time (as a copy that keeps the
// time of an earlier result would), or one another copy in the folder rewrote while the
// candidate window was open.
struct NotThisRun {
  const char* name;
  const char* child;  // the child whose output is left old; nullptr: none
  // The file that is given an old time or rewritten, depending on the case.
  const char* file;
  bool lePage;
  bool rewrittenWhileChoosing;
  const char* message;
};

class AbInitioNotThisRun : public AbInitioSolution, public ::testing::WithParamInterface<NotThisRun> {};

TEST_P(AbInitioNotThisRun, IsRefusedWithAMessageAndChangesNothing) {
  const NotThisRun& c = GetParam();
  mirvo::lepage::LePageSection section;
  section.Job.Input = cell;
  // Every scripted output is a good one, so nothing but the file times is left to cause a refusal.
  section.Result = mirvo::lepage::FindBravaisLattice(cell, 0.3);
  ChildrenWrite("rlv\r\n", ResultsText(D), JobText(cell), mirvo::lepage::ListingText({section}));
  // A copy of the script is kept, because the wrapper below replaces it in services; calling it
  // through services would make the wrapper call itself without end.
  const auto write = services.whileProcessRuns;
  services.whileProcessRuns = [&, write](const ProcessRequest& r) {
    write(r);
    // The file is aged after the child has written it, as writing would renew the time. The null
    // check comes first because a path cannot be compared with a null name.
    if (c.child != nullptr && fs::path(r.program).filename() == c.child)
      fs::last_write_time(Folder() / c.file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  if (c.rewrittenWhileChoosing)
    dialog.whileShown = [&] {
      // Another copy's indexing of other lines: another basis, written after this run ended.
      mirvo::test::WriteFile(Folder() / c.file, std::string(c.file) == "LePage.inp"
                                                    ? JobText({3, 4, 5, 90, 90, 90})
                                                    : ResultsText(mirvo::core::MatMul(D, D)));
      // Two seconds ahead keeps the new time apart from the one Tessal left, even on a file system
      // with coarse time stamps. The new content is well formed, so reading it would succeed and
      // yield another cell or basis.
      fs::last_write_time(Folder() / c.file, fs::file_time_type::clock::now() + std::chrono::seconds(2));
    };
  services.messageAnswers = {mirvo::MessageAnswer::Ok};  // the "Cells" box, when it comes
  dialog.choice = {1, c.lePage};
  Run();
  EXPECT_EQ(dialog.solutions, 0);
  EXPECT_EQ(state.LatticeBasis, latticeBefore);
  // A single message also means that the "Cells" box did not appear: the refusal comes before the
  // user is asked to accept anything.
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find(c.message), std::string::npos) << services.messages[0].text;
}

// The first three cases age the output of each child in turn; the last two change Tessal's files
// after it has ended. The job is tested with LePage chosen, the results without it.
INSTANTIATE_TEST_SUITE_P(Cases, AbInitioNotThisRun,
                         ::testing::Values(NotThisRun{"OldVectors", "Grenlap", "RLV.idx", false, false,
                                                      "\"RLV.idx\" is older than this run of Grenlap"},
                                           NotThisRun{"OldResults", "Tessal", "RLV_idx.res", false, false,
                                                      "\"RLV_idx.res\" is older than this run of Tessal"},
                                           NotThisRun{"OldListing", "LePage", "LePage.lis", true, false,
                                                      "\"LePage.lis\" is older than this run of LePage"},
                                           NotThisRun{"ResultsRewrittenWhileChoosing", nullptr, "RLV_idx.res", false,
                                                      true, "\"RLV_idx.res\" was changed after Tessal had ended"},
                                           NotThisRun{"JobRewrittenWhileChoosing", nullptr, "LePage.inp", true, true,
                                                      "\"LePage.inp\" was changed after Tessal had ended"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
