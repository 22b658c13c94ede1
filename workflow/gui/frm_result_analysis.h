// The results window frmResultAnalysis ("Results") on Qt: four views of the fit chosen with the
// option buttons, the pattern rows placed by ArrangeResultLabels (twips / 15 = pixels), "C_11",
// "Calc" into the lattice-parameter calculator, "1D scans", "Update" and "Close", all over the
// Qt-free ResultAnalysisModel.
#pragma once

#include "model/handler_guard.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "model/run_outputs.h"
#include "workflow/result_analysis_model.h"

#include <QDialog>

#include <array>
#include <optional>
#include <string>

class QKeyEvent;
class QLabel;
class QPushButton;
class QRadioButton;

namespace mirvo::workflow {

class FrmResultAnalysis : public QDialog {
  Q_OBJECT
 public:
  // ScanFile: "Sensitivity.res" of the program folder, for "1D scans".
  FrmResultAnalysis(ProgramState& State, PlatformServices& Services, std::string ScanFile, QWidget* Parent = nullptr);
  const ResultAnalysisModel& Model() const { return model_; }
  // "1D scans" then refuses, with a warning, a scan file that Run did not write or that changed
  // after it; a missing file still gets the scan window's own message.
  void ShowScansOnlyOf(const RunOutputs& Run) { scanRun_ = Run; }

 public slots:
  void reject() override;  // "Close" and the title bar

 protected:
  void keyPressEvent(QKeyEvent* Event) override;

 private slots:
  void optResShowing_Click(int Index);
  void cmdStressMPa_Click();
  void cmdCalculator_Click();
  void cmdTestSensitivity_Click();
  void cmdUpdate_Click();

 private:
  void Refresh();

  ProgramState& state_;
  PlatformServices& services_;
  std::string scanFile_;
  std::optional<RunOutputs> scanRun_;
  ResultAnalysisModel model_;
  HandlerGuard guard_{&state_, services_};
  std::array<QRadioButton*, kResultViews> optResShowing_{};
  QLabel* lblResTitle_ = nullptr;
  std::array<QLabel*, kTensorLabels> lblResTensor_{};
  std::array<QLabel*, kMaxSavedPatterns> lblResVoltage_{};
  std::array<QLabel*, kMaxSavedPatterns> lblResCL_{};
  QPushButton* cmdStressMPa_ = nullptr;
  QPushButton* cmdCalculator_ = nullptr;
  QPushButton* cmdTestSensitivity_ = nullptr;
  QPushButton* cmdUpdate_ = nullptr;
  QPushButton* cmdClose_ = nullptr;
};

}  // namespace mirvo::workflow
