// The stiffness dialog frmStiffness: a 6 × 6 grid of the elastic stiffness (Voigt order 11, 22,
// 33, 23, 13, 12) whose lower triangle mirrors the upper one. Its OK writes the stiffness and
// its inverse, the compliance, into the program state at once; Cancel changes nothing. An edited
// box is checked when editing finishes (Enter, leaving it, OK), never on a partial text.
#pragma once

#include "model/handler_guard.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "app/stiffness_model.h"

#include <QDialog>

#include <array>
#include <string>

class QLineEdit;

namespace mirvo {

class FrmStiffness : public QDialog {
  Q_OBJECT
 public:
  FrmStiffness(ProgramState& State, PlatformServices& Services, QWidget* parent = nullptr);
  QLineEdit* Box(int k) const { return boxes_[k]; }

 public slots:
  // Cancel, Esc and the close box: what was typed and not finished is dropped.
  void reject() override;

 private slots:
  void cmdOK_Click();
  void cmdCancel_Click();
  void txtStiffnessTensor_Change(int Index);

 private:
  void Show(int Index, const std::string& Text);

  ProgramState& state_;
  PlatformServices& services_;
  HandlerGuard guard_{&state_, services_};
  StiffnessModel model_;
  std::array<QLineEdit*, 36> boxes_{};
  char decimal_ = '.';
};

}  // namespace mirvo
