// The fit dialogs' rules on the table of scenarios, each run twice: with a quiet view, and with a
// view that answers every change the dialog makes itself by raising the control's handler, as a
// toolkit may (Qt's valueChanged and textChanged fire for programmatic changes too). The second
// run fails whenever such a change stores a bound.
#include "workflow/fit_dialog_model.h"

#include "model/platform_services_double.h"
#include "model/program_state.h"
#include "tests/workflow/fit_dialog_scenarios.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace mirvo::workflow {
namespace {

using test::FitAction;
using test::FitScenario;

// Raises the handler of every control whose shown state the model changed.
class ReentrantView {
 public:
  // The callback is set before Form_Load runs, so the changes that loading makes are echoed too.
  // The view keeps a reference to the model and must not be used once that model is gone.
  explicit ReentrantView(FitDialogModel& model) : model_(model) {
    model_.Changed = [this] { Mirror(); };
  }

 private:
  // Like a control, each shows its new state first and then raises its handler.
  void Mirror() {
    // Each box is copied and stored in shown_ before its handler runs, because the handler may
    // change the model and call Mirror again. The nested call then finds this box already up to
    // date, so the echo stops instead of recursing for ever.
    for (int i = 0; i < kFitBoxCount; ++i) {
      const FitBox b = model_.Box(i);
      const FitBox was = shown_[i];
      shown_[i] = b;
      if (b.checked != was.checked) model_.chkFitParamaters_Click(i, b.checked);
      if (b.boundText != was.boundText) model_.txtBounds_Change(i, b.boundText);
    }
    if (model_.SelectedStrategy() != strategy_) {
      strategy_ = model_.SelectedStrategy();
      model_.optFitStrategy_Click(strategy_);
    }
    if (model_.ReportText() != report_) {
      report_ = model_.ReportText();
      model_.txtReport_Change(report_);
    }
  }
  FitDialogModel& model_;
  std::array<FitBox, kFitBoxCount> shown_{};
  // The model reports -1 when no option matches the stored strategy. Starting from the same value,
  // the view raises no click in that case.
  int strategy_ = -1;
  std::string report_;
};

struct Run {
  FitScenario scenario;
  bool reentrant;
};

std::vector<Run> Runs() {
  std::vector<Run> runs;
  for (const FitScenario& s : test::FitScenarios()) {
    runs.push_back({s, false});
    runs.push_back({s, true});
  }
  return runs;
}

class FitDialogScenario : public ::testing::TestWithParam<Run> {
 protected:
  void SetUp() override { SetDefaults(state_); }

  // Also serves Reload: a new model is built over the same state_, so the next dialog loads what
  // the last one stored.
  void Open() {
    model_ = std::make_unique<FitDialogModel>(GetParam().scenario.kind, state_, services_);
    if (GetParam().reentrant) view_ = std::make_unique<ReentrantView>(*model_);
    model_->Form_Load();
  }

