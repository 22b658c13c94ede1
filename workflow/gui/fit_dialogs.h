// The two fit dialogs on Qt: Form2 ("Strain determination CCS") and frmFittingPlaneStress
// ("Plane stress case"). Both are thin views of one FitDialogModel: every user action goes to the
// model's handler, and after each handler the widgets mirror the model. The bound and report
// boxes are number boxes: what is typed reaches the model once editing finishes (Enter, leaving
// the box, or a button of the dialog), and a text set by the dialog itself never reaches it, so
// a change the dialog makes never stores a bound.
#pragma once

#include "model/handler_guard.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "workflow/fit_dialog_model.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mirvo::workflow {

class FitDialog : public QDialog {
  Q_OBJECT
 public:
  FitDialogModel& Model() { return model_; }

 protected:
  FitDialog(FitDialogKind Kind, ProgramState& State, PlatformServices& Services, QWidget* Parent);
  // Loads the model (Form_Load) once the subclass has added its own button.
  void Load();
  QPushButton* ExtraButton() const { return extraButton_; }  // "TM" or "Stiffness"
  void keyPressEvent(QKeyEvent* Event) override;
  // Every box still being edited counts before a button or a check box acts.
  void FinishBoxes();

 public slots:
  // Cancel, Esc and the title bar: a text still being edited is dropped, not stored.
  void reject() override;

 protected:
  ProgramState& state_;
  PlatformServices& services_;
  FitDialogModel model_;
  HandlerGuard guard_{&state_, services_};

 private slots:
  void cmdOK_Click();
  void cmdCancel_Click();
  void cmdOneDScans_Click();

 private:
  void Refresh();

  std::array<QCheckBox*, kFitBoxCount> chkFitParamaters_{};
  std::array<QLineEdit*, kFitBoxCount> txtBounds_{};
  std::array<QRadioButton*, kFitStrategyOptions> optFitStrategy_{};
  QLineEdit* txtReport_ = nullptr;
  QLabel* lblTransfWarning_ = nullptr;
  QLabel* lblFitOther2_ = nullptr;
  QPushButton* extraButton_ = nullptr;
};

class Form2 : public FitDialog {
  Q_OBJECT
 public:
  Form2(ProgramState& State, PlatformServices& Services, QWidget* Parent = nullptr);

 private slots:
  // Shows the transformation-matrix editor, then ShowTransformWarning.
  void cmdTM_Click();
};

// The stiffness dialog frmStiffness, a window of the program shell, which the plane-stress
// dialog's "Stiffness" opens.
class StiffnessWindow {
 public:
  virtual ~StiffnessWindow() = default;
  // Shows frmStiffness modally over Parent.
  virtual void ShowStiffness(QWidget* Parent) = 0;
};

class FrmFittingPlaneStress : public FitDialog {
  Q_OBJECT
 public:
  // Stiffness opens frmStiffness; without one, "Stiffness" does nothing.
  FrmFittingPlaneStress(ProgramState& State, PlatformServices& Services, StiffnessWindow* Stiffness,
                        QWidget* Parent = nullptr);

 private slots:
  void cmdStiffness_Click();

 private:
  StiffnessWindow* stiffness_;
};

}  // namespace mirvo::workflow
