/*
 * Presents the results of a fit, with all content and button states coming from the model. The
 * constructor creates the controls, has the model load, and only then places the pattern rows and
 * sets the window height, because both come from the model's layout. View and stress clicks change
 * the model and then call Refresh, which copies its whole state into the widgets. An accepted
 * update closes through accept, and every other way of closing goes through reject, which informs
 * the model first.
 */
#include "workflow/gui/frm_result_analysis.h"

#include "core/gui/calculator_dialogs.h"
#include "workflow/gui/dialog_keys.h"
#include "workflow/gui/frm_one_d_scans.h"
#include "workflow/strain_driver.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace mirvo::workflow {

namespace {

constexpr int kTwipsPerPixel = 15;
constexpr int kWidthTwips = 5100;
constexpr int kRowLeft = 240, kRowWidth = 4600, kRowHeight = 285;
// The tensor grid: three rows and three columns of right-aligned labels.
constexpr int kGridTop = 900, kGridRowStep = 300, kGridLeft = 240, kGridColumnStep = 1500, kGridCellWidth = 1300;

// Each value is divided separately and the fraction is dropped: a height of 285 twips gives 19
// pixels, one of 400 gives 26.
QRect Twips(int left, int top, int width, int height) {
  return QRect(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel, height / kTwipsPerPixel);
}

}  // namespace

// State and Services are kept by reference and must outlive the window. guard_ is initialised in
// the class from state_ and services_, so it has to stay declared after them.
FrmResultAnalysis::FrmResultAnalysis(ProgramState& State, PlatformServices& Services, std::string ScanFile,
                                     QWidget* Parent)
    : QDialog(Parent),
      state_(State),
      services_(Services),
      scanFile_(std::move(ScanFile)),
      model_(State, Services, QLocale().decimalPoint().at(0).toLatin1()) {
  setObjectName("frmResultAnalysis");
  setWindowTitle("Results");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

  for (int v = 0; v < kResultViews; ++v) {
    auto* option = new QRadioButton(this);
    option->setObjectName(QString("optResShowing_%1").arg(v));
    option->setGeometry(Twips(240 + 400 * v, 150, 330, 300));
    // The signal is clicked, not toggled: Refresh calls setChecked, which emits toggled but not
    // clicked, so showing the model's view cannot start this handler again. v is captured by
    // value, giving each button its own view number.
    connect(option, &QRadioButton::clicked, this, [this, v] { guard_.Run([&] { optResShowing_Click(v); }); });
    optResShowing_[v] = option;
  }
  const auto button = [this](const char* name, const char* caption, QRect place) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setGeometry(place);
    return b;
  };
  cmdCalculator_ = button("cmdCalculator", "Calc", Twips(2040, 120, 900, 360));
  cmdCalculator_->setToolTip("Lattice parameter calculator");
  cmdTestSensitivity_ = button("cmdTestSensitivity", "1D scans", Twips(3000, 120, 1000, 360));
  cmdStressMPa_ = button("cmdStressMPa", "C_11", Twips(4060, 120, 800, 360));
  lblResTitle_ = new QLabel(this);
  lblResTitle_->setObjectName("lblResTitle");
  lblResTitle_->setGeometry(Twips(kRowLeft, 560, kRowWidth, kRowHeight));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // The label's index comes from the table, not from the reading order, and Refresh uses the
      // same index for the model's text. The place follows row and column: r = 1, c = 2 gives left
      // 240 + 3000 = 3240 and top 900 + 300 = 1200, which is pixel (216, 80).
      const int k = kTensorLabelAt[r][c];
      auto* label = new QLabel(this);
      label->setObjectName(QString("lblResTensor_%1").arg(k));
      label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      label->setGeometry(
          Twips(kGridLeft + kGridColumnStep * c, kGridTop + kGridRowStep * r, kGridCellWidth, kRowHeight));
      lblResTensor_[k] = label;
    }
  // Labels are created for the largest number of patterns and get their places after the model has
  // loaded. Refresh can therefore write to each of them without checking for null.
  for (int p = 0; p < kMaxSavedPatterns; ++p) {
    lblResVoltage_[p] = new QLabel(this);
    lblResVoltage_[p]->setObjectName(QString("lblResVoltage_%1").arg(p));
    lblResCL_[p] = new QLabel(this);
    lblResCL_[p]->setObjectName(QString("lblResCL_%1").arg(p));
  }
  cmdUpdate_ = button("cmdUpdate", "Update", {});
  cmdClose_ = button("cmdClose", "Close", {});
  connect(cmdStressMPa_, &QPushButton::clicked, this, guard_.Slot(this, &FrmResultAnalysis::cmdStressMPa_Click));
  connect(cmdCalculator_, &QPushButton::clicked, this, guard_.Slot(this, &FrmResultAnalysis::cmdCalculator_Click));
  connect(cmdTestSensitivity_, &QPushButton::clicked, this,
          guard_.Slot(this, &FrmResultAnalysis::cmdTestSensitivity_Click));
  connect(cmdUpdate_, &QPushButton::clicked, this, guard_.Slot(this, &FrmResultAnalysis::cmdUpdate_Click));
  // This connection goes without the guard because reject runs its own step under it.
  connect(cmdClose_, &QPushButton::clicked, this, &FrmResultAnalysis::reject);

  // Form_Load: the model transforms and shows view 0; the rows go where ArrangeResultLabels says.
  model_.Form_Load();
  // The layout is read after Form_Load, which sets it up. A row whose top is kHiddenRowTop belongs
  // to no visible line, so its label is hidden as well as placed.
  const ResultLabelLayout& layout = model_.Layout();
  for (int p = 0; p < kMaxSavedPatterns; ++p) {
    lblResVoltage_[p]->setGeometry(Twips(kRowLeft, layout.centreTops[p], kRowWidth, kRowHeight));
    lblResCL_[p]->setGeometry(Twips(kRowLeft, layout.cameraTops[p], kRowWidth, kRowHeight));
    lblResVoltage_[p]->setVisible(layout.centreTops[p] != kHiddenRowTop);
    lblResCL_[p]->setVisible(layout.cameraTops[p] != kHiddenRowTop);
  }
  cmdUpdate_->setGeometry(Twips(kRowLeft, layout.buttonsTop, 1500, 400));
  // The right margin equals the left one of 240 twips: 5100 - 240 - 1500 = 3360, so the button
  // starts at pixel 224 of 340.
  cmdClose_->setGeometry(Twips(kWidthTwips - 240 - 1500, layout.buttonsTop, 1500, 400));
  setFixedSize(kWidthTwips / kTwipsPerPixel, layout.height / kTwipsPerPixel);
  Refresh();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move((area.width() - width()) / 2, (area.height() - height()) / 2);
  }
}

