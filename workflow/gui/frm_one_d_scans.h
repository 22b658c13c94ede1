// The one-dimensional scans window frmOneDScans ("1D scans") on Qt: the list of scanned
// parameters, the min/max label and the picture of the chosen scan, drawn by OneDScansModel into
// a retained image at pixel scale.
#pragma once

#include "model/handler_guard.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "core/qimage_canvas.h"
#include "workflow/one_d_scans.h"

#include <QDialog>

#include <string>

class QComboBox;
class QKeyEvent;
class QLabel;

namespace mirvo::workflow {

class FrmOneDScans : public QDialog {
  Q_OBJECT
 public:
  // ScanFile: "Sensitivity.res" of the program folder.
  FrmOneDScans(const ProgramState& State, PlatformServices& Services, const std::string& ScanFile,
               QWidget* Parent = nullptr);
  const OneDScansModel& Model() const { return model_; }
  // The picture as shown.
  const QImage& Picture() const { return canvas_.Image(); }

 protected:
  void keyPressEvent(QKeyEvent* Event) override;

 private slots:
  void cmbOneDScans_Click(int Index);
  void cmdCancel_Click();

 private:
  void Refresh();

  core::QImageCanvas canvas_;
  OneDScansModel model_;
  HandlerGuard guard_;  // the window only reads the program state
  QComboBox* cmbOneDScans_ = nullptr;
  QLabel* lblOneDScan_ = nullptr;
  QLabel* picOneDScans_ = nullptr;
};

}  // namespace mirvo::workflow
