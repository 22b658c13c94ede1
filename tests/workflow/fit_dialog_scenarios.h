// Scenarios of the two fit dialogs, shared by the model's tests and the tests of the real
// widgets: a start state, the user's actions in order, and what the dialog must leave in the
// program state and show.
#pragma once

#include "model/program_state.h"
#include "workflow/fit_dialog_model.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvo::workflow::test {

// Strategy carries its number in index. The helpers below fill the struct by position, so
// reordering the fields changes what they pass.
struct FitAction {
  enum Kind { Toggle, Strategy, Bound, Report, Ok, OneDScans, Cancel, Reload } kind;
  int index = 0;         // box or strategy
  bool checked = false;  // Toggle: the state the user gives the box
  std::string text;      // Bound, Report
};

inline FitAction Toggle(int i, bool checked) { return {FitAction::Toggle, i, checked, {}}; }
inline FitAction Strategy(int s) { return {FitAction::Strategy, s, false, {}}; }
inline FitAction Bound(int i, std::string text) { return {FitAction::Bound, i, false, std::move(text)}; }
inline FitAction Report(std::string text) { return {FitAction::Report, 0, false, std::move(text)}; }
inline FitAction Ok() { return {FitAction::Ok, 0, false, {}}; }
inline FitAction OneD() { return {FitAction::OneDScans, 0, false, {}}; }
inline FitAction Cancel() { return {FitAction::Cancel, 0, false, {}}; }
// Closes the dialog as it is (by its title bar) and shows it again.
inline FitAction Reload() { return {FitAction::Reload, 0, false, {}}; }

// The two enabled flags differ: a box the user unchecks stays enabled while its bound is disabled
// and shows "0"; a blocked box has both disabled.
struct BoxExpectation {
  int box;
  bool checked;
  bool enabled;
  std::string boundText;
  bool boundEnabled;
};

// For fixed, an empty optional skips the check, while an empty vector demands that no parameter is
// fixed.
struct FitScenario {
  std::string name;
  FitDialogKind kind = FitDialogKind::Strain;
  int patterns = 1;
  std::function<void(ProgramState&)> before;  // after the start values; may be empty
  std::vector<FitAction> actions;
  // Expected afterwards (an empty optional is not checked).
  std::optional<std::vector<int>> fixed;    // the first FixedCount entries of the mode's list
  std::vector<std::pair<int, int>> bounds;  // (parameter number, bound)
  std::optional<bool> accepted, centresFitted, cameraLengthsFitted;
  std::optional<int> oneDScanState, reportLevel, strategy;
  std::optional<std::string> reportText;
  int beeps = 0;
  std::vector<BoxExpectation> boxes;  // what the dialog shows at the end (after a Reload: the new one)
};

