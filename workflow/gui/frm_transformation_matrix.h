// The transformation-matrix editor frmTransformationMatrix on Qt: a 6 × 6 grid of boxes over
// its Qt-free working copy, "I", "a", OK (the copy becomes TransformationMatrix) and Cancel.
// The boxes are number boxes: an entry is checked and taken into the working copy when editing
// it finishes (Enter, leaving the box, a button), never on a partial text. Filled boxes show
// their text from its start.
#pragma once

#include "model/handler_guard.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "workflow/transformation_matrix_model.h"

#include <QDialog>

#include <array>

class QKeyEvent;
class QLineEdit;

namespace mirvo::workflow {

class FrmTransformationMatrix : public QDialog {
  Q_OBJECT
 public:
  FrmTransformationMatrix(ProgramState& State, PlatformServices& Services, QWidget* Parent = nullptr);
  const TransformationMatrixModel& Model() const { return model_; }

 public slots:
  // Cancel, Esc and the title bar: what was typed and not finished is dropped.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;

 private slots:
  void txtTransformationMatrix_Change(int Index);
  void cmdIdentityMatrix_Click();
  void cmdAParameter_Click();
  void cmdOK_Click();
  void cmdCancel_Click();

 private:
  void ShowAll();
  void Colour(int k);

  ProgramState& state_;
  PlatformServices& services_;
  TransformationMatrixModel model_;
  HandlerGuard guard_{&state_, services_};
  std::array<QLineEdit*, 36> boxes_{};
  char decimal_ = '.';
};

}  // namespace mirvo::workflow