  // Declaration order matters: view_ refers to the model, which is built over state_ and
  // services_, so destruction in reverse order takes down each user before what it uses.
  ProgramState state_;
  RecordingPlatformServices services_;
  std::unique_ptr<FitDialogModel> model_;
  std::unique_ptr<ReentrantView> view_;
};

TEST_P(FitDialogScenario, LeavesTheSettingsAndShowsTheControls) {
  const FitScenario& s = GetParam().scenario;
  if (s.before) s.before(state_);
  // Set after the hook, so the scenario's pattern count wins over one the hook writes, and before
  // Open, so the dialog loads with it.
  state_.FitPatternCount = static_cast<std::int16_t>(s.patterns);
  Open();
  for (const FitAction& a : s.actions) {
    switch (a.kind) {
      case FitAction::Toggle:
        model_->chkFitParamaters_Click(a.index, a.checked);
        break;
      case FitAction::Strategy:
        model_->optFitStrategy_Click(a.index);
        break;
      case FitAction::Bound:
        model_->txtBounds_Change(a.index, a.text);
        break;
      case FitAction::Report:
        model_->txtReport_Change(a.text);
        break;
      case FitAction::Ok:
        model_->cmdOK_Click();
        EXPECT_TRUE(model_->Unloaded());
        break;
      case FitAction::OneDScans:
        model_->cmdOneDScans_Click();
        EXPECT_TRUE(model_->Unloaded());
        break;
      case FitAction::Cancel:
        model_->cmdCancel_Click();
        EXPECT_TRUE(model_->Unloaded());
        break;
      case FitAction::Reload:
        // The view goes first because Open replaces the model it refers to. In a quiet run view_
        // is already null and the reset does nothing.
        view_.reset();
        Open();
        break;
    }
  }
  const FitSettingsRef f = FitSettingsOf(s.kind, state_);
  if (s.fixed) {
    // Only the first FixedCount entries are in use; what follows them is ignored. The vectors are
    // compared in order, so the right numbers in another order fail.
    const std::vector<int> got(f.FixedParameters.begin(), f.FixedParameters.begin() + f.FixedCount);
    EXPECT_EQ(got, *s.fixed);
  }
  for (const auto& [number, bound] : s.bounds) EXPECT_EQ(f.Bounds[number - 1], bound) << "bound of " << number;
  if (s.accepted) {
    EXPECT_EQ(state_.FitAccepted, *s.accepted);
  }
  if (s.centresFitted) {
    EXPECT_EQ(state_.PatternCentersFitted, *s.centresFitted);
  }
  if (s.cameraLengthsFitted) {
    EXPECT_EQ(state_.CameraLengthsFitted, *s.cameraLengthsFitted);
  }
  if (s.oneDScanState) {
    EXPECT_EQ(state_.OneDScanState, *s.oneDScanState);
  }
  if (s.reportLevel) {
    EXPECT_EQ(state_.ReportLevel, *s.reportLevel);
  }
  if (s.reportText) {
    EXPECT_EQ(model_->ReportText(), *s.reportText);
  }
  if (s.strategy) {
    EXPECT_EQ(f.Strategy, *s.strategy);
    EXPECT_EQ(model_->SelectedStrategy(), *s.strategy);
  }
  // Checked for every scenario, unlike the optionals: one that sets no count expects silence. The
  // count runs on across a Reload, and an echo that beeps again in a reentrant run shows up here.
  EXPECT_EQ(services_.beeps, s.beeps);
  for (const test::BoxExpectation& e : s.boxes) {
    const FitBox& b = model_->Box(e.box);
    EXPECT_EQ(b.checked, e.checked) << "box " << e.box;
    EXPECT_EQ(b.enabled, e.enabled) << "box " << e.box;
    EXPECT_EQ(b.boundText, e.boundText) << "box " << e.box;
    EXPECT_EQ(b.boundEnabled, e.boundEnabled) << "box " << e.box;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FitDialogScenario, ::testing::ValuesIn(Runs()),
                         [](const ::testing::TestParamInfo<Run>& info) {
                           return info.param.scenario.name + (info.param.reentrant ? "_Reentrant" : "_Quiet");
                         });

TEST(FitDialogLoad, ShowsTheStoredBoundsAndTheFixedParametersOfPatternOne) {
  ProgramState state;
  SetDefaults(state);
  RecordingPlatformServices services;
  state.StrainBounds = {};
  for (int i = 0; i < kFitListSize; ++i) state.StrainBounds[i] = 10 + i;
  state.StrainFixedCount = 3;
  state.StrainFixedParameters = {5, 8, 12};  // 8 and 12 belong to pattern 1 and 2: boxes follow pattern 1 only
  state.ReportLevel = 3;
  FitDialogModel model(FitDialogKind::Strain, state, services);
  model.Form_Load();
  // Parameter n holds the bound 9 + n here. Boxes 0 to 5 show parameters 1 to 6, box 6 shows
  // parameter 7 (16) and box 7 parameter 9 (18). Box 4 is unchecked and shows "0" because 5 is
  // fixed. Box 6 stays checked although 8 is fixed, since 7 is free.
  const std::array<std::string, kFitBoxCount> texts = {"10", "11", "12", "13", "0", "15", "16", "18"};
  for (int i = 0; i < kFitBoxCount; ++i) {
    EXPECT_EQ(model.Box(i).boundText, texts[i]) << i;
    EXPECT_EQ(model.Box(i).checked, i != 4) << i;
  }
  EXPECT_EQ(model.ReportText(), "3");
  EXPECT_EQ(model.SelectedStrategy(), 3);
  EXPECT_FALSE(state.FitAccepted);
  EXPECT_EQ(services.beeps, 0);
}

TEST(FitDialogLoad, AStrategyWithoutAnOptionIsKept) {
  ProgramState state;
  SetDefaults(state);
  RecordingPlatformServices services;
  state.StrainFitStrategy = 5;  // cone axes: offered by the solver, by no dialog
  FitDialogModel model(FitDialogKind::Strain, state, services);
  model.Form_Load();
  EXPECT_EQ(model.SelectedStrategy(), -1);
  // OK must not write the -1 of "no option" over the stored strategy.
  model.cmdOK_Click();
  EXPECT_EQ(state.StrainFitStrategy, 5);
}

struct WarningCase {
  const char* name;
  double deviation;
  bool warning;
};

class TransformWarning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(TransformWarning, ShowsTheWarningOnlyBeyondTheTolerance) {
  ProgramState state;
  SetDefaults(state);
  RecordingPlatformServices services;
  state.TransformationMatrix[2][4] += GetParam().deviation;
  FitDialogModel model(FitDialogKind::Strain, state, services);
  model.Form_Load();
  EXPECT_EQ(model.TransformWarning(), GetParam().warning ? std::string(kTransformWarningText) : std::string());
  EXPECT_EQ(model.FrameTitle(), GetParam().warning ? kCombinationFrameTitle : kStrainFrameTitle);
  // The editor changed the matrix back: "TM" ends with the warning's refresh.
  state.TransformationMatrix[2][4] = 0;
  model.ShowTransformWarning();
  EXPECT_EQ(model.TransformWarning(), "");
  EXPECT_EQ(model.FrameTitle(), kStrainFrameTitle);
}

// The cases place the tolerance between 5e-9 and 2e-8 and apply it to the size of the deviation,
// not its sign. NaN needs care: every ordered comparison with it is false, so a check of the form
// "deviation > tolerance" would miss it.
INSTANTIATE_TEST_SUITE_P(Deviations, TransformWarning,
                         ::testing::Values(WarningCase{"TwoTimesTenToTheMinusEight", 2e-8, true},
                                           WarningCase{"FiveTimesTenToTheMinusNine", 5e-9, false},
                                           WarningCase{"Negative", -3e-8, true}, WarningCase{"NotANumber", NAN, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FitDialogTexts, PlaneStressDialogHasItsOwnCaptionsAndNoTransformWarning) {
  ProgramState state;
  SetDefaults(state);
  // A deviation of 1 is far larger than those that raise the strain dialog's warning, so the empty
  // text shows that the plane-stress kind does not report it.
  state.TransformationMatrix[0][1] = 1;
  RecordingPlatformServices services;
  FitDialogModel model(FitDialogKind::PlaneStress, state, services);
  model.Form_Load();
  EXPECT_EQ(model.TransformWarning(), "");
  EXPECT_EQ(model.FrameTitle(), kStressFrameTitle);
  EXPECT_EQ(TextsOf(FitDialogKind::PlaneStress).caption, "Plane stress case");
  EXPECT_EQ(TextsOf(FitDialogKind::PlaneStress).strategyCaptions[3], "Exact form");
  EXPECT_EQ(TextsOf(FitDialogKind::Strain).caption, "Strain determination CCS");
  EXPECT_EQ(TextsOf(FitDialogKind::Strain).boundTooltips[7], "Bounds on relative camera length x 10000");
}

}  // namespace
}  // namespace mirvo::workflow
