/*
 * Builds the widgets of both fit dialogs and passes user actions to the model, whose Changed
 * callback brings the results back through Refresh. The shared constructor lays out everything and
 * leaves one extra button unconnected; each subclass connects it and then calls Load. User actions
 * run inside guard_, and those that read the boxes call FinishBoxes first, so that a number still
 * being typed is stored before the action uses it. OK and "1D scans" close the dialog only when
 * the model reports that it has ended, while Cancel drops unfinished text.
 */
#include "workflow/gui/fit_dialogs.h"

#include "core/gui/number_box.h"
#include "workflow/gui/dialog_keys.h"
#include "workflow/gui/frm_transformation_matrix.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace mirvo::workflow {

namespace {

// Where the component boxes stand: check boxes like the upper triangle of a symmetric matrix,
// their bound boxes like the lower triangle below them (row, column of the grid).
constexpr int kCheckCell[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
// Each bound cell is its check cell with row and column swapped, moved three rows down. Box 3
// (component 23) has its check box at row 1, column 2, so its bound box stands at row 2 + 3 = 5,
// column 1.
constexpr int kBoundCell[6][2] = {{3, 0}, {4, 1}, {5, 2}, {5, 1}, {5, 0}, {4, 0}};

// The size is adjusted first because the position is computed from it: a dialog 600 wide on a
// screen 1920 wide goes to x = 660. Without a primary screen the dialog is neither resized nor
// moved.
void CentreOnScreen(QWidget* w) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    w->adjustSize();
    const QRect area = screen->geometry();
    w->move((area.width() - w->width()) / 2, (area.height() - w->height()) / 2);
  }
}

}  // namespace

