// The rules of the two fit dialogs, "Strain determination CCS" (Form2) and "Plane stress case"
// (frmFittingPlaneStress), without widgets: which parameters are free, their bounds, the
// strategy, the report level, and what OK, "1D scans" and Cancel leave in the program state.
//
// The model holds what every control shows and is the only place that changes it. Each handler
// runs inside a guard (the dialog's LoadingControls and UpdatingControls, as a depth counter):
// while it is held, the handlers ignore their calls. The widgets mirror the model after each
// handler and may raise their change handlers while doing so; those calls land inside the guard,
// so a change the dialog makes itself never stores a bound.
//
// The bound and report handlers take a box's whole text once the user has finished editing it
// (Enter, leaving the box, or a button that reads the boxes), never a partial text: "-" on the
// way to "-20" would beep and be replaced otherwise.
//
// Boxes 0 to 7 are the eight check boxes with their bound boxes: 0 to 5 the tensor components
// 11, 22, 33, 23, 13, 12 (parameters 1 to 6), 6 the pattern centres, 7 the camera lengths. The
// stored bound of box i is Bounds(i+1) for i = 0 to 6 and Bounds(9) for box 7 (parameter
// numbers, 1-based data; the arrays themselves are 0-based). Pattern-centre and camera-length
// boxes follow the parameters of pattern 1.
#pragma once

#include "model/platform_services.h"
#include "model/program_state.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mirvo::workflow {

enum class FitDialogKind { Strain, PlaneStress };

inline constexpr int kFitBoxCount = 8;
inline constexpr int kPatternCentreBox = 6;
inline constexpr int kCameraLengthBox = 7;
inline constexpr int kFitStrategyOptions = 5;  // "Intersection distances" .. "Linearized"
inline constexpr int kMaxBound = 999;
inline constexpr int kMaxReportLevel = 4;

inline constexpr char kTransformWarningText[] = "TM <> Identity Matrix !!!";
inline constexpr char kStrainFrameTitle[] = "Components of strain tensor (CCS)";
inline constexpr char kCombinationFrameTitle[] = "Combination of strain tensor components";
inline constexpr char kStressFrameTitle[] = "Components of stress tensor/C_11 (SCS)  ";
// |TM(i,j) - delta(i,j)| above this shows the warning.
inline constexpr double kTransformTolerance = 1e-8;

// The fields of one fit-settings record, as references into the program state.
struct FitSettingsRef {
  std::int32_t& Strategy;
  std::int32_t& FixedCount;
  std::array<std::int32_t, kFitListSize>& FixedParameters;
  std::array<std::int32_t, kFitListSize>& Bounds;  // [n - 1] = bound of parameter n
};
FitSettingsRef StrainFitSettings(ProgramState& State);
FitSettingsRef StressFitSettings(ProgramState& State);
FitSettingsRef FitSettingsOf(FitDialogKind Kind, ProgramState& State);

// Whether parameter Number is among the first FixedCount entries of the record's fixed list.
bool IsFixedParameter(const ProgramState& State, FitDialogKind Kind, int Number);

// True when any entry of TM differs from the identity by more than kTransformTolerance.
bool TransformIsNotIdentity(const Matrix6& TM);

// What a bound or report box makes of a finished text: the text it then shows, whether it beeps,
// and the value it stores (none: nothing is stored).
struct BoxVerdict {
  std::string text;
  bool beep = false;
  std::optional<std::int32_t> value;
};
// A bound box: a text that is not a number beeps, stays and stores nothing; a value below 0
// becomes "0" and one above 999 "999", each with a beep; the value is stored rounded to the
// nearest integer, halves to even (12.5 gives 12).
BoxVerdict JudgeBound(const std::string& Text);
// The report box of dialog Kind, with Level the report level before the edit: clamped to 0..4
// with a beep; a text that is not a number beeps, and Form2 shows Level again while the
// plane-stress dialog goes on with the text's leading number (ValDot). Halves round to even.
BoxVerdict JudgeReport(FitDialogKind Kind, const std::string& Text, std::int32_t Level);
// Whether a box would keep Text as it stands, without a beep: what its view shows as valid.
inline bool Keeps(const BoxVerdict& Verdict, const std::string& Text) { return !Verdict.beep && Verdict.text == Text; }

// What one check box and its bound box show.
struct FitBox {
  bool checked = false;
  bool enabled = true;  // the check box
  std::string boundText;
  bool boundEnabled = true;  // the bound box
};

// Fixed captions and tooltips of a dialog (the widgets show them; tests compare them).
struct FitDialogTexts {
  std::string caption;
  std::array<std::string, kFitBoxCount> boxCaptions;
  std::array<std::string, kFitBoxCount> boxTooltips;    // of the check boxes
  std::array<std::string, kFitBoxCount> boundTooltips;  // of the bound boxes
  std::array<std::string, kFitStrategyOptions> strategyCaptions;
  std::array<std::string, kFitStrategyOptions> strategyTooltips;
  std::string kinematicLabel;
  std::string intersectionLabel;
};
const FitDialogTexts& TextsOf(FitDialogKind Kind);

class FitDialogModel {
 public:
  FitDialogModel(FitDialogKind Kind, ProgramState& State, PlatformServices& Services);

  // Called at the end of every handler, while the guard is still held: the widgets mirror the
  // model here.
  std::function<void()> Changed;

  // Handlers of the dialog.
  void Form_Load();
  // The user set box i to Checked.
  void chkFitParamaters_Click(int i, bool Checked);
  void optFitStrategy_Click(int s);
  void txtBounds_Change(int i, const std::string& Text);
  void txtReport_Change(const std::string& Text);
  void cmdOK_Click();
  void cmdCancel_Click();
  void cmdOneDScans_Click();
  // Form2 only: after the transformation-matrix editor, and at the end of loading.
  void ShowTransformWarning();

  FitDialogKind Kind() const { return kind_; }
  const FitBox& Box(int i) const { return boxes_[i]; }
  // The selected strategy option, or -1 when the stored strategy has no option.
  int SelectedStrategy() const { return selected_; }
  const std::string& ReportText() const { return reportText_; }
  // lblTransfWarning (shown in red when not empty) and the frame title lblFitOther(2).
  const std::string& TransformWarning() const { return transformWarning_; }
  const std::string& FrameTitle() const { return frameTitle_; }
  // True once OK, "1D scans" or Cancel has ended the dialog.
  bool Unloaded() const { return unloaded_; }
  // True while a handler runs (LoadingControls or UpdatingControls is set).
  bool Guarded() const { return loading_ > 0 || updating_ > 0; }

 private:
  class Scope;
  FitSettingsRef Settings() const { return FitSettingsOf(kind_, state_); }
  std::int32_t& StoredBound(int i) const;
  bool FixedInPlaneStress(int i) const { return kind_ == FitDialogKind::PlaneStress && i >= 2 && i <= 4; }
  void ShowStored(int i);
  void ShowFixed(int i);
  void SelectStrategy(int s);
  void ApplyReportText();
  void Accept();
  void Notify();

  FitDialogKind kind_;
  ProgramState& state_;
  PlatformServices& services_;
  std::array<FitBox, kFitBoxCount> boxes_{};
  int selected_ = -1;
  std::string reportText_;
  std::string transformWarning_;
  std::string frameTitle_;
  bool unloaded_ = false;
  int loading_ = 0;
  int updating_ = 0;
};

}  // namespace mirvo::workflow