// Blocks that push several scenarios reuse s: push_back copies it, and a field not assigned again
// carries over to the next one, including the hook, the pattern count and the beeps.
inline std::vector<FitScenario> FitScenarios() {
  // Makes a hook that fixes the listed parameters. It captures by value because it runs long after
  // this function has returned.
  const auto fixList = [](FitDialogKind kind, std::vector<int> list) {
    return [kind, list](ProgramState& s) {
      FitSettingsRef f = FitSettingsOf(kind, s);
      f.FixedCount = static_cast<int>(list.size());
      for (std::size_t i = 0; i < list.size(); ++i) f.FixedParameters[i] = list[i];
    };
  };
  std::vector<FitScenario> all;
  {
    FitScenario s;
    s.name = "TwoPatternsWithE23AndBothPatternBoxesUnchecked";
    s.patterns = 2;
    s.actions = {Toggle(3, false), Toggle(6, false), Toggle(7, false), Ok()};
    // Box 3 is parameter 4. Box 6 stands for two centre parameters per pattern (7, 8 and 10, 11)
    // and box 7 for one camera length per pattern (9 and 12). OK lists the centres of all patterns
    // before the camera lengths.
    s.fixed = std::vector<int>{4, 7, 8, 10, 11, 9, 12};
    s.accepted = true;
    s.centresFitted = false;
    s.cameraLengthsFitted = false;
    s.oneDScanState = 0;
    all.push_back(s);
  }
  {
    FitScenario s;
    s.name = "ThreePatternsAllFreeWithPatternBounds";
    s.patterns = 3;
    s.actions = {Bound(6, "50"), Bound(7, "30"), Ok()};
    s.fixed = std::vector<int>{};
    // One pattern box sets the bound of every pattern: 50 goes to 7, 8, 10, 11, 13 and 14, and 30
    // to 9, 12 and 15. Parameter 1 keeps its start value of 200.
    s.bounds = {{7, 50}, {8, 50}, {10, 50}, {11, 50}, {13, 50}, {14, 50}, {9, 30}, {12, 30}, {15, 30}, {1, 200}};
    s.accepted = true;
    s.centresFitted = true;
    s.cameraLengthsFitted = true;
    all.push_back(s);
  }
  {
    FitScenario s;
    s.name = "PlaneStressHoldsTheOutOfPlaneComponents";
    s.kind = FitDialogKind::PlaneStress;
    s.patterns = 2;
    s.actions = {Ok()};
    // No action fixes these: the plane-stress dialog holds 3, 4 and 5 itself and blocks their
    // boxes 2 to 4.
    s.fixed = std::vector<int>{3, 4, 5};
    s.accepted = true;
    s.boxes = {{0, true, true, "200", true},
               {2, false, false, "0", false},
               {3, false, false, "0", false},
               {4, false, false, "0", false},
               {5, true, true, "200", true}};
    all.push_back(s);
  }
  {
    FitScenario s;
    s.name = "PlaneStressWithoutS11";
    s.kind = FitDialogKind::PlaneStress;
    s.patterns = 2;
    s.actions = {Toggle(0, false), Toggle(7, false), Ok()};
    s.fixed = std::vector<int>{1, 3, 4, 5, 9, 12};
    s.cameraLengthsFitted = false;
    s.centresFitted = true;
    all.push_back(s);
  }
  {
    FitScenario s;
    s.name = "UncheckingTheLastBoxChecksItAgain";
    // Only parameter 1 is free, so unchecking box 0 would leave nothing to fit; the dialog checks
    // it again without a beep.
    s.before = fixList(FitDialogKind::Strain, {2, 3, 4, 5, 6, 7, 8, 9});
    s.actions = {Toggle(0, false)};
    s.boxes = {{0, true, true, "200", true}, {1, false, true, "0", false}, {7, false, true, "0", false}};
    all.push_back(s);
    s.name = "TheLastBoxCannotBeFixedByOk";
    s.actions = {Toggle(0, false), Ok()};
    s.fixed = std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9};
    s.boxes.clear();
    all.push_back(s);
  }
  {
    FitScenario s;
    s.name = "RatioStrategyFreesE11AndBlocksTheCameraLengths";
    // Only the camera length, parameter 9, is free here. A ratio strategy blocks its box, which
    // would leave nothing to fit, so box 0 is checked instead. Box 7 then shows "0", but the
    // stored 77 must survive.
    s.before = [fixList](ProgramState& st) {
      fixList(FitDialogKind::Strain, {1, 2, 3, 4, 5, 6, 7, 8})(st);
      st.StrainBounds[8] = 77;
    };
    s.actions = {Strategy(1)};
    s.strategy = 1;
    s.boxes = {{0, true, true, "200", true}, {7, false, false, "0", false}, {6, false, true, "0", false}};
    s.bounds = {{9, 77}, {1, 200}};
    all.push_back(s);
    s.name = "ExactAfterARatioStrategyKeepsTheCameraLengthBound";
    // Leaving the ratio strategies only unblocks box 7. Checking it brings the stored 77 back into
    // the text.
    s.actions = {Strategy(2), Strategy(3), Toggle(7, true)};
    s.strategy = 3;
    s.boxes = {{0, true, true, "200", true}, {7, true, true, "77", true}};
    all.push_back(s);
    s.name = "ExactAfterARatioStrategyLeavesTheCameraLengthsUnchecked";
    s.actions = {Strategy(1), Strategy(4), Ok()};
    s.strategy = 4;
    s.boxes = {};
    s.fixed = std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9};
    s.cameraLengthsFitted = false;
    all.push_back(s);
  }
  {
    FitScenario s;
    s.name = "RatioStrategyWithAFreePatternCentreChecksNoComponent";
    s.before = fixList(FitDialogKind::Strain, {1, 2, 3, 4, 5, 6});
    s.actions = {Strategy(2), Ok()};
    // The ratio strategy adds 9 to the fixed list. Box 6 is still checked, so there is something
    // to fit and no component has to be freed.
    s.fixed = std::vector<int>{1, 2, 3, 4, 5, 6, 9};
    s.centresFitted = true;
    s.cameraLengthsFitted = false;
    all.push_back(s);
  }
  {
    FitScenario s;
    s.name = "BoundTexts";
    // Halves round to even (12.5 to 12, 13.5 to 14), a comma counts as a decimal point (1,5 is
    // 1.5, stored as 2) and blanks around a number are ignored. The three beeps come from -3,
    // raised to 0, 1500, cut to 999, and abc, which brings back 200. Accepted text stays as typed.
    s.actions = {Bound(0, "12.5"), Bound(1, "13.5"), Bound(2, "-3"),  Bound(3, "1500"),
                 Bound(4, "abc"),  Bound(5, "1,5"),  Bound(6, " 40 ")};
    s.bounds = {{1, 12}, {2, 14}, {3, 0}, {4, 999}, {5, 200}, {6, 2}, {7, 40}};
    s.beeps = 3;
    s.boxes = {{0, true, true, "12.5", true},
               {2, true, true, "0", true},
               {3, true, true, "999", true},
               {4, true, true, "200", true}};
    all.push_back(s);
    s.name = "AnEmptyBoundBoxStoresNothing";
    s.actions = {Bound(0, ""), Bound(0, "3")};
    s.bounds = {{1, 3}};
    s.beeps = 1;
    s.boxes = {{0, true, true, "3", true}};
    all.push_back(s);
  }
  {
    // Each text counts as a whole: "-" on the way to "-20" neither beeps nor becomes "0".
    FitScenario s;
    s.name = "WholeBoundTextsInEveryKindOfBox";
    s.patterns = 2;
    // Five texts beep: -20, abc, the empty one, 999.5 and -0.4. The last would round to 0, yet it
    // beeps and is replaced by "0", so the range applies to the value before rounding.
    s.actions = {Bound(0, "-20"), Bound(1, "1e2"),  Bound(2, "1.05"),
                 Bound(3, "abc"), Bound(4, ""),     Bound(5, "999.5"),
                 Bound(6, "1E1"), Bound(7, "-0.4"), Ok()};
    s.bounds = {{1, 0},  {2, 100}, {3, 1},   {4, 200}, {5, 200}, {6, 999},
                {7, 10}, {8, 10},  {10, 10}, {11, 10}, {9, 0},   {12, 0}};
    // A bound of 0 does not fix a parameter; only an unchecked box does.
    s.fixed = std::vector<int>{};
    s.beeps = 5;
    s.boxes = {{0, true, true, "0", true},   {1, true, true, "1e2", true}, {2, true, true, "1.05", true},
               {3, true, true, "200", true}, {4, true, true, "200", true}, {5, true, true, "999", true},
               {6, true, true, "1E1", true}, {7, true, true, "0", true}};
    all.push_back(s);
    s.name = "WholeBoundTextsInThePlaneStressDialog";
    s.kind = FitDialogKind::PlaneStress;
    s.actions = {Bound(0, "-20"), Bound(1, "1e2"), Bound(5, ""), Bound(7, "abc"), Ok()};
    s.bounds = {{1, 0}, {2, 100}, {6, 200}, {9, 200}, {12, 200}};
    s.fixed = std::vector<int>{3, 4, 5};
    s.beeps = 3;
    s.boxes = {{0, true, true, "0", true},
               {1, true, true, "1e2", true},
               {5, true, true, "200", true},
               {7, true, true, "200", true}};
    all.push_back(s);
  }
  {
    FitScenario s;
    s.name = "StrainReportBoxTakesWholeTexts";
    s.before = [](ProgramState& st) { st.ReportLevel = 3; };
    s.actions = {Report("-20"), Report("1e0"), Report("")};
    s.reportLevel = 1;
    s.reportText = "1";  // the cleared box shows the level again
    s.beeps = 2;
    all.push_back(s);
    s.name = "PlaneStressReportBoxTakesWholeTexts";
    s.kind = FitDialogKind::PlaneStress;
    // The levels run 1, 0, 4, 0. Only -20 and the empty text beep, and unlike the strain box this
    // one stays empty.
    s.actions = {Report("1e0"), Report("-20"), Report("4"), Report("")};
    s.reportLevel = 0;  // a cleared box has no leading number: 0
    s.reportText = "";
    s.beeps = 2;
    all.push_back(s);
  }
  {
    FitScenario s;
    s.name = "StrainReportBoxRestoresTheLevel";
    s.actions = {Report("7"), Report("3"), Report("x")};
    s.reportLevel = 3;
    s.reportText = "3";
    s.beeps = 2;
    all.push_back(s);
    s.name = "StrainReportBoxClampsBelowZero";
    s.actions = {Report("-1")};
    s.reportLevel = 0;
    s.reportText = "0";
    s.beeps = 1;
    all.push_back(s);
    s.name = "StrainReportBoxRoundsHalvesToEven";
    s.actions = {Report("2.5")};
    s.reportLevel = 2;
    s.reportText = "2.5";
    s.beeps = 0;
    all.push_back(s);
  }
  {
    FitScenario s;
    s.name = "PlaneStressReportBoxGoesOnWithTheLeadingNumber";
    s.kind = FitDialogKind::PlaneStress;
    // "2x" beeps, but its leading 2 is stored and the text stays, where the strain box would
    // restore the old level.
    s.actions = {Report("3"), Report("2x")};
    s.reportLevel = 2;
    s.reportText = "2x";
    s.beeps = 1;
    all.push_back(s);
    s.name = "PlaneStressReportBoxClampsAboveFour";
    s.actions = {Report("7")};
    s.reportLevel = 4;
    s.reportText = "4";
    s.beeps = 1;
    all.push_back(s);
  }
  {
    FitScenario s;
    s.name = "CancelKeepsEditsButNotTheFixedList";
    s.patterns = 2;
    s.before = [](ProgramState& st) { st.OneDScanState = 2; };
    // Bounds, strategy and report level are stored as they are edited; the check boxes reach the
    // fixed list only through OK or the scan button. Cancel therefore leaves 55, 4 and 2 behind
    // but no fixed parameters, and sets the scan state from 2 to 0.
    s.actions = {Toggle(0, false), Toggle(6, false), Bound(1, "55"), Strategy(4), Report("2"), Cancel()};
    s.fixed = std::vector<int>{};
    s.bounds = {{2, 55}};
    s.strategy = 4;
    s.reportLevel = 2;
    s.accepted = false;
    s.oneDScanState = 0;
    s.centresFitted = false;  // the start value, not the edit
    all.push_back(s);
  }
  {
    FitScenario s;
    s.name = "ClosingByTheTitleBarKeepsTheScanState";
    s.before = [](ProgramState& st) { st.OneDScanState = 2; };
    // Neither OK nor Cancel runs, so the scan state stays 2 and the unchecked box is lost: the new
    // dialog reads the empty fixed list and shows box 0 checked.
    s.actions = {Toggle(0, false), Reload()};
    s.accepted = false;
    s.oneDScanState = 2;
    s.fixed = std::vector<int>{};
    s.boxes = {{0, true, true, "200", true}};
    all.push_back(s);
  }
  {
    FitScenario s;
    s.name = "ReloadAfterOkShowsTheFixedList";
    s.patterns = 2;
    // The new dialog rebuilds its boxes from the stored list: 2 unchecks box 1, and 9 unchecks box
    // 7, which shows "0" rather than the 25 typed earlier.
    s.actions = {Toggle(1, false), Bound(7, "25"), Toggle(7, false), Strategy(0), Ok(), Reload()};
    s.fixed = std::vector<int>{2, 9, 12};
    s.strategy = 0;
    s.boxes = {{0, true, true, "200", true},
               {1, false, true, "0", false},
               {6, true, true, "200", true},
               {7, false, true, "0", false}};
    all.push_back(s);
  }
  {
    FitScenario s;
    s.name = "OneDScansAcceptsLikeOk";
    s.patterns = 2;
    s.actions = {Toggle(2, false), OneD()};
    s.fixed = std::vector<int>{3};
    s.accepted = true;
    // The scan state is what sets this button apart from OK, which leaves 0.
    s.oneDScanState = 1;
    all.push_back(s);
  }
  return all;
}

inline std::string ScenarioName(const FitScenario& s) { return s.name; }

}  // namespace mirvo::workflow::test