FitDialog::FitDialog(FitDialogKind Kind, ProgramState& State, PlatformServices& Services, QWidget* Parent)
    : QDialog(Parent), state_(State), services_(Services), model_(Kind, State, Services) {
  const FitDialogTexts& texts = TextsOf(Kind);
  setWindowTitle(QString::fromStdString(texts.caption));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

  auto* layout = new QVBoxLayout(this);
  auto* frames = new QHBoxLayout;
  layout->addLayout(frames);

  auto* parameters = new QGroupBox("Parameters to be fitted:", this);
  auto* left = new QVBoxLayout(parameters);
  lblFitOther2_ = new QLabel(parameters);
  lblFitOther2_->setObjectName("lblFitOther_2");
  left->addWidget(lblFitOther2_);
  auto* grid = new QGridLayout;
  left->addLayout(grid);
  for (int i = 0; i < kFitBoxCount; ++i) {
    auto* check = new QCheckBox(QString::fromStdString(texts.boxCaptions[i]), parameters);
    check->setObjectName(QString("chkFitParamaters_%1").arg(i));
    check->setToolTip(QString::fromStdString(texts.boxTooltips[i]));
    auto* bound = new QLineEdit(parameters);
    bound->setObjectName(QString("txtBounds_%1").arg(i));
    bound->setToolTip(QString::fromStdString(texts.boundTooltips[i]));
    bound->setFixedWidth(48);
    if (i < 6) {
      grid->addWidget(check, kCheckCell[i][0], kCheckCell[i][1]);
      grid->addWidget(bound, kBoundCell[i][0], kBoundCell[i][1]);
    } else {
      // Boxes 6 and 7 take rows 6 and 7, just below the last bound row, 5. Their check boxes span
      // columns 0 and 1, which leaves column 2 for the bound box.
      grid->addWidget(check, 6 + (i - 6), 0, 1, 2);
      grid->addWidget(bound, 6 + (i - 6), 2);
    }
    chkFitParamaters_[i] = check;
    txtBounds_[i] = bound;
  }
  lblTransfWarning_ = new QLabel(parameters);
  lblTransfWarning_->setObjectName("lblTransfWarning");
  lblTransfWarning_->setStyleSheet("color: rgb(255, 0, 0);");
  left->addWidget(lblTransfWarning_);
  frames->addWidget(parameters);

  auto* strategy = new QGroupBox("Strategy:", this);
  auto* right = new QVBoxLayout(strategy);
  for (int s = 0; s < kFitStrategyOptions; ++s) {
    auto* option = new QRadioButton(QString::fromStdString(texts.strategyCaptions[s]), strategy);
    option->setObjectName(QString("optFitStrategy_%1").arg(s));
    option->setToolTip(QString::fromStdString(texts.strategyTooltips[s]));
    optFitStrategy_[s] = option;
  }
  // The options are shown in the order 3, 4, 0, 1, 2, but each keeps its index as strategy number.
  // They all have the same parent, the group box, so they exclude one another even though 1 and 2
  // sit in a layout of their own.
  right->addWidget(new QLabel(QString::fromStdString(texts.kinematicLabel), strategy));
  right->addWidget(optFitStrategy_[3]);
  right->addWidget(optFitStrategy_[4]);
  right->addWidget(new QLabel(QString::fromStdString(texts.intersectionLabel), strategy));
  right->addWidget(optFitStrategy_[0]);
  right->addWidget(new QLabel("Distance ratios :", strategy));
  auto* ratios = new QHBoxLayout;
  ratios->addWidget(optFitStrategy_[1]);
  ratios->addWidget(optFitStrategy_[2]);
  right->addLayout(ratios);
  auto* rule = new QFrame(strategy);
  rule->setFrameShape(QFrame::HLine);
  right->addWidget(rule);
  auto* report = new QHBoxLayout;
  report->addWidget(new QLabel("Report :", strategy));
  txtReport_ = new QLineEdit(strategy);
  txtReport_->setObjectName("txtReport");
  txtReport_->setFixedWidth(32);
  report->addWidget(txtReport_);
  report->addStretch(1);
  right->addLayout(report);
  right->addStretch(1);
  frames->addWidget(strategy);

  auto* buttons = new QHBoxLayout;
  const bool strain = Kind == FitDialogKind::Strain;
  // Only the caption, object name and tooltip are set here; the click is connected by the
  // subclass, since the two dialogs open different windows.
  extraButton_ = new QPushButton(strain ? "TM" : "Stiffness", this);
  extraButton_->setObjectName(strain ? "cmdTM" : "cmdStiffness");
  if (strain) extraButton_->setToolTip("Modification of the transformation matrix");
  auto* scans = new QPushButton("1D scans", this);
  scans->setObjectName("cmdOneDScans");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("cmdOK");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cmdCancel");
  buttons->addWidget(extraButton_);
  buttons->addWidget(scans);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(ok, &QPushButton::clicked, this, guard_.Slot(this, &FitDialog::cmdOK_Click));
  connect(cancel, &QPushButton::clicked, this, guard_.Slot(this, &FitDialog::cmdCancel_Click));
  connect(scans, &QPushButton::clicked, this, guard_.Slot(this, &FitDialog::cmdOneDScans_Click));
  for (int i = 0; i < kFitBoxCount; ++i) {
    // The clicked signal comes from the user's action and not from setChecked, so Refresh cannot
    // start this handler again. Finishing the boxes may refresh the widgets and put the old check
    // mark back; the new state survives in the argument on, which was taken before that.
    connect(chkFitParamaters_[i], &QCheckBox::clicked, this, [this, i](bool on) {
      guard_.Run([&] {
        FinishBoxes();
        model_.chkFitParamaters_Click(i, on);
      });
    });
    // The bound rule runs on the whole text when editing finishes; meanwhile a text it would
    // beep at or replace is shown red.
    new core::NumberBox(
        txtBounds_[i], [](const QString& text) { return Keeps(JudgeBound(text.toStdString()), text.toStdString()); },
        [this, i] { guard_.Run([&] { model_.txtBounds_Change(i, txtBounds_[i]->text().toStdString()); }); });
  }
  for (int s = 0; s < kFitStrategyOptions; ++s)
    connect(optFitStrategy_[s], &QRadioButton::clicked, this, [this, s] {
      guard_.Run([&] {
        FinishBoxes();
        model_.optFitStrategy_Click(s);
      });
    });
  // The level is read at each check rather than captured once, because the verdict on a text that
  // is not a number depends on the current level. A typed "7" would be clamped to "4", so it does
  // not count as kept.
  new core::NumberBox(
      txtReport_,
      [this](const QString& text) {
        return Keeps(JudgeReport(model_.Kind(), text.toStdString(), state_.ReportLevel), text.toStdString());
      },
      [this] { guard_.Run([&] { model_.txtReport_Change(txtReport_->text().toStdString()); }); });
  // Set last, because Refresh uses every widget created above without a null check.
  model_.Changed = [this] { Refresh(); };
}

