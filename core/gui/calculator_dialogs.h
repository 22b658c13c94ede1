// The two calculator windows on Qt: frmLatticeParamCalc ("Lattice parameter calculator") and
// frmOrientationCalculator ("Orientation calculator"). Each mirrors its Qt-free model (the box
// texts, colours and red frame captions) and hands every user edit and button to it; the boxes
// and labels carry the control names with their index ("txtParam_3", "lblEpsSCS_8"). A box's
// text goes to the model when editing finishes (core/gui/number_box.h), never at each key, so a
// partial text such as "-" is not corrected before the number is typed.
#pragma once

#include "model/handler_guard.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "core/lattice_calculator_model.h"
#include "core/orientation_calculator.h"

#include <QDialog>

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;

namespace mirvo::core {

class FrmLatticeParamCalc : public QDialog {
  Q_OBJECT
 public:
  // The opener has set CalcLattice and CalcStrain; the boxes are filled at once.
  FrmLatticeParamCalc(ProgramState& State, PlatformServices& Services, QWidget* Parent = nullptr);

  LatticeCalculatorModel& Model() { return model_; }
  // Whether a frame's caption shows the stale mark (red).
  bool CaptionRed(const QString& frameName) const;

 private:
  void Refresh();

  LatticeCalculatorModel model_;
  HandlerGuard guard_;
  bool refreshing_ = false;
  std::array<QLineEdit*, 6> txtParam_{};
  std::array<QLineEdit*, 9> txtInitLatticeVects_{};
  std::array<QLineEdit*, 6> txtEpsilon_{};
  std::array<QLabel*, 3> lblEpsilon_{};
  std::array<QLabel*, 9> lblStrainedVec_{};
  std::array<QLabel*, 6> lblStrainedParam_{};
  std::array<QLabel*, 9> lblEpsSCS_{};
  QGroupBox* fraLatticeParam_ = nullptr;
  QGroupBox* fraInitialLatticeVectors_ = nullptr;
  QGroupBox* fraStrained_ = nullptr;
};

class FrmOrientationCalculator : public QDialog {
  Q_OBJECT
 public:
  FrmOrientationCalculator(const ProgramState& State, PlatformServices& Services, QWidget* Parent = nullptr);
  OrientationCalculatorModel& Model() { return model_; }

 private:
  void Refresh();

  OrientationCalculatorModel model_;
  HandlerGuard guard_;  // the window only reads the program state
  bool refreshing_ = false;
  std::array<QLineEdit*, 9> txtOC_{};
};

// Show the windows modally (the openers' entry points).
void ShowLatticeParamCalc(ProgramState& State, PlatformServices& Services, QWidget* Parent);
void ShowOrientationCalculator(const ProgramState& State, PlatformServices& Services, QWidget* Parent);

}  // namespace mirvo::core