void FrmResultAnalysis::keyPressEvent(QKeyEvent* Event) {
  if (!EnterOutsideAButton(this, Event)) QDialog::keyPressEvent(Event);
}

void FrmResultAnalysis::Refresh() {
  lblResTitle_->setText(QString::fromStdString(model_.Title()));
  for (int k = 0; k < kTensorLabels; ++k) lblResTensor_[k]->setText(QString::fromStdString(model_.Tensor()[k]));
  for (int p = 0; p < kMaxSavedPatterns; ++p) {
    lblResVoltage_[p]->setText(QString::fromStdString(model_.CentreRows()[p]));
    lblResCL_[p]->setText(QString::fromStdString(model_.CameraRows()[p]));
  }
  for (int v = 0; v < kResultViews; ++v) {
    optResShowing_[v]->setEnabled(model_.ViewEnabled(v));
    // Radio buttons with the same parent exclude each other, so checking the current view unchecks
    // the previous one.
    if (v == model_.View()) optResShowing_[v]->setChecked(true);
  }
  cmdCalculator_->setVisible(model_.CalcVisible());
  cmdTestSensitivity_->setVisible(model_.ScansVisible());
  cmdStressMPa_->setVisible(model_.StressButtonVisible());
  cmdUpdate_->setEnabled(model_.UpdateEnabled());
}

void FrmResultAnalysis::optResShowing_Click(int Index) {
  model_.optResShowing_Click(Index);
  Refresh();
}

void FrmResultAnalysis::cmdStressMPa_Click() {
  model_.cmdStressMPa_Click();
  Refresh();
}

void FrmResultAnalysis::cmdCalculator_Click() {
  // The model's step runs before the calculator opens on the program state. No Refresh follows, so
  // the labels stay as they were.
  model_.cmdCalculator_Click();
  core::ShowLatticeParamCalc(state_, services_, this);
}

void FrmResultAnalysis::cmdTestSensitivity_Click() {
  // The check applies only after ShowScansOnlyOf has supplied a run. A missing file skips it and
  // reaches the scan window, which has its own message. For a file that exists, an empty refusal
  // means it may be shown, and any other text is appended to the warning and ends the step.
  if (scanRun_ && scanRun_->Check(scanFile_) != OutputAge::Missing) {
    if (const std::string refusal = scanRun_->Refusal(scanFile_, "the solver library"); !refusal.empty()) {
      ShowWarning(services_, WarningSound::Beep(), kScansNotShownMessage + refusal, kWarningTitle, MessageButtons::Ok,
                  MessageIcon::Exclamation);
      return;
    }
  }
  FrmOneDScans scans(state_, services_, scanFile_, this);
  scans.exec();
}

void FrmResultAnalysis::cmdUpdate_Click() {
  // The window stays open when the model returns false. accept does not pass through reject, so
  // the model's close step is not run after an accepted update.
  if (model_.cmdUpdate_Click()) accept();
}

void FrmResultAnalysis::reject() {
  guard_.Run([this] { model_.cmdClose_Click(); });  // "Close", Esc and the title bar alike
  // The base class does the actual closing. Without this call the window would ignore Close, Esc
  // and the title bar.
  QDialog::reject();
}

}  // namespace mirvo::workflow