// Centring follows loading because the texts filled in by Form_Load affect the size that the
// dialog adjusts to.
void FitDialog::Load() {
  model_.Form_Load();
  CentreOnScreen(this);
}

void FitDialog::keyPressEvent(QKeyEvent* Event) {
  // Other keys must still reach QDialog, which turns Esc into reject().
  if (!EnterOutsideAButton(this, Event)) QDialog::keyPressEvent(Event);
}

void FitDialog::FinishBoxes() { core::NumberBox::FinishAll(this); }

void FitDialog::reject() {
  // Discarding comes before closing, because closing takes the focus from a box, and leaving a box
  // would otherwise finish its edit and store the text.
  core::NumberBox::DiscardAll(this);
  QDialog::reject();
}

void FitDialog::Refresh() {
  for (int i = 0; i < kFitBoxCount; ++i) {
    const FitBox& b = model_.Box(i);
    if (chkFitParamaters_[i]->isChecked() != b.checked) chkFitParamaters_[i]->setChecked(b.checked);
    chkFitParamaters_[i]->setEnabled(b.enabled);
    const QString text = QString::fromStdString(b.boundText);
    // Setting a text moves the cursor and clears the selection and undo history, so a box that
    // already shows the right text is left alone.
    if (txtBounds_[i]->text() != text) txtBounds_[i]->setText(text);
    txtBounds_[i]->setEnabled(b.boundEnabled);
  }
  const int s = model_.SelectedStrategy();
  for (int k = 0; k < kFitStrategyOptions; ++k) {
    // A stored strategy without an option leaves all of them unselected.
    optFitStrategy_[k]->setAutoExclusive(false);
    // Qt refuses to uncheck the selected button of an auto-exclusive group, so exclusivity is
    // lifted around this call. With s = -1 no k matches and all the options end up cleared.
    optFitStrategy_[k]->setChecked(k == s);
    optFitStrategy_[k]->setAutoExclusive(true);
  }
  const QString report = QString::fromStdString(model_.ReportText());
  if (txtReport_->text() != report) txtReport_->setText(report);
  lblTransfWarning_->setText(QString::fromStdString(model_.TransformWarning()));
  lblFitOther2_->setText(QString::fromStdString(model_.FrameTitle()));
}

void FitDialog::cmdOK_Click() {
  // Boxes are finished first so that the model accepts the numbers now on screen. If the model has
  // not ended afterwards, the dialog stays open.
  FinishBoxes();
  model_.cmdOK_Click();
  if (model_.Unloaded()) accept();
}

void FitDialog::cmdCancel_Click() {
  // FinishBoxes is left out on purpose here: the pending text is dropped in reject().
  model_.cmdCancel_Click();
  reject();
}

void FitDialog::cmdOneDScans_Click() {
  FinishBoxes();
  model_.cmdOneDScans_Click();
  if (model_.Unloaded()) accept();
}

Form2::Form2(ProgramState& State, PlatformServices& Services, QWidget* Parent)
    : FitDialog(FitDialogKind::Strain, State, Services, Parent) {
  setObjectName("Form2");
  connect(ExtraButton(), &QPushButton::clicked, this, guard_.Slot(this, &Form2::cmdTM_Click));
  Load();
}

void Form2::cmdTM_Click() {
  FinishBoxes();
  FrmTransformationMatrix editor(state_, services_, this);
  // The result of exec() is not used; the warning is brought up to date however the editor was
  // closed.
  editor.exec();
  model_.ShowTransformWarning();
}

FrmFittingPlaneStress::FrmFittingPlaneStress(ProgramState& State, PlatformServices& Services,
                                             StiffnessWindow* Stiffness, QWidget* Parent)
    : FitDialog(FitDialogKind::PlaneStress, State, Services, Parent), stiffness_(Stiffness) {
  setObjectName("frmFittingPlaneStress");
  connect(ExtraButton(), &QPushButton::clicked, this, guard_.Slot(this, &FrmFittingPlaneStress::cmdStiffness_Click));
  Load();
}

void FrmFittingPlaneStress::cmdStiffness_Click() {
  // The boxes are finished even when there is no stiffness window to show.
  FinishBoxes();
  if (stiffness_) stiffness_->ShowStiffness(this);
}

}  // namespace mirvo::workflow
